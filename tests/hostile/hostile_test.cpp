// The table of bad inputs: for each file a run reads or writes, what breaking it does. Every
// row either makes a whole page or fails at the status the rules give, with the trace lines
// of the files opened so far and a description naming the file; nothing else may change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "report/page_text.h"
#include "tests/hostile/scene.h"

namespace hexstat::hostile {
namespace {

using namespace std::string_literals;

// Length in bytes of the single line or field that the rows for a huge names file, log and head
// template write; the pattern file row takes a fifth of it.
constexpr std::size_t k50MB = 50u * 1024 * 1024;

// An Outcome left at its defaults stands for a run that makes its page.
const Outcome kPage{};
// Exit 1 with the status word of the error line and the number of trace lines already written. A
// file that cannot be opened adds no line, one that opens and proves bad does: a missing names
// file gives "Done" and 0, an empty one "Working" and 1.
Outcome Fails(const char* status, int traceLines, File names, const char* cause) {
  return {1, status, traceLines, names, cause};
}
// Settings failures exit 2 with no status word and no trace lines.
Outcome SettingsFail(const char* cause) { return {2, "", 0, File::kConfig, cause}; }

// One bad input. The setup damages a fresh scene, the run must then end as `want` says, and
// `check` may look further. Both are plain function pointers, so the lambdas in the table cannot
// capture anything. Rows are filled by position: one that gives a check must also spell out
// asNobody.
struct Row {
  const char* name;
  void (*setup)(Scene&);
  Outcome want;
  // Set where the failure hangs on permission bits or ownership, which root would pass over.
  bool asNobody = false;
  // Null when the outcome alone is enough.
  void (*check)(Scene&) = nullptr;  // more to check on the page
};

void Remove(const fs::path& p) { fs::remove(p); }
void Empty(const fs::path& p) { WriteBytes(p, ""); }
// The file goes first, because a directory cannot be made where a file of that name stands.
void MakeDirectory(const fs::path& p) {
  fs::remove(p);
  fs::create_directory(p);
}
// Root reads a file of mode 0 all the same, so rows that use this or ReadOnly also set asNobody.
void Deny(const fs::path& p) { ::chmod(p.c_str(), 0); }
void ReadOnly(const fs::path& p) { ::chmod(p.c_str(), 0444); }
fs::path LogFile(const Scene& s) { return s.logArg; }
// A named pipe that no program reads, where a run writes; a run that waits for a reader
// is killed long before the usual limit.
void PipeWithoutReader(Scene& s, const fs::path& p) {
  // mkfifo refuses a path that exists, so the old file is removed before it.
  fs::remove(p);
  if (::mkfifo(p.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo " << p;
  s.runLimitSeconds = 10;
}

// Lines that make players: "NAME joins red" gives a team, "A fragged B" a kill and a death.
std::string Players(int count) {
  std::string log;
  for (int i = 1; i <= count; ++i) {
    const std::string me = "p" + std::to_string(i);
    // The next player in a ring: with a count of 250, p1 frags p2 and p250 frags p1, since 250 %
    // 250 + 1 is 1. Nobody outside the ring is named, so the log holds exactly `count` distinct
    // players, each with one kill and one death.
    const std::string next = "p" + std::to_string(i % count + 1);
    log += me + " joins red\n" + me + " fragged " + next + "\n";
  }
  return log;
}

// Counts the row openings that end their line, one for each player on the page. Every search
// starts one byte past the last hit; from the hit itself it would find the same row again without
// end.
std::size_t Rows(const std::string& page) {
  std::size_t n = 0;
  for (std::size_t at = 0;
       (at = page.find(std::string(page::kRowOpen) + "\r\n", at)) != std::string::npos; ++at) {
    ++n;
  }
  return n;
}

// Eight players whose names hold every byte from 0 to 255 but the two line ends, 32 codes
// each, and the one they all frag.
std::string EveryByteLog() {
  std::string log = "target joins blue\n";
  for (int chunk = 0; chunk < 8; ++chunk) {
    std::string name;
    // Chunk 0 covers codes 0 to 31 and chunk 7 codes 224 to 255. Chunk 0 loses LF (10) and CR
    // (13), so its name is 30 bytes long and the others 32.
    for (int c = chunk * 32; c < chunk * 32 + 32; ++c) {
      // A line end inside a name would split its log line in two.
      if (c != '\r' && c != '\n') name += static_cast<char>(c);
    }
    log += name + " joins red\n" + name + " fragged target\n";
  }
  return log;
}

// Rows follow the order in which a run meets its files, and the trace count grows with it: a
// missing names file leaves 0 lines, a missing pattern file 1, a missing log 2, a refused page 4
// and a missing head template 5. A new row's count must fit the point where its run stops.
const Row kRows[] = {
    {"sound_program_directory", [](Scene&) {}, kPage, false,
     [](Scene& s) { EXPECT_EQ(Rows(s.Page()), 3u); }},

    // The trace list "clean.lst".
    {"clean_lst_left_by_an_earlier_run",
     [](Scene& s) {
       // Seven old lines, one more than a whole run writes, so a list that was overwritten without
       // being cut would still show its tail.
       WriteBytes(s.Data("clean.lst"), "old\r\nlines\r\nof\r\na\r\nrun\r\nx\r\ny\r\n");
     },
     kPage},
    {"clean_lst_empty", [](Scene& s) { Empty(s.Data("clean.lst")); }, kPage},
    {"clean_lst_a_directory", [](Scene& s) { MakeDirectory(s.Data("clean.lst")); },
     Fails("Done", 0, File::kTrace, "Is a directory")},
    {"clean_lst_unwritable",
     [](Scene& s) {
       // Written first so that there is a file whose mode ReadOnly can change.
       WriteBytes(s.Data("clean.lst"), "names.dat\r\n");
       ReadOnly(s.Data("clean.lst"));
     },
     Fails("Done", 0, File::kTrace, "Permission denied"), true},
    {"clean_lst_a_named_pipe_without_reader",
     [](Scene& s) { PipeWithoutReader(s, s.Data("clean.lst")); },
     Fails("Done", 0, File::kTrace, "a named pipe that no program is reading")},
    {"program_directory_unwritable", [](Scene& s) { ::chmod(s.prog.c_str(), 0555); },
     Fails("Done", 0, File::kTrace, "Permission denied"), true},
    {"program_directory_missing",
     [](Scene& s) { s.SetProgramDir((s.root / "gone" / "prog").string()); },
     Fails("Done", 0, File::kTrace, "No such file or directory")},
    {"program_directory_with_a_nul_byte",
     // Cut short at the NUL, the path would create "decoy" in the program directory.
     [](Scene& s) { s.SetProgramDir(s.prog.string() + "/decoy" + std::string(1, '\0') + "x"); },
     Fails("Done", 0, File::kTrace, "NUL byte")},

    // The names file.
    {"names_dat_missing", [](Scene& s) { Remove(s.Data("names.dat")); },
     Fails("Done", 0, File::kNames, "No such file or directory")},
    {"names_dat_empty", [](Scene& s) { Empty(s.Data("names.dat")); },
     Fails("Working", 1, File::kNames, "empty")},
    {"names_dat_a_directory", [](Scene& s) { MakeDirectory(s.Data("names.dat")); },
     Fails("Done", 0, File::kNames, "Is a directory")},
    {"names_dat_unreadable", [](Scene& s) { Deny(s.Data("names.dat")); },
     Fails("Done", 0, File::kNames, "Permission denied"), true},
    {"names_dat_of_10000_lines",
     [](Scene& s) {
       std::string lines;
       // Two lines make a pair, so this is 5000 pairs against a limit of 50.
       for (int i = 0; i < 10000; ++i) lines += "NAME" + std::to_string(i) + "\r\n";
       WriteBytes(s.Data("names.dat"), lines);
     },
     Fails("Working", 1, File::kNames, "more than 50 name pairs")},
    {"names_dat_of_50_pairs",
     [](Scene& s) {
       std::string lines;
       // 100 lines make 50 pairs, exactly the limit, which must still pass.
       for (int i = 0; i < 100; ++i) lines += "LINE" + std::to_string(i) + "\r\n";
       WriteBytes(s.Data("names.dat"), lines);
     },
     kPage},
    {"names_dat_one_50MB_line",
     [](Scene& s) { WriteBytes(s.Data("names.dat"), std::string(k50MB, 'N')); }, kPage},
    {"names_dat_with_nul_bytes",
     [](Scene& s) { WriteBytes(s.Data("names.dat"), "BO\0LT\r\n<B>\0</B>\r\nVEX\r\n\0\r\n"s); },
     kPage},
    {"names_dat_binary_garbage",
     [](Scene& s) { WriteBytes(s.Data("names.dat"), Garbage(2048, 1)); }, kPage},

    // The pattern file.
    {"between_dat_missing", [](Scene& s) { Remove(s.Data("between.dat")); },
     Fails("Between", 1, File::kBetween, "No such file or directory")},
    {"between_dat_empty", [](Scene& s) { Empty(s.Data("between.dat")); },
     Fails("Between", 2, File::kBetween, "empty")},
    {"between_dat_a_directory", [](Scene& s) { MakeDirectory(s.Data("between.dat")); },
     Fails("Between", 1, File::kBetween, "Is a directory")},
    {"between_dat_unreadable", [](Scene& s) { Deny(s.Data("between.dat")); },
     Fails("Between", 1, File::kBetween, "Permission denied"), true},
    {"between_dat_one_huge_field",
     [](Scene& s) { WriteBytes(s.Data("between.dat"), std::string(k50MB / 5, 'x')); },
     Fails("Between", 2, File::kBetween, "record 1 ends after 1 of its 5 fields")},
    {"between_dat_of_51_records",
     [](Scene& s) {
       std::string records;
       // Each record has its five fields, so only the number of records, one over the limit, can
       // fail the run.
       for (int i = 0; i < 51; ++i) records += "(start),\" x\",\"x \",(end),kill\r\n";
       WriteBytes(s.Data("between.dat"), records);
     },
     Fails("Between", 2, File::kBetween, "more than 50 pattern records")},
    {"between_dat_quoted_binary_garbage",
     [](Scene& s) {
       std::string records;
       for (int f = 0; f < 5; ++f) {
         std::string g = Garbage(512, 10 + f);
         // A double quote in the garbage would close its field early and upset the count of five;
         // any comma or line end stays harmless inside the quotes.
         for (char& c : g) c = c == '"' ? 'q' : c;
         // The comma goes before every field but the first, so the record has four commas and none
         // at its end.
         records += (f ? "," : "") + ("\"" + g + "\"");
       }
       WriteBytes(s.Data("between.dat"), records);
     },
     kPage},

    // The log.
    {"log_missing", [](Scene& s) { Remove(LogFile(s)); },
     Fails("Fname", 2, File::kLog, "No such file or directory")},
    {"log_empty", [](Scene& s) { Empty(LogFile(s)); }, Fails("Fname", 3, File::kLog, "empty")},
    {"log_a_directory", [](Scene& s) { MakeDirectory(LogFile(s)); },
     Fails("Fname", 2, File::kLog, "Is a directory")},
    {"log_unreadable", [](Scene& s) { Deny(LogFile(s)); },
     Fails("Fname", 2, File::kLog, "Permission denied"), true},
    {"log_through_a_missing_directory",
     [](Scene& s) { s.logArg = (s.root / "gone" / "match.log").string(); },
     Fails("Fname", 2, File::kLog, "No such file or directory")},
    {"log_path_empty", [](Scene& s) { s.logArg = ""; },
     Fails("Fname", 2, File::kLog, "No such file or directory")},
    // A log or page path holding CR or LF would break its line in the trace list.
    {"log_named_with_line_ends",
     [](Scene& s) {
       const std::string named = (s.root / "logs" / "match\r\n.log").string();
       // The log is moved to the odd name, so it does exist there and the failure can only come
       // from the check of the path.
       fs::rename(s.logArg, named);
       s.logArg = named;
     },
     Fails("Fname", 2, File::kLog, "the path holds a carriage return (CR)")},
    {"log_named_with_a_line_feed",
     [](Scene& s) {
       // A line feed alone; the row before holds both line ends, and its description names the CR.
       const std::string named = (s.root / "logs" / "match\n.log").string();
       fs::rename(s.logArg, named);
       s.logArg = named;
     },
     Fails("Fname", 2, File::kLog, "the path holds a line feed (LF)")},
    {"log_with_nul_bytes",
     [](Scene& s) {
       // The s suffix keeps the whole text; as a plain C string it would stop at the first NUL.
       WriteBytes(LogFile(s), "b\0lt joins red\nb\0lt fragged v\0x\nv\0x joins blue\n"s);
     },
     kPage, false, [](Scene& s) { EXPECT_EQ(Rows(s.Page()), 2u); }},
    {"log_one_50MB_line_without_line_end",
     [](Scene& s) { WriteBytes(LogFile(s), std::string(k50MB, 'a') + " fragged b"); }, kPage},
    {"log_binary_garbage", [](Scene& s) { WriteBytes(LogFile(s), Garbage(1 << 20, 2)); }, kPage},
    {"log_of_250_players", [](Scene& s) { WriteBytes(LogFile(s), Players(250)); }, kPage, false,
     [](Scene& s) { EXPECT_EQ(Rows(s.Page()), 250u); }},
    {"log_of_251_players", [](Scene& s) { WriteBytes(LogFile(s), Players(251)); },
     Fails("Getnames", 4, File::kLog, "more than 250 distinct players")},
    {"log_names_of_every_byte", [](Scene& s) { WriteBytes(LogFile(s), EveryByteLog()); }, kPage,
     false,
     [](Scene& s) {
       const std::string page = s.Page();
       // The eight named players and their target.
       EXPECT_EQ(Rows(page), 9u);
       // Raw in a name cell, these would be markup; escaped they are text.
       for (const char* entity : {"&lt;", "&gt;", "&amp;", "&quot;"}) {
         EXPECT_NE(page.find(entity), std::string::npos) << entity;
       }
       // The first name holds a NUL, which must not reach the page.
       EXPECT_EQ(page.find('\0'), std::string::npos);
     }},

    // The page.
    {"page_already_empty", [](Scene& s) { Empty(s.pagePath); }, kPage},
    {"page_path_empty", [](Scene& s) { s.pageArg = s.pagePath = ""; },
     Fails("filez", 4, File::kPage, "No such file or directory")},
    {"page_a_directory", [](Scene& s) { MakeDirectory(s.pagePath); },
     Fails("filez", 4, File::kPage, "Is a directory")},
    {"page_unwritable", [](Scene& s) { ReadOnly(s.pagePath); },
     Fails("filez", 4, File::kPage, "Permission denied"), true},
    {"page_through_a_missing_directory",
     [](Scene& s) { s.pageArg = s.pagePath = (s.root / "gone" / "match.html").string(); },
     Fails("filez", 4, File::kPage, "No such file or directory")},
    {"page_in_an_unwritable_directory",
     [](Scene& s) {
       // Removed while the directory still allows it. With no old page to write in place, the run
       // would have to make a file there, and that is denied.
       Remove(s.pagePath);
       ::chmod((s.root / "out").c_str(), 0555);
     },
     Fails("filez", 4, File::kPage, "Permission denied"), true},
    {"page_writable_in_an_unwritable_directory",
     // Written in place, since no new file can go beside it.
     [](Scene& s) { ::chmod((s.root / "out").c_str(), 0555); }, kPage, true},
    {"page_writable_in_an_unwritable_directory_then_header_htm_missing",
     [](Scene& s) {
       ::chmod((s.root / "out").c_str(), 0555);
       // The page can only be written in place here, so cutting it before the head template is
       // read would lose the old one.
       Remove(s.Data("header.htm"));
     },
     Fails("Header", 5, File::kHeader, "No such file or directory"), true},
    {"page_writable_in_an_unwritable_directory_then_header_htm_empty",
     [](Scene& s) {
       ::chmod((s.root / "out").c_str(), 0555);
       // Here the template opens and is then found empty, so its own line is in the trace list: 6
       // lines, not 5.
       Empty(s.Data("header.htm"));
     },
     Fails("Header", 6, File::kHeader, "empty"), true},
    {"page_a_named_pipe_without_reader", [](Scene& s) { PipeWithoutReader(s, s.pagePath); },
     Fails("filez", 4, File::kPage, "a named pipe that no program is reading")},
    {"page_named_with_a_carriage_return",
     // The directory is writable: but for the refusal a page would be made there.
     [](Scene& s) { s.pageArg = s.pagePath = (s.root / "out" / "match\r.html").string(); },
     Fails("filez", 4, File::kPage, "the path holds a carriage return (CR)")},
    {"page_directory_with_a_line_feed",
     [](Scene& s) {
       // The directory is made, so the refusal comes from the line feed in its name and not from a
       // missing path.
       fs::create_directory(s.root / "out\n");
       s.pageArg = s.pagePath = (s.root / "out\n" / "match.html").string();
     },
     Fails("filez", 4, File::kPage, "the path holds a line feed (LF)")},
    {"page_with_set_user_and_group_id_bits",
     // Owned by another user, so that the owner is changed: that clears both bits, which the
     // mode must then put back.
     [](Scene& s) {
       // Only root may give a file away; for other users the row tests the mode alone. The chown
       // comes before the chmod because it would clear the two bits again.
       if (::geteuid() == 0 &&
           ::chown(s.pagePath.c_str(), NobodyAccount().uid, NobodyAccount().gid) != 0) {
         ADD_FAILURE() << "chown";
       }
       ::chmod(s.pagePath.c_str(), 06750);
     },
     kPage, false,
     [](Scene& s) {
       struct stat st;
       ASSERT_EQ(::stat(s.pagePath.c_str(), &st), 0);
       // The mask drops the file type and keeps the permission and set-id bits.
       EXPECT_EQ(st.st_mode & 07777, 06750u);
       if (::geteuid() == 0) {
         EXPECT_EQ(st.st_uid, NobodyAccount().uid);
       }
     }},
    {"page_of_another_owner_writable_to_all",
     // The replacement cannot be given the page's owner: the run fails and the page stays.
     [](Scene& s) {
       // GTEST_SKIP returns from this lambda only; the test body asks IsSkipped before it goes on.
       if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the page to another owner";
       // The page belongs to root while the run is nobody's. Mode 0666 lets that run write the
       // page, so the failure is about the owner and not about permission.
       s.ownedBy[s.pagePath] = {0, 0};
       ::chmod(s.pagePath.c_str(), 0666);
     },
     Fails("filez", 4, File::kPage, "cannot give the new page the old page's owner"), true},
    {"page_is_the_log", [](Scene& s) { s.pageArg = s.pagePath = s.logArg; },
     Fails("filez", 4, File::kPage, "which the run reads or writes")},
    {"page_is_names_dat", [](Scene& s) { s.pageArg = s.pagePath = s.Data("names.dat").string(); },
     Fails("filez", 4, File::kPage, "which the run reads or writes")},
    {"page_a_symbolic_link_to_header_htm",
     [](Scene& s) {
       Remove(s.pagePath);
       // The two paths differ as text; only following the link shows that the page is the head
       // template.
       fs::create_symlink(s.Data("header.htm"), s.pagePath);
     },
     Fails("filez", 4, File::kPage, "which the run reads or writes")},
    {"page_directory_with_a_nul_byte",
     // Cut short at the NUL, the path would be the old page itself.
     [](Scene& s) {
       // Must come before pagePath is changed below, since the directory is built from the old
       // page's path.
       s.SetProgramDir(s.prog.string(),
                       "OutputFileDir = " + s.pagePath + std::string(1, '\0') + "x\r\n");
       // With no page argument, the run takes the page's directory from the settings.
       s.pageArg.reset();
       // The full path the error has to name, NUL included.
       s.pagePath = s.pagePath + std::string(1, '\0') + "x/match.html";
     },
     Fails("filez", 4, File::kPage, "NUL byte")},

    // The head template.
    {"header_htm_missing", [](Scene& s) { Remove(s.Data("header.htm")); },
     Fails("Header", 5, File::kHeader, "No such file or directory")},
    {"header_htm_empty", [](Scene& s) { Empty(s.Data("header.htm")); },
     Fails("Header", 6, File::kHeader, "empty")},
    {"header_htm_a_directory", [](Scene& s) { MakeDirectory(s.Data("header.htm")); },
     Fails("Header", 5, File::kHeader, "Is a directory")},
    {"header_htm_unreadable", [](Scene& s) { Deny(s.Data("header.htm")); },
     Fails("Header", 5, File::kHeader, "Permission denied"), true},
    {"header_htm_one_50MB_field",
     [](Scene& s) { WriteBytes(s.Data("header.htm"), std::string(k50MB, 'h')); }, kPage},
    {"header_htm_binary_garbage",
     [](Scene& s) { WriteBytes(s.Data("header.htm"), Garbage(1 << 16, 3)); }, kPage},

    // The settings file.
    {"hexstat_ini_missing", [](Scene& s) { Remove(s.config); },
     SettingsFail("No such file or directory")},
    {"hexstat_ini_empty", [](Scene& s) { Empty(s.config); }, SettingsFail("empty")},
    {"hexstat_ini_a_directory", [](Scene& s) { MakeDirectory(s.config); },
     SettingsFail("Is a directory")},
    {"hexstat_ini_unreadable", [](Scene& s) { Deny(s.config); }, SettingsFail("Permission denied"),
     true},
    {"hexstat_ini_through_a_missing_directory",
     [](Scene& s) { s.configArg = (s.root / "gone" / "hexstat.ini").string(); },
     SettingsFail("No such file or directory")},
    {"hexstat_ini_with_binary_garbage",
     [](Scene& s) { s.SetProgramDir(s.prog.string(), Garbage(4096, 4)); }, kPage},
};

// GoogleTest finds this by argument lookup and prints the row's name in messages instead of its
// raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class BadInput : public ::testing::TestWithParam<Row> {};

// Takes one row through skip, setup, run and check. The account is settled before the scene is
// built, so a skipped row makes no files.
TEST_P(BadInput, EndsInAPageOrTheRightFailure) {
  const Row& row = GetParam();
  // Stays null for rows that run as the test's own user.
  const Unprivileged* account = nullptr;
  if (row.asNobody) {
    account = &NobodyAccount();
    if (!account->why.empty()) GTEST_SKIP() << account->why;
  }
  Scene scene;
  row.setup(scene);
  if (IsSkipped()) return;
  scene.RunAndCheck(row.want, account);
  // Left out after a fatal failure, when the page may not be there to read.
  if (row.check != nullptr && !HasFatalFailure()) row.check(scene);
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // Becomes the last part of the test's name, so row names must be unique
                           // and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hexstat::hostile

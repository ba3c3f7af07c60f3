/*
 * Runs the program's entry point, MainProg, against small input files in a temporary directory,
 * and checks the page, the status texts, the trace list and the failure messages that result. The
 * fixture writes a working set of inputs and settings; a test then spoils or replaces some of them
 * before it calls the run. Failures come back as text, while the observer keeps what was shown.
 * The last status together with the length of clean.lst tells how far a run got before it stopped.
 */
#include "run/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "testutil.h"

namespace hexstat {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class Recorder : public RunObserver {
 public:
  void ShowStatus(std::string_view text) override {
    // Only neighbouring repeats fold: Getnames, Getnames, Sort is kept as two entries, but a
    // status that came back after another one would be listed again and break the expected order.
    if (shown.empty() || shown.back() != text) shown.emplace_back(text);
    last = text;
  }
  void SetCreateEnabled(bool enabled) override { enables.push_back(enabled); }
  std::vector<std::string> shown;  // repeats folded
  // Stands until the first ShowStatus, so a run that fails before it reports anything leaves
  // "Done" here.
  std::string last = "Done";
  std::vector<bool> enables;
};

// A program directory with a working set of files, and a log beside it.
class RunTest : public ::testing::Test {
 protected:
  // Tests also call this directly to restore the inputs and settings between runs. It does not
  // delete a page or trace list left by an earlier run.
  void SetUp() override {
    WriteFile(dir / "names.dat", "ANN\r\n<b>Ann</b>\r\n");
    WriteFile(dir / "between.dat",
              "(start),\" fragged \",fragged,(end),kill\r\n"
              "(start),\" takes the red flag\",(start),\" takes\",redflag\r\n"
              "(start),\" takes the blue flag\",(start),\" takes\",blueflag\r\n");
    WriteFile(dir / "header.htm", "<HTML><BODY><TABLE>\r\n");
    // The last line has no line end on purpose: ann reaches two kills only if that line is counted
    // too.
    WriteFile(dir / "game.log",
              "ann takes the red flag\nbo takes the blue flag\n"
              "ann fragged bo\nbo: gg\n]status\nann fragged bo");
    settings.dataDirectory = dir.path();
    settings.logFileName = dir / "game.log";
    settings.outputFileName = dir / "game.html";
    settings.redTeamName = "Red";
    settings.blueTeamName = "Blue";
    settings.sortChoice = 0;
    settings.matchDate = "01-02-2003";
  }

  // Runs and returns the failure's description, or "" on success.
  std::string Run() {
    // Only RunFailure becomes text; an exception of another type escapes and fails the test.
    try {
      MainProg(settings, ui);
      return "";
    } catch (const RunFailure& f) {
      return f.what();
    }
  }

  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    const std::string t = ReadFile(dir / "clean.lst");
    std::size_t from = 0;
    // Stepping by two passes over CR and LF. For "a\r\nbc\r\n" the breaks are at 1 and 5, giving
    // "a" and "bc"; text after the last CR LF would be dropped.
    for (std::size_t at; (at = t.find("\r\n", from)) != std::string::npos; from = at + 2) {
      lines.push_back(t.substr(from, at - from));
    }
    return lines;
  }

  // The first n lines of a complete run's trace, with the log listed twice because it is read in
  // two passes. For example, 4 means both passes were begun but the page was not yet listed. n
  // must not exceed 6, or the end iterator passes the list.
  std::vector<std::string> TraceUpTo(std::size_t n) {
    const std::vector<std::string> all = {
        "names.dat",          "between.dat",           settings.logFileName,
        settings.logFileName, settings.outputFileName, "header.htm"};
    return std::vector<std::string>(all.begin(), all.begin() + n);
  }

  TempDir dir;
  RunSettings settings;
  Recorder ui;
};

TEST_F(RunTest, CompleteRunShowsEveryStatusInOrder) {
  ASSERT_EQ(Run(), "");
  const std::vector<std::string> order = {"Working",    "ReadDeaths", "Between",  "OpenFile",
                                          "Fname",      "passed",     "Getnames", "Sort",
                                          "CleanNames", "filez",      "Header",   "Finished"};
  EXPECT_EQ(ui.shown, order);
  EXPECT_EQ(ui.enables, std::vector<bool>{false});
  EXPECT_EQ(Trace(), TraceUpTo(6));
  const std::string page = ReadFile(dir / "game.html");
  // Ann appears as names.dat replaces her, while bo has no entry there and is shown in capitals.
  // The colours follow the flags each took in the log.
  EXPECT_NE(page.find("<FONT COLOR=\"#FF0000\"><b>Ann</b></FONT></TD></TR>"), std::string::npos);
  EXPECT_NE(page.find("<FONT COLOR=\"#0000FF\">BO</FONT></TD></TR>"), std::string::npos);
  EXPECT_EQ(page.find("\r\n2\r\n</CENTER>"), page.find("\r\n2\r\n"));  // ann: 2 kills
}

TEST_F(RunTest, EveryProgressReportOfTheLogPassComesUnderGetnames) {
  // "Getnames" is shown once per chunk of the log rather than once per line; the run's
  // progress reports come while it reads.
  struct Counter : RunObserver {
    void ShowStatus(std::string_view text) override {
      calls += text == "Getnames";
      last = text;
    }
    void ShowProgress(std::uint64_t, std::uint64_t) override {
      ++reports;
      // Counts a report only if the latest status was Getnames; equality with the total then
      // proves that none came under another status.
      underGetnames += last == "Getnames";
    }
    void SetCreateEnabled(bool) override {}
    int calls = 0;
    int reports = 0;
    int underGetnames = 0;
    std::string last;
  } counter;
  std::string log;
  for (int i = 0; i < 20000; ++i) log += "ann fragged bo\n";
  WriteFile(dir / "game.log", log);
  for (int threads : {1, 4}) {
    // Both thread counts share this object, so the first run's totals must be cleared.
    counter = Counter();
    settings.threads = threads;
    settings.chunkBytes = 4096;
    MainProg(settings, counter);
    EXPECT_GE(counter.calls, 1);
    // 20000 lines of 15 bytes are 300000 bytes, which fill 73 chunks of 4096 and part of another,
    // so more than 70 reports means about one per chunk.
    EXPECT_GT(counter.reports, 70);  // 300 kB in chunks of 4 KiB
    EXPECT_EQ(counter.underGetnames, counter.reports);
  }
}

TEST_F(RunTest, TwoRunsStartFromEmptyTables) {
  ASSERT_EQ(Run(), "");
  const std::string first = ReadFile(dir / "game.html");
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(ReadFile(dir / "game.html"), first);
  // Six lines and not twelve: each run starts the trace list anew.
  EXPECT_EQ(Trace().size(), 6u);
}

TEST_F(RunTest, FailureTable) {
  const struct {
    const char* name;
    std::string file;      // "" leaves the files alone
    std::string contents;  // "<missing>" removes the file, "<dir>" makes it a directory
    std::string status;
    // A file is listed once it has been opened, so a missing one adds no line and an empty one
    // does: the log gives 2 against 3, header.htm 5 against 6.
    std::size_t traceLines;
    std::string named;  // the file the description names
  } cases[] = {
      {"names.dat missing", "names.dat", "<missing>", "Done", 0, "names.dat"},
      {"names.dat empty", "names.dat", "", "Working", 1, "names.dat"},
      {"names.dat is a directory", "names.dat", "<dir>", "Done", 0, "names.dat"},
      {"between.dat missing", "between.dat", "<missing>", "Between", 1, "between.dat"},
      {"between.dat empty", "between.dat", "", "Between", 2, "between.dat"},
      {"last record short", "between.dat", "a,b,c,d,kill\r\na,b", "Between", 2, "between.dat"},
      {"blank line after the last record", "between.dat", "a,b,c,d,kill\r\n\r\n", "Between", 2,
       "between.dat"},
      {"log missing", "game.log", "<missing>", "Fname", 2, "game.log"},
      {"log empty", "game.log", "", "Fname", 3, "game.log"},
      {"header.htm missing", "header.htm", "<missing>", "Header", 5, "header.htm"},
      {"header.htm empty", "header.htm", "", "Header", 6, "header.htm"},
  };
  for (const auto& c : cases) {
    for (const char* f : {"names.dat", "between.dat", "header.htm", "game.log", "game.html"}) {
      // An earlier case may have left a directory under one of these names, which SetUp could not
      // write over as a file.
      fs::remove_all(dir / f);
    }
    SetUp();
    // The file SetUp has just written must go first, since a directory cannot be created over it.
    fs::remove_all(dir / c.file);
    if (c.contents == "<dir>") {
      fs::create_directory(dir / c.file);
    } else if (c.contents != "<missing>") {
      WriteFile(dir / c.file, c.contents);
    }
    ui = Recorder();
    const std::string what = Run();
    EXPECT_NE(what.find(dir / c.named), std::string::npos) << c.name << ": " << what;
    EXPECT_EQ(ui.last, c.status) << c.name;
    // clean.lst stays from case to case, so the directory case, expecting no lines after a case
    // that left one, also shows that the list is emptied before names.dat is read.
    EXPECT_EQ(Trace(), TraceUpTo(c.traceLines)) << c.name;
    // This holds even for the header.htm cases, where the page is already in the trace: it appears
    // under its own name only when a run succeeds.
    EXPECT_FALSE(fs::exists(dir / "game.html")) << c.name;
    EXPECT_TRUE(ui.enables.empty()) << c.name;
  }
}

TEST_F(RunTest, TraceListThatCannotBeCreated) {
  fs::create_directory(dir / "clean.lst");
  EXPECT_NE(Run().find("clean.lst"), std::string::npos);
  EXPECT_EQ(ui.last, "Done");
}

TEST_F(RunTest, PageThatCannotBeWrittenFailsAtFilez) {
  const struct {
    const char* name;
    std::string page;
    const char* cause;
  } cases[] = {
      {"a directory", dir.path(), "Is a directory"},
      {"through a missing directory", dir / "gone/game.html", "No such file"},
      {"the log itself", dir / "game.log", "which the run reads or writes"},
      {"the head template", dir / "header.htm", "which the run reads or writes"},
      {"the trace list", dir / "clean.lst", "which the run reads or writes"},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string log = ReadFile(dir / "game.log");
    // Must follow SetUp, which sets the output name back to game.html.
    settings.outputFileName = c.page;
    ui = Recorder();
    const std::string what = Run();
    EXPECT_NE(what.find(c.cause), std::string::npos) << c.name << ": " << what;
    EXPECT_EQ(ui.last, "filez") << c.name;
    EXPECT_EQ(Trace(), TraceUpTo(4)) << c.name;
    // Matters most where the page is the log itself: the run has to refuse before it writes a
    // byte.
    EXPECT_EQ(ReadFile(dir / "game.log"), log) << c.name;
  }
}

TEST_F(RunTest, FailedRunKeepsTheOldPageWholeAndLeavesNoTemporaryFile) {
  WriteFile(dir / "game.html", "old page");
  ::chmod((dir / "game.html").c_str(), 0640);
  // An empty head template fails the run late, after the page has been listed in the trace, when a
  // half-written page could exist.
  WriteFile(dir / "header.htm", "");
  EXPECT_NE(Run(), "");
  EXPECT_EQ(ReadFile(dir / "game.html"), "old page");
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // rfind with position 0 is a prefix test: it finds nothing unless the name begins with the
    // given text.
    EXPECT_EQ(entry.path().filename().string().rfind(".hexstat-", 0), std::string::npos);
  }
  // A later good run replaces it and keeps its permissions.
  SetUp();
  ASSERT_EQ(Run(), "");
  EXPECT_NE(ReadFile(dir / "game.html"), "old page");
  struct stat st;
  ASSERT_EQ(::stat((dir / "game.html").c_str(), &st), 0);
  // The mask leaves only the permission bits, as st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(RunTest, PageThroughASymbolicLinkKeepsTheLink) {
  fs::create_directory(dir / "pages");
  WriteFile(dir / "pages/real.html", "old");
  // The relative target is resolved from the directory that holds the link.
  fs::create_symlink("pages/real.html", dir / "game.html");
  ASSERT_EQ(Run(), "");
  // Renaming a finished file onto the link's own path would have replaced the link with a plain
  // file.
  EXPECT_TRUE(fs::is_symlink(dir / "game.html"));
  EXPECT_NE(ReadFile(dir / "pages/real.html").find("</BODY></HTML>"), std::string::npos);
}

TEST_F(RunTest, TooManyPlayersFailsAtGetnames) {
  std::string log;
  // Each line brings two new names, so 125 lines fill a table of 250 players and the last one
  // overflows it. The message must name that limit.
  for (int i = 0; i < 126; ++i) {
    const std::string n = std::to_string(i);
    log += "a";
    log += n;
    log += " fragged b";
    log += n;
    log += "\n";
  }
  WriteFile(dir / "game.log", log);
  EXPECT_NE(Run().find("250"), std::string::npos);
  EXPECT_EQ(ui.last, "Getnames");
  EXPECT_EQ(Trace(), TraceUpTo(4));
}

TEST_F(RunTest, LogOfOneLineWithoutLineEnd) {
  // Both passes read the one line; the team flag alone lists nobody (no kills, no deaths).
  WriteFile(dir / "game.log", "ann takes the red flag");
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(ReadFile(dir / "game.html").find("<TR><TD>"), std::string::npos);
  // A full trace shows that a run with nobody to list still completes.
  EXPECT_EQ(Trace(), TraceUpTo(6));
}

}  // namespace
}  // namespace hexstat

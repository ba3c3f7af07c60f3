// Faults that hostile input found in the core, one test each, named after the fault.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "report/page_text.h"
#include "tests/hostile/scene.h"

namespace hexstat::hostile {
namespace {

struct NotAFile {
  const char* name;
  File file;
  Outcome want;
};

const NotAFile kInputs[] = {
    {"names_dat", File::kNames, {1, "Done", 0, File::kNames, "not a regular file"}},
    {"between_dat", File::kBetween, {1, "Between", 1, File::kBetween, "not a regular file"}},
    {"log", File::kLog, {1, "Fname", 2, File::kLog, "not a regular file"}},
    {"header_htm", File::kHeader, {1, "Header", 5, File::kHeader, "not a regular file"}},
    {"hexstat_ini", File::kConfig, {2, "", 0, File::kConfig, "not a regular file"}},
};

// A named pipe in place of an input file blocked the run in open() for good, and /dev/zero
// there read on without end (the line growing until memory ran out).
TEST(Regression, InputThatIsNoRegularFileHungTheRun) {
  for (const NotAFile& input : kInputs) {
    for (const bool pipe : {true, false}) {
      // A log may be a pipe, read as it comes (tests/cli/check); /dev/zero is still refused.
      if (pipe && input.file == File::kLog) continue;
      SCOPED_TRACE(std::string(input.name) + (pipe ? " as a named pipe" : " as /dev/zero"));
      Scene s;
      s.runLimitSeconds = 20;
      const fs::path path = s.PathOf(input.file);
      fs::remove(path);
      if (pipe) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      } else {
        fs::create_symlink("/dev/zero", path);
      }
      s.RunAndCheck(input.want);
    }
  }
}

// A path holding CR or LF went raw into the description, and the one error line became two.
// Such a path is now refused before it is opened, its line ends spelled out.
TEST(Regression, LineEndInAPathSplitTheErrorLine) {
  Scene s;
  s.logArg = (s.root / "logs" / "no\r\nsuch.log").string();
  s.RunAndCheck(
      {1, "Fname", 2, File::kLog, "/no\\r\\nsuch.log\": the path holds a carriage return"});
}

// The path in an error line, read back: the characters between the quotes with \\, \",
// \r, \n and \0 undone, and what follows the closing quote.
struct ReadBack {
  std::string path;
  std::string rest;
};
ReadBack ReadQuoted(const std::string& line, std::size_t open) {
  ReadBack got;
  std::size_t i = open + 1;
  for (; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      got.path += line[i];
      continue;
    }
    const char c = line[++i];
    got.path += c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
  }
  got.rest = i < line.size() ? line.substr(i + 1) : "";
  return got;
}

// "\" and a double quote stood raw in the quoted path: a quote in a name ended the quote
// early, and a name holding backslash and n printed as one holding a line feed.
TEST(Regression, BackslashAndQuoteMadeTheErrorLineAmbiguous) {
  const std::string kNames[] = {
      "quo\"te.log",
      "back\\slash.log",
      "ends in a backslash\\",
      "\\\"",
      "\": No such file or directory",
      "literal \\n.log",
      "literal \\0.log",
  };
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    Scene s;
    s.logArg = (s.root / "logs" / name).string();
    const RunResult got = s.Run();
    ASSERT_EQ(got.exit, 1) << got.err;
    const std::string head = "hexstat-cli: error at \"Fname\": cannot open ";
    ASSERT_EQ(got.err.substr(0, head.size()), head) << got.err;
    const ReadBack back = ReadQuoted(got.err, head.size());
    EXPECT_EQ(back.path, s.logArg);
    EXPECT_EQ(back.rest, ": No such file or directory\n");
  }

  // Two logs that printed the same line: a backslash and an n, and a line feed.
  std::string lines[2];
  const char* names[2] = {"a\\nb.log", "a\nb.log"};
  for (int i = 0; i < 2; ++i) {
    Scene s;
    s.logArg = (s.root / "logs" / names[i]).string();
    const std::string dir = (s.root / "logs").string();
    const RunResult got = s.Run();
    EXPECT_EQ(got.exit, 1);
    // The trees differ from run to run; only what the line says of the name is compared.
    lines[i] = got.err;
    const std::size_t at = lines[i].find(dir);
    if (at != std::string::npos) lines[i].erase(at, dir.size());
  }
  EXPECT_NE(lines[0], lines[1]);
}

// A page that is a named pipe with no reader hung the run in its open; the mend opens it
// without waiting. A pipe with a reader and a device are still written in place.
TEST(Regression, PageThatIsAPipeWithAReaderOrADeviceIsStillWritten) {
  const std::string end = std::string(page::kPageEnd) + "\r\n";
  {
    SCOPED_TRACE("a named pipe with a reader");
    Scene s;
    s.runLimitSeconds = 60;
    fs::remove(s.pagePath);
    ASSERT_EQ(::mkfifo(s.pagePath.c_str(), 0644), 0);
    // Opened before the run, so that the run finds a reader; read on until the writer goes.
    const int fd = ::open(s.pagePath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
    std::string received;
    std::thread reader([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      char buf[4096];
      while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          received.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 && !received.empty()) {
          break;  // the run has closed the page
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no writer yet
        }
      }
    });
    const RunResult got = s.Run();
    reader.join();
    ::close(fd);
    EXPECT_EQ(got.exit, 0) << got.err;
    EXPECT_GE(received.size(), end.size());
    EXPECT_EQ(received.substr(received.size() - std::min(received.size(), end.size())), end);
    EXPECT_EQ(CrLfLines(ReadBytes(s.PathOf(File::kTrace))).at(4), s.pagePath);
  }
  {
    SCOPED_TRACE("/dev/null");
    Scene s;
    s.pageArg = s.pagePath = "/dev/null";
    const RunResult got = s.Run();
    EXPECT_EQ(got.exit, 0) << got.err;
    const std::vector<std::string> trace = CrLfLines(ReadBytes(s.PathOf(File::kTrace)));
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace[4], "/dev/null");
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
  }
}

// A head template large enough that its page takes a while to write, outside every tree so
// that snapshots do not read it; made once and removed when the tests end.
const fs::path& LargeHeader() {
  static const struct Large {
    fs::path path;
    Large() {
      path = fs::temp_directory_path() / ("hexstat-large-header-" + std::to_string(::getpid()));
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      std::string line(1000, 'h');
      line += "\r\n";
      for (int i = 0; i < 64 * 1024; ++i) out << line;  // 64 MB in lines of 1000
    }
    ~Large() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } large;
  return large.path;
}

// The position of the first descriptor of `pid` open on a file in `dir`, or -1: the page
// being written. False when the process has ended.
bool PagePosition(pid_t pid, const std::string& dir, long long& pos) {
  pos = -1;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t paren = all.rfind(')');
  if (paren == std::string::npos || paren + 2 >= all.size() || all[paren + 2] == 'Z') {
    return false;
  }
  DIR* fds = ::opendir((proc + "/fd").c_str());
  if (fds == nullptr) return false;
  while (const dirent* e = ::readdir(fds)) {
    char target[4096];
    const std::string fd = proc + "/fd/" + e->d_name;
    const ssize_t n = ::readlink(fd.c_str(), target, sizeof target);
    if (n <= 0 || std::string(target, static_cast<std::size_t>(n)).rfind(dir + "/", 0) != 0) {
      continue;
    }
    std::ifstream info(proc + "/fdinfo/" + e->d_name);
    std::string key;
    while (info >> key) {
      if (key == "pos:" && info >> pos) break;
    }
    break;
  }
  ::closedir(fds);
  return true;
}

// A run interrupted while it wrote a large page left a temporary file of that size beside
// it. Whatever signal ends the run, the old page stays byte for byte and nothing is left.
TEST(Regression, InterruptedRunLeftItsTemporaryFile) {
  const struct {
    const char* name;
    int sig;
  } kSignals[] = {
      {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGKILL", SIGKILL}};
  for (const auto& signal : kSignals) {
    SCOPED_TRACE(signal.name);
    Scene s;
    fs::remove(s.Data("header.htm"));
    fs::create_symlink(LargeHeader(), s.Data("header.htm"));
    const std::string out = fs::canonical(s.root / "out").string();
    std::atomic<bool> sent{false};
    s.duringRun = [&](pid_t pid) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      long long pos = -1;
      while (std::chrono::steady_clock::now() < deadline && PagePosition(pid, out, pos)) {
        if (pos > 0) {  // bytes of the page written, more to come
          sent = ::kill(pid, signal.sig) == 0;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    s.RunAndCheck({128 + signal.sig});
    EXPECT_TRUE(sent) << "the run was not caught writing its page";
  }
}

// In a sticky directory that everyone may write to, another user could plant the page as a
// symbolic link to a file of ours, and the run replaced that file. Such a link is followed
// only when it belongs to the running user or to the directory's owner.
TEST(Regression, LinkPlantedInASharedDirectoryRedirectedThePage) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  const uid_t nobody = NobodyAccount().uid;
  if (nobody == 0) GTEST_SKIP() << NobodyAccount().why;
  const uid_t stranger = nobody - 1;  // a third user, owning neither the run nor the directory
  enum class Link { kFollowed, kRefused };
  const struct {
    const char* name;
    unsigned dirMode;
    uid_t dirOwner;
    uid_t linkOwner;
    uid_t secondLinkOwner;  // 0: the link points at the victim itself, else through another
    Link want;
  } kCases[] = {
      {"like /tmp, link of another user", 01777, 0, nobody, 0, Link::kRefused},
      {"link of a third user", 01777, nobody, stranger, 0, Link::kRefused},
      {"our link, then one of another user", 01777, 0, 0, nobody, Link::kRefused},
      {"link of the directory's owner", 01777, nobody, nobody, 0, Link::kFollowed},
      {"our own link", 01777, nobody, 0, 0, Link::kFollowed},
      {"world-writable, not sticky", 0777, 0, nobody, 0, Link::kFollowed},
      {"sticky, not world-writable", 01775, 0, nobody, 0, Link::kFollowed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scene s;
    const fs::path shared = s.root / "shared";
    const fs::path victim = s.root / "victim.txt";
    WriteBytes(victim, "a file of root's\n");
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.dirOwner, 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.dirMode), 0);
    const fs::path page = shared / "match.html";
    fs::path pointsAt = victim;
    if (c.secondLinkOwner != 0) {
      pointsAt = shared / "second.html";
      fs::create_symlink(victim, pointsAt);
      ASSERT_EQ(::lchown(pointsAt.c_str(), c.secondLinkOwner, 0), 0);
    }
    fs::create_symlink(pointsAt, page);
    ASSERT_EQ(::lchown(page.c_str(), c.linkOwner, 0), 0);
    s.pageArg = s.pagePath = page.string();
    if (c.want == Link::kRefused) {
      // Nothing else may change: the victim and the links stay as they were.
      s.RunAndCheck({1, "filez", 4, File::kPage, "not following the symbolic link"});
      continue;
    }
    const RunResult got = s.Run();
    EXPECT_EQ(got.exit, 0) << got.err;
    const std::string written = ReadBytes(victim);
    const std::string end = std::string(page::kPageEnd) + "\r\n";
    EXPECT_TRUE(written.size() > end.size() &&
                written.compare(written.size() - end.size(), end.size(), end) == 0)
        << "the page did not reach the link's target";
    EXPECT_TRUE(fs::is_symlink(page));
  }
}

// A process limit let the first workers start and not the next: the thread that failed to
// start ended the process with SIGABRT, no error line, and perhaps a temporary file left.
// The pass now goes on with the threads it has, down to the calling thread alone.
TEST(Regression, WorkerThreadsThatCouldNotStartAbortedTheRun) {
  const Unprivileged& account = NobodyAccount();
  if (::geteuid() == 0 && account.uid == 0) GTEST_SKIP() << account.why;
  std::string log;
  {
    Scene s;
    const std::string match = ReadBytes(s.logArg);
    while (log.size() < (std::size_t{3} << 20)) log += match;  // a dozen chunks or so
  }
  std::string alone;
  {
    Scene s;
    WriteBytes(s.logArg, log);
    s.extraArgs = {"--threads", "1"};
    const RunResult got = s.Run(&account);
    ASSERT_EQ(got.exit, 0) << got.err;
    alone = s.Page();
  }
  // LeakSanitizer's check at exit starts a thread of its own, which the limit may refuse.
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  // As another user, the limit counts that user's threads: 2 lets one worker start, 3 two.
  for (const std::uint64_t processes : {2, 3, 5}) {
    SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(processes));
    Scene s;
    WriteBytes(s.logArg, log);
    s.extraArgs = {"--threads", "8"};
    s.limits[RLIMIT_NPROC] = processes;
    // The limit counts every process of the account: another test running as it at the
    // same moment can keep the program from starting at all (exit 126 or 127), which says
    // nothing of the pass; such a start is tried again.
    RunResult got = s.Run(&account);
    for (int again = 0; again < 20 && (got.exit == 126 || got.exit == 127); ++again) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      got = s.Run(&account);
    }
    EXPECT_EQ(got.exit, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(s.Page(), alone);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(fs::path(s.pagePath).parent_path())) {
      files += e.path().filename().string().rfind(".hexstat-", 0) == 0;
    }
    EXPECT_EQ(files, 0u) << "a temporary file was left";
  }
}

// A worker kept about ten bytes per byte of the longest line it had met, and the cutter
// doubled its buffer by copying: a log of NUL bytes (what a crash with preallocated space
// leaves) took ten times its size, and long lines on many threads one such buffer each. Now a
// pass holds its chunks and the longest line once.
TEST(Regression, MemoryFollowedTheLongestLine) {
  if (HEXSTAT_SANITIZED) GTEST_SKIP() << "a sanitizer's memory hides the program's own";
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string ordinary = "[ref] round begins\r\nann fragged bo\r\n";
  const struct {
    const char* name;
    std::size_t lines;
    std::size_t lineBytes;
    char fill;
    const char* threads;
  } kCases[] = {
      {"one NUL run, one thread", 1, 96 * kMiB, '\0', "1"},
      {"one NUL run, eight threads", 1, 96 * kMiB, '\0', "8"},
      {"one line of letters", 1, 96 * kMiB, 'x', "8"},
      {"fifteen lines of 12 MB on sixteen threads", 15, 12 * kMiB, 'y', "16"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scene s;
    {
      std::ofstream log(s.logArg, std::ios::binary | std::ios::trunc);
      const std::string line(c.lineBytes, c.fill);
      for (std::size_t i = 0; i < c.lines; ++i) log << ordinary << line << "\n";
      log << ordinary;
    }
    s.extraArgs = {"--threads", c.threads};
    const RunResult got = s.Run();
    ASSERT_EQ(got.exit, 0) << got.err;
    const long boundKb = static_cast<long>((c.lineBytes + 40 * kMiB) / 1024);
    EXPECT_LE(got.peakKb, boundKb) << "peak " << got.peakKb / 1024 << " MiB";
  }
}

}  // namespace
}  // namespace hexstat::hostile

#include "base/pagefile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "tests/unit/testutil.h"

namespace hexstat {
namespace {

using testing::TempDir;

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(d);
  return names;
}

const std::string kOld = "the old page\r\n";

// Where the file system offers no unnamed file, the hidden one beside the page is removed
// by SIGINT, SIGTERM and SIGHUP before they end the process; one ignored from the start (as
// under nohup) stays ignored, and the run goes on to remove its file itself.
TEST(PageFile, SignalsRemoveTheNamedTemporaryFile) {
  const struct {
    const char* name;
    int sig;
    bool ignoredAtStart;
  } kCases[] = {
      {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGHUP ignored at start", SIGHUP, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string page = dir / "page.html";
    testing::WriteFile(page, kOld);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
      if (c.ignoredAtStart) ::signal(c.sig, SIG_IGN);
      RemoveTemporaryPageOnSignals();
      {
        PageFile file(page, {}, PageFile::Temp::kNamed);
        file.out().WriteLine(std::string(1 << 20, 'x'));
        file.out().Flush();
        if (Names(dir.path()).size() != 2) _exit(3);  // no named file beside the page
        ::raise(c.sig);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.ignoredAtStart) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    }
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"page.html"});
    EXPECT_EQ(testing::ReadFile(page), kOld);
  }
}

// The season site deletes what a killed run left, so the test must know the named file that
// a PageFile really writes, and nothing of the site's own.
TEST(PageFile, KnowsItsOwnLeftovers) {
  TempDir dir;
  const std::string page = dir / "page.html";
  {
    PageFile file(page, {}, PageFile::Temp::kNamed);
    file.out().WriteLine("x");
    file.out().Flush();
    std::set<std::string> names = Names(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsPageFileLeftover(*names.begin())) << *names.begin();
  }
  // An admin's own file of that look is no leftover.
  for (const char* name :
       {".hexstat-lock", ".hexstat-site", "page.html", ".hexstat-ab/cde.part",
        ".hexstat-abcdefg.part", ".hexstat-abcde.part", "xhexstat-abcdef.part", ".hexstat-backup",
        ".hexstat-aZ09xy", ".hexstat-aZ09xy.parts", ".hexstat-site-previous"}) {
    EXPECT_FALSE(IsPageFileLeftover(name)) << name;
  }
  EXPECT_TRUE(IsPageFileLeftover(".hexstat-aZ09xy.part"));
}

// The unnamed file has no name while it is written, so that nothing, not even SIGKILL, can
// leave it behind; the commit puts it over the page with the old page's mode.
TEST(PageFile, UnnamedFileHasNoNameUntilTheCommit) {
  TempDir dir;
  const std::string page = dir / "page.html";
  testing::WriteFile(page, kOld);
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  {
    PageFile file(page, {});
    file.out().WriteLine(std::string(1 << 20, 'x'));
    file.out().Flush();
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"page.html"});
    EXPECT_EQ(testing::ReadFile(page), kOld);
    file.Commit();
  }
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"page.html"});
  EXPECT_EQ(testing::ReadFile(page), std::string(1 << 20, 'x') + "\r\n");
  struct stat st;
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// New pages written on several threads at once all take the process's umask, which stays
// as it was (read by setting it, it once fell to 0 when two threads did so together).
TEST(PageFile, NewPagesOnManyThreadsTakeTheUmask) {
  TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kPages = 40;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // a process of its own, whose first page reads the mask
    ::umask(027);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPages; ++i) {
          PageFile file(dir / ("p" + std::to_string(t) + "-" + std::to_string(i)), {});
          file.out().WriteLine("x");
          file.Commit();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    const mode_t after = ::umask(0);
    ::_exit(after == 027 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the umask changed";
  const std::set<std::string> names = Names(dir.path());
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kThreads * kPages));
  for (const std::string& name : names) {
    struct stat st;
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

// A site's file is written before its name is looked at; at the commit, what stands there is
// replaced as the checks before writing would have had it, or the commit fails, naming the
// page and the cause, and leaves it and the directory as they were.
TEST(PageFile, ASiteFileTakesItsNameAtTheCommit) {
  struct Case {
    const char* what;
    std::function<void(const std::string& page, const std::string& own)> make;
    const char* failure;  // a part of the failure's text, or nullptr for a commit
    mode_t mode;          // the page's mode after a commit
  };
  const std::vector<Case> cases = {
      {"nothing", [](const std::string&, const std::string&) {}, nullptr, 0640},
      {"an old page keeps its mode",
       [](const std::string& page, const std::string&) {
         testing::WriteFile(page, kOld);
         ASSERT_EQ(::chmod(page.c_str(), 0604), 0);
       },
       nullptr, 0604},
      {"a link is replaced, its target left alone",
       [](const std::string& page, const std::string& own) {
         ASSERT_EQ(::symlink(own.c_str(), page.c_str()), 0);
       },
       nullptr, 0640},
      {"a pipe is replaced",
       [](const std::string& page, const std::string&) {
         ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0);
       },
       nullptr, 0640},
      {"a directory",
       [](const std::string& page, const std::string&) {
         ASSERT_EQ(::mkdir(page.c_str(), 0700), 0);
       },
       "Is a directory", 0},
      {"a file the run reads, linked at the page's name",
       [](const std::string& page, const std::string& own) {
         ASSERT_EQ(::link(own.c_str(), page.c_str()), 0);
       },
       "which the run reads or writes", 0},
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // a process of its own, whose first page reads the mask
    ::umask(027);
    int wrong = 0;
    for (const Case& c : cases) {
      TempDir dir;
      const std::string page = dir / "page.html";
      const std::string own = dir / "game.log";
      testing::WriteFile(own, kOld);
      c.make(page, own);
      const std::set<std::string> before = Names(dir.path());
      std::string failure;
      try {
        PageFile file(page, {own}, PageFile::Temp::kUnnamedWhereOffered, PageFile::Links::kReplace);
        file.out().WriteLine("new");
        file.Commit(false);
      } catch (const RunFailure& f) {
        failure = f.what();
      }
      struct stat st;
      bool right = testing::ReadFile(own) == kOld;
      if (c.failure == nullptr) {
        right = right && failure.empty() && ::lstat(page.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode) && (st.st_mode & 07777) == c.mode &&
                testing::ReadFile(page) == "new\r\n";
      } else {
        right = right && failure.find(page) != std::string::npos &&
                failure.find(c.failure) != std::string::npos && Names(dir.path()) == before;
      }
      if (!right) {
        std::fprintf(stderr, "%s: failure \"%s\"\n", c.what, failure.c_str());
        ++wrong;
      }
    }
    ::_exit(wrong == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a case went wrong (named above)";
}

// Every path reads back from its quoted form as itself: undoing the escapes gives the path,
// and the first unescaped double quote is the closing one.
TEST(QuotePath, ReadsBackAsThePath) {
  const std::string kPaths[] = {
      "plain",
      "quo\"te",
      "back\\slash",
      "ends\\",
      "\\\"",
      "\\n",
      "\\0",
      "line\r\nend",
      std::string("nul\0byte", 8),
      "\"\"",
      "",
  };
  std::set<std::string> quoted;
  for (const std::string& path : kPaths) {
    const std::string q = QuotePath(path);
    ASSERT_GE(q.size(), 2u);
    ASSERT_EQ(q.front(), '"');
    std::string back;
    std::size_t i = 1;
    for (; i < q.size() && q[i] != '"'; ++i) {
      if (q[i] != '\\') {
        back += q[i];
        continue;
      }
      ASSERT_LT(i + 1, q.size()) << q;
      const char c = q[++i];
      back += c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
    }
    EXPECT_EQ(i, q.size() - 1) << q << ": the quote ends early";
    EXPECT_EQ(back, path) << q;
    EXPECT_EQ(q.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << q;
    quoted.insert(q);
  }
  EXPECT_EQ(quoted.size(), std::size(kPaths));
}

}  // namespace
}  // namespace hexstat

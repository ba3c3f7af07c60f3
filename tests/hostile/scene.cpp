/*
 * Builds a throwaway directory tree, runs the command-line program over it in a child process and
 * checks both what the run said and what it left on disk. The Scene constructor lays out a full
 * set of inputs, a test changes them through the public fields or on disk, and RunAndCheck()
 * brackets Run() with two snapshots from Take(). Changes that an outcome allows are erased from
 * both snapshots, so the comparison at the end reports whatever else differs. Paths are read from
 * the fields when a run starts, so changes must come before it.
 */
#include "tests/hostile/scene.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "base/failure.h"
#include "report/page_text.h"

namespace hexstat::hostile {
namespace {

// Planted where the run will write its page, so a failed run that truncates or replaces it shows
// in the snapshots.
constexpr std::string_view kOldPage = "<HTML><BODY>the page of the last match</BODY></HTML>\r\n";

std::uint64_t Digest(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  // Bytes are taken as unsigned char because a negative char would be sign-extended and flip the
  // upper bits of the hash too.
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr() clamps to the text's length, so a text shorter than the prefix compares unequal
  // instead of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first: the subtraction is unsigned and would wrap for a short text.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The key of `path` in a snapshot of `root`, or "" when it lies elsewhere.
std::string KeyOf(const fs::path& root, const std::string& path) {
  // The slash keeps sibling names apart: with root "/tmp/x/t", "/tmp/x/t/out/a" gives "out/a" but
  // "/tmp/x/t2/a" gives "". The comparison is textual, so ".." and links are not resolved.
  const std::string prefix = root.string() + "/";
  return StartsWith(path, prefix) ? path.substr(prefix.size()) : std::string();
}

// Joins the first `n` lines, each ended by CR LF; `n` must not exceed lines.size().
std::string Joined(const std::vector<std::string>& lines, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += lines[i] + "\r\n";
  return out;
}

// Shown in a failed expectation: the bytes of a file or of a path, with control codes escaped.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes.substr(0, 400)) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > 400) out += "...";
  return out;
}

// Hands the tree over with lchown, which changes a link itself and not its target. The root needs
// its own call because the iterator does not report it, and the exceptions come last because the
// walk would overwrite them.
void Own(const fs::path& root, uid_t uid, gid_t gid,
         const std::map<fs::path, std::pair<uid_t, gid_t>>& exceptions) {
  if (::lchown(root.c_str(), uid, gid) != 0) ADD_FAILURE() << "lchown " << root;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (::lchown(e.path().c_str(), uid, gid) != 0) ADD_FAILURE() << "lchown " << e.path();
  }
  for (const auto& [path, owner] : exceptions) {
    if (::lchown(path.c_str(), owner.first, owner.second) != 0) ADD_FAILURE() << "lchown " << path;
  }
}

}  // namespace

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string Garbage(std::size_t size, std::uint32_t seed) {
  std::mt19937 gen(seed);  // the engine's sequence is fixed by the standard
  std::string out(size, '\0');
  // The engine's low eight bits are used directly, since the results of the standard distributions
  // may differ between library implementations.
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Records what lies below `root`, but not `root` itself, so no key is empty. Directories that may
// not be read are listed without their contents, and links are recorded rather than followed.
Snapshot Take(const fs::path& root) {
  Snapshot snap;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    Entry e;
    e.mode = st.st_mode & 07777;
    e.size = static_cast<std::uintmax_t>(st.st_size);
    // Widened to 64 bits before the multiplication. The nanoseconds let the comparison notice a
    // file rewritten with the same bytes.
    e.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
      e.kind = 'f';
      e.digest = Digest(ReadBytes(p));
    } else if (S_ISDIR(st.st_mode)) {
      e.kind = 'd';
      e.size = 0;  // what a directory holds is checked entry by entry, not by its size or time
      e.mtimeNs = 0;
    } else if (S_ISLNK(st.st_mode)) {
      e.kind = 'l';
      // The digest covers the link's target text, so a link pointed elsewhere counts as changed.
      e.digest = Digest(fs::read_symlink(p).string());
    }
    snap[KeyOf(root, p.string())] = e;
  }
  return snap;
}

// Worked out once per process and then shared, so the setpriv probe runs at most once. Callers
// must look at `why` before using the ids.
const Unprivileged& NobodyAccount() {
  static const Unprivileged account = [] {
    Unprivileged a;
    if (::geteuid() != 0) {
      // Run() adds no setpriv when the tests are not root, so the account is simply the current
      // one.
      a.uid = ::geteuid();
      a.gid = ::getegid();
      return a;  // already without the power to ignore permissions
    }
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr) {
      a.why = "no user \"nobody\" to run permission cases as";
      return a;
    }
    a.uid = pw->pw_uid;
    a.gid = pw->pw_gid;
    if (const group* gr = ::getgrnam("nogroup")) a.gid = gr->gr_gid;
    // Dropping root needs setpriv and the right to change user, which a container may lack.
    const std::string probe = "setpriv --reuid=" + std::to_string(a.uid) +
                              " --regid=" + std::to_string(a.gid) +
                              " --clear-groups -- true >/dev/null 2>&1";
    // Zero means that the shell found setpriv, the ids could be changed and `true` ran under them.
    if (std::system(probe.c_str()) != 0) a.why = "setpriv cannot drop root here";
    return a;
  }();
  return account;
}

Scene::Scene() {
  std::string templ = (fs::temp_directory_path() / "hexstat-hostile-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, hence the mutable string.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  base_ = templ;
  ::chmod(base_.c_str(), 0755);  // other accounts must reach the tree
  // One level below base_, so that the program copy in base_/bin stays out of the snapshots and is
  // not handed over by Own().
  root = base_ / "t";
  prog = root / "prog";
  fs::create_directories(prog);
  fs::create_directories(root / "logs");
  fs::create_directories(root / "out");
  const fs::path fixture = HEXSTAT_FIXTURE;
  for (const char* name : {"names.dat", "between.dat", "header.htm"}) {
    fs::copy_file(fixture / name, prog / name);
  }
  fs::copy_file(fixture / "match.log", root / "logs" / "match.log");
  WriteBytes(root / "out" / "match.html", std::string(kOldPage));
  dataDir = prog.string();
  // Must be set before SetProgramDir(), which writes to this path.
  config = root / "hexstat.ini";
  SetProgramDir(dataDir);
  configArg = config.string();
  logArg = (root / "logs" / "match.log").string();
  pageArg = (root / "out" / "match.html").string();
  pagePath = *pageArg;
}

Scene::~Scene() {
  std::error_code ec;
  // Cases take rights away; give them back so that the tree can go, whoever runs the tests.
  for (auto it = fs::recursive_directory_iterator(base_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped because chmod would follow them out of the tree. A directory gets its
    // rights back before the increment that descends into it.
    if (!it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(base_, ec);
}

// Keeps dataDir in step with the settings file, as PathOf() builds the program file paths from it;
// no files are moved. `more` has to bring its own line ends.
void Scene::SetProgramDir(const std::string& dir, const std::string& more) {
  dataDir = dir;
  WriteBytes(config, "ProgramDir = " + dir +
                         "\r\nTeamRed = Red Devils\r\nTeamBlue = Blue Angels\r\n" + more);
}

std::string Scene::PathOf(File file) const {
  switch (file) {
    case File::kTrace:
      return dataDir + "/clean.lst";
    case File::kNames:
      return dataDir + "/names.dat";
    case File::kBetween:
      return dataDir + "/between.dat";
    case File::kHeader:
      return dataDir + "/header.htm";
    case File::kLog:
      return logArg;
    case File::kPage:
      return pagePath;
    case File::kConfig:
      return configArg;
  }
  return {};
}

// Forks the program, drains both its output streams until they close or time runs out, then reaps
// it. Only a setup failure throws; a timeout is recorded as a test failure and the result is still
// returned.
RunResult Scene::Run(const Unprivileged* account) {
  std::string program = HEXSTAT_CLI;
  std::vector<std::string> args;
  if (account != nullptr) {
    // The build tree may lie where the other account cannot reach: give it a copy.
    fs::create_directories(base_ / "bin");
    const fs::path copy = base_ / "bin" / "hexstat-cli";
    // Copied on the first such run of the scene and reused by later ones.
    if (!fs::exists(copy)) fs::copy_file(program, copy);
    ::chmod((base_ / "bin").c_str(), 0755);
    ::chmod(copy.c_str(), 0755);
    program = copy.string();
    Own(root, account->uid, account->gid, ownedBy);
    if (::geteuid() == 0) {
      args = {"setpriv", "--reuid=" + std::to_string(account->uid),
              "--regid=" + std::to_string(account->gid), "--clear-groups", "--"};
    }
  }
  args.push_back(program);
  args.insert(args.end(), {"--config", configArg, "--date", "07-04-2026"});
  if (pageArg) args.insert(args.end(), {"--out", *pageArg});
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // The "--" lets a log name that begins with a dash be passed as an operand.
  args.insert(args.end(), {"--", logArg});

  int out[2];
  int err[2];
  // Close-on-exec leaves the program only the copies made by dup2, which lack the flag. A stray
  // write end would keep the reader from seeing end of file.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The pointers refer into `args`, which must not change from here until the exec.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Signals as a shell would start the program with: default actions, none blocked.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // _exit skips the exit handlers and stdio buffers inherited from the test process. Codes 125,
    // 126 and 127 tell a failed limit, directory change and exec apart.
    if (::chdir(base_.c_str()) != 0) _exit(126);
    for (const auto& [resource, value] : limits) {
      // Soft and hard limits are set alike, so an unprivileged program cannot raise its own.
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) _exit(125);
    }
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  std::thread during;
  // Started after the fork, and before the output is drained, so the callback acts while the
  // program runs.
  if (duringRun) during = std::thread(duringRun, pid);
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runLimitSeconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool killed = false;
  // Both pipes are served in one loop: reading one to its end first could leave the program
  // blocked on the other once that is full.
  while (open > 0) {
    // The cast truncates, so 0.6 ms left becomes 0 and counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN, because a closed pipe may report POLLHUP alone
      // and the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so a finished stream can keep its slot.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  // Joined before the wait: until then the id cannot pass to another process.
  if (during.joinable()) during.join();
  int status = 0;
  // wait4 reports the usage of this child, where getrusage would give the maximum over all
  // children reaped so far.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.peakKb = usage.ru_maxrss;
  if (killed) {
    ADD_FAILURE() << "hexstat-cli still running after " << runLimitSeconds << " s: killed";
  }
  // A signal is folded into the exit code as shells do: SIGKILL, 9, gives 137.
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void Scene::RunAndCheck(const Outcome& want, const Unprivileged* account) {
  // Done ahead of the first snapshot so that any mode bits cleared by the change of owner are
  // already gone in `before`; Run() repeats it with the same ids.
  if (account != nullptr) Own(root, account->uid, account->gid, ownedBy);
  Snapshot before = Take(root);
  RunResult got = Run(account);
  Snapshot after = Take(root);

  // Ends the check here on a mismatch, since the branches below depend on the exit code.
  ASSERT_EQ(got.exit, want.exit) << "stderr: " << Printable(got.err);
  // The full list a whole run leaves, in order, with the log twice. A failed run must leave the
  // first `traceLines` of it: 2 means names.dat and between.dat.
  const std::vector<std::string> trace = {"names.dat", "between.dat", logArg,
                                          logArg,      pagePath,      "header.htm"};
  // Empty when a test has pointed the file outside the tree; erasing an empty key then removes
  // nothing.
  const std::string traceKey = KeyOf(root, PathOf(File::kTrace));
  const std::string pageKey = KeyOf(root, pagePath);

  if (want.exit == 0) {
    // A page may be made that lists nobody, which the run says in warnings alone.
    for (std::size_t at = 0; at < got.err.size(); at = got.err.find('\n', at) + 1) {
      EXPECT_EQ(got.err.compare(at, 22, "hexstat-cli: warning: "), 0) << Printable(got.err);
      // Without this, npos + 1 would wrap to 0 and the loop would start over on a last line with
      // no newline.
      if (got.err.find('\n', at) == std::string::npos) break;
    }
    const std::string page = ReadBytes(pagePath);
    EXPECT_TRUE(EndsWith(page, std::string(page::kPageEnd) + "\r\n"))
        << "not a whole page: ..."
        << Printable(page.substr(page.size() > 200 ? page.size() - 200 : 0));
    // The names are the ones SetProgramDir() writes, so the block also shows that the settings
    // were read.
    const std::string match = std::string(page::kMatchOpen) + "\r\nRed Devils\r\n" +
                              std::string(page::kMatchAnd) + "\r\nBlue Angels\r\n";
    EXPECT_NE(page.find(match), std::string::npos) << "no match block";
    EXPECT_EQ(ReadBytes(PathOf(File::kTrace)), Joined(trace, trace.size()));
    before.erase(traceKey);
    after.erase(traceKey);
    before.erase(pageKey);
    after.erase(pageKey);
  } else if (want.exit == 1) {
    // A file of the program directory that cannot be opened gets a hint line after the error.
    if (const std::size_t hint = got.err.find("\nhexstat-cli: hint: the program directory ");
        hint != std::string::npos) {
      EXPECT_TRUE(want.names == File::kNames || want.names == File::kBetween ||
                  want.names == File::kHeader)
          << "a hint after a failure of no program file: " << Printable(got.err);
      // The search starts past the newline that opens the match, so the next one found must be the
      // hint's own and the last byte.
      EXPECT_EQ(got.err.find('\n', hint + 1), got.err.size() - 1) << Printable(got.err);
      // Keeps the newline that ends the error line: "E\nH\n" has the hint at 1 and is cut to
      // "E\n".
      got.err.resize(hint + 1);
    }
    const std::string prefix = std::string("hexstat-cli: error at \"") + want.status + "\": ";
    EXPECT_TRUE(StartsWith(got.err, prefix)) << Printable(got.err);
    EXPECT_TRUE(EndsWith(got.err, "\n") && got.err.find('\n') == got.err.size() - 1)
        << "not one line: " << Printable(got.err);
    // The prefix check above does not stop the test, and substr() would throw if the text were
    // shorter than the prefix.
    const std::string description = got.err.substr(std::min(prefix.size(), got.err.size()));
    const std::string named = QuotePath(PathOf(want.names));
    EXPECT_NE(description.find(named), std::string::npos)
        << Printable(description) << " does not name " << Printable(named);
    EXPECT_NE(description.find(want.cause), std::string::npos)
        << Printable(description) << " does not say " << want.cause;
    if (!traceKey.empty()) {
      const auto was = before.find(traceKey);
      const auto is = after.find(traceKey);
      if (want.traceLines > 0) {
        ASSERT_NE(is, after.end()) << "no trace list";
        EXPECT_EQ(ReadBytes(PathOf(File::kTrace)),
                  Joined(trace, static_cast<std::size_t>(want.traceLines)));
      } else if (is != after.end()) {
        // Nothing traced: the list is as it was, or created empty.
        const bool unchanged = was != before.end() && was->second == is->second;
        EXPECT_TRUE(unchanged || (is->second.kind == 'f' && is->second.size == 0))
            << "trace list: " << Printable(ReadBytes(PathOf(File::kTrace)));
      }
      // The page stays in both snapshots here, so the final comparison holds the old one to its
      // bytes, mode and time.
      before.erase(traceKey);
      after.erase(traceKey);
    }
  } else if (want.exit > 128) {
    // A run ended by a signal must have printed no error, and only its trace list may differ.
    EXPECT_EQ(got.err, "");
    before.erase(traceKey);
    after.erase(traceKey);
  } else {
    // Nothing is erased in this branch, so a run that fails on its settings may not even create
    // the trace list.
    EXPECT_NE(got.err.find(QuotePath(PathOf(File::kConfig))), std::string::npos)
        << Printable(got.err);
    EXPECT_NE(got.err.find(want.cause), std::string::npos) << Printable(got.err);
  }

  // Nothing else changed: no input touched, an old page whole, no temporary file left.
  for (const auto& [key, entry] : after) {
    const auto was = before.find(key);
    if (was == before.end()) {
      ADD_FAILURE() << "new file left behind: " << Printable(key);
    } else if (!(was->second == entry)) {
      ADD_FAILURE() << "changed: " << Printable(key);
    }
  }
  for (const auto& [key, entry] : before) {
    if (!after.count(key)) ADD_FAILURE() << "removed: " << Printable(key);
  }
}

// "a\r\n\r\nb" gives "a", "" and "b". A final CR LF adds no empty line, and a lone LF stays inside
// its line.
std::vector<std::string> CrLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    std::size_t end = bytes.find("\r\n", from);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

}  // namespace hexstat::hostile

// A scene for hostile-input tests: a fresh tree with a program directory, a log, an old page
// and a settings file, one thing broken by the test, then hexstat-cli run over it the way a
// script runs it (as an unprivileged user when asked). RunAndCheck() holds the run to its
// outcome and to "nothing else changed" over the whole tree.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hexstat::hostile {

namespace fs = std::filesystem;

// The files of a run, for naming the one a failure's description must name.
enum class File { kTrace, kNames, kBetween, kLog, kPage, kHeader, kConfig };

// What a run must end in.
struct Outcome {
  int exit = 0;             // 0 a whole page, 1 the run failed, 2 the settings failed
  const char* status = "";  // the status shown when the run failed
  int traceLines = 0;       // trace lines written before it failed
  File names = File::kLog;  // the file the description names
  const char* cause = "";   // part of the description
};

struct RunResult {
  int exit = -1;
  std::string out;
  std::string err;
  long peakKb = 0;  // the run's largest resident set
};

// What a tree held: per path, the kind, mode, size, modification time and a digest.
struct Entry {
  char kind = '?';
  unsigned mode = 0;
  std::uintmax_t size = 0;
  std::int64_t mtimeNs = 0;
  std::uint64_t digest = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;
Snapshot Take(const fs::path& root);

std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::string& bytes);
// Deterministic bytes 0 to 255, the same on every machine.
std::string Garbage(std::size_t size, std::uint32_t seed);

// The unprivileged account that permission cases run as, when one can be had.
struct Unprivileged {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string why;  // why there is none, or ""
};
const Unprivileged& NobodyAccount();

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  fs::path root;        // everything the run may see or touch lives below it
  fs::path prog;        // the program directory: names.dat, between.dat, header.htm
  fs::path config;      // hexstat.ini, naming `prog`
  std::string dataDir;  // ProgramDir as hexstat.ini gives it
  // What goes on the command line; a test may point them elsewhere.
  std::string configArg;
  std::string logArg;
  std::optional<std::string> pageArg;  // --out; none takes the page from OutputFileDir
  std::string pagePath;                // the page the run is to write (for the trace list)
  int runLimitSeconds = 240;           // a run still going then is killed and fails the test
  // Entries given to another owner once the tree has gone to the account a run uses.
  std::map<fs::path, std::pair<uid_t, gid_t>> ownedBy;
  // More options before the log, and resource limits (setrlimit) the run starts under.
  std::vector<std::string> extraArgs;
  std::map<int, std::uint64_t> limits;
  // Called on a thread of its own with the running program's id, while the run goes on.
  std::function<void(pid_t)> duringRun;

  fs::path Data(const char* name) const { return prog / name; }
  // Rewrites hexstat.ini with this ProgramDir, the team names, and `more` after them.
  void SetProgramDir(const std::string& dir, const std::string& more = "");
  std::string PathOf(File file) const;

  // Runs hexstat-cli; the whole tree is given to `account` first when there is one.
  RunResult Run(const Unprivileged* account = nullptr);

  // Runs, then holds the result to `want` and the tree to the one the test had left: only
  // clean.lst may differ, and the page too when the run succeeded. An exit above 128 is a
  // run ended by that signal less 128, which leaves the tree as a failed run does.
  void RunAndCheck(const Outcome& want, const Unprivileged* account = nullptr);

  // The page after the last run, for checks of its content.
  std::string Page() const { return ReadBytes(pagePath); }

 private:
  fs::path base_;  // root and the program binary copied for other accounts
};

// Lines of a file written with CR LF line ends.
std::vector<std::string> CrLfLines(const std::string& bytes);

}  // namespace hexstat::hostile

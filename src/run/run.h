// One generation run, from the press of "Create HTML" to the finished page: opens every file
// in its order, shows the status texts, writes the trace list "clean.lst" and hands the
// work to the pattern loader, the matcher, the accounting, the ranking and the page writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/patterns.h"
#include "base/textfile.h"
#include "report/namemap.h"
#include "run/logpass.h"
#include "run/observer.h"

namespace hexstat {

// What every job of the program (a run, the pattern report, a season site) takes from the
// command line or the window and from hexstat.ini; the front ends fill it in one place.
struct JobSettings {
  // Where the data files live; "" asks the process for its current directory at each open.
  std::string dataDirectory;
  std::string redTeamName;
  std::string blueTeamName;
  std::optional<int> sortChoice;  // a row of kSortKeys (analysis/sortkeys.h), or none
  // The date on the page, MM-DD-YYYY (the date line of the match block); "" takes today's.
  std::string matchDate;
  // Threads that match the log's lines; 0 takes one per processor (at most
  // kDefaultThreadsCap), 1 matches on the calling thread alone. The page is the same
  // whatever the number.
  int threads = 0;
  // Bytes read per chunk of the log's second pass; 0 takes the tuned default. Tests cut
  // small chunks to put line ends on every side of a cut.
  std::size_t chunkBytes = 0;
  // The page owner's address and link text in the footer; none keeps the page's own.
  std::optional<std::string> contactAddress;
  std::optional<std::string> contactName;

  // The log pass's options for these settings.
  LogPassOptions PassOptions() const;
};

// What a log may be. The window reads regular files alone; the command line also takes "-"
// for standard input, a pipe, each copied once into a private temporary file that the two
// passes read, and a name ending in ".gz", inflated on each pass.
enum class LogKinds { kRegularOnly, kStreamsAndGzip };

// One generation run: a job on one log and one page.
struct RunSettings : JobSettings {
  std::string logDirectory;  // "" when logFileName is the whole log path
  std::string logFileName;
  std::string outputDirectory;  // "" when outputFileName is the whole page path
  std::string outputFileName;
  std::string tracePath;  // the trace list; "" puts clean.lst in the data directory
  LogKinds logKinds = LogKinds::kRegularOnly;
};

// The program directory's files, loaded: the first stage of every job.
struct ProgramFiles {
  std::string namesPath;
  std::string patternPath;
  std::string headPath;
  NameMap names;
  PatternTable patterns;
  std::vector<PatternOrigin> origins;  // per record: where and how the file writes it
};

// A directory and a file name joined with "/", as given; an empty directory leaves the name
// as the whole path.
std::string JoinPath(const std::string& directory, const std::string& name);

// The path of a data file: the data directory, "/" and the name.
std::string DataFilePath(const JobSettings& settings, const std::string& name);

// Loads "names.dat" (shows "Working") and then "between.dat" (shows "Readdeaths" and
// "Between"), each traced when it is opened, as a run does. `trace` may be null.
ProgramFiles LoadProgramFiles(const JobSettings& settings, OutputFile* trace, RunObserver& ui);

// The same for "between.dat" alone, into `files` (the pattern report reads no names.dat).
void LoadPatterns(const JobSettings& settings, OutputFile* trace, RunObserver& ui,
                  ProgramFiles& files);

// The warning of a pattern file whose event types hold likely typos (LikelyTypo), naming
// each; "" when none does.
std::string PatternTypoWarning(const PatternTable& patterns);

// MainProg, "the main program": the run. Either it ends with "Finished" and
// SetCreateEnabled(false), or it throws RunFailure at the step that failed, with the status
// label as that step left it, the trace lines of the files opened so far written, and no
// page left half-written. A finished run shows the warnings of PatternTypoWarning and of
// EmptyPageWarning (report/ranking.h) through ShowWarning.
void MainProg(const RunSettings& settings, RunObserver& ui);

// openfile, "open the log file": shows "Fname", opens the log, reads it once to its end (an
// empty log fails), opens it again at its first line and shows "passed"; writes one trace
// line per opening when `trace` is not null. Returns the size the first pass read, which the
// second pass reports progress against.
std::uint64_t openfile(std::optional<InputFile>& log, const std::string& logPath, OutputFile* trace,
                       RunObserver& ui, LogKinds kinds = LogKinds::kRegularOnly);

}  // namespace hexstat

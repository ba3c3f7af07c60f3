// One generation run, from the press of "Create HTML" to the finished page: opens every file
// in its order, shows the status texts, writes the trace list "clean.lst" and hands the
// work to the pattern loader, the matcher, the accounting, the ranking and the page writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/textfile.h"
#include "run/observer.h"

namespace hexstat {

struct RunSettings {
  std::string logDirectory;  // "" when logFileName is the whole log path
  std::string logFileName;
  std::string outputDirectory;  // "" when outputFileName is the whole page path
  std::string outputFileName;
  std::string redTeamName;
  std::string blueTeamName;
  std::optional<int> sortChoice;  // a row of kSortKeys (analysis/sortkeys.h), or none

  // Where the data files live; "" asks the process for its current directory at each open.
  std::string dataDirectory;
  // The date on the page, MM-DD-YYYY (line M6, docs/page.md); "" takes today's date.
  std::string matchDate;
  // Threads that match the log's lines; 0 takes one per processor (at most 16), 1 matches on
  // the calling thread alone. The page is the same whatever the number.
  int threads = 0;
  // Bytes read per stretch of the log's second pass; 0 takes the tuned default. Tests cut
  // small stretches to put line ends on every side of a cut.
  std::size_t chunkBytes = 0;
};

// A directory and a file name joined with "/", as given; an empty directory leaves the name
// as the whole path.
std::string JoinPath(const std::string& directory, const std::string& name);

// The path of a data file: the data directory, "/" and the name.
std::string DataFilePath(const RunSettings& settings, const std::string& name);

// MainProg, "the main program": the run. Either it ends with "Finished" and
// SetCreateEnabled(false), or it throws RunFailure at the step that failed, with the status
// label as that step left it, the trace lines of the files opened so far written, and no
// page left half-written.
void MainProg(const RunSettings& settings, RunObserver& ui);

// openfile, "open the log file": shows "Fname", opens the log, reads it once to its end (an
// empty log fails), opens it again at its first line and shows "passed"; writes one trace
// line per opening. Returns the size the first pass read, which the second pass reports
// progress against.
std::uint64_t openfile(std::optional<InputFile>& log, const std::string& logPath, OutputFile& trace,
                       RunObserver& ui);

}  // namespace hexstat

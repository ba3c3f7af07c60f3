/*
 * Runs a whole job, from the data files and the log to a finished page, and holds the loading
 * steps that the pattern report uses too. Run creates the trace list, loads the names and
 * patterns, has openfile measure and reopen the log, accounts it into a player table, then ranks
 * the rows and writes the page. Each stage shows its status through the observer, and a failure
 * leaves as an exception that skips all later stages.
 */
#include "run/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "analysis/events.h"
#include "analysis/patterns.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "base/pagefile.h"
#include "base/paths.h"
#include "report/namemap.h"
#include "report/ranking.h"
#include "report/writer.h"
#include "run/logpass.h"

namespace hexstat {
namespace {

void Trace(OutputFile& trace, const std::string& line) {
  trace.WriteLine(line);
  trace.Flush();  // a run that stops later still leaves its trace lines on disk
}

}  // namespace

// An empty directory leaves the name untouched, which matters for standard input: "" and "-" give
// "-", while "logs" and "-" give "logs/-", an ordinary path.
std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

// Unlike JoinPath, an empty directory is replaced by the current one, so the result always has a
// directory part.
std::string DataFilePath(const JobSettings& settings, const std::string& name) {
  const std::string dir =
      settings.dataDirectory.empty() ? CurrentDirectory() : settings.dataDirectory;
  return dir + "/" + name;
}

LogPassOptions JobSettings::PassOptions() const {
  LogPassOptions pass;
  pass.threads = threads;
  // Zero keeps the default chunk size of LogPassOptions; a thread count of zero is passed on,
  // since the pass gives it a meaning of its own.
  if (chunkBytes != 0) pass.chunkBytes = chunkBytes;
  return pass;
}

void LoadPatterns(const JobSettings& settings, OutputFile* trace, RunObserver& ui,
                  ProgramFiles& files) {
  ui.ShowStatus(status::kReadDeaths);
  files.patternPath = DataFilePath(settings, "between.dat");
  ui.ShowStatus(status::kBetween);
  InputFile patternFile(files.patternPath);
  // Written after the file is opened, so an open that throws leaves no trace line for it.
  if (trace != nullptr) Trace(*trace, "between.dat");
  files.origins.clear();
  files.patterns = readdeaths(patternFile, &files.origins);
}

ProgramFiles LoadProgramFiles(const JobSettings& settings, OutputFile* trace, RunObserver& ui) {
  ProgramFiles files;
  files.namesPath = DataFilePath(settings, "names.dat");
  {
    InputFile namesFile(files.namesPath);
    ui.ShowStatus(status::kWorking);
    if (trace != nullptr) Trace(*trace, "names.dat");
    files.names = LoadNameMap(namesFile);
  }
  LoadPatterns(settings, trace, ui, files);
  // Just the path is set here; Run opens the header once the page file has been created.
  files.headPath = DataFilePath(settings, "header.htm");
  return files;
}

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  // The length test must come first: for a text shorter than the ending the unsigned subtraction
  // would wrap round and substr would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A pipe, or standard input, copied once: the two passes read the copy.
void SpoolWhenStream(const std::string& logPath, LogKinds kinds,
                     std::optional<SpooledStream>& spool) {
  if (kinds != LogKinds::kStreamsAndGzip) return;
  if (logPath == "-") {
    spool.emplace(STDIN_FILENO, logPath);
    return;
  }
  struct stat st;
  // A path that stat cannot examine is not reported here; the ordinary open that follows meets the
  // same path and reports its own failure.
  if (::stat(logPath.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int fd = OpenRetrying(logPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailFileErrno("cannot open", logPath, errno);
  try {
    // The descriptor was opened here, so it is closed whether the copying succeeds or throws.
    // Standard input, above, is left open.
    spool.emplace(fd, logPath);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

}  // namespace

// Leaves `log` open at its start for the second pass and returns the byte count the first pass
// found. The path is traced twice, once after each opening.
std::uint64_t openfile(std::optional<InputFile>& log, const std::string& logPath, OutputFile* trace,
                       RunObserver& ui, LogKinds kinds) {
  ui.ShowStatus(status::kFname);
  RefuseLineEnds("cannot open", logPath);  // the trace list holds it as one line
  std::optional<SpooledStream> spool;
  SpoolWhenStream(logPath, kinds, spool);
  // Gzip is chosen by the name alone, in lower case: "a.log.gz" qualifies, "a.log.GZ" does not. A
  // spooled stream is read from its copy whatever its name.
  const bool gzip = !spool && kinds == LogKinds::kStreamsAndGzip && EndsWith(logPath, ".gz");
  // Shared by both openings, so the two passes read the same kind of source.
  auto open = [&] {
    if (spool) {
      log.emplace(logPath, spool->fd());
    } else if (gzip) {
      log.emplace(logPath, InputFile::Gzip{});
    } else {
      log.emplace(logPath);
    }
  };
  open();
  if (trace != nullptr) Trace(*trace, logPath);
  // The first pass only looks for the end; the lines themselves are read on the second.
  // Each piece of it is reported, so a front end can show it and stop it.
  const std::uint64_t size = log->SkipToEnd(
      [&ui](std::uint64_t done, std::uint64_t total) { ui.ShowFirstPass(done, total); });
  // Checked before the second opening, so callers never get a size of zero.
  if (size == 0) FailFile("cannot read", logPath, "the log is empty");
  log.reset();
  open();
  ui.ShowStatus(status::kPassed);
  if (trace != nullptr) Trace(*trace, logPath);
  return size;
}

// Gives one line naming each suspect type, or an empty string when there is none. Records are
// numbered from 1, so index 0 is shown as record 1.
std::string PatternTypoWarning(const PatternTable& patterns) {
  std::string found;
  int count = 0;
  for (int i = 0; i < patterns.wordon; ++i) {
    const std::string& type = patterns.deathz[i].field[4];
    const std::optional<std::string_view> typo = LikelyTypo(type);
    if (!typo) continue;
    // The count is raised after the test, so the first find gets no comma; its final value picks
    // singular or plural wording below.
    if (count++ != 0) found += ", ";
    found += QuotePath(type) + " (record " + std::to_string(i + 1) + ") for " + QuotePath(*typo);
  }
  if (count == 0) return "";
  return (count == 1 ? "the pattern file has an event type that looks like a typo: "
                     : "the pattern file has event types that look like typos: ") +
         found + (count == 1 ? "; its lines count nothing" : "; their lines count nothing");
}

namespace {

void Run(const RunSettings& settings, RunObserver& ui) {
  const std::string tracePath =
      settings.tracePath.empty() ? DataFilePath(settings, "clean.lst") : settings.tracePath;
  // Created before anything is loaded, so a run that fails on its data files has already left a
  // trace list.
  OutputFile trace = OutputFile::Create(tracePath);
  const ProgramFiles files = LoadProgramFiles(settings, &trace, ui);

  ui.ShowStatus(status::kOpenFile);
  const std::string logPath = JoinPath(settings.logDirectory, settings.logFileName);
  std::optional<InputFile> log;
  const std::uint64_t logSize = openfile(log, logPath, &trace, ui, settings.logKinds);

  const LineMatcher matcher(files.patterns);
  PlayerTable table;
  FlagCarriers carriers;
  FileSource source(*log);
  AccountLog(source, matcher, table, carriers, logPath, logSize, settings.PassOptions(), ui);
  // The pass is complete, so progress ends at the full size.
  ui.ShowProgress(logSize, logSize);
  log.reset();

  ui.ShowStatus(status::kSort);
  ui.ShowStatus(status::kCleanNames);
  // Ranking and name cleaning happen in this one call, which is why both statuses are shown before
  // it.
  const std::vector<ListedRow> rows = RankRows(table, settings.sortChoice, files.names);

  const std::string pagePath = JoinPath(settings.outputDirectory, settings.outputFileName);
  ui.ShowStatus(status::kFilez);
  RefuseLineEnds("cannot create", pagePath);  // before anything is made at that path
  PageFile page(pagePath, {logPath, files.namesPath, files.patternPath, files.headPath, tracePath});
  Trace(trace, pagePath);

  ui.ShowStatus(status::kHeader);
  InputFile head(files.headPath);
  Trace(trace, "header.htm");
  WritePage(page.out(), head, settings.redTeamName, settings.blueTeamName, rows,
            settings.matchDate.empty() ? TodayText() : settings.matchDate,
            {settings.contactAddress, settings.contactName});

  // Reached only when the whole page was written without a throw; the warnings follow it, so they
  // speak of a page that was made.
  page.Commit();
  trace.Close();
  if (const std::string typos = PatternTypoWarning(files.patterns); !typos.empty()) {
    ui.ShowWarning(typos);
  }
  if (const std::string empty = EmptyPageWarning(SummariseListing(table)); !empty.empty()) {
    ui.ShowWarning(empty);
  }
  // A run that throws does not get this far, so it shows neither the final status nor the button
  // change.
  ui.ShowStatus(status::kFinished);
  ui.SetCreateEnabled(false);
}

}  // namespace

void MainProg(const RunSettings& settings, RunObserver& ui) {
  try {
    Run(settings, ui);
  } catch (const std::bad_alloc&) {
    // Turns running out of memory into the failure type the other stages throw, with the log's
    // path; a RunFailure passes through unchanged.
    throw RunFailure("not enough memory to make the page of " +
                     QuotePath(JoinPath(settings.logDirectory, settings.logFileName)));
  }
}

}  // namespace hexstat

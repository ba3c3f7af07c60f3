#include "run/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "analysis/patterns.h"
#include "analysis/players.h"
#include "analysis/ranking.h"
#include "base/failure.h"
#include "base/pagefile.h"
#include "report/cleaning.h"
#include "report/namemap.h"
#include "report/writer.h"
#include "run/logpass.h"

namespace hexstat {
namespace {

std::string CurrentDirectory() {
  std::string dir(4096, '\0');
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) {
      throw RunFailure(std::string("cannot find the current directory: ") + std::strerror(errno));
    }
    dir.resize(dir.size() * 2);
  }
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  return dir;
}

void Trace(OutputFile& trace, const std::string& line) {
  trace.WriteLine(line);
  trace.Flush();  // a run that stops later still leaves its trace lines on disk
}

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

std::string DataFilePath(const RunSettings& settings, const std::string& name) {
  const std::string dir =
      settings.dataDirectory.empty() ? CurrentDirectory() : settings.dataDirectory;
  return dir + "/" + name;
}

std::uint64_t openfile(std::optional<InputFile>& log, const std::string& logPath, OutputFile& trace,
                       RunObserver& ui) {
  ui.ShowStatus(status::kFname);
  RefuseLineEnds("cannot open", logPath);  // the trace list holds it as one line
  log.emplace(logPath);
  Trace(trace, logPath);
  // The first pass only looks for the end; the lines themselves are read on the second.
  // Each piece of it is reported, so a front end can show it and stop it.
  const std::uint64_t size = log->SkipToEnd(
      [&ui](std::uint64_t done, std::uint64_t total) { ui.ShowFirstPass(done, total); });
  if (size == 0) FailFile("cannot read", logPath, "the log is empty");
  log.reset();
  log.emplace(logPath);
  ui.ShowStatus(status::kPassed);
  Trace(trace, logPath);
  return size;
}

void MainProg(const RunSettings& settings, RunObserver& ui) {
  const std::string tracePath = DataFilePath(settings, "clean.lst");
  OutputFile trace = OutputFile::Create(tracePath);

  const std::string namesPath = DataFilePath(settings, "names.dat");
  NameMap names;
  {
    InputFile namesFile(namesPath);
    ui.ShowStatus(status::kWorking);
    Trace(trace, "names.dat");
    names = LoadNameMap(namesFile);
  }

  ui.ShowStatus(status::kReadDeaths);
  const std::string patternPath = DataFilePath(settings, "between.dat");
  PatternTable patterns;
  {
    ui.ShowStatus(status::kBetween);
    InputFile patternFile(patternPath);
    Trace(trace, "between.dat");
    patterns = readdeaths(patternFile);
  }

  ui.ShowStatus(status::kOpenFile);
  const std::string logPath = JoinPath(settings.logDirectory, settings.logFileName);
  std::optional<InputFile> log;
  const std::uint64_t logSize = openfile(log, logPath, trace, ui);

  const LineMatcher matcher(patterns);
  PlayerTable table;
  FlagCarriers carriers;
  FileSource source(*log);
  LogPassOptions pass;
  pass.threads = settings.threads;
  if (settings.chunkBytes != 0) pass.chunkBytes = settings.chunkBytes;
  AccountLog(source, matcher, table, carriers, logPath, logSize, pass, ui);
  ui.ShowProgress(logSize, logSize);
  log.reset();

  ui.ShowStatus(status::kSort);
  sort(table, settings.sortChoice);
  ui.ShowStatus(status::kCleanNames);
  cleannames(table);

  const std::string pagePath = JoinPath(settings.outputDirectory, settings.outputFileName);
  ui.ShowStatus(status::kFilez);
  RefuseLineEnds("cannot create", pagePath);  // before anything is made at that path
  const std::string headPath = DataFilePath(settings, "header.htm");
  PageFile page(pagePath, {logPath, namesPath, patternPath, headPath, tracePath});
  Trace(trace, pagePath);

  ui.ShowStatus(status::kHeader);
  InputFile head(headPath);
  Trace(trace, "header.htm");
  WriteReport(page.out(), head, settings.redTeamName, settings.blueTeamName, table, names,
              settings.matchDate.empty() ? TodayText() : settings.matchDate);

  page.Commit();
  trace.Close();
  ui.ShowStatus(status::kFinished);
  ui.SetCreateEnabled(false);
}

}  // namespace hexstat

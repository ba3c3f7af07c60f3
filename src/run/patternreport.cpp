#include "run/patternreport.h"

#include <optional>

#include "analysis/matcher.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "run/logpass.h"

namespace hexstat {

void TallyConsumer::Examine(ChunkExaminer& examiner, char* text, std::size_t size, std::size_t slot,
                            ExaminedChunk& out) {
  ExplainTally& tally = tallies_[slot].tally;
  // A fresh copy made here, on the worker: its counters then lie in this thread's memory, not
  // beside another slot's on the calling thread's.
  tally = ExplainTally(blank_);
  examiner.Examine(text, size, out, tally);
}

void TallyConsumer::Consume(const ExaminedChunk& chunk, std::size_t slot, std::uint64_t through) {
  accounting_.Consume(chunk, slot, through);
  total_.Append(tallies_[slot].tally);
}

namespace {

PatternReport Report(const RunSettings& settings, std::size_t topShapes, RunObserver& ui) {
  PatternReport report;
  ProgramFiles files;
  LoadPatterns(settings, nullptr, ui, files);
  report.patternPath = files.patternPath;
  report.origins = files.origins;
  {
    InputFile again(report.patternPath);
    report.lines = LinesOfOffsets(again, report.origins);
  }

  ui.ShowStatus(status::kOpenFile);
  report.logPath = JoinPath(settings.logDirectory, settings.logFileName);
  std::optional<InputFile> log;
  const std::uint64_t logSize = openfile(log, report.logPath, nullptr, ui);

  const LineMatcher matcher(files.patterns);
  PlayerTable table;
  FlagCarriers carriers;
  ExplainTally tally(files.patterns);
  FileSource source(*log);
  TableAccounting accounting(matcher, table, carriers, report.logPath, logSize, ui);
  TallyConsumer consumer(accounting, tally);
  ui.ShowStatus(status::kLogPass);
  RunLogPass(source, matcher, logSize, settings.PassOptions(), consumer);
  ui.ShowProgress(logSize, logSize);
  log.reset();
  report.counts = tally.Counts(table.Maxim, topShapes);
  return report;
}

}  // namespace

PatternReport ExplainLog(const RunSettings& settings, std::size_t topShapes, RunObserver& ui) {
  try {
    return Report(settings, topShapes, ui);
  } catch (const std::bad_alloc&) {
    throw RunFailure("not enough memory to report on " +
                     QuotePath(JoinPath(settings.logDirectory, settings.logFileName)));
  }
}

}  // namespace hexstat

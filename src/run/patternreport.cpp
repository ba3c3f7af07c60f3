/*
 * Makes the pattern report: loads the pattern table, reads the log once to its end and again in a
 * chunked pass, then turns the results into report rows. In the chunked pass, threads count lines
 * into one tally per place, while the calling thread accounts each chunk into the player table and
 * adds its tally to the total. The total tells the examining threads, through one atomic, which
 * records need no more names kept.
 */
#include "run/patternreport.h"

#include <optional>

#include "analysis/events.h"
#include "analysis/matcher.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "report/cleaning.h"
#include "run/logpass.h"

namespace hexstat {

void TallyConsumer::Examine(ChunkExaminer& examiner, char* text, std::size_t size, std::size_t slot,
                            ExaminedChunk& out) {
  ExplainTally& tally = tallies_[slot].tally;
  // Made anew here, on the worker, in the storage of the place's last chunk.
  tally.Restart(blank_);
  // One per thread, kept from chunk to chunk: a thread's lines are shaped from its own memo,
  // warm in its cache (one per place of a chunk took a third longer on all threads).
  thread_local ShapeMemo memo;
  tally.UseMemo(&memo);
  // Relaxed order is enough because the value guards no other data: a thread that reads an older
  // one merely keeps names the total no longer needs.
  tally.KeepNoCaptures(capturesKept_.load(std::memory_order_relaxed));
  examiner.Examine(text, size, out, tally);
}

void TallyConsumer::Consume(const ExaminedChunk& chunk, std::size_t slot, std::uint64_t through) {
  // The accounting goes first, so a chunk that fails on one player too many never reaches the
  // total.
  accounting_.Consume(chunk, slot, through);
  total_.Append(tallies_[slot].tally);
  capturesKept_.store(total_.CapturesKept(), std::memory_order_relaxed);
}

namespace {

PatternReport Report(const RunSettings& settings, std::size_t topShapes, RunObserver& ui) {
  PatternReport report;
  ProgramFiles files;
  LoadPatterns(settings, nullptr, ui, files);
  report.patternPath = files.patternPath;
  report.origins = files.origins;
  {
    // LoadPatterns has closed its own reader, so the file is opened again to turn the records'
    // offsets into line numbers.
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
  // The source still refers to this file and must not be read from here on.
  log.reset();
  report.counts = tally.Counts(table.Maxim, topShapes);
  // One entry per record, in table order, so meanings[i], origins[i] and lines[i] describe the
  // same record.
  for (int i = 0; i < files.patterns.wordon; ++i) {
    const std::string& type = files.patterns.deathz[i].field[4];
    const EventType meaning = ClassifyEvent(type);
    report.meanings.push_back({EffectWords(meaning), LikelyTypo(type)});
    report.matchBoundaries = report.matchBoundaries || meaning.boundary;
  }
  // Rows are numbered from 1, so Maxim itself is the last row.
  for (int i = 1; i <= table.Maxim; ++i) {
    const auto& stats = table.stats[i];
    PlayerLine p;
    p.name = table.Names[i];
    p.cleaned = CleanName(p.name);
    p.team = stats[col::kTeam];
    p.counts = CountsOf(table, i);
    p.listed = Listed(stats);
    p.noTeam = p.team == team::kNone;
    p.noActivity = p.counts.kills == 0 && p.counts.deaths == 0;
    report.players.push_back(std::move(p));
  }
  report.listing = SummariseListing(table);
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

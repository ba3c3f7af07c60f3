// The pattern report's job: "between.dat" and the log read as a run reads them, through the
// same status texts, log pass and failures, with the report's tally as a line sink of the
// examination. No page, no trace list and no names.dat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/explain.h"
#include "run/observer.h"
#include "run/run.h"

namespace hexstat {

// What the report prints: the counts and where each record stands in the pattern file.
struct PatternReport {
  std::string logPath;
  std::string patternPath;
  std::vector<PatternOrigin> origins;  // per record: its fields as written
  std::vector<std::uint64_t> lines;    // per record: the line it starts on
  ExplainCounts counts;
};

// The consumer of the report's log pass: the run's accounting (a 251st player fails the
// report as it fails a run) and, chunk by chunk, the tally, appended in log order.
class TallyConsumer : public ChunkConsumer {
  // Per place, each on cache lines of its own: the workers count into neighbouring places at
  // once, and lines shared between them took the report 8 to 12 % more processor time.
  struct alignas(64) Place {
    ExplainTally tally;
  };

 public:
  TallyConsumer(TableAccounting& accounting, ExplainTally& total)
      : accounting_(accounting), total_(total), blank_(total.Empty()) {}
  void Prepare(std::size_t places) override { tallies_.assign(places, Place{blank_}); }
  void Examine(ChunkExaminer& examiner, char* text, std::size_t size, std::size_t slot,
               ExaminedChunk& out) override;
  void Consume(const ExaminedChunk& chunk, std::size_t slot, std::uint64_t through) override;

 private:
  TableAccounting& accounting_;
  ExplainTally& total_;
  const ExplainTally blank_;  // read by every worker, written by none
  std::vector<Place> tallies_;
};

// The report on settings.logFileName (with logDirectory) and the data directory's pattern
// file, with the `topShapes` most frequent shapes of unmatched lines. Throws RunFailure where
// a run would fail, with `ui` showing the status a run would show.
PatternReport ExplainLog(const RunSettings& settings, std::size_t topShapes, RunObserver& ui);

}  // namespace hexstat

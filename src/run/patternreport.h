// The pattern report's job: "between.dat" and the log read as a run reads them, through the
// same status texts, log pass and failures, with the report's tally as a line sink of the
// examination, and the player table the pass made as the page would list it. No page, no
// trace list and no names.dat.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/explain.h"
#include "analysis/players.h"
#include "report/ranking.h"
#include "run/observer.h"
#include "run/run.h"

namespace hexstat {

// What a record's event type does, as the accounting reads it.
struct RecordMeaning {
  std::vector<std::string_view> effects;  // EffectWords
  std::optional<std::string_view> typo;   // LikelyTypo: the known type it is close to
};

// A row of the player table after the pass, and whether the page lists it.
struct PlayerLine {
  std::string name;     // as it entered the table
  std::string cleaned;  // CleanName
  long long team = team::kNone;
  PlayerCounts counts;
  bool listed = false;
  bool noTeam = false;      // left out: no team
  bool noActivity = false;  // left out: no kill and no death
};

// What the report prints: the counts and where each record stands in the pattern file.
struct PatternReport {
  std::string logPath;
  std::string patternPath;
  std::vector<PatternOrigin> origins;   // per record: its fields as written
  std::vector<std::uint64_t> lines;     // per record: the line it starts on
  std::vector<RecordMeaning> meanings;  // per record
  bool matchBoundaries = false;         // a record's type is matchstart or matchend
  ExplainCounts counts;
  std::vector<PlayerLine> players;  // in table order: order of first appearance
  ListingSummary listing;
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
  // The records whose names taken the total keeps in full (CapturesKept): a worker's tally
  // skips them.
  std::atomic<std::uint64_t> capturesKept_{0};
};

// The report on settings.logFileName (with logDirectory) and the data directory's pattern
// file, with the `topShapes` most frequent shapes of unmatched and of skipped lines
// (ExplainTally::kAllShapes for all). Throws RunFailure where
// a run would fail, with `ui` showing the status a run would show.
PatternReport ExplainLog(const RunSettings& settings, std::size_t topShapes, RunObserver& ui);

}  // namespace hexstat

// readdeaths, getnames and AccountEvent over a pattern file and a log cut from one input
// (pattern file, "\n%%\n", log). Every matcher call is held against the model's call
// (tests/model/rules.h); the player table must keep its invariants.
#include "analysis/matcher.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "analysis/patterns.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "fuzz/support.h"
#include "tests/model/rules.h"

namespace {

using namespace hexstat;

void CheckTable(const PlayerTable& table, const FlagCarriers& carriers) {
  HEXSTAT_FUZZ_CHECK(table.Maxim >= 0 && table.Maxim <= kMaxPlayers);
  std::set<std::string> seen;
  for (int i = 1; i <= table.Maxim; ++i) {
    HEXSTAT_FUZZ_CHECK(table.Names[i] != "null");
    HEXSTAT_FUZZ_CHECK(seen.insert(table.Names[i]).second);
    for (int c = col::kKills; c <= col::kCarrierKills; ++c) {
      HEXSTAT_FUZZ_CHECK(table.stats[i][c] >= 0);
    }
    const long long t = table.stats[i][col::kTeam];
    HEXSTAT_FUZZ_CHECK(t == team::kRed || t == team::kBlue || t == team::kNone);
  }
  HEXSTAT_FUZZ_CHECK(carriers.redcarrier >= 0 && carriers.redcarrier <= table.Maxim);
  HEXSTAT_FUZZ_CHECK(carriers.bluecarrier >= 0 && carriers.bluecarrier <= table.Maxim);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::Split(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  if (parts.size() < 2) return 0;
  static fuzz::MemFile patternFile;
  static fuzz::MemFile logFile;
  patternFile.Set(parts[0]);
  logFile.Set(parts[1]);

  auto table = std::make_unique<PatternTable>();
  try {
    InputFile file(patternFile.path());
    *table = readdeaths(file);
  } catch (const RunFailure&) {
    return 0;
  }
  HEXSTAT_FUZZ_CHECK(table->wordon >= 1 && table->wordon <= kMaxPatternRecords);

  const LineMatcher matcher(*table);
  InputFile log(logFile.path());
  model::Reader ref{parts[1]};
  auto players = std::make_unique<PlayerTable>();
  FlagCarriers carriers;
  MatchedEvent event;
  MatchedEvent want;
  while (!log.AtEnd()) {
    getnames(log, matcher, event);
    model::Call(ref, *table, want);
    HEXSTAT_FUZZ_CHECK(event.found == want.found);
    HEXSTAT_FUZZ_CHECK(event.word == want.word);
    HEXSTAT_FUZZ_CHECK(event.howdie == want.howdie);
    HEXSTAT_FUZZ_CHECK(event.name1 == want.name1);
    HEXSTAT_FUZZ_CHECK(event.name2 == want.name2);
    HEXSTAT_FUZZ_CHECK(log.AtEnd() == ref.AtEnd());
    if (event.found == 1) {
      try {
        AccountEvent(event, *players, carriers, logFile.path());
      } catch (const RunFailure&) {
        HEXSTAT_FUZZ_CHECK(players->Maxim == kMaxPlayers);
        break;
      }
    }
  }
  CheckTable(*players, carriers);
  return 0;
}

// readdeaths, getnames and AccountEvent over a pattern file and a log cut from one input
// (pattern file, "\n%%\n", log). Every matcher call is held against a literal reading of the
// matching rules: four searches per record from the start of the line, the first blank after
// an odd field's hit, "(start)" and "(end)"; the player table must keep its invariants.
#include "analysis/matcher.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "analysis/patterns.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "fuzz/support.h"

namespace {

using namespace hexstat;

// 1-based position of `pattern` in `text` at or after `start`, 0 when absent; nothing is
// found in an empty text, and an empty pattern is found at `start`.
std::size_t Find(std::string_view text, std::string_view pattern, std::size_t start) {
  if (text.empty() || start > text.size()) return 0;
  const std::size_t at = text.find(pattern, start - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string Mid(std::string_view text, std::size_t p, std::size_t n) {
  if (p > text.size()) return {};
  return std::string(text.substr(p - 1, n));
}

// One matcher call as the rules say it, over the log held in memory.
void ReferenceCall(fuzz::ReferenceReader& log, const PatternTable& table, MatchedEvent& e) {
  e.name1.clear();
  e.name2.clear();
  e.found = 0;
  e.word.clear();
  for (;;) {
    if (log.AtEnd()) return;
    e.word = log.ReadLine();
    const std::size_t colon = Find(e.word, ":", 1);
    const std::size_t blank = Find(e.word, " ", 1);
    const bool skipped = (!e.word.empty() && e.word[0] == ']') || (colon != 0 && colon < blank);
    if (!skipped) break;
  }
  for (char& c : e.word) c = fuzz::ReferenceLower(c);
  if (const std::size_t p = Find(e.word, "\"off my field!!!\"", 1); p != 0) {
    e.word.replace(p - 1, 15, "off my field!!!");
    e.word.resize(e.word.size() - 2);
  }
  for (int i = 0; i < table.wordon; ++i) {
    const auto& f = table.deathz[i].field;
    std::size_t location[4];
    for (int k = 0; k < 4; ++k) {
      std::size_t pos = Find(e.word, f[k], 1);
      if (k % 2 == 0 && pos != 0) pos = Find(e.word, " ", pos);
      if (f[k] == "(start)") pos = 1;
      if (f[k] == "(end)") pos = e.word.size() + 1;
      location[k] = pos;
    }
    if (location[0] != 0 && location[1] > location[0] && location[2] > 0 &&
        location[3] > location[2]) {
      e.howdie = f[4];
      e.name1 = Trim(Mid(e.word, location[0], location[1] - location[0]));
      e.name2 = Trim(Mid(e.word, location[2], location[3] - location[2]));
      e.found = 1;
      return;
    }
  }
}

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
  fuzz::ReferenceReader ref{parts[1]};
  auto players = std::make_unique<PlayerTable>();
  FlagCarriers carriers;
  MatchedEvent event;
  MatchedEvent want;
  while (!log.AtEnd()) {
    getnames(log, matcher, event);
    ReferenceCall(ref, *table, want);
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

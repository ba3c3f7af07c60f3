// The log pass's matcher and accounting over a pattern file and a log cut from one input
// (pattern file, "\n%%\n", log), held against the model (tests/model/rules.h):
//   - the line-by-line reference (tests/model/linebyline.h), call for call;
//   - the examination of chunks (ChunkExaminer: the lowering and maps, the walk of the
//     chunk, the record test, the name table), the whole log as one chunk and then cut
//     into short chunks at line ends, event for event, and those chunks again through an
//     examiner that keeps lines;
//   - the ordered step (ChunkAccounting) over the short chunks, against the reference's
//     accounting of the model's events: the same player table, carriers and failure.
// The player table must keep its invariants.
#include "analysis/matcher.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/logchunk.h"
#include "analysis/patterns.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "fuzz/support.h"
#include "tests/model/linebyline.h"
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

bool SameTables(const PlayerTable& a, const FlagCarriers& ca, const PlayerTable& b,
                const FlagCarriers& cb) {
  if (a.Maxim != b.Maxim || ca.redcarrier != cb.redcarrier || ca.bluecarrier != cb.bluecarrier) {
    return false;
  }
  for (int i = 1; i <= a.Maxim; ++i) {
    if (a.Names[i] != b.Names[i] || a.stats[i] != b.stats[i]) return false;
  }
  return true;
}

// An event as the accounting sees it, in words: its type and either the first name of a flag
// event as the carriers read it, or both players ("<none>" for a second name "team's").
std::string Words(std::string_view howdie, bool flag, FlagName flagName, std::string_view name1,
                  std::string_view name2, bool second) {
  std::string w(howdie);
  if (flag) return w + " flag " + std::to_string(static_cast<int>(flagName));
  return w + " [" + std::string(name1) + "] [" + (second ? std::string(name2) : "<none>") + "]";
}

// The model's event, its names tidied as the accounting tidies them.
std::string ModelWords(const linebyline::MatchedEvent& e) {
  std::string_view name1 = e.name1;
  std::string_view name2 = e.name2;
  TidyNames(name1, name2);
  return Words(e.howdie, ClassifyEvent(e.howdie).flag, FlagNameOf(name1), name1, name2,
               HasSecondPlayer(name2));
}

// The events of an examined chunk, appended to `out`.
void ChunkWords(const ExaminedChunk& chunk, const LineMatcher& matcher,
                const std::vector<EventType>& types, std::vector<std::string>& out) {
  auto name = [&](std::uint32_t n) -> std::string_view {
    return n == ChunkEvent::kNull ? std::string_view("null") : chunk.names.at(n);
  };
  for (const ChunkEvent& e : chunk.events) {
    const bool flag = types.at(e.record).flag;
    const bool second = e.name2 != ChunkEvent::kNoName;
    out.push_back(Words(matcher.howdie(e.record), flag, e.flagName, flag ? "" : name(e.name1),
                        flag || !second ? "" : name(e.name2), second));
  }
}

// Cuts `text` after the first line end at or past every `least` bytes (a CR LF kept whole),
// so that every chunk holds whole lines and only the last may end without a line end.
std::vector<std::string_view> Cut(std::string_view text, std::size_t least) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", from + least - 1);
    if (end == std::string_view::npos) break;
    std::size_t stop = end + 1;
    if (text[end] == '\r' && stop < text.size() && text[stop] == '\n') ++stop;
    out.push_back(text.substr(from, stop - from));
    from = stop;
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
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

  // The reference line by line against the model, call for call; the model's events kept.
  InputFile log(logFile.path());
  model::Reader ref{parts[1]};
  linebyline::MatchedEvent event;
  linebyline::MatchedEvent want;
  std::vector<linebyline::MatchedEvent> events;
  while (!log.AtEnd()) {
    linebyline::getnames(log, matcher, event);
    model::Call(ref, *table, want);
    HEXSTAT_FUZZ_CHECK(event.found == want.found);
    HEXSTAT_FUZZ_CHECK(event.word == want.word);
    HEXSTAT_FUZZ_CHECK(event.howdie == want.howdie);
    HEXSTAT_FUZZ_CHECK(event.name1 == want.name1);
    HEXSTAT_FUZZ_CHECK(event.name2 == want.name2);
    HEXSTAT_FUZZ_CHECK(log.AtEnd() == ref.AtEnd());
    if (want.found == 1) events.push_back(want);
  }
  std::vector<std::string> wantWords;
  for (const auto& e : events) wantWords.push_back(ModelWords(e));

  // The reference's accounting of the model's events.
  auto refTable = std::make_unique<PlayerTable>();
  FlagCarriers refCarriers;
  bool refFull = false;
  for (auto& e : events) {
    try {
      linebyline::AccountEvent(e, *refTable, refCarriers, logFile.path());
    } catch (const RunFailure&) {
      HEXSTAT_FUZZ_CHECK(refTable->Maxim == kMaxPlayers);
      refFull = true;
      break;
    }
  }

  // The log pass's examination: the whole log as one chunk.
  const std::vector<EventType>& types = matcher.types();
  ChunkExaminer examiner(matcher);
  ExaminedChunk chunk;
  std::vector<std::string> got;
  {
    std::string whole(parts[1]);
    examiner.Examine(whole.data(), whole.size(), chunk);
    ChunkWords(chunk, matcher, types, got);
  }
  HEXSTAT_FUZZ_CHECK(got == wantWords);

  // Short chunks, a length chosen by the input, examined and accounted one after the other
  // as the log pass does: carriers and open kills cross their edges.
  auto players = std::make_unique<PlayerTable>();
  FlagCarriers carriers;
  ChunkAccounting accounting(matcher, *players, carriers, logFile.path());
  bool full = false;
  got.clear();
  for (const std::string_view piece : Cut(parts[1], 1 + parts[1].size() % 61)) {
    std::string text(piece);
    examiner.Examine(text.data(), text.size(), chunk);
    ChunkWords(chunk, matcher, types, got);
    if (full) continue;
    try {
      accounting.Account(chunk);
    } catch (const RunFailure&) {
      HEXSTAT_FUZZ_CHECK(players->Maxim == kMaxPlayers);
      full = true;
    }
  }
  HEXSTAT_FUZZ_CHECK(got == wantWords);
  HEXSTAT_FUZZ_CHECK(full == refFull);

  // The same chunks through an examiner that keeps lines in a room of 64, twice, so that the
  // second time most lines are met again: event for event the same.
  ChunkExaminer keeping(matcher);
  keeping.KeepLines(64 * 64);
  for (int round = 0; round < 2; ++round) {
    got.clear();
    for (const std::string_view piece : Cut(parts[1], 1 + parts[1].size() % 61)) {
      std::string text(piece);
      keeping.Examine(text.data(), text.size(), chunk);
      ChunkWords(chunk, matcher, types, got);
    }
    HEXSTAT_FUZZ_CHECK(got == wantWords);
  }
  HEXSTAT_FUZZ_CHECK(SameTables(*players, carriers, *refTable, refCarriers));
  CheckTable(*players, carriers);
  return 0;
}

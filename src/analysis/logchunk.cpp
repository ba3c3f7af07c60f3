/*
 * Turns a chunk of log text into numbered events, a list of the names they bring and a set of sums
 * for each name, then adds these to a shared player table. The examiner matches lines either after
 * one walk of the whole chunk or line by line, and numbers names in the order the events bring
 * them; its hash tables are emptied as the next chunk begins. The accounting maps those numbers to
 * table rows through a map that lasts from chunk to chunk. Chunks have to be accounted in log
 * order, because the flag carriers one chunk leaves are where the next one starts.
 */
#include "analysis/logchunk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "analysis/examiner.h"
#include "base/lineends.h"
#include "base/textfile.h"

namespace hexstat {
using namespace examiner;

namespace {

constexpr int kUnknownRow = 0;  // rows count from 1

}  // namespace

// Takes the line as it was read. An empty line has no first byte to test and counts as chat.
SkipRule SkipRuleOf(std::string_view skippedLine) {
  return !skippedLine.empty() && skippedLine[0] == ']' ? SkipRule::kConsole : SkipRule::kChat;
}

// Both tables need a power of two of slots, and more than one: look-ups mask with the size less
// one and shift the hash by 64 less the size's bits, which for one slot would be a shift by 64.
ChunkExaminer::ChunkExaminer(const LineMatcher& matcher)
    : matcher_(matcher),
      types_(matcher.types()),
      scratch_(matcher),
      slots_(kFirstSlots),
      cutSlots_(kFirstSlots) {}

// Number, Sum and Add are forced inline into the examination of each line: the calls' saving
// and restoring of registers was a tenth of a line's instructions. With ReportWalked, First and
// Locate inlined too, a run in 0.94x (mixed shape) and 0.91x (short lines) the time, one
// thread, 256 MiB logs, 11 pairs; instructions 0.90x.
[[gnu::always_inline]] inline std::uint32_t ChunkExaminer::Number(std::string_view name,
                                                                  ExaminedChunk& out) {
  // This word gets no number, so it has no entry in the names and no sums.
  if (name == "null") return ChunkEvent::kNull;
  const NameKey key = KeyOf(name);
  const std::uint64_t hash = HashOf(key);
  const auto tag = static_cast<std::uint32_t>(hash);
  const std::size_t mask = slots_.size() - 1;
  const auto bits = static_cast<unsigned>(std::countr_zero(slots_.size()));
  // The top bits of the hash choose the slot and the low 32 are the tag, so the two are largely
  // independent. With 256 slots bits is 8, and hash >> 56 gives 0 to 255; a taken slot sends the
  // search to the next one, round the end by the mask.
  for (auto i = static_cast<std::size_t>(hash >> (64 - bits));; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.number == 0) {
      const auto number = static_cast<std::uint32_t>(out.names.size());
      out.names.push_back(name);
      out.sums.emplace_back();
      keys_.push_back(key);
      // Numbers are stored plus one, as 0 marks an empty slot: the first name, number 0, is stored
      // as 1.
      slot = {tag, number + 1};
      used_.push_back(static_cast<std::uint32_t>(i));
      // At most half the slots stay taken, so a search meets an empty one and ends. With 256 slots
      // the 129th name makes the table grow. The slot reference is not used after this.
      if (out.names.size() * 2 > slots_.size()) Grow();
      return number;
    }
    // The key settles names of up to 16 bytes; longer ones have their text compared too.
    if (slot.tag == tag && keys_[slot.number - 1] == key &&
        (key.size <= 16 || out.names[slot.number - 1] == name)) {
      return slot.number - 1;
    }
  }
}

// A slot's tag lacks the top hash bits that place it, so the keys are handed over for the hashes
// to be made again.
void ChunkExaminer::Grow() {
  Regrow(slots_, used_, keys_.size(), [this](std::uint32_t k) { return keys_[k]; });
}

// Remembers what a name exactly as cut from the line came to, so that trimming and tidying run
// once for each different cut in a chunk. The callback runs on a miss alone, and its result must
// depend on nothing but the cut and whether it is the second name.
template <typename Tidied>
[[gnu::always_inline]] inline std::uint32_t ChunkExaminer::CutNumber(std::string_view cut,
                                                                     bool second, Tidied tidied) {
  NameKey key = KeyOf(cut);
  // The same text can give another result as a second name, so the top bit of the size keeps the
  // two apart: 5 bytes become 0x80000005. Sizes must stay below 2^31.
  key.size |= static_cast<std::uint32_t>(second) << 31;
  const std::uint64_t hash = HashOf(key);
  const auto tag = static_cast<std::uint32_t>(hash);
  const std::size_t mask = cutSlots_.size() - 1;
  const auto bits = static_cast<unsigned>(std::countr_zero(cutSlots_.size()));
  for (auto i = static_cast<std::size_t>(hash >> (64 - bits));; i = (i + 1) & mask) {
    Slot& slot = cutSlots_[i];
    if (slot.number == 0) {
      // The callback may call Number, which can regrow slots_ but does not touch cutSlots_, so the
      // slot reference still holds afterwards.
      const std::uint32_t number = tidied();
      cuts_.push_back({key, cut.data(), number});
      slot = {tag, static_cast<std::uint32_t>(cuts_.size())};
      cutUsed_.push_back(static_cast<std::uint32_t>(i));
      if (cuts_.size() * 2 > cutSlots_.size()) GrowCuts();
      return number;
    }
    if (slot.tag == tag) {
      const CutName& c = cuts_[slot.number - 1];
      // Equal keys mean equal sizes, so the comparison stays inside both cuts. It reads the
      // chunk's own text through the kept pointer, which must therefore stay unchanged while the
      // chunk is examined.
      if (c.key == key && (cut.size() <= 16 || std::memcmp(c.data, cut.data(), cut.size()) == 0)) {
        return c.number;
      }
    }
  }
}

void ChunkExaminer::GrowCuts() {
  Regrow(cutSlots_, cutUsed_, cuts_.size(), [this](std::uint32_t k) { return cuts_[k].key; });
}

void ChunkExaminer::Examine(char* text, std::size_t size, ExaminedChunk& out) {
  if (matcher_.WalksChunks() && size <= kMostWalked) {
    if (kept_) return ExamineKept(text, size, out);
    ExamineWalked<false>(text, size, out, nullptr);
  } else {
    ExamineLines<false>(text, size, out, nullptr);
  }
}

// With a sink the kept lines are passed by even when there are some, as ExamineKept has no sink to
// tell.
void ChunkExaminer::Examine(char* text, std::size_t size, ExaminedChunk& out, LineSink& lines) {
  if (matcher_.WalksChunks() && size <= kMostWalked) {
    ExamineWalked<true>(text, size, out, &lines);
  } else {
    ExamineLines<true>(text, size, out, &lines);
  }
}

// Empties just the slots the last chunk filled, found through the used lists, so the cost follows
// the names seen and not the table's size. The slots must be reset before those lists are cleared.
// Old tags may stay, since number 0 alone marks a slot empty.
void ChunkExaminer::Begin(ExaminedChunk& out) {
  for (std::uint32_t i : used_) slots_[i].number = 0;  // the last chunk's names alone
  used_.clear();
  keys_.clear();
  for (std::uint32_t i : cutUsed_) cutSlots_[i].number = 0;
  cutUsed_.clear();
  cuts_.clear();
  out.events.clear();
  out.names.clear();
  out.sums.clear();
  out.openKills.clear();
  out.carrier = {ExaminedChunk::kCarrierAsBefore, ExaminedChunk::kCarrierAsBefore};
  out.returnedAsBefore = {false, false};
}

// Makes a chunk of the events in [from, to), with names numbered afresh and sums taken again from
// those events. Names 7, 3, 7 become 0, 1, 0. The events keep their places in the original text;
// to must not pass the number of events.
void ChunkExaminer::Cut(const ExaminedChunk& chunk, std::size_t from, std::size_t to,
                        std::vector<std::uint32_t>& numbers, ExaminedChunk& out) const {
  out.events.clear();
  out.names.clear();
  out.sums.clear();
  out.openKills.clear();
  out.carrier = {ExaminedChunk::kCarrierAsBefore, ExaminedChunk::kCarrierAsBefore};
  out.returnedAsBefore = {false, false};
  // kNull serves here as "not numbered yet"; numbers at or above kNoName are returned before the
  // look-up, so they do not index this.
  numbers.assign(chunk.names.size(), ChunkEvent::kNull);
  auto number = [&](std::uint32_t name) {
    if (name >= ChunkEvent::kNoName) return name;
    std::uint32_t& n = numbers[name];
    if (n == ChunkEvent::kNull) {
      n = static_cast<std::uint32_t>(out.names.size());
      out.names.push_back(chunk.names[name]);
      out.sums.emplace_back();
    }
    return n;
  };
  for (std::size_t i = from; i < to; ++i) {
    ChunkEvent e = chunk.events[i];
    e.name1 = number(e.name1);  // as Add: the first name first
    e.name2 = number(e.name2);
    out.events.push_back(e);
    Sum(e, out);
  }
}

// The event of a matched line.
[[gnu::always_inline]] inline void ChunkExaminer::Add(const char* line, const RecordHit& m,
                                                      std::string_view name1,
                                                      std::string_view name2, ExaminedChunk& out) {
  ChunkEvent e;
  e.record = static_cast<std::uint8_t>(m.record);
  // An offset from base_, which has to be set to the chunk's text before its lines are examined.
  e.at = static_cast<std::uint32_t>(line - base_);
  if (types_[static_cast<std::size_t>(m.record)].flag) {
    e.flagName = FlagNameOf(name1);
  } else {
    e.name1 = Number(name1, out);
    e.name2 = HasSecondPlayer(name2) ? Number(name2, out) : ChunkEvent::kNoName;
  }
  out.events.push_back(e);
  Sum(e, out);
}

// Gives the same event as taking the names and calling the other Add, but finds repeated names by
// their cut text and so skips the tidying.
[[gnu::always_inline]] inline void ChunkExaminer::Add(std::string_view word, const RecordHit& m,
                                                      ExaminedChunk& out) {
  if (types_[static_cast<std::size_t>(m.record)].flag) {
    std::string_view name1;
    std::string_view name2;
    TakeNames(word, m, name1, name2);
    Add(word.data(), m, name1, name2, out);
    return;
  }
  // TakeNames and Number, through the numbers of the names as cut.
  const auto& l = m.location;
  const std::string_view cut1 = CutText(word, l[0], l[1] - l[0]);
  const std::string_view cut2 = CutText(word, l[2], l[3] - l[2]);
  ChunkEvent e;
  e.record = static_cast<std::uint8_t>(m.record);
  e.at = static_cast<std::uint32_t>(word.data() - base_);
  // The first name must be numbered before the second: name numbers follow this order, and
  // accounting makes new rows by it.
  e.name1 = CutNumber(cut1, false, [&] {
    std::string_view name1 = TrimBlanks(cut1);
    std::string_view none;
    TidyNames(name1, none);
    return Number(name1, out);
  });
  e.name2 = CutNumber(cut2, true, [&] {
    // A first name that no text can be stands for the first name.
    static constexpr char kFirst[] = "\n";
    std::string_view first(kFirst, 1);
    std::string_view name2 = TrimBlanks(cut2);
    TidyNames(first, name2);
    // The pointer is compared, not the text: it equals kFirst when tidying put the first name in
    // the second's place. The mark is remembered instead of a number, because the same cut can
    // come again beside another first name.
    if (name2.data() == kFirst) return kSameAsFirst;
    return HasSecondPlayer(name2) ? Number(name2, out) : ChunkEvent::kNoName;
  });
  // Here the mark becomes this line's own answer: with first name 4 the second is 4 too, or
  // kNoName if that name fails HasSecondPlayer. A first name of kNull has no entry to look up and
  // is copied as it is.
  if (e.name2 == kSameAsFirst) {
    e.name2 = e.name1 < ChunkEvent::kNoName && !HasSecondPlayer(out.names[e.name1])
                  ? ChunkEvent::kNoName
                  : e.name1;
  }
  out.events.push_back(e);
  Sum(e, out);
}

// Walks the chunk once and then matches line by line, in order, against the ends that walk found.
// With kTell the sink hears of skipped and unmatched lines too.
template <bool kTell>
void ChunkExaminer::ExamineWalked(char* text, std::size_t size, ExaminedChunk& out,
                                  LineSink* lines) {
  Begin(out);
  base_ = text;
  if constexpr (kTell) asRead_.assign(text, size);  // unmatched lines are shaped as read
  LowerChunk(text, size, maps_);
  CutLines<kTell>(text, size);
  // Line ends are bytes of no text, so the walk of the chunk is the walk of each line, and
  // what it finds past a line's normalised end or in a line passed over is not looked at.
  const std::size_t found = matcher_.WalkChunk(std::string_view(text, size), ends_);
  const Automaton::End* e = ends_.data();
  const Automaton::End* const last = e + found;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const std::string_view word(text + line.from, line.size);
    if constexpr (kTell) {
      // The copy has the same offsets as the text, so line.from serves both; the length is the one
      // as read, with the passed-over bit masked off.
      const std::string_view asRead(asRead_.data() + line.from, lengths_[i] & ~kPassedOver);
      if ((lengths_[i] & kPassedOver) != 0) {
        const SkipRule rule = SkipRuleOf(asRead);
        // A skipped line is matched just to tell the sink which record it would have given; it
        // adds no event.
        if (!lines->SkippedAgain(rule, asRead)) {
          const RecordHit m = matcher_.MatchWalked(word, line.from, e, last, scratch_);
          lines->Skipped(rule, asRead, m.record);
        }
        continue;
      }
      std::uint64_t every = 0;
      const RecordHit m = matcher_.MatchEveryWalked(word, line.from, e, last, scratch_, every);
      if (m.record < 0) {
        lines->Unmatched(asRead);
        continue;
      }
      // One bit a record: for record 5, bit 5 set means the sink needs no more names from it, and
      // the quicker Add will do. The record is known not to be negative here, as the shift needs.
      if ((lines->NamesDone() >> m.record & 1) != 0) {
        lines->Matched(every, {}, {});
        Add(word, m, out);
        continue;
      }
      std::string_view name1;
      std::string_view name2;
      TakeNames(word, m, name1, name2);
      lines->Matched(every, name1, name2);
      Add(word.data(), m, name1, name2, out);
    } else {
      const RecordHit m = matcher_.MatchWalked(word, line.from, e, last, scratch_);
      if (m.record >= 0) Add(word, m, out);
    }
  }
}

// The way for a matcher that does not walk chunks, or a chunk above kMostWalked: each line is
// found, normalised in place and matched by itself.
template <bool kTell>
void ChunkExaminer::ExamineLines(char* text, std::size_t size, ExaminedChunk& out,
                                 LineSink* lines) {
  Begin(out);
  base_ = text;
  char* p = text;
  char* const end = text + size;
  while (p < end) {
    char* const stop = const_cast<char*>(FindLineEnd(p, end));
    char* const line = p;
    const std::size_t length = static_cast<std::size_t>(stop - p);
    // Moved on before any of the continues below, which would otherwise meet the same line for
    // ever. The last line may have no line end to pass.
    p = stop;
    if (p < end) p = const_cast<char*>(PastLineEnd(p, end));

    if (SkippedLine(std::string_view(line, length))) {
      if constexpr (kTell) {
        asRead_.assign(line, length);
        const SkipRule rule = SkipRuleOf(asRead_);
        if (lines->SkippedAgain(rule, asRead_)) continue;
        const std::string_view word(line, NormaliseLine(line, length));
        lines->Skipped(rule, asRead_, matcher_.Match(word, scratch_).record);
      }
      continue;
    }
    // Copied before NormaliseLine rewrites the line in place, as the sink is shown lines as read.
    if constexpr (kTell) asRead_.assign(line, length);
    const std::string_view word(line, NormaliseLine(line, length));
    RecordHit m;
    if constexpr (kTell) {
      std::uint64_t every = 0;
      m = matcher_.MatchEvery(word, scratch_, every);
      if (m.record < 0) {
        lines->Unmatched(asRead_);
        continue;
      }
      std::string_view name1;
      std::string_view name2;
      TakeNames(word, m, name1, name2);
      lines->Matched(every, name1, name2);
      Add(word.data(), m, name1, name2, out);
    } else {
      m = matcher_.Match(word, scratch_);
      if (m.record < 0) continue;
      Add(word, m, out);
    }
  }
}

// If the table starts empty, each row this object adds is also in rowOf_, so a name missing there
// can be taken as new without a search of the table.
ChunkAccounting::ChunkAccounting(const LineMatcher& matcher, PlayerTable& table,
                                 FlagCarriers& carriers, std::string_view source)
    : matcher_(matcher),
      table_(table),
      carriers_(carriers),
      source_(source),
      allKnown_(table.Maxim == 0) {}

// Needs a real name number, not kNull or kNoName, and rows_ already sized for the chunk.
int ChunkAccounting::Resolve(std::uint32_t name, const ExaminedChunk& chunk) {
  int& row = rows_[name];
  const std::string_view text = chunk.names[name];
  if (const auto known = rowOf_.find(text); known != rowOf_.end()) {
    row = known->second;
  } else {
    std::string key(text);
    if (allKnown_) {
      pickedNew(table_, key, row, source_);
    } else {
      picked(table_, key, row, source_);
    }
    // Remembered after the row is given, so a throw from the calls above leaves no entry for the
    // name.
    rowOf_.emplace(std::move(key), row);
  }
  return row;
}

// Account does not need this first, as it sets every row itself.
void ChunkAccounting::Begin(const ExaminedChunk& chunk) {
  rows_.assign(chunk.names.size(), kUnknownRow);
}

void ChunkAccounting::Account(const ExaminedChunk& chunk) {
  const std::size_t n = chunk.names.size();
  rows_.resize(n);
  unknown_.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto known = rowOf_.find(chunk.names[i]);
    rows_[i] = known != rowOf_.end() ? known->second : kUnknownRow;
    if (rows_[i] == kUnknownRow) unknown_.push_back(i);
  }
  // Tested before any counter changes, so the events can still be taken from the first. With room
  // for 2 more players, 3 unknown names go one by one. Names the table held beforehand may be
  // among the unknown, so the count is an upper bound.
  if (unknown_.size() > static_cast<std::size_t>(kMaxPlayers - table_.Maxim)) {
    OneByOne(chunk);  // throws at the event that brings the 251st player
    return;
  }
  // Names are numbered in the order the events bring them, so this order of new rows is the
  // order event by event.
  for (std::uint32_t i : unknown_) Resolve(i, chunk);

  // From here on the chunk's sums: every counter adds, and a team code or carrier is the
  // chunk's last one.
  const std::array<int, 2> before = {carriers_.redcarrier, carriers_.bluecarrier};
  for (std::uint32_t i = 0; i < n; ++i) {
    const NameSums& t = chunk.sums[i];
    auto& row = table_.stats[rows_[i]];
    row[col::kKills] += t.kills;
    row[col::kDeaths] += t.deaths;
    row[col::kGrabs] += t.grabs;
    row[col::kCaps] += t.caps;
    row[col::kCarrierKills] += t.carrierKills;
    // 0 means the chunk gave no team, and the row keeps its earlier one.
    if (t.team != 0) row[col::kTeam] = t.team;
  }
  // These kills hang on who carried a flag as the chunk began, so they are tested against before,
  // not the chunk's end. Bit 1 stands for red, bit 2 for blue; a victim carrying both still counts
  // once. Rows start at 1, so 0, no carrier, matches no victim.
  for (const OpenKill& k : chunk.openKills) {
    const int victim = rows_[k.second];
    table_.stats[rows_[k.first]][col::kCarrierKills] +=
        ((k.colours & 1) != 0 && victim == before[0]) ||
        ((k.colours & 2) != 0 && victim == before[1]);
  }
  std::array<int, 2> after = before;
  for (int c = 0; c < 2; ++c) {
    // The credit goes to whoever carried this flag as the chunk began; with no carrier nothing is
    // counted and row 0 is left alone.
    if (chunk.returnedAsBefore[c] && before[c] != 0) ++table_.stats[before[c]][col::kCaps];
    const std::uint32_t end = chunk.carrier[c];
    if (end == ExaminedChunk::kNoCarrier) {
      after[c] = 0;
    } else if (end != ExaminedChunk::kCarrierAsBefore) {
      // The chunk names its last carrier by name number: 3 with rows_[3] at 17 makes 17 the
      // carrier's row.
      after[c] = rows_[end];
    }
  }
  carriers_.redcarrier = after[0];
  carriers_.bluecarrier = after[1];
}

// Events before one that throws stay counted in the table.
void ChunkAccounting::OneByOne(const ExaminedChunk& chunk) {
  for (const ChunkEvent& e : chunk.events) One(e, chunk);
}

}  // namespace hexstat

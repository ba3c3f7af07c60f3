/*
 * Groups log lines by their shape and counts them, beside the counts of the lines that records
 * matched. A line told to a tally first raises the counters in c_; one that no record took then
 * gets a shape number from a ShapeMemo, whose entry for that shape points into counted_. Those
 * entries hold just for the current tally number, so Settle takes a new number whenever it empties
 * counted_ into the maps of shapes_. Append joins a later tally by shifting its line numbers by
 * the lines already read, and Counts makes the sorted result without changing the tally.
 * LinesOfOffsets stands apart and turns offsets in a pattern file into line numbers.
 */
#include "analysis/explain.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "analysis/matcher.h"

namespace hexstat {
namespace {

constexpr std::string_view kLeadSigns = "(\"']";
constexpr std::string_view kTrailSigns = ".,;:!?)\"'";
constexpr std::string_view kNumberSigns = ":.-/+%";
constexpr std::string_view kName = "<name>";

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLowerAscii(unsigned char c) { return c >= 'a' && c <= 'z'; }

// A word split into the signs before it, its core and the signs after it.
struct WordParts {
  std::string_view lead, core, trail;
};

// The end stops at b, so the three parts never overlap and together give back the word. `"hello!"`
// in its quotes gives the lead ", the core hello and the trail !", and a word made up of signs has
// an empty core.
WordParts SplitWord(std::string_view word) {
  std::size_t b = 0;
  while (b < word.size() && kLeadSigns.find(word[b]) != std::string_view::npos) ++b;
  std::size_t e = word.size();
  while (e > b && kTrailSigns.find(word[e - 1]) != std::string_view::npos) --e;
  return {word.substr(0, b), word.substr(b, e - b), word.substr(e)};
}

// A digit is required besides the allowed signs: "12:30" is a number, while "-" and an empty core
// are not, and "3rd" fails at its first letter.
bool NumberWord(std::string_view core) {
  bool digit = false;
  for (const char ch : core) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsDigit(c)) {
      digit = true;
    } else if (kNumberSigns.find(ch) == std::string_view::npos) {
      return false;
    }
  }
  return digit;
}

// Lower-case ASCII letters, with an apostrophe or a hyphen inside ("didn't", "re-spawned").
bool PlainWord(std::string_view core) {
  // Hyphens alone pass as well, so a dash standing between two words keeps its place in the shape
  // instead of becoming a name.
  for (const char ch : core) {
    const auto c = static_cast<unsigned char>(ch);
    if (!IsLowerAscii(c) && ch != '\'' && ch != '-') return false;
  }
  return true;
}

}  // namespace

// Words are split by SplitWord just as LineShape splits a line, so that both arrive at the same
// core. They go in as the table spells them while LineShape looks them up in lower case, so the
// table's texts must be lower case to be found.
std::unordered_set<std::string> PatternWording(const PatternTable& table) {
  std::unordered_set<std::string> words;
  for (int i = 0; i < table.wordon; ++i) {
    for (int k = 0; k < 4; ++k) {
      const std::string_view text = table.deathz[i].field[k];
      // Without this test SplitWord would strip the brackets and put "start" and "end" among the
      // words.
      if (text == "(start)" || text == "(end)") continue;
      std::size_t b = 0;
      while (b < text.size()) {
        std::size_t e = text.find(' ', b);
        if (e == std::string_view::npos) e = text.size();
        const std::string_view core = SplitWord(text.substr(b, e - b)).core;
        // Two blanks in a row give a piece of no length, and a piece of signs has no core; neither
        // is a word.
        if (!core.empty()) words.emplace(core);
        b = e + 1;
      }
    }
  }
  return words;
}

std::string LineShape(std::string_view line, const std::unordered_set<std::string>& wording) {
  std::string shape;
  LineShape(line, wording, shape);
  return shape;
}

// Each word is replaced by a token, with the signs around it kept: "Old Tom: killed 3 rats"
// becomes "<name>: killed # rats". The number test comes first, then the plain word, then the
// wording, and what is left counts as a name. Only the blank separates words here, so a tab stays
// inside its word.
void LineShape(std::string_view line, const std::unordered_set<std::string>& wording,
               std::string& shape) {
  shape.clear();
  bool lastWasName = false;
  std::size_t b = 0;
  while (b < line.size() && shape.size() < kMaxShapeBytes) {
    if (line[b] == ' ') {
      ++b;
      continue;
    }
    std::size_t e = line.find(' ', b);
    if (e == std::string_view::npos) e = line.size();
    const WordParts w = SplitWord(line.substr(b, e - b));
    b = e;
    std::string_view token = w.core;
    if (!w.core.empty()) {
      if (NumberWord(w.core)) {
        token = "#";
      } else if (PlainWord(w.core)) {
        token = w.core;
      } else if (const auto known = wording.find(ToLower(w.core)); known != wording.end()) {
        // The token views the set's own string, as the lower-case copy used for the search is gone
        // after the condition. "Killed" and "killed" therefore give one shape when the word is in
        // the wording.
        token = *known;
      } else {
        token = kName;
      }
    }
    // A name of several words is one name: "Old Tom:" gives "<name>:".
    if (token == kName && w.lead.empty() && lastWasName) {
      // Signs after a word end the name, so "Tom: Ann" stays two names; a sign before the word
      // starts a new one too, as in "Tom (Ann)".
      shape.append(w.trail);
      lastWasName = w.trail.empty();
      continue;
    }
    lastWasName = token == kName && w.trail.empty();
    if (!shape.empty()) shape += ' ';
    shape.append(w.lead).append(token).append(w.trail);
  }
  // The loop tests the length before a word is added, so the last word can run past the limit.
  // Lines that differ only beyond it share a shape.
  if (shape.size() > kMaxShapeBytes) shape.resize(kMaxShapeBytes);
}

// Slots hold places in lines_, and the kept headers and numbers_ hold indexes into shapes_, so all
// of them must be emptied together. tally_ goes on counting, which keeps old tally numbers from
// coming back.
void ShapeMemo::Forget() {
  slots_.assign(kSlots, 0);
  lines_.clear();
  kept_ = 0;
  shapes_.clear();
  numbers_.clear();
}

// A new number makes the entries of all shapes stale at once, without a walk over them. Numbers
// start at 1, so the 0 of a fresh Entry matches no tally. Shape numbers obtained earlier must not
// be used after this call, as the shapes may have been forgotten.
std::uint64_t ShapeMemo::NextTally(std::uint64_t wording) {
  // Only between tallies: the tally being filled holds shape numbers.
  if (wording != wording_ || shapes_.size() > kMostShapes || lines_.size() > kMostBytes) {
    Forget();
    wording_ = wording;
  }
  return ++tally_;
}

std::uint32_t ShapeMemo::Number(std::string_view line, ShapeKind kind,
                                const std::unordered_set<std::string>& wording) {
  LineShape(line, wording, shape_);
  // The kind leads the key, so one shape met in both console and chat lines has two numbers and is
  // counted apart.
  key_.assign(1, static_cast<char>(kind)).append(shape_);
  const auto [at, added] = numbers_.try_emplace(key_, static_cast<std::uint32_t>(shapes_.size()));
  // The number given above is the size of shapes_ before this push, so a shape's number is its
  // index there.
  if (added) shapes_.push_back({shape_, Entry{}});
  return at->second;
}

namespace {

std::uint64_t Load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Up to 8 bytes at p as one word, without a call: two reads that overlap, or single bytes.
[[gnu::always_inline]] inline std::uint64_t LoadShort(const char* p, std::size_t n) {
  if (n >= 4) {
    std::uint32_t a;
    std::uint32_t b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return std::uint64_t{a} << 32 | b;
  }
  if (n == 0) return 0;
  // For 1 to 3 bytes the places 0, n / 2 and n - 1 cover them all: 0, 1, 1 for two bytes and 0, 1,
  // 2 for three. "a" and "aa" give the same word, so callers must take the length into account
  // themselves.
  return static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
         static_cast<unsigned char>(p[n - 1]) << 16;
}

// The n bytes at a and b are the same; read 8 at a time, the last 8 overlapping.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n < 8) return LoadShort(a, n) == LoadShort(b, n);
  std::uint64_t differ = 0;
  // For n = 20 the loop reads at 0 and 8 and the last read covers 12 to 19; for n = 8 the last
  // read does it alone.
  for (std::size_t i = 0; i + 8 < n; i += 8) differ |= Load8(a + i) ^ Load8(b + i);
  return (differ | (Load8(a + n - 8) ^ Load8(b + n - 8))) == 0;
}

}  // namespace

// Callers pass lines of at most kMaxLineBytes, 200, so the length stays below the kind's bits,
// which start at 256. With 8,192 slots the top 13 bits of the hash are the home slot and the low
// 32 bits the check.
[[gnu::always_inline]] inline ShapeMemo::Probe ShapeMemo::ProbeOf(std::string_view line,
                                                                  ShapeKind kind) {
  const std::size_t n = line.size();
  const char* p = line.data();
  // Every byte counts: lines that differ only in a number between the same words must not
  // share a slot. The last word read overlaps the one before it.
  std::uint64_t hash =
      (n + (std::uint64_t{static_cast<std::uint8_t>(kind)} << 8)) * 0x9E3779B97F4A7C15ULL;
  std::uint64_t last;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      hash = (hash ^ Load8(p + i)) * 0xC2B2AE3D27D4EB4FULL;
      // A product carries its factors' bits upwards only; the shift brings high bits down so that
      // the next product spreads them again.
      hash ^= hash >> 31;
    }
    last = Load8(p + n - 8);
  } else {
    last = LoadShort(p, n);
  }
  hash = (hash ^ last) * 0x165667B19E3779F9ULL;
  constexpr auto kBits = static_cast<unsigned>(std::countr_zero(kSlots));
  return {static_cast<std::uint32_t>(hash), static_cast<std::size_t>(hash >> (64 - kBits))};
}

// Looks at kProbes slots from the home slot, wrapping at the end: from 8191 on to 0, 1 and 2. An
// empty slot ends the search, because a line goes into the first free slot of its probe and slots
// are emptied only all at once. `found` may hold another line's header when the result is false.
[[gnu::always_inline]] inline bool ShapeMemo::Look(std::string_view line, ShapeKind kind,
                                                   const Probe& probe, Header& found,
                                                   std::size_t* free) const {
  for (std::size_t k = 0; k < kProbes; ++k) {
    const std::size_t i = (probe.home + k) & (kSlots - 1);
    const Slot s = slots_[i];
    if (s == 0) {
      if (free != nullptr) *free = i;
      return false;
    }
    // A differing check rules the slot out without reading lines_.
    if (static_cast<std::uint32_t>(s >> 32) != probe.check) continue;
    const char* at = lines_.data() + (static_cast<std::uint32_t>(s) - 1);
    // Headers follow lines of any length and so may lie unaligned; they are copied out, not read
    // in place.
    std::memcpy(&found, at, sizeof found);
    if (found.size == line.size() && found.kind == kind &&
        SameBytes(at + sizeof found, line.data(), line.size())) {
      return true;
    }
  }
  return false;
}

[[gnu::always_inline]] inline std::optional<ShapeMemo::Seen> ShapeMemo::KeptHere(
    std::string_view line, ShapeKind kind) const {
  if (line.size() > kMaxLineBytes) return std::nullopt;
  Header h;
  if (!Look(line, kind, ProbeOf(line, kind), h, nullptr)) return std::nullopt;
  return Seen{h.shape, h.record};
}

std::optional<ShapeMemo::Seen> ShapeMemo::Kept(std::string_view line, ShapeKind kind) const {
  return KeptHere(line, kind);
}

std::uint32_t ShapeMemo::Find(std::string_view line, ShapeKind kind,
                              const std::unordered_set<std::string>& wording, int record) {
  // Such a line is not stored, and its length need not fit the header's 16 bits.
  if (line.size() > kMaxLineBytes) return Number(line, kind, wording);
  const Probe probe = ProbeOf(line, kind);
  std::size_t free = kSlots;
  Header h;
  if (Look(line, kind, probe, h, &free)) return h.shape;
  // Numbered before the tables below may be emptied; that clearing leaves shapes_ and numbers_
  // alone, so the numbers held by the current tally stay good.
  const std::uint32_t shape = Number(line, kind, wording);
  // Past the first free slot of the probe, or over its first when none is free.
  if (kept_ >= kSlots / 2 || lines_.size() > kMostBytes) {  // the lines met from now on are kept
    slots_.assign(kSlots, 0);
    lines_.clear();
    kept_ = 0;
    free = probe.home;
  }
  // With all probed slots taken, the home slot's line gives way and the count of slots in use
  // stays as it is. The replaced line's bytes remain in lines_ until the next clearing, which is
  // why the size of lines_ is tested above as well as kept_.
  if (free == kSlots) {
    free = probe.home;
  } else {
    ++kept_;
  }
  h = {shape, static_cast<std::uint16_t>(line.size()), kind, static_cast<std::int8_t>(record)};
  // Made before the appends, while the size of lines_ is still the place where the header will
  // start; the 1 added keeps a used slot from being 0.
  slots_[free] = std::uint64_t{probe.check} << 32 | (lines_.size() + 1);
  lines_.append(reinterpret_cast<const char*>(&h), sizeof h);
  lines_.append(line);
  return shape;
}

ExplainTally::ExplainTally(const PatternTable& table)
    : wording_(std::make_shared<const std::unordered_set<std::string>>(PatternWording(table))) {
  c_.matched.assign(static_cast<std::size_t>(table.wordon), 0);
  c_.shadowed.assign(static_cast<std::size_t>(table.wordon), 0);
  c_.captures.assign(static_cast<std::size_t>(table.wordon), {});
  // Each tally built from a table draws its own number from 1 up, also across threads, so a memo
  // can tell wordings apart by number without comparing the sets.
  static std::atomic<std::uint64_t> tables{0};
  wordingNumber_ = ++tables;
}

// Sharing the wording and its number lets a memo keep its shapes from one chunk's tally to the
// next.
ExplainTally ExplainTally::Empty() const {
  ExplainTally empty;
  empty.c_.matched.assign(c_.matched.size(), 0);
  empty.c_.shadowed.assign(c_.shadowed.size(), 0);
  empty.c_.captures.assign(c_.captures.size(), {});
  empty.wording_ = wording_;
  empty.wordingNumber_ = wordingNumber_;
  return empty;
}

namespace {

// Pairs already kept are passed over, and a full list stays as it is, so the first distinct pairs
// in the order of the calls remain.
void Keep(std::vector<NamePair>& kept, std::string_view name1, std::string_view name2) {
  if (kept.size() >= kMaxCaptures) return;
  for (const NamePair& p : kept) {
    if (p.name1 == name1 && p.name2 == name2) return;
  }
  kept.push_back({std::string(name1), std::string(name2)});
}

// Adds `count` lines of `shape` whose first is `example` (of `exampleSize` bytes before
// the cut), line `exampleLine`, to the shapes; of two counts of one shape the earlier line is
// the example.
template <typename Map>
void AddShape(Map& shapes, std::string_view shape, std::uint64_t count, std::string_view example,
              std::size_t exampleSize, std::uint64_t exampleLine, SkipRule rule) {
  using Shape = typename Map::mapped_type;
  if (const auto at = shapes.find(shape); at != shapes.end()) {
    Shape& known = at->second;
    known.count += count;
    if (exampleLine < known.exampleLine) {
      known.example.assign(example);
      known.exampleSize = exampleSize;
      known.exampleLine = exampleLine;
    }
    return;
  }
  Shape s;
  s.shape.assign(shape);
  s.count = count;
  s.example.assign(example);
  s.exampleSize = exampleSize;
  s.exampleLine = exampleLine;
  if constexpr (std::is_same_v<Shape, SkippedShape>) s.rule = rule;
  shapes.emplace(std::string(shape), std::move(s));
}

template <typename Map>
void AppendShapes(Map& shapes, const Map& later, std::uint64_t before, SkipRule rule) {
  for (const auto& [key, s] : later) {
    AddShape(shapes, s.shape, s.count, s.example, s.exampleSize, s.exampleLine + before, rule);
  }
}

// The `top` most frequent of the maps together, ties in the order first seen.
template <typename Map, std::size_t kMaps>
std::vector<typename Map::mapped_type> Top(const std::array<const Map*, kMaps>& maps,
                                           std::size_t top) {
  using Shape = typename Map::mapped_type;
  std::vector<Shape> out;
  for (const auto* shapes : maps) {
    for (const auto& [key, s] : *shapes) out.push_back(s);
  }
  auto order = [](const Shape& a, const Shape& b) {
    return a.count != b.count ? a.count > b.count : a.exampleLine < b.exampleLine;
  };
  // Only the part returned is sorted; a `top` beyond the number of shapes, as kAllShapes is, sorts
  // them all.
  const std::size_t keep = std::min(top, out.size());
  std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(keep), out.end(), order);
  out.resize(keep);
  return out;
}

}  // namespace

void ExplainTally::Add(Shapes& shapes, const Counted& c, std::string_view text,
                       std::uint64_t before) {
  const std::string_view shape = text.substr(c.shapeAt, c.shapeSize);
  const std::string_view example = text.substr(c.exampleAt, c.exampleKept);
  const std::uint64_t line = c.exampleLine + before;
  switch (c.kind) {
    case ShapeKind::kUnmatched:
      // The rule passed here has no effect, as a ShapeCount has no field for it.
      AddShape(shapes.unmatched, shape, c.count, example, c.exampleSize, line, SkipRule::kChat);
      break;
    case ShapeKind::kConsole:
      AddShape(shapes.skipped[static_cast<std::size_t>(SkipRule::kConsole)], shape, c.count,
               example, c.exampleSize, line, SkipRule::kConsole);
      break;
    case ShapeKind::kChat:
      AddShape(shapes.skipped[static_cast<std::size_t>(SkipRule::kChat)], shape, c.count, example,
               c.exampleSize, line, SkipRule::kChat);
      break;
  }
}

// The memo's entries still index the list just emptied, so a new tally number must retire them
// before the next line is counted. counted_ and text_ hold their own copies of the shapes, so the
// memo is free to forget its own.
void ExplainTally::Settle() {
  for (const Counted& c : counted_) Add(shapes_, c, text_, 0);
  counted_.clear();
  text_.clear();
  if (memo_.memo != nullptr) memo_.tally = memo_.memo->NextTally(wordingNumber_);
}

void ExplainTally::OwnMemo() {
  memo_.own = std::make_shared<ShapeMemo>();
  memo_.memo = memo_.own.get();
  memo_.tally = memo_.memo->NextTally(wordingNumber_);
}

[[gnu::always_inline]] inline ShapeMemo& ExplainTally::Memo() {
  if (memo_.memo == nullptr) OwnMemo();
  return *memo_.memo;
}

// memo_.memo must be set by now; callers see to that by getting the shape through Memo(). An entry
// with another tally's number means this tally has not met the shape yet.
[[gnu::always_inline]] inline void ExplainTally::Count(ShapeKind kind, std::uint32_t shape,
                                                       std::string_view line) {
  const ShapeMemo::Entry& entry = memo_.memo->EntryOf(shape);
  if (entry.tally == memo_.tally) {
    ++counted_[entry.index].count;
  } else {
    CountNew(kind, shape, line);
  }
}

void ExplainTally::CountNew(ShapeKind kind, std::uint32_t shape, std::string_view line) {
  ShapeMemo& memo = *memo_.memo;
  // The index is taken before emplace_back, so it is the place of the element about to be added.
  memo.EntryOf(shape) = {memo_.tally, static_cast<std::uint32_t>(counted_.size())};
  Counted& c = counted_.emplace_back();
  c.kind = kind;
  c.count = 1;
  // Callers raise c_.read before counting, so it is already this line's number, from 1.
  c.exampleLine = c_.read;
  c.exampleSize = line.size();
  const std::string& text = memo.Shape(shape);
  const std::string_view example = line.substr(0, kMaxExample);
  // With 1,000 bytes in text_, a shape of 20 and a line of 350, the shape lies at 1000 and the
  // example at 1020 with 300 bytes kept, while exampleSize stays 350.
  c.shapeAt = static_cast<std::uint32_t>(text_.size());
  c.shapeSize = static_cast<std::uint32_t>(text.size());
  c.exampleAt = c.shapeAt + c.shapeSize;
  c.exampleKept = static_cast<std::uint32_t>(example.size());
  text_.append(text).append(example);
}

// The two lists are moved out around the assignment and put back empty, so their storage survives.
// The assignment also drops the memo, as MemoUse copies none: UseMemo has to follow, or the next
// line that needs a shape makes a memo of the tally's own.
void ExplainTally::Restart(const ExplainTally& blank) {
  std::vector<Counted> counted = std::move(counted_);
  std::string text = std::move(text_);
  *this = blank;  // the counters' vectors copied into their own storage
  counted.clear();
  text.clear();
  counted_ = std::move(counted);
  text_ = std::move(text);
}

namespace {

ShapeKind KindOf(SkipRule rule) {
  return rule == SkipRule::kConsole ? ShapeKind::kConsole : ShapeKind::kChat;
}

}  // namespace

void ExplainTally::Skipped(SkipRule rule, std::string_view line, int record) {
  ++c_.read;
  ++c_.skipped;
  ++c_.skippedBy[static_cast<std::size_t>(rule)];
  const ShapeKind kind = KindOf(rule);
  Count(kind, Memo().Find(line, kind, *wording_, record), line);
  // The count rises for each such line, but only the first finds it at 0 and is kept.
  if (record >= 0 && c_.skippedWouldMatch++ == 0) {
    c_.firstWouldMatch = {std::string(line.substr(0, kMaxExample)), line.size(), c_.read, record};
  }
}

// Does the work of Skipped for a line the memo has kept, with the record stored beside it. When it
// returns false no counter has changed, so the line still has to be told through Skipped.
bool ExplainTally::SkippedAgain(SkipRule rule, std::string_view line) {
  const ShapeKind kind = KindOf(rule);
  const std::optional<ShapeMemo::Seen> seen = Memo().KeptHere(line, kind);
  if (!seen) return false;
  ++c_.read;
  ++c_.skipped;
  ++c_.skippedBy[static_cast<std::size_t>(rule)];
  Count(kind, seen->shape, line);
  if (seen->record >= 0 && c_.skippedWouldMatch++ == 0) {
    c_.firstWouldMatch = {std::string(line.substr(0, kMaxExample)), line.size(), c_.read,
                          seen->record};
  }
  return true;
}

// The lowest bit of the mask is the record that wins and the others are shadowed: for bits 2 and
// 4, matched[2] and shadowed[4] rise by one. The mask must not be 0, as it would then name no
// record.
void ExplainTally::Matched(std::uint64_t mask, std::string_view name1, std::string_view name2) {
  ++c_.read;
  ++c_.examined;
  ++c_.matchedLines;
  const auto record = static_cast<std::size_t>(std::countr_zero(mask));
  ++c_.matched[record];
  if ((namesDone_ >> record & 1) == 0) {
    std::vector<NamePair>& kept = c_.captures[record];
    Keep(kept, name1, name2);
    // Marks the record as full, so later lines skip the comparison of names.
    if (kept.size() >= kMaxCaptures) namesDone_ |= std::uint64_t{1} << record;
  }
  for (std::uint64_t rest = mask & (mask - 1); rest != 0; rest &= rest - 1) {
    ++c_.shadowed[static_cast<std::size_t>(std::countr_zero(rest))];
  }
}

void ExplainTally::Unmatched(std::string_view line) {
  ++c_.read;
  ++c_.examined;
  ++c_.unmatchedLines;
  Count(ShapeKind::kUnmatched, Memo().Find(line, ShapeKind::kUnmatched, *wording_), line);
}

std::uint64_t ExplainTally::CapturesKept() const {
  std::uint64_t kept = 0;
  for (std::size_t i = 0; i < c_.captures.size(); ++i) {
    if (c_.captures[i].size() >= kMaxCaptures) kept |= std::uint64_t{1} << i;
  }
  return kept;
}

// Both tallies must be of the same records, as the lists are added index by index. `before` has to
// be read ahead of the sums, since adding to c_.read would shift the later line numbers too far.
void ExplainTally::Append(const ExplainTally& later) {
  Settle();
  const std::uint64_t before = c_.read;
  for (std::size_t i = 0; i < c_.matched.size(); ++i) {
    c_.matched[i] += later.c_.matched[i];
    c_.shadowed[i] += later.c_.shadowed[i];
  }
  c_.read += later.c_.read;
  c_.skipped += later.c_.skipped;
  c_.examined += later.c_.examined;
  c_.matchedLines += later.c_.matchedLines;
  c_.unmatchedLines += later.c_.unmatchedLines;
  for (std::size_t i = 0; i < c_.captures.size(); ++i) {
    for (const NamePair& p : later.c_.captures[i]) Keep(c_.captures[i], p.name1, p.name2);
  }
  for (std::size_t r = 0; r < c_.skippedBy.size(); ++r) c_.skippedBy[r] += later.c_.skippedBy[r];
  if (c_.skippedWouldMatch == 0 && later.c_.skippedWouldMatch != 0) {
    c_.firstWouldMatch = later.c_.firstWouldMatch;
    c_.firstWouldMatch.lineNumber += before;
  }
  c_.skippedWouldMatch += later.c_.skippedWouldMatch;
  AppendShapes(shapes_.unmatched, later.shapes_.unmatched, before, SkipRule::kChat);
  AppendShapes(shapes_.skipped[0], later.shapes_.skipped[0], before, SkipRule::kConsole);
  AppendShapes(shapes_.skipped[1], later.shapes_.skipped[1], before, SkipRule::kChat);
  for (const Counted& c : later.counted_) Add(shapes_, c, later.text_, before);
}

// Being const it cannot settle, so the maps are copied when lines are still in counted_, and used
// in place otherwise. A shape met under both skip rules counts as two distinct ones.
ExplainCounts ExplainTally::Counts(int players, std::size_t topShapes) const {
  Shapes settled;
  const Shapes* shapes = &shapes_;
  if (!counted_.empty()) {
    settled = shapes_;
    for (const Counted& c : counted_) Add(settled, c, text_, 0);
    shapes = &settled;
  }
  ExplainCounts c = c_;
  c.players = players;
  c.distinctShapes = shapes->unmatched.size();
  c.shapes = Top(std::array{&shapes->unmatched}, topShapes);
  c.distinctSkippedShapes = shapes->skipped[0].size() + shapes->skipped[1].size();
  c.skippedShapes = Top(std::array{&shapes->skipped[0], &shapes->skipped[1]}, topShapes);
  return c;
}

std::vector<std::uint64_t> LinesOfOffsets(InputFile& file,
                                          const std::vector<PatternOrigin>& origins) {
  std::vector<std::uint64_t> lines;
  lines.reserve(origins.size());
  std::uint64_t line = 1;
  std::uint64_t next = 0;  // where line + 1 starts, once the current line has been read
  // Carried from one offset to the next, so a second offset in the same line reads nothing more.
  bool known = false;
  std::string text;
  for (const PatternOrigin& o : origins) {
    for (;;) {
      if (!known) {
        // An offset at or past the end of the file gets the number after the last line read.
        if (file.AtEnd()) break;
        file.ReadLine(text);
        next = file.BytesRead();
        known = true;
      }
      if (next > o.offset) break;
      ++line;
      known = false;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace hexstat

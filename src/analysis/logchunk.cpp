#include "analysis/logchunk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "base/bytes16.h"
#include "base/lineends.h"
#include "base/textfile.h"

namespace hexstat {
namespace {

constexpr int kUnknownRow = 0;  // rows count from 1
constexpr std::size_t kFirstSlots = 1024;
// The walk keeps about ten bytes per byte of its chunk (the ends found, the maps), so a
// chunk that grew for a very long line is examined line by line, in place, instead.
constexpr std::size_t kMostWalked = std::size_t{1} << 20;

// A name's length and its first and last bytes, read without a call or a loop: a cheap hash,
// and for a name of up to 16 bytes the whole name (the two reads cover every byte).
// MidText without a call: in the report's larger loop GCC had kept the view's substr as one.
[[gnu::always_inline]] inline std::string_view CutText(std::string_view text, std::size_t p,
                                                       std::size_t n) {
  if (p == 0 || p > text.size()) return {};
  return {text.data() + (p - 1), std::min(n, text.size() - (p - 1))};
}

[[gnu::always_inline]] inline NameKey KeyOf(std::string_view name) {
  const std::size_t n = name.size();
  NameKey k;
  k.size = static_cast<std::uint32_t>(n);
  if (n >= 8) {
    std::memcpy(&k.head, name.data(), 8);
    std::memcpy(&k.tail, name.data() + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, name.data(), 4);
    std::memcpy(&y, name.data() + n - 4, 4);
    k.head = x;
    k.tail = y;
  } else if (n > 0) {
    k.head = static_cast<unsigned char>(name[0]) | static_cast<unsigned char>(name[n / 2]) << 8 |
             static_cast<unsigned char>(name[n - 1]) << 16;
  }
  return k;
}

// The top bits of the products choose a slot, as every bit of the factors reaches them (the
// low bits of a product miss the high bits of its factor, where the last byte of a name lies,
// so that names told apart by their last byte, "p1" and "p2", would share a slot).
std::uint64_t HashOf(const NameKey& k) {
  return (k.head * 0x9E3779B97F4A7C15ULL) ^ (k.tail * 0xC2B2AE3D27D4EB4FULL) ^
         (std::uint64_t{k.size} * 0x165667B19E3779F9ULL);
}

// A hash of a line of 1 to 47 bytes from four of its words (three when it is shorter than
// 16): its ends, where the names of most events are, and its middle, where the verbs are.
[[gnu::always_inline]] inline std::uint64_t LineHash(const char* p, std::size_t n) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
  std::uint64_t d = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    std::memcpy(&c, p + (n - 8) / 2, 8);
    if (n >= 16) std::memcpy(&d, p + 8, 8);
  } else if (n >= 4) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else {
    a = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
        static_cast<unsigned char>(p[n - 1]) << 16;
  }
  return (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL) ^ (c * 0x165667B19E3779F9ULL) ^
         (d * 0xD6E8FEB86659FD93ULL) ^ (std::uint64_t{n} * 0xFF51AFD7ED558CCDULL);
}

// True when the n bytes at a and b are the same, 1 <= n <= 47, reading none outside them:
// memcmp's call and its length's dispatch were a tenth of a run's samples.
[[gnu::always_inline]] inline bool SameLine(const char* a, const char* b, std::size_t n) {
  if (n >= 16) {
    unsigned same = Bits16(AsBytes(Load16(a + n - 16) == Load16(b + n - 16)));
    for (std::size_t o = 0; o + 16 < n; o += 16) {
      same &= Bits16(AsBytes(Load16(a + o) == Load16(b + o)));
    }
    return same == 0xFFFF;
  }
  std::uint64_t x;
  std::uint64_t y;
  if (n >= 8) {
    std::uint64_t u;
    std::uint64_t v;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    std::memcpy(&u, a + n - 8, 8);
    std::memcpy(&v, b + n - 8, 8);
    return ((x ^ y) | (u ^ v)) == 0;
  }
  if (n >= 4) {
    std::uint32_t u;
    std::uint32_t v;
    std::uint32_t p;
    std::uint32_t q;
    std::memcpy(&u, a, 4);
    std::memcpy(&v, b, 4);
    std::memcpy(&p, a + n - 4, 4);
    std::memcpy(&q, b + n - 4, 4);
    return ((u ^ v) | (p ^ q)) == 0;
  }
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

bool operator==(const NameKey& a, const NameKey& b) {
  return a.size == b.size && a.head == b.head && a.tail == b.tail;
}

// The names of a matched line after the fix-ups, as views into the line.
inline void TakeNames(std::string_view word, const RecordHit& m, std::string_view& name1,
                      std::string_view& name2) {
  const auto& l = m.location;
  name1 = TrimBlanks(MidText(word, l[0], l[1] - l[0]));
  name2 = TrimBlanks(MidText(word, l[2], l[3] - l[2]));
  TidyNames(name1, name2);
}

}  // namespace

SkipRule SkipRuleOf(std::string_view skippedLine) {
  return !skippedLine.empty() && skippedLine[0] == ']' ? SkipRule::kConsole : SkipRule::kChat;
}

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
  if (name == "null") return ChunkEvent::kNull;
  const NameKey key = KeyOf(name);
  const std::uint64_t hash = HashOf(key);
  const auto tag = static_cast<std::uint32_t>(hash);
  const std::size_t mask = slots_.size() - 1;
  const auto bits = static_cast<unsigned>(std::countr_zero(slots_.size()));
  for (auto i = static_cast<std::size_t>(hash >> (64 - bits));; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.number == 0) {
      const auto number = static_cast<std::uint32_t>(out.names.size());
      out.names.push_back(name);
      out.sums.emplace_back();
      keys_.push_back(key);
      slot = {tag, number + 1};
      used_.push_back(static_cast<std::uint32_t>(i));
      if (out.names.size() * 2 > slots_.size()) Grow();
      return number;
    }
    if (slot.tag == tag && keys_[slot.number - 1] == key &&
        (key.size <= 16 || out.names[slot.number - 1] == name)) {
      return slot.number - 1;
    }
  }
}

namespace {

// Twice the slots, so that at most half are in use and a probe ends soon; keyAt(k) is the key
// of number k.
template <typename Slot, typename KeyAt>
void Regrow(std::vector<Slot>& slots, std::vector<std::uint32_t>& used, std::size_t count,
            KeyAt keyAt) {
  slots.assign(slots.size() * 2, Slot{});
  used.clear();
  const std::size_t mask = slots.size() - 1;
  const auto bits = static_cast<unsigned>(std::countr_zero(slots.size()));
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint64_t hash = HashOf(keyAt(k));
    auto i = static_cast<std::size_t>(hash >> (64 - bits));
    while (slots[i].number != 0) i = (i + 1) & mask;
    slots[i] = {static_cast<std::uint32_t>(hash), k + 1};
    used.push_back(static_cast<std::uint32_t>(i));
  }
}

}  // namespace

void ChunkExaminer::Grow() {
  Regrow(slots_, used_, keys_.size(), [this](std::uint32_t k) { return keys_[k]; });
}

template <typename Tidied>
[[gnu::always_inline]] inline std::uint32_t ChunkExaminer::CutNumber(std::string_view cut,
                                                                     bool second, Tidied tidied) {
  NameKey key = KeyOf(cut);
  key.size |= static_cast<std::uint32_t>(second) << 31;
  const std::uint64_t hash = HashOf(key);
  const auto tag = static_cast<std::uint32_t>(hash);
  const std::size_t mask = cutSlots_.size() - 1;
  const auto bits = static_cast<unsigned>(std::countr_zero(cutSlots_.size()));
  for (auto i = static_cast<std::size_t>(hash >> (64 - bits));; i = (i + 1) & mask) {
    Slot& slot = cutSlots_[i];
    if (slot.number == 0) {
      const std::uint32_t number = tidied();
      cuts_.push_back({key, cut.data(), number});
      slot = {tag, static_cast<std::uint32_t>(cuts_.size())};
      cutUsed_.push_back(static_cast<std::uint32_t>(i));
      if (cuts_.size() * 2 > cutSlots_.size()) GrowCuts();
      return number;
    }
    if (slot.tag == tag) {
      const CutName& c = cuts_[slot.number - 1];
      if (c.key == key && (cut.size() <= 16 || std::memcmp(c.data, cut.data(), cut.size()) == 0)) {
        return c.number;
      }
    }
  }
}

void ChunkExaminer::GrowCuts() {
  Regrow(cutSlots_, cutUsed_, cuts_.size(), [this](std::uint32_t k) { return cuts_[k].key; });
}

[[gnu::always_inline]] inline void ChunkExaminer::Sum(const ChunkEvent& e,
                                                      ExaminedChunk& out) const {
  const EventType& type = types_[e.record];
  auto& carrier = out.carrier;
  if (type.flag) {
    const int colour = e.flagName == FlagName::kRed ? 0 : e.flagName == FlagName::kBlue ? 1 : -1;
    if (type.flagreturn && colour >= 0) {
      std::uint32_t& c = carrier[colour];
      if (c == ExaminedChunk::kCarrierAsBefore) {
        out.returnedAsBefore[colour] = true;
      } else if (c != ExaminedChunk::kNoCarrier) {
        ++out.sums[c].caps;
      }
      c = ExaminedChunk::kNoCarrier;
    } else if (type.flagdrop) {
      if (colour >= 0) carrier[colour] = ExaminedChunk::kNoCarrier;
      if (e.flagName == FlagName::kThe)
        carrier = {ExaminedChunk::kNoCarrier, ExaminedChunk::kNoCarrier};
    }
    return;
  }
  const bool second = e.name2 < ChunkEvent::kNoName;
  if (e.name1 < ChunkEvent::kNoName) {
    NameSums& t = out.sums[e.name1];
    t.team = type.red    ? static_cast<std::int8_t>(team::kRed)
             : type.blue ? static_cast<std::int8_t>(team::kBlue)
                         : t.team;
    t.grabs += type.grab + type.teamkill;
    if (type.grab && type.red) carrier[0] = e.name1;
    if (type.grab && type.blue) carrier[1] = e.name1;
    if (type.kill && second) {
      // Names and rows are one to one within a chunk; a carrier from before is settled later.
      if (carrier[0] == e.name2 || carrier[1] == e.name2) {
        ++t.carrierKills;
      } else {
        const std::uint32_t open = (carrier[0] == ExaminedChunk::kCarrierAsBefore) |
                                   (carrier[1] == ExaminedChunk::kCarrierAsBefore) << 1;
        if (open != 0) out.openKills.push_back({e.name1, e.name2, open});
      }
    }
    t.kills += type.kill;
  }
  if (second) {
    NameSums& t = out.sums[e.name2];
    t.deaths += type.kill || type.teamkill;
    t.caps += type.suicide;
  }
}

void ChunkExaminer::Examine(char* text, std::size_t size, ExaminedChunk& out) {
  if (matcher_.WalksChunks() && size <= kMostWalked) {
    if (kept_) return ExamineKept(text, size, out);
    ExamineWalked<false>(text, size, out, nullptr);
  } else {
    ExamineLines<false>(text, size, out, nullptr);
  }
}

void ChunkExaminer::Examine(char* text, std::size_t size, ExaminedChunk& out, LineSink& lines) {
  if (matcher_.WalksChunks() && size <= kMostWalked) {
    ExamineWalked<true>(text, size, out, &lines);
  } else {
    ExamineLines<true>(text, size, out, &lines);
  }
}

void ChunkExaminer::Begin(ExaminedChunk& out) {
  put_ = nullptr;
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

void ChunkExaminer::Cut(const ExaminedChunk& chunk, std::size_t from, std::size_t to,
                        std::vector<std::uint32_t>& numbers, ExaminedChunk& out) const {
  out.events.clear();
  out.names.clear();
  out.sums.clear();
  out.openKills.clear();
  out.carrier = {ExaminedChunk::kCarrierAsBefore, ExaminedChunk::kCarrierAsBefore};
  out.returnedAsBefore = {false, false};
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

// A new event at the list's end, filled in place: one built aside and copied in was read as
// 16 bytes just after it was written in parts, which the processor could not forward.
[[gnu::always_inline]] inline ChunkEvent& ChunkExaminer::NewEvent(ExaminedChunk& out) {
  if (put_ != nullptr) return *put_++;
  return out.events.emplace_back();
}

// The event of a matched line.
[[gnu::always_inline]] inline void ChunkExaminer::Add(const char* line, const RecordHit& m,
                                                      std::string_view name1,
                                                      std::string_view name2, ExaminedChunk& out) {
  ChunkEvent& e = NewEvent(out);
  e.record = static_cast<std::uint8_t>(m.record);
  e.at = static_cast<std::uint32_t>(line - base_);
  if (types_[static_cast<std::size_t>(m.record)].flag) {
    e.flagName = FlagNameOf(name1);
  } else {
    e.name1 = Number(name1, out);
    e.name2 = HasSecondPlayer(name2) ? Number(name2, out) : ChunkEvent::kNoName;
  }
  Sum(e, out);
}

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
  ChunkEvent& e = NewEvent(out);
  e.record = static_cast<std::uint8_t>(m.record);
  e.at = static_cast<std::uint32_t>(word.data() - base_);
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
    if (name2.data() == kFirst) return kSameAsFirst;
    return HasSecondPlayer(name2) ? Number(name2, out) : ChunkEvent::kNoName;
  });
  if (e.name2 == kSameAsFirst) {
    e.name2 = e.name1 < ChunkEvent::kNoName && !HasSecondPlayer(out.names[e.name1])
                  ? ChunkEvent::kNoName
                  : e.name1;
  }
  Sum(e, out);
}

template <bool kTell>
void ChunkExaminer::CutLines(char* text, std::size_t size) {
  lines_.clear();
  if constexpr (kTell) lengths_.clear();
  std::size_t from = 0;  // where the next line starts
  auto line = [&](std::size_t stop) __attribute__((always_inline)) {
    const std::size_t length = stop - from;
    auto normalised = [&] {
      return ChunkMaps::Any(maps_.quotes, from, stop) ? DropFieldQuotes(text + from, length)
                                                      : length;
    };
    if (ChunkMaps::Skipped(text, from, stop, size)) {
      // The report counts skipped lines in their place among the others, and tries the
      // records on them too.
      if constexpr (kTell) {
        lines_.push_back(
            {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(normalised())});
        lengths_.push_back(static_cast<std::uint32_t>(length) | kPassedOver);
      }
      return;
    }
    lines_.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(normalised())});
    if constexpr (kTell) lengths_.push_back(static_cast<std::uint32_t>(length));
  };
  for (std::size_t w = 0; w * 64 < size; ++w) {
    for (std::uint64_t bits = maps_.ends[w]; bits != 0; bits &= bits - 1) {
      const std::size_t stop = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      if (stop < from) continue;  // the LF of a CR LF
      line(stop);
      from = static_cast<std::size_t>(PastLineEnd(text + stop, text + size) - text);
    }
  }
  if (from < size) line(size);  // a last line without a line end
}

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
      const std::string_view asRead(asRead_.data() + line.from, lengths_[i] & ~kPassedOver);
      if ((lengths_[i] & kPassedOver) != 0) {
        const SkipRule rule = SkipRuleOf(asRead);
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

void ChunkExaminer::KeepLines(std::size_t bytes) {
  kept_.reset();
  keptBits_ = 0;
  ForgetKept();
  if (bytes < 64 * sizeof(KeptLine)) return;  // too few slots to be worth a look-up
  keptBits_ = static_cast<std::size_t>(std::bit_width(bytes / sizeof(KeptLine)) - 1);
  // calloc: the slots are empty, and the pages are the system's zeros until a line is kept.
  kept_.reset(static_cast<KeptLine*>(std::calloc(std::size_t{1} << keptBits_, sizeof(KeptLine))));
  if (!kept_) throw std::bad_alloc();
}

void ChunkExaminer::ForgetKept() {
  if (kept_) std::fill(kept_.get(), kept_.get() + (std::size_t{1} << keptBits_), KeptLine{});
  idSlots_.assign(kFirstSlots, Slot{});
  idKeys_.clear();
  idTexts_.clear();
  idAt_.clear();
  idChunk_.clear();
  idNumber_.clear();
}

std::uint32_t ChunkExaminer::IdOf(std::string_view name) {
  const NameKey key = KeyOf(name);
  const std::uint64_t hash = HashOf(key);
  const auto tag = static_cast<std::uint32_t>(hash);
  const std::size_t mask = idSlots_.size() - 1;
  const auto bits = static_cast<unsigned>(std::countr_zero(idSlots_.size()));
  for (auto i = static_cast<std::size_t>(hash >> (64 - bits));; i = (i + 1) & mask) {
    Slot& slot = idSlots_[i];
    if (slot.number == 0) {
      const auto id = static_cast<std::uint32_t>(idKeys_.size());
      idKeys_.push_back(key);
      idAt_.push_back(static_cast<std::uint32_t>(idTexts_.size()));
      if (name.size() > 16) idTexts_.append(name);
      idChunk_.push_back(0);
      idNumber_.push_back(0);
      slot = {tag, id + 1};
      if (idKeys_.size() * 2 > idSlots_.size()) {
        std::vector<std::uint32_t> unused;
        Regrow(idSlots_, unused, idKeys_.size(), [this](std::uint32_t k) { return idKeys_[k]; });
      }
      return id;
    }
    if (slot.tag == tag && idKeys_[slot.number - 1] == key &&
        (key.size <= 16 ||
         std::string_view(idTexts_.data() + idAt_[slot.number - 1], key.size) == name)) {
      return slot.number - 1;
    }
  }
}

ChunkExaminer::Given ChunkExaminer::Give(std::string_view word, const RecordHit& m,
                                         std::array<std::uint32_t, 4>& at) {
  Given g;
  g.record = static_cast<std::int8_t>(m.record);
  if (types_[static_cast<std::size_t>(m.record)].flag) {
    std::string_view name1;
    std::string_view name2;
    TakeNames(word, m, name1, name2);
    g.flagName = FlagNameOf(name1);
    return g;
  }
  // As Add gives them, through the same fix-ups.
  const auto& l = m.location;
  std::string_view name1 = TrimBlanks(CutText(word, l[0], l[1] - l[0]));
  std::string_view none;
  TidyNames(name1, none);
  static constexpr char kFirst[] = "\n";
  std::string_view first(kFirst, 1);
  std::string_view name2 = TrimBlanks(CutText(word, l[2], l[3] - l[2]));
  TidyNames(first, name2);
  auto place = [&](std::string_view name, int k) {
    // An empty name may be no view of the line at all.
    at[2 * k] = name.empty() ? 0 : static_cast<std::uint32_t>(name.data() - word.data());
    at[2 * k + 1] = static_cast<std::uint32_t>(name.size());
    g.at[2 * k] = static_cast<std::uint8_t>(at[2 * k]);
    g.at[2 * k + 1] = static_cast<std::uint8_t>(at[2 * k + 1]);
    g.id[k] = IdOf(name);
  };
  if (name1 == "null") {
    g.is[0] = NameIs::kNull;
  } else {
    g.is[0] = NameIs::kInLine;
    place(name1, 0);
  }
  if (name2.data() == kFirst) {
    g.is[1] =
        g.is[0] == NameIs::kInLine && !HasSecondPlayer(name1) ? NameIs::kNoName : NameIs::kFirst;
  } else if (!HasSecondPlayer(name2)) {
    g.is[1] = NameIs::kNoName;
  } else if (name2 == "null") {
    g.is[1] = NameIs::kNull;
  } else {
    g.is[1] = NameIs::kInLine;
    place(name2, 1);
  }
  return g;
}

[[gnu::always_inline]] inline std::uint32_t ChunkExaminer::NumberOfId(std::uint32_t id,
                                                                      std::string_view name,
                                                                      ExaminedChunk& out) {
  if (idChunk_[id] == chunkStamp_) return idNumber_[id];
  const auto number = static_cast<std::uint32_t>(out.names.size());
  out.names.push_back(name);
  out.sums.emplace_back();
  idChunk_[id] = chunkStamp_;
  idNumber_[id] = number;
  return number;
}

[[gnu::always_inline]] inline std::uint32_t ChunkExaminer::NameOf(const Given& g, int k,
                                                                  std::string_view name,
                                                                  std::uint32_t first,
                                                                  ExaminedChunk& out) {
  switch (g.is[static_cast<std::size_t>(k)]) {
    case NameIs::kInLine:
      return NumberOfId(g.id[static_cast<std::size_t>(k)], name, out);
    case NameIs::kNull:
      return ChunkEvent::kNull;
    case NameIs::kNoName:
      return ChunkEvent::kNoName;
    case NameIs::kFirst:
      break;
  }
  return first;
}

void ChunkExaminer::ExamineKept(char* text, std::size_t size, ExaminedChunk& out) {
  Begin(out);
  base_ = text;
  // A dictionary that a log of ever new names grew is started again, between chunks.
  if (idKeys_.size() > (std::size_t{1} << 16)) ForgetKept();
  if (++chunkStamp_ == 0) {
    std::fill(idChunk_.begin(), idChunk_.end(), 0);
    chunkStamp_ = 1;
  }
  LowerChunk(text, size, maps_);
  CutLines<false>(text, size);
  const std::size_t n = lines_.size();
  constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;
  slotOf_.resize(n);
  given_.resize(n);
  // Every line's slot first; each slot's memory is asked for a few lines before it is read.
  const auto shift = static_cast<unsigned>(64 - keptBits_);
  for (std::size_t i = 0; i < n; ++i) {
    const Line& l = lines_[i];
    std::uint32_t slot = kNoSlot;
    if (l.size - 1 < kKeptMost) {
      slot = static_cast<std::uint32_t>(LineHash(text + l.from, l.size) >> shift);
    }
    slotOf_[i] = slot;
  }
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < std::min(n, kAhead); ++i) {
    if (slotOf_[i] != kNoSlot) __builtin_prefetch(&kept_[slotOf_[i]]);
  }
  // Room for every line, as a chunk that misses all its lines needs: the buffers are sized
  // once, not grown (and their old pages left in the heap) as the misses vary.
  missed_.clear();
  missed_.reserve(size + 1);
  Automaton::SizeEnds(size + 1, ends_);
  missedAt_.clear();
  long_.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n && slotOf_[i + kAhead] != kNoSlot) {
      __builtin_prefetch(&kept_[slotOf_[i + kAhead]]);
    }
    const Line& l = lines_[i];
    const std::uint32_t slot = slotOf_[i];
    if (slot != kNoSlot) {
      const KeptLine& k = kept_[slot];
      if (k.size == l.size && SameLine(k.text.data(), text + l.from, l.size)) {
        given_[i] = k.given;
        continue;
      }
    }
    missedAt_.push_back(static_cast<std::uint32_t>(i));
    missed_.append(text + l.from, l.size);
    missed_.push_back('\n');  // a byte of no text: each line is walked alone
  }
  if (!missed_.empty()) {
    const std::size_t found = matcher_.WalkChunk(missed_, ends_);
    const Automaton::End* e = ends_.data();
    const Automaton::End* const last = e + found;
    std::size_t from = 0;
    for (const std::uint32_t i : missedAt_) {
      const std::uint32_t length = lines_[i].size;
      const std::string_view word(missed_.data() + from, length);
      const RecordHit m = matcher_.MatchWalked(word, from, e, last, scratch_);
      Given& g = given_[i];
      std::array<std::uint32_t, 4> at{};
      g = m.record >= 0 ? Give(word, m, at) : Given{};
      if (g.record >= 0 && length > 0xFF) {  // its places do not fit
        long_.push_back({g, at});
        g.record = kLong;
      }
      if (slotOf_[i] != kNoSlot) {
        KeptLine& k = kept_[slotOf_[i]];
        k.given = g;
        k.size = static_cast<std::uint8_t>(length);
        std::memcpy(k.text.data(), word.data(), length);
      }
      from += length + 1;
    }
  }
  // The events in log order, at most one a line: written in place, as push_back was a call.
  out.events.resize(n);
  put_ = out.events.data();
  const LongGiven* longer = long_.data();
  for (std::size_t i = 0; i < n; ++i) {
    const char* line = text + lines_[i].from;
    if (given_[i].record == kLong) {
      const LongGiven& l = *longer++;
      const Given& g = l.given;
      ChunkEvent& e = NewEvent(out);
      e.record = static_cast<std::uint8_t>(g.record);
      e.at = lines_[i].from;
      e.flagName = g.flagName;
      e.name1 = g.is[0] == NameIs::kInLine
                    ? NumberOfId(g.id[0], std::string_view(line + l.at[0], l.at[1]), out)
                    : ChunkEvent::kNull;
      e.name2 = NameOf(g, 1, std::string_view(line + l.at[2], l.at[3]), e.name1, out);
      Sum(e, out);
      continue;
    }
    const Given& g = given_[i];
    if (g.record < 0) continue;
    ChunkEvent& e = NewEvent(out);
    e.record = static_cast<std::uint8_t>(g.record);
    e.at = lines_[i].from;
    e.flagName = g.flagName;
    e.name1 = g.is[0] == NameIs::kInLine
                  ? NumberOfId(g.id[0], std::string_view(line + g.at[0], g.at[1]), out)
                  : ChunkEvent::kNull;
    e.name2 = NameOf(g, 1, std::string_view(line + g.at[2], g.at[3]), e.name1, out);
    Sum(e, out);
  }
  out.events.resize(static_cast<std::size_t>(put_ - out.events.data()));
  put_ = nullptr;
}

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

ChunkAccounting::ChunkAccounting(const LineMatcher& matcher, PlayerTable& table,
                                 FlagCarriers& carriers, std::string_view source)
    : matcher_(matcher),
      table_(table),
      carriers_(carriers),
      source_(source),
      allKnown_(table.Maxim == 0) {}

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
    rowOf_.emplace(std::move(key), row);
  }
  return row;
}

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
    if (t.team != 0) row[col::kTeam] = t.team;
  }
  for (const OpenKill& k : chunk.openKills) {
    const int victim = rows_[k.second];
    table_.stats[rows_[k.first]][col::kCarrierKills] +=
        ((k.colours & 1) != 0 && victim == before[0]) ||
        ((k.colours & 2) != 0 && victim == before[1]);
  }
  std::array<int, 2> after = before;
  for (int c = 0; c < 2; ++c) {
    if (chunk.returnedAsBefore[c] && before[c] != 0) ++table_.stats[before[c]][col::kCaps];
    const std::uint32_t end = chunk.carrier[c];
    if (end == ExaminedChunk::kNoCarrier) {
      after[c] = 0;
    } else if (end != ExaminedChunk::kCarrierAsBefore) {
      after[c] = rows_[end];
    }
  }
  carriers_.redcarrier = after[0];
  carriers_.bluecarrier = after[1];
}

void ChunkAccounting::OneByOne(const ExaminedChunk& chunk) {
  for (const ChunkEvent& e : chunk.events) One(e, chunk);
}

}  // namespace hexstat

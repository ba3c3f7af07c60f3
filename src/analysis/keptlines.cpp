// The examination of a chunk through the lines an examiner keeps: a line met before gives
// what it gave then without a walk, a record test or a look-up of its names in the chunk.
// Against main's examination of every line, one thread, 1 GiB logs, 9 pairs [4 to 14]: the
// mixed shape in 0.68x the time, short lines 0.55x, long lines 0.69x (two threads, 7 pairs:
// 0.74x, 0.63x, 0.74x); instructions 0.63x (mixed, 16 MiB).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "analysis/examiner.h"
#include "analysis/logchunk.h"
#include "base/bytes16.h"
#include "base/lineends.h"

namespace hexstat {
using namespace examiner;

namespace {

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

// True when the first and last words of the n bytes at a and b are the same: all of them
// for n up to twice a word.
template <typename Word>
[[gnu::always_inline]] inline bool SameEnds(const char* a, const char* b, std::size_t n) {
  Word x;
  Word y;
  Word u;
  Word v;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  std::memcpy(&u, a + n - sizeof u, sizeof u);
  std::memcpy(&v, b + n - sizeof v, sizeof v);
  return ((x ^ y) | (u ^ v)) == 0;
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
  if (n >= 8) return SameEnds<std::uint64_t>(a, b, n);
  if (n >= 4) return SameEnds<std::uint32_t>(a, b, n);
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

}  // namespace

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
  // A dictionary that a log of ever new names grew is started again, between chunks: by their
  // number, and by the bytes of its long names, as a line of up to 1 MiB is examined here too.
  if (idKeys_.size() > (std::size_t{1} << 16) || idTexts_.size() > (std::size_t{4} << 20)) {
    ForgetKept();
  }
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
  // The events in log order, at most one a line, each filled in place: push_back was a call,
  // and an event built aside and copied in was read as 16 bytes just after it was written in
  // parts, which the processor could not forward.
  out.events.resize(n);
  ChunkEvent* put = out.events.data();
  auto event = [&](const Given& g, const char* line, const auto& at)
      __attribute__((always_inline)) {
    ChunkEvent& e = *put++;
    e.record = static_cast<std::uint8_t>(g.record);
    e.at = static_cast<std::uint32_t>(line - text);
    e.flagName = g.flagName;
    e.name1 = g.is[0] == NameIs::kInLine
                  ? NumberOfId(g.id[0], std::string_view(line + at[0], at[1]), out)
                  : ChunkEvent::kNull;
    e.name2 = NameOf(g, 1, std::string_view(line + at[2], at[3]), e.name1, out);
    Sum(e, out);
  };
  const LongGiven* longer = long_.data();
  for (std::size_t i = 0; i < n; ++i) {
    const char* line = text + lines_[i].from;
    const Given& g = given_[i];
    if (g.record == kLong) {
      const LongGiven& l = *longer++;
      event(l.given, line, l.at);
    } else if (g.record >= 0) {
      event(g, line, g.at);
    }
  }
  out.events.resize(static_cast<std::size_t>(put - out.events.data()));
}

}  // namespace hexstat

// The pieces of a chunk's examination that both of its forms use: the names' keys and their
// tables, and the sums of an event. Inline, for the examination of each line.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "analysis/logchunk.h"
#include "base/lineends.h"

namespace hexstat {
namespace examiner {

inline constexpr std::size_t kFirstSlots = 1024;
// The walk keeps about ten bytes per byte of its chunk (the ends found, the maps), so a
// chunk that grew for a very long line is examined line by line, in place, instead.
inline constexpr std::size_t kMostWalked = std::size_t{1} << 20;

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
inline std::uint64_t HashOf(const NameKey& k) {
  return (k.head * 0x9E3779B97F4A7C15ULL) ^ (k.tail * 0xC2B2AE3D27D4EB4FULL) ^
         (std::uint64_t{k.size} * 0x165667B19E3779F9ULL);
}

inline bool operator==(const NameKey& a, const NameKey& b) {
  return a.size == b.size && a.head == b.head && a.tail == b.tail;
}

// The names of a matched line after the fix-ups, as views into the line.
[[gnu::always_inline]] inline void TakeNames(std::string_view word, const RecordHit& m,
                                             std::string_view& name1, std::string_view& name2) {
  const auto& l = m.location;
  name1 = TrimBlanks(MidText(word, l[0], l[1] - l[0]));
  name2 = TrimBlanks(MidText(word, l[2], l[3] - l[2]));
  TidyNames(name1, name2);
}

// Twice the slots, so that at most half are in use and a probe ends soon; keyAt(k) is the key
// of number k.
template <typename Slot, typename KeyAt>
inline void Regrow(std::vector<Slot>& slots, std::vector<std::uint32_t>& used, std::size_t count,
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

}  // namespace examiner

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

// The lowered chunk cut into lines_: the lines not passed over, each with its normalised
// length; for a line sink (kTell) every line, and its length as read in lengths_.
template <bool kTell>
[[gnu::always_inline]] inline void ChunkExaminer::CutLines(char* text, std::size_t size) {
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

}  // namespace hexstat

// The automaton behind the matcher: finds the first occurrence of each of a set of texts in a
// line in one pass over the line, whatever the number of texts (Aho-Corasick, made into a full
// transition table over byte classes).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hexstat {

class Automaton {
 public:
  // Empty texts are never reported. A set of texts too large for a table of
  // kMaxEntries entries builds no automaton: then built() is false and Scan reports nothing.
  explicit Automaton(const std::vector<std::string>& texts);

  static constexpr std::size_t kMaxEntries = std::size_t{1} << 22;

  bool built() const { return !next16_.empty() || !next32_.empty(); }
  // Four-byte table entries: more states than two-byte row offsets can address.
  bool wide() const { return next16_.empty(); }

  // Calls found(text, position) wherever a text ends in `word`, in the order of the walk;
  // position counts from 1 and is where that occurrence starts. The first report of a text is
  // its first occurrence; later reports of the same text follow.
  template <typename Found>
  void Scan(std::string_view word, Found& found) const {
    if (!next16_.empty()) {
      Walk(next16_.data(), word, found);
    } else if (!next32_.empty()) {
      Walk(next32_.data(), word, found);
    }
  }

  // True when no text holds the byte: from any state it leads back to the start, so a walk
  // over lines that such bytes divide is the walk of each line from the start.
  bool InNoText(unsigned char c) const { return class_[c] == 0; }

  // A state that ends texts, reached by the byte at index `at` of a walked text.
  struct End {
    // Left unset, so that sizing a vector of them for a chunk writes nothing: the zeroed 2 MiB
    // of a 256 KiB chunk stayed resident in every worker, though a walk writes only the ends
    // it finds. With WalkAll's fresh vector, peak memory on 15 threads 24 MiB against 65 MiB
    // (short lines), the run in 0.93x the time (median of 11 pairs).
    End() {}  // NOLINT: not = default, which would zero them
    End(std::uint32_t at_, std::uint32_t state_) : at(at_), state(state_) {}
    std::uint32_t at;
    std::uint32_t state;
  };

  // The walk of Scan over all of `text` (below 4 GiB), cut after bytes of no text into pieces
  // that are walked side by side: each step of one walk waits on its last load, so four walks
  // take little longer than one. Writes every End to `ends` in order of `at`, sizing it to at
  // least text.size(), and returns their number.
  std::size_t WalkAll(std::string_view text, std::vector<End>& ends) const;
  // Gives `ends` room for a walk of `bytes` bytes, as WalkAll would: a walk of a part of a chunk
  // then finds the room of the whole, and a freed vector's pages are not left behind each time
  // the parts grow.
  static void SizeEnds(std::size_t bytes, std::vector<End>& ends);

  // found(text, position) for each text that `end` ends, in Scan's order; the position counts
  // from 1 at index `from` of the walked text.
  template <typename Found>
  void Report(const End& end, std::size_t from, Found& found) const {
    const std::size_t o = (end.state - firstOutput_) >> shift_;
    for (std::uint32_t j = outputBegin_[o]; j < outputBegin_[o + 1]; ++j) {
      const int t = outputs_[j];
      found(t, end.at - from + 2 - length_[t]);
    }
  }

 private:
  template <typename Entry, typename Found>
  void Walk(const Entry* next, std::string_view word, Found& found) const;
  template <typename Found>
  [[gnu::noinline]] void Ended(std::size_t s, std::size_t i, Found& found) const;

  // Each entry is the next state's row offset (state << shift_). States that end a text come
  // last, from row offset firstOutput_ on, so one compare tells whether a byte ends one.
  std::array<std::uint16_t, 256> class_{};  // up to 257 classes: every code and "other"
  unsigned shift_ = 0;
  std::vector<std::uint16_t> next16_;  // one of the two holds the table
  std::vector<std::uint32_t> next32_;
  std::uint32_t firstOutput_ = 0;
  std::vector<std::uint32_t> outputBegin_;  // per output state: its texts in outputs_
  std::vector<std::uint16_t> outputs_;
  std::vector<std::uint32_t> length_;  // per text
};

template <typename Entry, typename Found>
void Automaton::Walk(const Entry* next, std::string_view word, Found& found) const {
  const std::uint16_t* cls = class_.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(word.data());
  const std::size_t n = word.size();
  const std::size_t firstOutput = firstOutput_;
  // The walk notes the states it passes and, in a bit mask, where texts end; the ends are
  // handled after each 64 bytes. A branch per byte on where texts end would be one the
  // processor cannot foresee, while the mask costs nothing beside the walk's own latency.
  constexpr std::size_t kChunk = 64;
  std::array<std::uint32_t, kChunk> trail;
  std::size_t s = 0;
  for (std::size_t from = 0; from < n; from += kChunk) {
    const std::size_t count = std::min(kChunk, n - from);
    std::uint64_t ends = 0;
    for (std::size_t i = 0; i < count; ++i) {
      s = next[s + cls[bytes[from + i]]];
      trail[i] = static_cast<std::uint32_t>(s);
      ends |= static_cast<std::uint64_t>(s >= firstOutput) << i;
    }
    for (; ends != 0; ends &= ends - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(ends));
      Ended(trail[i], from + i, found);
    }
  }
}

// State row `s` was reached by the byte at index i: a text of length len ending there starts
// at position i + 2 - len.
template <typename Found>
void Automaton::Ended(std::size_t s, std::size_t i, Found& found) const {
  const std::size_t o = (s - firstOutput_) >> shift_;
  for (std::uint32_t j = outputBegin_[o]; j < outputBegin_[o + 1]; ++j) {
    const int t = outputs_[j];
    found(t, i + 2 - length_[t]);
  }
}

}  // namespace hexstat

#include "analysis/automaton.h"

#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hexstat {
namespace {

constexpr std::size_t kLanes = 4;   // pieces walked side by side
constexpr std::size_t kBlock = 64;  // states noted before their ends are looked at
static_assert(kLanes == 4, "WalkLanes names its four walks");

// Bit i set where trail[i] >= bound, for the kBlock states of a block.
template <typename Entry>
std::uint64_t EndsIn(const Entry* trail, std::uint32_t bound) {
#if defined(__SSE2__)
  if constexpr (sizeof(Entry) == 2) {
    // A run in 0.93x (short lines) and 0.90x (long lines) the time with the loop below
    // (scripts/bench logs, one thread). bound - state saturates to 0 exactly where state >= bound.
    const __m128i b = _mm_set1_epi16(static_cast<short>(bound));
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < kBlock; k += 16) {
      __m128i lo;
      __m128i hi;
      std::memcpy(&lo, trail + k, sizeof lo);
      std::memcpy(&hi, trail + k + 8, sizeof hi);
      lo = _mm_cmpeq_epi16(_mm_subs_epu16(b, lo), zero);
      hi = _mm_cmpeq_epi16(_mm_subs_epu16(b, hi), zero);
      bits |= static_cast<std::uint64_t>(
                  static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi))))
              << k;
    }
    return bits;
  }
#endif
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    bits |= static_cast<std::uint64_t>(trail[i] >= bound) << i;
  }
  return bits;
}

template <typename Entry>
void Note(const Entry* trail, std::uint64_t ends, std::size_t at, Automaton::End*& out) {
  for (; ends != 0; ends &= ends - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(ends));
    *out++ = {static_cast<std::uint32_t>(at + i), trail[i]};
  }
}

// Four pieces side by side: a run in 0.71x (short lines) and 0.68x (long lines) the time with one
// walk of the chunk (scripts/bench logs, one thread; 0.88x, 0.79x on the default threads).
template <typename Entry>
std::size_t WalkLanes(const Entry* next, const std::uint16_t* cls, std::uint32_t firstOutput,
                      const unsigned char* text, std::size_t size, Automaton::End* ends,
                      std::size_t room) {
  // Each piece starts after a byte of no text, where the walk of the whole is at the start.
  std::array<std::size_t, kLanes + 1> cut{};
  cut[kLanes] = size;
  for (std::size_t k = 1; k < kLanes; ++k) {
    std::size_t c = std::max(cut[k - 1], size / kLanes * k);
    while (c < size && cls[text[c]] != 0) ++c;
    cut[k] = std::min(size, c + 1);
  }
  // A piece has at most one End per byte: each writes from its own first byte's index on, or
  // from a fixed quarter of the room where each fits, so that walks of texts of many sizes
  // (the lines of a chunk not kept) write to the same pages and leave no others touched: with
  // the first byte's index, 1 MiB more resident a thread.
  std::size_t longest = 0;
  for (std::size_t k = 0; k < kLanes; ++k) longest = std::max(longest, cut[k + 1] - cut[k]);
  const std::size_t quarter = room / kLanes;
  std::array<Automaton::End*, kLanes> out{};
  std::size_t common = size;
  for (std::size_t k = 0; k < kLanes; ++k) {
    out[k] = ends + (longest <= quarter ? k * quarter : cut[k]);
    common = std::min(common, cut[k + 1] - cut[k]);
  }
  const std::array<Automaton::End*, kLanes> first = out;
  // Each byte's column of the table, so that a step's load waits on the last state alone and
  // not on an add after it: 23 instructions a step of the four pieces in place of 31, a run in
  // 0.99x (mixed shape), 0.96x (short lines) and 0.89x (long lines) the time (one thread, 256 MiB
  // logs, 21 pairs; instructions 0.95, 0.95, 0.93).
  std::array<const Entry*, 256> row;
  for (std::size_t c = 0; c < 256; ++c) row[c] = next + cls[c];
  alignas(16) std::array<std::array<Entry, kBlock>, kLanes> trail{};
  std::array<std::size_t, kLanes> s{};
  std::size_t from = 0;
  for (; from + kBlock <= common; from += kBlock) {
    const unsigned char* p0 = text + cut[0] + from;
    const unsigned char* p1 = text + cut[1] + from;
    const unsigned char* p2 = text + cut[2] + from;
    const unsigned char* p3 = text + cut[3] + from;
    std::size_t s0 = s[0];
    std::size_t s1 = s[1];
    std::size_t s2 = s[2];
    std::size_t s3 = s[3];
    // Reading the bytes and storing the states 8 at a time measured 1.00x this loop's time.
    for (std::size_t i = 0; i < kBlock; ++i) {
      s0 = row[p0[i]][s0];
      s1 = row[p1[i]][s1];
      s2 = row[p2[i]][s2];
      s3 = row[p3[i]][s3];
      trail[0][i] = static_cast<Entry>(s0);
      trail[1][i] = static_cast<Entry>(s1);
      trail[2][i] = static_cast<Entry>(s2);
      trail[3][i] = static_cast<Entry>(s3);
    }
    s = {s0, s1, s2, s3};
    for (std::size_t k = 0; k < kLanes; ++k) {
      Note(trail[k].data(), EndsIn(trail[k].data(), firstOutput), cut[k] + from, out[k]);
    }
  }
  // The rest of each piece on its own.
  for (std::size_t k = 0; k < kLanes; ++k) {
    const std::size_t length = cut[k + 1] - cut[k];
    std::size_t state = s[k];
    for (std::size_t at = from; at < length; at += kBlock) {
      const std::size_t count = std::min(kBlock, length - at);
      const unsigned char* p = text + cut[k] + at;
      for (std::size_t i = 0; i < count; ++i) {
        state = row[p[i]][state];
        trail[0][i] = static_cast<Entry>(state);
      }
      const std::uint64_t valid =
          count == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
      Note(trail[0].data(), EndsIn(trail[0].data(), firstOutput) & valid, cut[k] + at, out[k]);
    }
  }
  // The pieces' Ends one after the other.
  std::size_t n = static_cast<std::size_t>(out[0] - ends);
  for (std::size_t k = 1; k < kLanes; ++k) {
    const auto count = static_cast<std::size_t>(out[k] - first[k]);
    std::memmove(ends + n, first[k], count * sizeof(Automaton::End));
    n += count;
  }
  return n;
}

}  // namespace

void Automaton::SizeEnds(std::size_t bytes, std::vector<End>& ends) {
  if (ends.size() < bytes) {
    // A fresh vector with room to spare, never a copy: growing in place would move (and so
    // touch) the old ends, and a chunk a few bytes longer than the last would do that each time.
    std::vector<End>().swap(ends);
    ends.resize(bytes + bytes / 8);
  }
}

std::size_t Automaton::WalkAll(std::string_view text, std::vector<End>& ends) const {
  if (text.empty()) return 0;  // and `ends` may have no storage
  SizeEnds(text.size(), ends);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (!next16_.empty()) {
    return WalkLanes(next16_.data(), class_.data(), firstOutput_, bytes, text.size(), ends.data(),
                     ends.size());
  }
  if (!next32_.empty()) {
    return WalkLanes(next32_.data(), class_.data(), firstOutput_, bytes, text.size(), ends.data(),
                     ends.size());
  }
  return 0;
}

// Aho-Corasick over the non-empty texts, made into a full table over byte classes: every byte
// that occurs in some text has a class of its own, all other bytes share class 0.
Automaton::Automaton(const std::vector<std::string>& texts) {
  length_.reserve(texts.size());
  for (const std::string& t : texts) length_.push_back(static_cast<std::uint32_t>(t.size()));
  unsigned classes = 1;
  for (const std::string& t : texts) {
    for (unsigned char c : t) {
      if (class_[c] == 0) class_[c] = static_cast<std::uint16_t>(classes++);
    }
  }
  while ((1u << shift_) < classes) ++shift_;
  const std::size_t stride = std::size_t{1} << shift_;

  std::size_t total = 1;
  for (const std::string& t : texts) total += t.size();
  if (total * stride > kMaxEntries || texts.size() > 0xFFFF) return;

  // The trie; go[u * stride + c] is -1 where the trie has no edge.
  std::vector<int> go(stride, -1);
  std::vector<std::vector<std::uint16_t>> ends(1);
  for (std::size_t t = 0; t < texts.size(); ++t) {
    if (texts[t].empty()) continue;
    int u = 0;
    for (unsigned char c : texts[t]) {
      int& v = go[static_cast<std::size_t>(u) * stride + class_[c]];
      if (v < 0) {
        v = static_cast<int>(ends.size());
        ends.emplace_back();
        go.resize(go.size() + stride, -1);
      }
      u = go[static_cast<std::size_t>(u) * stride + class_[c]];
    }
    ends[u].push_back(static_cast<std::uint16_t>(t));
  }
  const int states = static_cast<int>(ends.size());

  // Failure links in breadth-first order turn the trie into a full transition table; each
  // state also ends every text that its failure state ends.
  std::vector<int> fail(states, 0);
  std::vector<int> order{0};
  for (std::size_t c = 0; c < stride; ++c) {
    int& v = go[c];
    if (v < 0) {
      v = 0;
    } else {
      order.push_back(v);
    }
  }
  for (std::size_t q = 1; q < order.size(); ++q) {
    const int u = order[q];
    for (std::size_t c = 0; c < stride; ++c) {
      int& v = go[static_cast<std::size_t>(u) * stride + c];
      const int via = go[static_cast<std::size_t>(fail[u]) * stride + c];
      if (v < 0) {
        v = via;
      } else {
        fail[v] = via;
        ends[v].insert(ends[v].end(), ends[via].begin(), ends[via].end());
        order.push_back(v);
      }
    }
  }

  // Number the states that end no text first, the root as 0.
  std::vector<std::uint32_t> id(states);
  std::uint32_t n = 0;
  for (int u = 0; u < states; ++u) {
    if (ends[u].empty()) id[u] = n++;
  }
  const std::uint32_t firstOutput = n;
  outputBegin_.assign(states - firstOutput + 1, 0);
  for (int u = 0; u < states; ++u) {
    if (!ends[u].empty()) id[u] = n++;
  }
  for (int u = 0; u < states; ++u) {
    if (ends[u].empty()) continue;
    outputBegin_[id[u] - firstOutput + 1] = static_cast<std::uint32_t>(ends[u].size());
  }
  for (std::size_t i = 1; i < outputBegin_.size(); ++i) outputBegin_[i] += outputBegin_[i - 1];
  outputs_.assign(outputBegin_.back(), 0);
  std::vector<std::uint32_t> fill(outputBegin_.begin(), outputBegin_.end() - 1);
  for (int u = 0; u < states; ++u) {
    for (std::uint16_t t : ends[u]) outputs_[fill[id[u] - firstOutput]++] = t;
  }

  // Two-byte entries when every row offset fits: half the cache that a line's walk touches.
  const std::size_t entries = static_cast<std::size_t>(states) * stride;
  auto fillTable = [&](auto& table) {
    table.assign(entries, 0);
    for (int u = 0; u < states; ++u) {
      for (std::size_t c = 0; c < stride; ++c) {
        table[(static_cast<std::size_t>(id[u]) << shift_) + c] =
            static_cast<typename std::decay_t<decltype(table)>::value_type>(
                id[go[static_cast<std::size_t>(u) * stride + c]] << shift_);
      }
    }
  };
  if (entries <= 0x10000) {
    fillTable(next16_);
  } else {
    fillTable(next32_);
  }
  firstOutput_ = firstOutput << shift_;
}

}  // namespace hexstat

#include "analysis/automaton.h"

#include <type_traits>

namespace hexstat {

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

#include "analysis/matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace hexstat {
namespace {

constexpr std::string_view kFieldPhrase = "\"off my field!!!\"";
constexpr std::string_view kFieldPhraseBare = "off my field!!!";
constexpr std::string_view kStartMarker = "(start)";
constexpr std::string_view kEndMarker = "(end)";

// Above this many table entries the texts are searched one by one instead: only a pattern
// file with fields of many thousand characters gets there.
constexpr std::size_t kMaxAutomatonEntries = std::size_t{1} << 22;

static_assert(kMaxPatternRecords <= 64, "candidate records are one bit each in a 64-bit word");

using Bytes = unsigned char __attribute__((vector_size(16)));

// The index of the first nonzero byte of a comparison result, or 16 when there is none.
unsigned FirstSet(const Bytes& mask) {
  std::uint64_t half[2];
  std::memcpy(half, &mask, sizeof half);
  const bool little = std::endian::native == std::endian::little;
  if (half[0] != 0) {
    return static_cast<unsigned>(little ? std::countr_zero(half[0]) : std::countl_zero(half[0])) /
           8;
  }
  if (half[1] != 0) {
    return 8 +
           static_cast<unsigned>(little ? std::countr_zero(half[1]) : std::countl_zero(half[1])) /
               8;
  }
  return 16;
}

// FindText(word, " ", from): most blanks lie within 16 bytes of where the search starts.
std::size_t BlankFrom(std::string_view word, std::size_t from) {
  std::size_t at = from - 1;
  if (word.size() - at >= sizeof(Bytes)) {
    Bytes v;
    std::memcpy(&v, word.data() + at, sizeof v);
    const unsigned blank = FirstSet(__builtin_convertvector(v == ' ', Bytes));
    if (blank < sizeof(Bytes)) return at + blank + 1;
    at += sizeof(Bytes);
  }
  const void* blank = std::memchr(word.data() + at, ' ', word.size() - at);
  return blank ? static_cast<std::size_t>(static_cast<const char*>(blank) - word.data()) + 1 : 0;
}

}  // namespace

LineMatcher::LineMatcher(const PatternTable& table) {
  for (int i = 0; i < table.wordon; ++i) {
    const PatternRecord& r = table.deathz[i];
    Record rec;
    for (int k = 0; k < 4; ++k) {
      const std::string& f = r.field[k];
      if (f == kStartMarker) {
        rec.field[k] = {Kind::kStart, -1};
      } else if (f == kEndMarker) {
        rec.field[k] = {Kind::kEnd, -1};
      } else {
        int id = -1;
        for (std::size_t t = 0; t < texts_.size(); ++t) {
          if (texts_[t] == f) id = static_cast<int>(t);
        }
        if (id < 0) {
          id = static_cast<int>(texts_.size());
          texts_.push_back(f);
          if (f.empty()) emptyText_ = id;
        }
        rec.field[k] = {Kind::kText, id};
      }
    }
    rec.howdie = r.field[4];
    records_.push_back(std::move(rec));
  }

  // Which records use each text, and how many distinct texts each record needs, as bit planes
  // of a 3-bit number per record (a record needs at most 4).
  users_.assign(texts_.size(), 0);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    unsigned need = 0;
    for (int k = 0; k < 4; ++k) {
      const Field& f = records_[i].field[k];
      if (f.kind != Kind::kText || (users_[f.text] & bit) != 0) continue;
      users_[f.text] |= bit;
      ++need;
    }
    for (int b = 0; b < 3; ++b) {
      if ((need >> b) & 1) need_[b] |= bit;
    }
  }
  recordsMask_ =
      records_.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << records_.size()) - 1;
  for (const std::string& t : texts_) length_.push_back(static_cast<std::uint32_t>(t.size()));
  hit_.assign(texts_.size(), 0);
  touched_.assign(texts_.size(), 0);
  BuildAutomaton();
}

// Aho-Corasick over the non-empty texts, made into a full table over byte classes: every byte
// that occurs in some text has a class of its own, all other bytes share class 0.
void LineMatcher::BuildAutomaton() {
  unsigned classes = 1;
  for (const std::string& t : texts_) {
    for (unsigned char c : t) {
      if (class_[c] == 0) class_[c] = static_cast<std::uint16_t>(classes++);
    }
  }
  while ((1u << shift_) < classes) ++shift_;
  const std::size_t stride = std::size_t{1} << shift_;

  std::size_t total = 1;
  for (const std::string& t : texts_) total += t.size();
  if (total * stride > kMaxAutomatonEntries || texts_.size() > 0xFFFF) return;

  // The trie; go[u * stride + c] is -1 where the trie has no edge.
  std::vector<int> go(stride, -1);
  std::vector<std::vector<std::uint16_t>> ends(1);
  for (std::size_t t = 0; t < texts_.size(); ++t) {
    if (texts_[t].empty()) continue;
    int u = 0;
    for (unsigned char c : texts_[t]) {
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
  automaton_ = true;
}

LineMatcher::Search LineMatcher::search() const {
  if (!automaton_) return Search::kOneByOne;
  return next16_.empty() ? Search::kAutomaton32 : Search::kAutomaton16;
}

void LineMatcher::Found(int text, std::size_t pos) const {
  if (hit_[text] != 0) return;
  hit_[text] = pos;
  touched_[touchedCount_++] = text;
  // Add 1 to the count of every record that uses the text, all records at once.
  const std::uint64_t users = users_[text];
  const std::uint64_t carry0 = count_[0] & users;
  count_[0] ^= users;
  const std::uint64_t carry1 = count_[1] & carry0;
  count_[1] ^= carry0;
  count_[2] ^= carry1;
}

void LineMatcher::Scan(std::string_view word) const {
  for (std::size_t i = 0; i < touchedCount_; ++i) hit_[touched_[i]] = 0;
  touchedCount_ = 0;
  count_ = {};
  if (word.empty()) return;
  if (emptyText_ >= 0) Found(emptyText_, 1);
  if (!automaton_) {
    for (std::size_t t = 0; t < texts_.size(); ++t) {
      const std::size_t pos = FindText(word, texts_[t], 1);
      if (pos != 0) Found(static_cast<int>(t), pos);
    }
    return;
  }
  if (!next16_.empty()) {
    Walk(next16_.data(), word);
  } else {
    Walk(next32_.data(), word);
  }
}

template <typename Entry>
void LineMatcher::Walk(const Entry* next, std::string_view word) const {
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
      Ended(trail[i], from + i);
    }
  }
}

// State row `s` was reached by the byte at index i: a text of length len ending there starts
// at position i + 2 - len; the first time a text ends is also the first time it starts.
void LineMatcher::Ended(std::size_t s, std::size_t i) const {
  const std::size_t o = (s - firstOutput_) >> shift_;
  for (std::uint32_t j = outputBegin_[o]; j < outputBegin_[o + 1]; ++j) {
    const int t = outputs_[j];
    Found(t, i + 2 - length_[t]);
  }
}

bool LineMatcher::Examine(std::string_view word, MatchedEvent& event) const {
  Scan(word);
  auto locate = [&](const Field& f, bool odd) -> std::size_t {
    switch (f.kind) {
      case Kind::kStart:
        return 1;
      case Kind::kEnd:
        return word.size() + 1;
      case Kind::kText:
        break;
    }
    std::size_t pos = hit_[f.text];
    if (odd && pos != 0) pos = BlankFrom(word, pos);
    return pos;
  };
  // Only records whose texts all occur can match, those whose count of texts found equals the
  // number they need; they are tried in file order.
  const std::uint64_t all =
      ~(count_[0] ^ need_[0]) & ~(count_[1] ^ need_[1]) & ~(count_[2] ^ need_[2]) & recordsMask_;
  for (std::uint64_t c = all; c != 0; c &= c - 1) {
    const Record& rec = records_[static_cast<std::size_t>(std::countr_zero(c))];
    const std::size_t l1 = locate(rec.field[0], true);
    if (l1 == 0) continue;
    const std::size_t l2 = locate(rec.field[1], false);
    if (l2 <= l1) continue;
    const std::size_t l3 = locate(rec.field[2], true);
    if (l3 == 0) continue;
    const std::size_t l4 = locate(rec.field[3], false);
    if (l4 <= l3) continue;
    event.howdie = rec.howdie;
    event.name1 = TrimBlanks(MidText(word, l1, l2 - l1));
    event.name2 = TrimBlanks(MidText(word, l3, l4 - l3));
    event.found = 1;
    return true;
  }
  return false;
}

bool SkippedLine(std::string_view line) {
  if (!line.empty() && line.front() == ']') return true;
  // The first ":" comes before the first blank exactly when the text before that blank holds
  // a ":"; a line without a blank is never skipped by this rule.
  if (line.size() >= sizeof(Bytes)) {  // the first word is nearly always in the first 16 bytes
    Bytes v;
    std::memcpy(&v, line.data(), sizeof v);
    const unsigned blank = FirstSet(__builtin_convertvector(v == ' ', Bytes));
    if (blank < sizeof(Bytes)) return FirstSet(__builtin_convertvector(v == ':', Bytes)) < blank;
  }
  const void* blank = std::memchr(line.data(), ' ', line.size());
  if (blank == nullptr) return false;
  return std::memchr(line.data(), ':',
                     static_cast<std::size_t>(static_cast<const char*>(blank) - line.data())) !=
         nullptr;
}

namespace {

// Lower case by arithmetic on 16 bytes at a time in place of a table lookup per byte: every
// capital of the code page (A-Z, 192-214, 216-222) is its small letter minus 32. The
// equivalence test holds this to LowerCode for all 256 codes.

// Lowers 16 bytes and tells whether a double quote is among them.
bool LowerBlock(Bytes& v) {
  const auto capital = (static_cast<Bytes>(v - 'A') < 26) | (static_cast<Bytes>(v - 192) < 23) |
                       (static_cast<Bytes>(v - 216) < 7);
  v += __builtin_convertvector(capital, Bytes) & 32;
  const auto quote = v == '"';
  std::uint64_t half[2];
  std::memcpy(half, &quote, sizeof half);
  return (half[0] | half[1]) != 0;
}

// Lowers the text in place; true when it holds a double quote.
bool LowerBytes(std::string& text) {
  char* p = text.data();
  const std::size_t n = text.size();
  bool quote = false;
  std::size_t i = 0;
  auto block = [&](std::size_t at) {
    Bytes v;
    std::memcpy(&v, p + at, sizeof v);
    quote |= LowerBlock(v);
    std::memcpy(p + at, &v, sizeof v);
  };
  for (; i + sizeof(Bytes) <= n; i += sizeof(Bytes)) block(i);
  if (i < n && n >= sizeof(Bytes)) {
    block(n - sizeof(Bytes));  // the last 16 bytes again: lowering twice changes nothing
    return quote;
  }
  for (; i < n; ++i) {  // a short line, one byte at a time by the same rule
    const auto c = static_cast<unsigned char>(p[i]);
    const bool capital = static_cast<unsigned char>(c - 'A') < 26 ||
                         static_cast<unsigned char>(c - 192) < 23 ||
                         static_cast<unsigned char>(c - 216) < 7;
    p[i] = static_cast<char>(capital ? c + 32 : c);
    quote |= c == '"';
  }
  return quote;
}

}  // namespace

void NormaliseLine(std::string& word) {
  if (!LowerBytes(word)) return;  // no double quote, no field phrase
  const std::size_t p = FindText(word, kFieldPhrase, 1);
  if (p != 0) {
    OverwriteText(word, p, kFieldPhrase.size(), kFieldPhraseBare);
    word.resize(word.size() - 2);
  }
}

void getnames(InputFile& log, const LineMatcher& matcher, MatchedEvent& event) {
  event.name1.clear();
  event.name2.clear();
  event.found = 0;
  event.word.clear();
  for (;;) {
    if (log.AtEnd()) return;
    log.ReadLine(event.word);
    if (!SkippedLine(event.word)) break;
  }
  NormaliseLine(event.word);
  matcher.Examine(event.word, event);
}

}  // namespace hexstat

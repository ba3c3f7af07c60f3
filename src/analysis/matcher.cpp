#include "analysis/matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/bytes16.h"

namespace hexstat {
namespace {

constexpr std::string_view kFieldPhrase = "\"off my field!!!\"";
constexpr std::string_view kFieldPhraseBare = "off my field!!!";
constexpr std::string_view kStartMarker = "(start)";
constexpr std::string_view kEndMarker = "(end)";

static_assert(kMaxPatternRecords <= 64, "candidate records are one bit each in a 64-bit word");

// The distinct texts of the table's pattern fields, markers aside, in order of first use:
// the same numbering as the constructor gives them.
std::vector<std::string> TextsOf(const PatternTable& table) {
  std::vector<std::string> texts;
  for (int i = 0; i < table.wordon; ++i) {
    for (int k = 0; k < 4; ++k) {
      const std::string& f = table.deathz[i].field[k];
      if (f == kStartMarker || f == kEndMarker) continue;
      if (std::find(texts.begin(), texts.end(), f) == texts.end()) texts.push_back(f);
    }
  }
  return texts;
}

}  // namespace

LineMatcher::LineMatcher(const PatternTable& table) : texts_(TextsOf(table)), automaton_(texts_) {
  const auto empty = std::find(texts_.begin(), texts_.end(), "");
  if (empty != texts_.end()) emptyText_ = static_cast<int>(empty - texts_.begin());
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
        const auto id = std::find(texts_.begin(), texts_.end(), f) - texts_.begin();
        rec.field[k] = {Kind::kText, static_cast<int>(id)};
      }
    }
    rec.howdie = r.field[4];
    types_.push_back(ClassifyEvent(rec.howdie));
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
}

MatchScratch::MatchScratch(const LineMatcher& matcher) : hit_(matcher.texts_.size()) {}

LineMatcher::Search LineMatcher::search() const {
  if (!automaton_.built()) return Search::kOneByOne;
  return automaton_.wide() ? Search::kAutomaton32 : Search::kAutomaton16;
}

void LineMatcher::Scan(std::string_view word, MatchScratch& scratch) const {
  scratch.Clear();
  if (word.empty()) return;
  if (emptyText_ >= 0) scratch.Found(emptyText_, 1, users_);
  if (!automaton_.built()) {
    for (std::size_t t = 0; t < texts_.size(); ++t) {
      const std::size_t pos = FindText(word, texts_[t], 1);
      if (pos != 0) scratch.Found(static_cast<int>(t), pos, users_);
    }
    return;
  }
  // The first time a text ends is also the first time it starts.
  Reporter found{scratch, users_};
  automaton_.Scan(word, found);
}

bool LineMatcher::WalksChunks() const {
  return automaton_.built() && automaton_.InNoText('\n') && automaton_.InNoText('\r');
}

RecordHit LineMatcher::Match(std::string_view word, MatchScratch& scratch) const {
  Scan(word, scratch);
  return First(word, scratch);
}

RecordHit LineMatcher::MatchEvery(std::string_view word, MatchScratch& scratch,
                                  std::uint64_t& every) const {
  Scan(word, scratch);
  return Every(word, scratch, every);
}

bool SkippedLine(std::string_view line) {
  if (!line.empty() && line.front() == ']') return true;
  // The first ":" comes before the first blank exactly when the text before that blank holds
  // a ":"; a line without a blank is never skipped by this rule.
  if (line.size() >= 16) {  // the first word is nearly always in the first 16 bytes
    const Bytes16 v = Load16(line.data());
    const unsigned blank = FirstSet(AsBytes(v == ' '));
    if (blank < 16) return FirstSet(AsBytes(v == ':')) < blank;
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
bool LowerBlock(Bytes16& v) {
  const auto capital = (static_cast<Bytes16>(v - 'A') < 26) | (static_cast<Bytes16>(v - 192) < 23) |
                       (static_cast<Bytes16>(v - 216) < 7);
  v += AsBytes(capital) & 32;
  return AnySet(AsBytes(v == '"'));
}

// Lowers the text in place; true when it holds a double quote.
bool LowerBytes(char* p, std::size_t n) {
  bool quote = false;
  std::size_t i = 0;
  auto block = [&](std::size_t at) {
    Bytes16 v = Load16(p + at);
    quote |= LowerBlock(v);
    Store16(p + at, v);
  };
  for (; i + 16 <= n; i += 16) block(i);
  if (i < n && n >= 16) {
    block(n - 16);  // the last 16 bytes again: lowering twice changes nothing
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

std::size_t NormaliseLine(char* line, std::size_t size) {
  if (!LowerBytes(line, size)) return size;  // no double quote, no field phrase
  return DropFieldQuotes(line, size);
}

std::size_t DropFieldQuotes(char* line, std::size_t size) {
  const std::size_t p = FindText(std::string_view(line, size), kFieldPhrase, 1);
  if (p == 0) return size;
  // OverwriteText(word, p, 17, "off my field!!!"): 15 characters from the opening quote.
  std::memcpy(line + p - 1, kFieldPhraseBare.data(), kFieldPhraseBare.size());
  return size - 2;
}

// A run in 0.85x (short lines) and 0.88x (long lines) the time with FindLineEnd, SkippedLine and
// NormaliseLine line by line (scripts/bench logs, one thread; 0.97x, 0.95x on default threads).
void LowerChunk(char* text, std::size_t size, ChunkMaps& maps) {
  const std::size_t words = size / 64 + 1;
  if (maps.ends.size() < words) {
    for (auto* map : {&maps.ends, &maps.quotes}) map->resize(words);
  }
  auto note = [&](std::size_t word, std::uint64_t e, std::uint64_t q) {
    maps.ends[word] = e;
    maps.quotes[word] = q;
  };
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    std::uint64_t e = 0;
    std::uint64_t q = 0;
    for (unsigned k = 0; k < 64; k += 16) {
      Bytes16 v = Load16(text + i + k);
      e |= std::uint64_t{Bits16(AsBytes((v == '\r') | (v == '\n')))} << k;
      q |= std::uint64_t{Bits16(AsBytes(v == '"'))} << k;
      LowerBlock(v);
      Store16(text + i + k, v);
    }
    note(i / 64, e, q);
  }
  std::uint64_t e = 0;
  std::uint64_t q = 0;
  for (std::size_t k = 0; i + k < size; ++k) {  // the last bytes by the same rules
    const auto ch = static_cast<unsigned char>(text[i + k]);
    text[i + k] = static_cast<char>(LowerCode(ch));
    e |= std::uint64_t{ch == '\r' || ch == '\n'} << k;
    q |= std::uint64_t{ch == '"'} << k;
  }
  note(i / 64, e, q);
}

}  // namespace hexstat

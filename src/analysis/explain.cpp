#include "analysis/explain.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "analysis/matcher.h"

namespace hexstat {
namespace {

constexpr std::string_view kLeadSigns = "(\"']";
constexpr std::string_view kTrailSigns = ".,;:!?)\"'";
constexpr std::string_view kNumberSigns = ":.-/+%";
constexpr std::string_view kName = "<name>";

// A word split into the signs before it, its core and the signs after it.
struct WordParts {
  std::string_view lead, core, trail;
};

WordParts SplitWord(std::string_view word) {
  std::size_t b = 0;
  while (b < word.size() && kLeadSigns.find(word[b]) != std::string_view::npos) ++b;
  std::size_t e = word.size();
  while (e > b && kTrailSigns.find(word[e - 1]) != std::string_view::npos) --e;
  return {word.substr(0, b), word.substr(b, e - b), word.substr(e)};
}

}  // namespace

std::unordered_set<std::string> PatternWording(const PatternTable& table) {
  std::unordered_set<std::string> words;
  for (int i = 0; i < table.wordon; ++i) {
    for (int k = 0; k < 4; ++k) {
      const std::string_view text = table.deathz[i].field[k];
      if (text == "(start)" || text == "(end)") continue;
      std::size_t b = 0;
      while (b < text.size()) {
        std::size_t e = text.find(' ', b);
        if (e == std::string_view::npos) e = text.size();
        const std::string_view core = SplitWord(text.substr(b, e - b)).core;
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

namespace {

// Per byte: a sign that may open a word, one that may close it, one that may stand between
// digits, a digit, a byte of a plain word.
enum : std::uint8_t { kLead = 1, kTrail = 2, kNumberByte = 4, kDigit = 8, kPlain = 16 };

constexpr std::array<std::uint8_t, 256> kByteKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (const char c : kLeadSigns) kinds[static_cast<unsigned char>(c)] |= kLead;
  for (const char c : kTrailSigns) kinds[static_cast<unsigned char>(c)] |= kTrail;
  for (const char c : kNumberSigns) kinds[static_cast<unsigned char>(c)] |= kNumberByte;
  for (int c = '0'; c <= '9'; ++c) kinds[c] |= kDigit | kNumberByte;
  for (int c = 'a'; c <= 'z'; ++c) kinds[c] |= kPlain;
  kinds['\''] |= kPlain;
  kinds['-'] |= kPlain;
  return kinds;
}();

}  // namespace

// One pass over each word with a table of byte kinds: the shapes of every line of a report
// are made here (on the long-line bench log, 3.4 times as fast as splitting each word with
// find and testing it with a loop per kind).
void LineShape(std::string_view line, const std::unordered_set<std::string>& wording,
               std::string& shape) {
  thread_local std::string lowered;  // a word looked up in `wording`
  shape.clear();
  bool lastWasName = false;
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end && shape.size() < kMaxShapeBytes) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    const char* e = p;
    while (e < end && *e != ' ') ++e;
    const char* b = p;
    p = e;
    const char* const wordStart = b;
    while (b < e && (kByteKinds[static_cast<unsigned char>(*b)] & kLead) != 0) ++b;
    const char* t = e;
    while (t > b && (kByteKinds[static_cast<unsigned char>(t[-1])] & kTrail) != 0) --t;
    const std::string_view lead(wordStart, static_cast<std::size_t>(b - wordStart));
    const std::string_view core(b, static_cast<std::size_t>(t - b));
    const std::string_view trail(t, static_cast<std::size_t>(e - t));
    std::string_view token = core;
    if (!core.empty()) {
      std::uint8_t all = 0xFF;  // the kinds every byte of the core has
      std::uint8_t any = 0;     // the kinds some byte has
      for (const char c : core) {
        const std::uint8_t k = kByteKinds[static_cast<unsigned char>(c)];
        all &= k;
        any |= k;
      }
      if ((all & kNumberByte) != 0 && (any & kDigit) != 0) {
        token = "#";
      } else if ((all & kPlain) != 0) {
        token = core;
      } else {
        lowered.resize(core.size());
        for (std::size_t i = 0; i < core.size(); ++i) {
          lowered[i] = static_cast<char>(LowerCode(static_cast<unsigned char>(core[i])));
        }
        const auto known = wording.find(lowered);
        token = known != wording.end() ? std::string_view(*known) : kName;
      }
    }
    // A name of several words is one name: "Old Tom:" gives "<name>:".
    if (token == kName && lead.empty() && lastWasName) {
      shape.append(trail);
      lastWasName = trail.empty();
      continue;
    }
    lastWasName = token == kName && trail.empty();
    if (!shape.empty()) shape += ' ';
    shape.append(lead).append(token).append(trail);
  }
  if (shape.size() > kMaxShapeBytes) shape.resize(kMaxShapeBytes);
}

ShapeMemo::Place* ShapeMemo::Find(std::string_view line,
                                  const std::unordered_set<std::string>& wording) {
  const std::size_t n = line.size();
  if (n > kMaxLineBytes) return nullptr;
  // Every byte counts: lines that differ only in a number between the same words must not
  // share a place.
  std::uint64_t hash = n * 0x9E3779B97F4A7C15ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, line.data() + i, 8);
    hash = (hash ^ w) * 0xC2B2AE3D27D4EB4FULL;
    hash ^= hash >> 31;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, line.data() + i, n - i);
  hash = (hash ^ w) * 0x165667B19E3779F9ULL;
  Place& p = places_[hash >> (64 - std::countr_zero(kSlots))];
  if (p.line != line) {
    p.line.assign(line);
    LineShape(line, wording, p.shape);
    p.tally = 0;
  }
  return &p;
}

ExplainTally::ExplainTally(const PatternTable& table)
    : wording_(std::make_shared<const std::unordered_set<std::string>>(PatternWording(table))) {
  c_.matched.assign(static_cast<std::size_t>(table.wordon), 0);
  c_.shadowed.assign(static_cast<std::size_t>(table.wordon), 0);
  c_.captures.assign(static_cast<std::size_t>(table.wordon), {});
}

ExplainTally ExplainTally::Empty() const {
  ExplainTally empty;
  empty.c_.matched.assign(c_.matched.size(), 0);
  empty.c_.shadowed.assign(c_.shadowed.size(), 0);
  empty.c_.captures.assign(c_.captures.size(), {});
  empty.wording_ = wording_;
  return empty;
}

namespace {

void Keep(std::vector<NamePair>& kept, std::string_view name1, std::string_view name2) {
  if (kept.size() >= kMaxCaptures) return;
  for (const NamePair& p : kept) {
    if (p.name1 == name1 && p.name2 == name2) return;
  }
  kept.push_back({std::string(name1), std::string(name2)});
}

template <typename Shape>
Shape& Tally(std::unordered_map<std::string, Shape>& shapes, const std::string& key,
             const std::string& shape, std::string_view line, std::uint64_t lineNumber) {
  auto at = shapes.find(key);
  if (at == shapes.end()) {
    Shape s;
    s.shape = shape;
    s.example.assign(line.substr(0, kMaxExample));
    s.exampleSize = line.size();
    s.exampleLine = lineNumber;
    at = shapes.emplace(key, std::move(s)).first;
  }
  ++at->second.count;
  return at->second;
}

// The `top` most frequent, ties in the order first seen.
template <typename Shape>
std::vector<Shape> Top(const std::unordered_map<std::string, Shape>& shapes, std::size_t top) {
  std::vector<Shape> out;
  out.reserve(shapes.size());
  for (const auto& [key, s] : shapes) out.push_back(s);
  auto order = [](const Shape& a, const Shape& b) {
    return a.count != b.count ? a.count > b.count : a.exampleLine < b.exampleLine;
  };
  const std::size_t keep = std::min(top, out.size());
  std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(keep), out.end(), order);
  out.resize(keep);
  return out;
}

template <typename Shape>
void AppendShapes(std::unordered_map<std::string, Shape>& shapes,
                  const std::unordered_map<std::string, Shape>& later, std::uint64_t before) {
  for (const auto& [key, s] : later) {
    if (auto at = shapes.find(key); at != shapes.end()) {
      at->second.count += s.count;
    } else {
      shapes.emplace(key, s).first->second.exampleLine += before;
    }
  }
}

}  // namespace

template <typename Shape>
Shape& ExplainTally::Count(std::unordered_map<std::string, Shape>& shapes, std::string_view prefix,
                           std::string_view line) {
  ShapeMemo::Place* p = memo_ != nullptr ? memo_->Find(line, *wording_) : nullptr;
  if (p != nullptr && p->tally == memoTally_) {
    Shape& known = static_cast<Shape&>(*p->count);
    ++known.count;
    return known;
  }
  const std::string* shape = &shape_;
  if (p != nullptr) {
    shape = &p->shape;
  } else {
    LineShape(line, *wording_, shape_);
  }
  key_.clear();
  key_.append(prefix).append(*shape);
  Shape& counted = Tally(shapes, key_, *shape, line, c_.read);
  if (p != nullptr) {
    p->tally = memoTally_;
    p->count = &counted;
  }
  return counted;
}

void ExplainTally::Skipped(SkipRule rule, std::string_view line, int record) {
  ++c_.read;
  ++c_.skipped;
  ++c_.skippedBy[static_cast<std::size_t>(rule)];
  const char prefix = static_cast<char>('0' + static_cast<int>(rule));
  Count(skippedShapes_, std::string_view(&prefix, 1), line).rule = rule;
  if (record >= 0 && c_.skippedWouldMatch++ == 0) {
    c_.firstWouldMatch = {std::string(line.substr(0, kMaxExample)), line.size(), c_.read, record};
  }
}

void ExplainTally::Matched(std::uint64_t mask, std::string_view name1, std::string_view name2) {
  ++c_.read;
  ++c_.examined;
  ++c_.matchedLines;
  const auto record = static_cast<std::size_t>(std::countr_zero(mask));
  ++c_.matched[record];
  Keep(c_.captures[record], name1, name2);
  for (std::uint64_t rest = mask & (mask - 1); rest != 0; rest &= rest - 1) {
    ++c_.shadowed[static_cast<std::size_t>(std::countr_zero(rest))];
  }
}

void ExplainTally::Unmatched(std::string_view line) {
  ++c_.read;
  ++c_.examined;
  ++c_.unmatchedLines;
  Count(shapes_, "", line);
}

void ExplainTally::Append(const ExplainTally& later) {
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
  AppendShapes(shapes_, later.shapes_, before);
  AppendShapes(skippedShapes_, later.skippedShapes_, before);
}

ExplainCounts ExplainTally::Counts(int players, std::size_t topShapes) const {
  ExplainCounts c = c_;
  c.players = players;
  c.distinctShapes = shapes_.size();
  c.shapes = Top(shapes_, topShapes);
  c.distinctSkippedShapes = skippedShapes_.size();
  c.skippedShapes = Top(skippedShapes_, topShapes);
  return c;
}

std::vector<std::uint64_t> LinesOfOffsets(InputFile& file,
                                          const std::vector<PatternOrigin>& origins) {
  std::vector<std::uint64_t> lines;
  lines.reserve(origins.size());
  std::uint64_t line = 1;
  std::uint64_t next = 0;  // where line + 1 starts, once the current line has been read
  bool known = false;
  std::string text;
  for (const PatternOrigin& o : origins) {
    for (;;) {
      if (!known) {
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

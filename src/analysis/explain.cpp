#include "analysis/explain.h"

#include <algorithm>
#include <atomic>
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

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLowerAscii(unsigned char c) { return c >= 'a' && c <= 'z'; }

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
  for (const char ch : core) {
    const auto c = static_cast<unsigned char>(ch);
    if (!IsLowerAscii(c) && ch != '\'' && ch != '-') return false;
  }
  return true;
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
        token = *known;
      } else {
        token = kName;
      }
    }
    // A name of several words is one name: "Old Tom:" gives "<name>:".
    if (token == kName && w.lead.empty() && lastWasName) {
      shape.append(w.trail);
      lastWasName = w.trail.empty();
      continue;
    }
    lastWasName = token == kName && w.trail.empty();
    if (!shape.empty()) shape += ' ';
    shape.append(w.lead).append(token).append(w.trail);
  }
  if (shape.size() > kMaxShapeBytes) shape.resize(kMaxShapeBytes);
}

std::uint64_t ShapeMemo::NextTally(std::uint64_t wording) {
  if (wording != wording_) {
    places_.assign(kSlots, Place());
    wording_ = wording;
  }
  return ++tally_;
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
  static std::atomic<std::uint64_t> tables{0};
  wordingNumber_ = ++tables;
}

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

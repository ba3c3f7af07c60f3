// The pattern report's counts: per record how many lines it won, how many it would have won
// without an earlier record and the names it took, how the lines no record caught look, and
// which lines were passed over and why. The run's own log
// pass fills them chunk by chunk as a line sink of the examination (run/patternreport.h);
// the command line prints them (cli/explain.cpp). Nothing here writes a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/logchunk.h"
#include "analysis/patterns.h"
#include "base/textfile.h"

namespace hexstat {

// The shape of a log line as read, for grouping lines no record matched: words split at
// blanks, a word of digits (with ":", ".", "-", "/", "+" or "%" between them) becomes "#", a
// word that looks like a name (a capital letter, a digit beside letters, a code outside plain
// ASCII, any sign other than sentence punctuation) becomes "<name>", unless it is a word of
// `wording`; runs of "<name>" become one. Other words keep their letters; blanks between
// words become one. At most kMaxShapeBytes long.
inline constexpr std::size_t kMaxShapeBytes = 200;
std::string LineShape(std::string_view line, const std::unordered_set<std::string>& wording);
// The same into `shape`, which keeps its storage from line to line.
void LineShape(std::string_view line, const std::unordered_set<std::string>& wording,
               std::string& shape);

// The words of the pattern texts (lower case), which LineShape never takes for names.
std::unordered_set<std::string> PatternWording(const PatternTable& table);

struct ShapeCount {
  std::string shape;
  std::uint64_t count = 0;
  std::string example;            // the first line of this shape as read, cut at kMaxExample
  std::size_t exampleSize = 0;    // its length before the cut
  std::uint64_t exampleLine = 0;  // its line number in the log, from 1
};
inline constexpr std::size_t kMaxExample = 300;

// A shape of lines passed over by one skip rule.
struct SkippedShape : ShapeCount {
  SkipRule rule = SkipRule::kConsole;
};

// A pair of names a record took, after the fix-ups.
struct NamePair {
  std::string name1;
  std::string name2;
  bool operator==(const NamePair&) const = default;
};
inline constexpr std::size_t kMaxCaptures = 3;  // the distinct pairs kept per record

// A line passed over that a record would have matched.
struct WouldMatch {
  std::string line;              // as read, cut at kMaxExample
  std::size_t lineSize = 0;      // its length before the cut
  std::uint64_t lineNumber = 0;  // from 1; 0 when there is none
  int record = -1;               // the record a run would have taken, from 0
};

struct ExplainCounts {
  std::vector<std::uint64_t> matched;   // per record: lines it won
  std::vector<std::uint64_t> shadowed;  // per record: lines it matched that an earlier one won
  // Per record: the first kMaxCaptures distinct pairs of names it took, in log order.
  std::vector<std::vector<NamePair>> captures;
  std::uint64_t read = 0;     // every line the pass read
  std::uint64_t skipped = 0;  // console and chat lines, never examined
  std::uint64_t examined = 0;
  std::uint64_t matchedLines = 0;
  std::uint64_t unmatchedLines = 0;
  int players = 0;                   // rows of the player table after the pass
  std::vector<ShapeCount> shapes;    // the most frequent first; ties in order first seen
  std::uint64_t distinctShapes = 0;  // every shape met: each is counted, however many there are
  // Unmatched lines left out of the shapes: none since every shape is counted; the JSON
  // report keeps the field ("ungrouped") for the scripts that read it.
  std::uint64_t untrackedUnmatched = 0;
  std::array<std::uint64_t, 2> skippedBy{};  // per SkipRule
  std::vector<SkippedShape> skippedShapes;   // the most frequent first, as for `shapes`
  std::uint64_t distinctSkippedShapes = 0;
  std::uint64_t skippedWouldMatch = 0;  // skipped lines some record matches
  WouldMatch firstWouldMatch;           // the first of them
};

// The shapes of lines met lately, by the line as read, in a table of kSlots places chosen by
// a hash of the line: the lines of a log come again and again (the 10.7 million skipped lines
// of the 1 GiB long-line bench log are about 2,000 distinct ones), and a place also keeps the
// shape's entry in the tally of the chunk being examined, so a line met again costs a hash
// and a compare. With it, --explain on that log takes 0.89 times the processor time (6.75 s
// against 7.59 s, all threads). Used by one thread at a time, for one pattern table's wording.
class ShapeMemo {
 public:
  static constexpr std::size_t kSlots = 4096;
  static constexpr std::size_t kMaxLineBytes = 200;  // longer lines are shaped each time

  struct Place {
    std::string line;
    std::string shape;
    std::uint64_t tally = 0;  // the tally whose entry `count` is
    ShapeCount* count = nullptr;
  };

  ShapeMemo() : places_(kSlots) {}
  // The place of `line`, shaped when it is new there; null for a line too long to keep.
  Place* Find(std::string_view line, const std::unordered_set<std::string>& wording);
  // A new tally uses the memo, for the wording numbered `wording`: entries of the tally
  // before are forgotten, and the shapes too when the wording is another. Returns the
  // tally's number.
  std::uint64_t NextTally(std::uint64_t wording);

 private:
  std::vector<Place> places_;
  std::uint64_t tally_ = 0;
  std::uint64_t wording_ = 0;
};

// The report's counts over a chunk of lines, in the order they were read. Tallies of
// chunks that follow each other add up in log order, so each chunk of a log may be
// tallied on its own.
class ExplainTally : public LineSink {
 public:
  // No lines yet, for the records of `table`, whose words (PatternWording) are never names.
  explicit ExplainTally(const PatternTable& table);
  ExplainTally() = default;  // of no records, until one is assigned
  // No lines yet, for the same records.
  ExplainTally Empty() const;

  void Skipped(SkipRule rule, std::string_view line, int record) override;
  void Matched(std::uint64_t mask, std::string_view name1, std::string_view name2) override;
  void Unmatched(std::string_view line) override;

  // Shapes lines through `memo`, which must outlive the tally's lines, rather than afresh.
  void UseMemo(ShapeMemo* memo) {
    memo_ = memo;
    memoTally_ = memo->NextTally(wordingNumber_);
  }

  // Adds the lines of `later`, which come right after these in the log.
  void Append(const ExplainTally& later);

  // The counts so far, with the `topShapes` most frequent shapes of unmatched and of skipped
  // lines (kAllShapes: every one) and `players`.
  static constexpr std::size_t kAllShapes = static_cast<std::size_t>(-1);
  ExplainCounts Counts(int players, std::size_t topShapes) const;

 private:
  ExplainCounts c_;                                     // all but the shapes
  std::unordered_map<std::string, ShapeCount> shapes_;  // example lines count from this tally's
  // The same for skipped lines, keyed by the rule's number and the shape.
  std::unordered_map<std::string, SkippedShape> skippedShapes_;
  std::string shape_;  // the last line's, kept for its storage
  std::string key_;    // the last skipped line's rule and shape, the same
  std::shared_ptr<const std::unordered_set<std::string>> wording_;  // shared by Empty() copies
  std::uint64_t wordingNumber_ = 0;  // the same for copies, another for every other table
  ShapeMemo* memo_ = nullptr;        // or none
  std::uint64_t memoTally_ = 0;      // this tally's number there
  // Counts `line` under its shape in `shapes` (keyed by `prefix` and the shape).
  template <typename Shape>
  Shape& Count(std::unordered_map<std::string, Shape>& shapes, std::string_view prefix,
               std::string_view line);
};

// The line each record of a pattern file starts on, from 1, for offsets in increasing order
// as readdeaths gave them; `file` is the pattern file opened again at its start.
std::vector<std::uint64_t> LinesOfOffsets(InputFile& file,
                                          const std::vector<PatternOrigin>& origins);

}  // namespace hexstat

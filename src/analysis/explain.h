// The pattern report's counts: one pass over the log as a run makes it (the same skip rule,
// normalisation, matcher and accounting), noting per record how many lines it won and how
// many it would have won without an earlier record, and how the lines no record caught look.
// The command line prints the result (cli/explain.cpp); nothing here writes a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/patterns.h"
#include "base/textfile.h"

namespace hexstat {

// Every record of a table that matches a normalised line, under the matcher's rules: each
// field searched with FindText from the first character, fields 1 and 3 moved on to the first
// blank at or after their hit, "(start)" 1 and "(end)" the length + 1, and a record matching
// when location 1 != 0, 2 > 1, 3 > 0 and 4 > 3. Each distinct text is searched at most once per
// line, and only for records whose texts' pairs of bytes all occur in the line (a set of
// hashed pairs, which rules out almost every other record at the cost of one pass over the
// line). Not safe for use by two threads at once.
class RecordTester {
 public:
  explicit RecordTester(const PatternTable& table);

  // Bit i set when record i + 1 matches; the lowest bit set is the record a run takes.
  std::uint64_t Matching(std::string_view word) const;

 private:
  enum class Kind : unsigned char { kText, kStart, kEnd };
  struct Field {
    Kind kind = Kind::kText;
    int text = 0;
  };
  std::vector<std::string> texts_;  // distinct texts, markers aside
  // 64 bits, one per hashed pair of bytes: a line sets about half of them, a record's texts
  // need a dozen or so, so only a few records a line get past it.
  static std::uint64_t Pairs(std::string_view text);

  std::vector<std::array<Field, 4>> records_;  // in file order
  // For each byte of a line's pairs, by its value: the records that need a pair missing there.
  std::vector<std::array<std::uint64_t, 256>> reject_;  // 8 tables, byte 0 lowest
  std::uint64_t all_ = 0;                               // a bit for each record
  mutable std::vector<std::size_t> pos_;                // per text: FindText from 1 on this line
  mutable std::vector<std::uint32_t> stamp_;            // per text: the line pos_ was found on
  mutable std::uint32_t line_ = 0;
};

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
// Distinct shapes kept in memory; lines of further shapes are counted as untracked.
inline constexpr std::size_t kMaxShapes = 4096;

struct ExplainCounts {
  std::vector<std::uint64_t> matched;   // per record: lines it won
  std::vector<std::uint64_t> shadowed;  // per record: lines it matched that an earlier one won
  std::uint64_t read = 0;               // every line the pass read
  std::uint64_t skipped = 0;            // console and chat lines, never examined
  std::uint64_t examined = 0;
  std::uint64_t matchedLines = 0;
  std::uint64_t unmatchedLines = 0;
  int players = 0;                       // rows of the player table after the pass
  std::vector<ShapeCount> shapes;        // the most frequent first; ties in order first seen
  std::uint64_t distinctShapes = 0;      // shapes kept, at most kMaxShapes
  std::uint64_t untrackedUnmatched = 0;  // unmatched lines of shapes beyond kMaxShapes
};

// The report's counts over a stretch of lines, in the order they were read. Tallies of
// stretches that follow each other add up in log order, so each stretch of a log may be
// tallied on its own.
class ExplainTally {
 public:
  explicit ExplainTally(std::size_t records);

  void Skipped();
  // An examined line that the records of `mask` match; the lowest bit is the record a run takes.
  void Matched(std::uint64_t mask);
  // An examined line, as read, that no record matches.
  void Unmatched(std::string_view line, const std::unordered_set<std::string>& wording);

  // Adds the lines of `later`, which come right after these in the log.
  void Append(const ExplainTally& later);

  // The counts so far, with the `topShapes` most frequent shapes and `players`.
  ExplainCounts Counts(int players, std::size_t topShapes) const;

 private:
  ExplainCounts c_;                                     // all but the shapes
  std::unordered_map<std::string, ShapeCount> shapes_;  // example lines count from this tally's
  std::string shape_;                                   // the last line's, kept for its storage
};

// Reads the open log from its current position to its end as a run's matcher loop does and
// accounts every event as a run does, so a 251st player throws the run's failure. Keeps the
// `topShapes` most frequent shapes of unmatched lines.
ExplainCounts ExplainLog(InputFile& log, const PatternTable& table, std::size_t topShapes);

// The line each record of a pattern file starts on, from 1, for offsets in increasing order
// as readdeaths gave them; `file` is the pattern file opened again at its start.
std::vector<std::uint64_t> LinesOfOffsets(InputFile& file,
                                          const std::vector<PatternOrigin>& origins);

}  // namespace hexstat

// The pattern report's counts: per record how many lines it won, how many it would have won
// without an earlier record and the names it took, how the lines no record caught look, and
// which lines were passed over and why. The run's own log
// pass fills them chunk by chunk as a line sink of the examination (run/patternreport.h);
// the command line prints them (cli/explain.cpp). Nothing here writes a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

// Which lines a shape counts: unmatched ones, or those passed over by a skip rule.
enum class ShapeKind : std::uint8_t { kUnmatched, kConsole, kChat };

// The shapes of lines met lately, by the line as read, for one thread: the lines of a log
// come again and again (the 12.7 million skipped and unmatched lines of the 1 GiB long-line
// bench log are 1,833 distinct ones), so a line met again costs a hash and a compare of its
// bytes in tables small enough to stay in the cache. Each shape is numbered once, and keeps
// the entry it has in the tally of the chunk being examined. Against a memo of 4,096 places
// of 80 bytes with the line on the heap, and a map by shape per chunk, --explain on that log
// in 0.75x the time (0.78x the processor time; paired runs, 9, all threads, load 6 to 10);
// against a run, 1.44x in place of 1.79x (all threads) and 1.33x in place of 1.77x (one
// thread); with the steps after it (docs/performance.md) 1.18x and 1.26x. Used by one thread
// at a time, for one pattern table's wording.
class ShapeMemo {
 public:
  // Lines kept: at most half as many. 4,096 slots took 1.12x the processor time (a probe's
  // slots overflow and lines are shaped again); 16,384 made no difference.
  static constexpr std::size_t kSlots = 8192;
  static constexpr std::size_t kMaxLineBytes = 200;   // longer lines are shaped each time
  static constexpr std::size_t kMostShapes = 65536;   // numbered before all are forgotten
  static constexpr std::size_t kMostBytes = 1 << 20;  // of lines kept, the same

  // Where a shape's lines are counted in the tally that uses the memo.
  struct Entry {
    std::uint64_t tally = 0;  // the tally whose entry it is
    std::uint32_t index = 0;  // in that tally's list
  };

  // A line kept: the number of its shape, and for a skipped line the record that would take
  // it (from 0), or -1.
  struct Seen {
    std::uint32_t shape = 0;
    int record = -1;
  };

  ShapeMemo() : slots_(kSlots) {}
  // The number of the shape of `line`, a line of `kind`, shaped when it is new; `record` is
  // kept with it, for Kept.
  std::uint32_t Find(std::string_view line, ShapeKind kind,
                     const std::unordered_set<std::string>& wording, int record = -1);
  // `line` as Find kept it, if it is kept.
  std::optional<Seen> Kept(std::string_view line, ShapeKind kind) const;
  const std::string& Shape(std::uint32_t number) const { return shapes_[number].shape; }
  Entry& EntryOf(std::uint32_t number) { return shapes_[number].entry; }
  // A new tally uses the memo, for the wording numbered `wording`: its entries are new, and
  // the shapes too when the wording is another. Returns the tally's number.
  std::uint64_t NextTally(std::uint64_t wording);

 private:
  // A line kept, in lines_: its shape, length, kind and record, then its bytes, so that a
  // line met again reads one place beside its 8-byte slot. On all threads the memo's reads
  // miss the caches: with slots of 16 bytes and the lines apart, 22 % of the report's
  // processor time went to finding lines, against 8 % of its instructions; this layout took
  // --explain to 0.97x the processor time (paired runs, 11, all threads, load 10 to 12).
  struct Header {
    std::uint32_t shape;
    std::uint16_t size;
    ShapeKind kind;
    std::int8_t record;
  };
  // A slot: bits of the line's hash that did not choose the slot, and where the line is kept
  // in lines_ + 1; 0 for none.
  using Slot = std::uint64_t;
  // Where a line is looked for: its hash and the first of its slots.
  struct Probe {
    std::uint32_t check;
    std::size_t home;
  };
  static Probe ProbeOf(std::string_view line, ShapeKind kind);
  // Kept, inlined into the tally's line.
  friend class ExplainTally;
  std::optional<Seen> KeptHere(std::string_view line, ShapeKind kind) const;
  static constexpr std::size_t kProbes = 4;  // slots from the home slot looked at
  // Whether `line` is kept, with its header in `found`; if not, the empty slot it would go
  // to in `free` (unless null), left as it is when the slots probed are all taken.
  bool Look(std::string_view line, ShapeKind kind, const Probe& probe, Header& found,
            std::size_t* free) const;
  struct Known {
    std::string shape;
    Entry entry;
  };
  std::uint32_t Number(std::string_view line, ShapeKind kind,
                       const std::unordered_set<std::string>& wording);
  void Forget();

  std::vector<Slot> slots_;
  std::string lines_;     // the lines kept, one after the other, each after its header
  std::size_t kept_ = 0;  // slots in use
  std::vector<Known> shapes_;
  std::unordered_map<std::string, std::uint32_t> numbers_;  // by the kind and the shape
  std::string shape_;  // the last shape made, kept for its storage
  std::string key_;    // the same for its kind and shape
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
  bool SkippedAgain(SkipRule rule, std::string_view line) override;
  void Matched(std::uint64_t mask, std::string_view name1, std::string_view name2) override;
  void Unmatched(std::string_view line) override;

  // Shapes lines through `memo`, which must outlive the tally's lines; without one the tally
  // makes its own. A copy of a tally makes its own too.
  void UseMemo(ShapeMemo* memo) {
    memo_.memo = memo;
    memo_.own.reset();
    memo_.tally = memo->NextTally(wordingNumber_);
  }

  // Adds the lines of `later`, which come right after these in the log.
  void Append(const ExplainTally& later);

  // Becomes `blank` (an Empty() tally) again, keeping the storage of its lists: a worker's
  // tally of one chunk after another. Against a fresh copy per chunk (and a string or two per
  // shape of it), --explain in 0.94x and 0.96x the processor time (paired runs, 15 each,
  // long-line bench log, all threads, load 16).
  void Restart(const ExplainTally& blank);

  // The records, a bit each, whose names taken are all kept (kMaxCaptures distinct pairs):
  // lines after these change none of them.
  std::uint64_t CapturesKept() const;
  // The tally keeps no names for the records of `records` (CapturesKept of the tally it is
  // appended to): names taken by them could only be dropped there.
  void KeepNoCaptures(std::uint64_t records) { namesDone_ = records; }

  // The counts so far, with the `topShapes` most frequent shapes of unmatched and of skipped
  // lines (kAllShapes: every one) and `players`.
  static constexpr std::size_t kAllShapes = static_cast<std::size_t>(-1);
  ExplainCounts Counts(int players, std::size_t topShapes) const;

 private:
  // The shapes met, by shape: of unmatched lines, and per skip rule. Example lines count
  // from this tally's first.
  struct ShapeHash {  // looks a shape up as a view
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <typename Shape>
  using ByShape = std::unordered_map<std::string, Shape, ShapeHash, std::equal_to<>>;
  struct Shapes {
    ByShape<ShapeCount> unmatched;
    std::array<ByShape<SkippedShape>, 2> skipped;
  };
  // A shape of the lines told to this tally: its shape and first line in text_, so that a
  // tally kept from chunk to chunk allocates nothing once its storage has grown.
  struct Counted {
    std::uint64_t count = 0;
    std::uint64_t exampleLine = 0;
    std::size_t exampleSize = 0;  // the line's length; text_ holds kMaxExample bytes at most
    std::uint32_t shapeAt = 0;
    std::uint32_t shapeSize = 0;
    std::uint32_t exampleAt = 0;
    std::uint32_t exampleKept = 0;
    ShapeKind kind = ShapeKind::kUnmatched;
  };
  // The memo a tally shapes its lines through: never shared by a copy.
  struct MemoUse {
    ShapeMemo* memo = nullptr;
    std::shared_ptr<ShapeMemo> own;  // when none was given
    std::uint64_t tally = 0;         // this tally's number there
    MemoUse() = default;
    MemoUse(const MemoUse&) {}
    MemoUse& operator=(const MemoUse&) {
      *this = MemoUse();
      return *this;
    }
    MemoUse(MemoUse&& o) noexcept
        : memo(std::exchange(o.memo, nullptr)), own(std::move(o.own)), tally(o.tally) {}
    MemoUse& operator=(MemoUse&& o) noexcept {
      memo = std::exchange(o.memo, nullptr);
      own = std::move(o.own);
      tally = o.tally;
      return *this;
    }
  };

  void Count(ShapeKind kind, std::uint32_t shape, std::string_view line);
  // Count for the first line of a shape in this tally.
  [[gnu::noinline]] void CountNew(ShapeKind kind, std::uint32_t shape, std::string_view line);
  ShapeMemo& Memo();
  [[gnu::noinline]] void OwnMemo();  // a memo of the tally's own, for Memo
  // Counts `c` into `shapes`, its example lines `before` lines further on.
  static void Add(Shapes& shapes, const Counted& c, std::string_view text, std::uint64_t before);
  // The lines counted in counted_ moved into shapes_.
  void Settle();

  ExplainCounts c_;               // all but the shapes
  Shapes shapes_;                 // from the tallies appended
  std::vector<Counted> counted_;  // from the lines told, in the memo's numbering
  std::string text_;              // their shapes and first lines
  std::shared_ptr<const std::unordered_set<std::string>> wording_;  // shared by Empty() copies
  std::uint64_t wordingNumber_ = 0;  // the same for copies, another for every other table
  MemoUse memo_;
};

// The line each record of a pattern file starts on, from 1, for offsets in increasing order
// as readdeaths gave them; `file` is the pattern file opened again at its start.
std::vector<std::uint64_t> LinesOfOffsets(InputFile& file,
                                          const std::vector<PatternOrigin>& origins);

}  // namespace hexstat

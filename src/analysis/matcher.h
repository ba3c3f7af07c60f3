// The log line matcher: tests normalised lines, one at a time or a walked chunk of them,
// against the pattern table (analysis/patterns.h). Results go to the examination of
// chunks (analysis/logchunk.h); the matcher keeps nothing between calls but its compiled
// patterns.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/automaton.h"
#include "analysis/events.h"
#include "analysis/patterns.h"
#include "base/bytes16.h"
#include "base/textfile.h"

namespace hexstat {

class LineMatcher;

// The working memory of LineMatcher's line tests, one per thread that tests lines: the first
// position of each text found in the line and per record the number of its texts found.
class MatchScratch {
 public:
  explicit MatchScratch(const LineMatcher& matcher);

 private:
  friend class LineMatcher;
  void Clear();
  void Found(int text, std::size_t pos, const std::vector<std::uint64_t>& users);

  // The first position of a text in the line, or 0.
  std::size_t Position(int text) const {
    const Hit& h = hit_[static_cast<std::size_t>(text)];
    return h.line == line_ ? h.pos : 0;
  }

  // Each line has a number of its own, so that a new line needs no clearing of hit_.
  struct Hit {
    std::uint64_t line = 0;  // the line where the text was last found
    std::size_t pos = 0;     // its first position there
  };
  std::vector<Hit> hit_;                  // per text
  std::uint64_t line_ = 0;                // the line being tested
  std::array<std::uint64_t, 3> count_{};  // per record, in bit planes: its texts found
};

// A record's hit on a line (a pattern hit, not a match of the game): the winning record
// and the four locations that it bracketed.
struct RecordHit {
  int record = -1;  // index into the pattern table from 0, or -1 when no record matched
  std::array<std::size_t, 4> location{};
};

// The pattern table prepared for matching one line after another. A line is tested against
// records 1 to wordon in order and the first that brackets two spans wins:
//   location(k) = FindText(line, field k, 1); for fields 1 and 3 then the first blank at or
//   after that hit; "(start)" gives 1 and "(end)" the length + 1.
//   A record matches when location 1 != 0, 2 > 1, 3 > 0 and 4 > 3.
// One pass of an automaton (analysis/automaton.h) over the line finds the first occurrence of
// every distinct text at once, so the cost of a line hardly grows with the number of records;
// only records whose texts all occur are then tested. The matcher itself is never written
// after it is built: threads share one, each with a MatchScratch of its own.
class LineMatcher {
 public:
  explicit LineMatcher(const PatternTable& table);

  // The first record that matches a normalised line, and its locations.
  RecordHit Match(std::string_view word, MatchScratch& scratch) const;

  // Match, and in `every` each record that matches the line, not only the first: bit i for
  // the record of index i (the pattern report's shadowed lines). Same one scan of the line.
  RecordHit MatchEvery(std::string_view word, MatchScratch& scratch, std::uint64_t& every) const;

  // A chunk of lines at once (the log pass): when WalksChunks(), WalkChunk walks the
  // whole chunk after its lines are normalised, and MatchWalked then gives each line, in
  // order, what Match gives it. `end` starts at ends.data() and moves on; the line is the
  // normalised text[from, from + word.size()).
  bool WalksChunks() const;
  std::size_t WalkChunk(std::string_view text, std::vector<Automaton::End>& ends) const {
    return automaton_.WalkAll(text, ends);
  }
  RecordHit MatchWalked(std::string_view word, std::size_t from, const Automaton::End*& end,
                        const Automaton::End* last, MatchScratch& scratch) const;
  // MatchWalked, and in `every` each record that matches the line, as MatchEvery gives it.
  RecordHit MatchEveryWalked(std::string_view word, std::size_t from, const Automaton::End*& end,
                             const Automaton::End* last, MatchScratch& scratch,
                             std::uint64_t& every) const;

  int records() const { return static_cast<int>(records_.size()); }
  // Field 5 of the record of index `record`, lower case.
  const std::string& howdie(int record) const { return records_[record].howdie; }
  // What that event type means, per record.
  const EventType& type(int record) const { return types_[static_cast<std::size_t>(record)]; }
  const std::vector<EventType>& types() const { return types_; }

  // How the texts are searched; a table too large for the automaton is searched text by text.
  enum class Search : unsigned char { kAutomaton16, kAutomaton32, kOneByOne };
  Search search() const;

 private:
  friend class MatchScratch;
  enum class Kind : unsigned char { kText, kStart, kEnd };
  struct Field {
    Kind kind;
    int text;  // index into texts_ for kText
  };
  struct Record {
    std::array<Field, 4> field;
    std::string howdie;
  };

  // Notes the automaton's reports in a scratch.
  struct Reporter {
    MatchScratch& scratch;
    const std::vector<std::uint64_t>& users;
    void operator()(int text, std::size_t pos) const { scratch.Found(text, pos, users); }
  };

  void Scan(std::string_view word, MatchScratch& scratch) const;
  // The first record that matches, after Scan.
  RecordHit First(std::string_view word, const MatchScratch& scratch) const;
  // Every record that matches, from the texts found (MatchEvery's second half).
  RecordHit Every(std::string_view word, const MatchScratch& scratch, std::uint64_t& every) const;
  // The texts of the line found by a walk of its chunk (MatchWalked's first half).
  void ReportWalked(std::string_view word, std::size_t from, const Automaton::End*& end,
                    const Automaton::End* last, MatchScratch& scratch) const;
  // Records whose texts all occur, after Scan.
  std::uint64_t Candidates(const MatchScratch& scratch) const;
  bool Locate(const Record& rec, std::string_view word, const MatchScratch& scratch,
              std::array<std::size_t, 4>& location) const;

  std::vector<std::string> texts_;  // distinct pattern texts, markers aside
  std::vector<Record> records_;
  std::vector<EventType> types_;         // per record
  int emptyText_ = -1;                   // the id of "", which no automaton can find
  std::vector<std::uint64_t> users_;     // per text: a bit for each record that uses it
  std::array<std::uint64_t, 3> need_{};  // bit planes: how many distinct texts each record uses
  std::uint64_t recordsMask_ = 0;        // a bit for each record
  Automaton automaton_;                  // over texts_; not built for a huge table
};

// The per-line test of a walked chunk, here so that it is inlined into the examination of the
// chunk (analysis/logchunk.cpp): the call's saving and restoring of registers was some 20
// instructions a line. With ChunkExaminer::Add inlined too, a run in 0.97x (mixed shape), 1.00x
// (short lines) and 0.95x (long lines) the time (one thread, 256 MiB logs, 21 pairs;
// instructions 0.94, 0.93, 0.95).
namespace matcher_detail {
// FindText(word, " ", from): most blanks lie within 16 bytes of where the search starts.
inline std::size_t BlankFrom(std::string_view word, std::size_t from) {
  std::size_t at = from - 1;
  if (word.size() - at >= 16) {
    const unsigned blank = FirstSet(AsBytes(Load16(word.data() + at) == ' '));
    if (blank < 16) return at + blank + 1;
    at += 16;
  }
  const void* blank = std::memchr(word.data() + at, ' ', word.size() - at);
  return blank ? static_cast<std::size_t>(static_cast<const char*>(blank) - word.data()) + 1 : 0;
}
}  // namespace matcher_detail

inline void MatchScratch::Clear() {
  ++line_;
  count_ = {};
}

inline void MatchScratch::Found(int text, std::size_t pos,
                                const std::vector<std::uint64_t>& users) {
  // Without a branch: a text found again in the line (which the processor cannot foresee)
  // changes nothing.
  Hit& h = hit_[static_cast<std::size_t>(text)];
  const bool first = h.line != line_;
  h.pos = first ? pos : h.pos;
  h.line = line_;
  // Add 1 to the count of every record that uses the text, all records at once: a run in 0.86x
  // (short lines) and 0.82x (long lines) the time with a byte count per record (scripts/bench
  // logs, one thread; 0.94x, 0.87x on default threads).
  const std::uint64_t u = first ? users[text] : 0;
  const std::uint64_t carry0 = count_[0] & u;
  count_[0] ^= u;
  const std::uint64_t carry1 = count_[1] & carry0;
  count_[1] ^= carry0;
  count_[2] ^= carry1;
}

// ReportWalked, Locate and First are forced inline into the line tests, as ChunkExaminer's
// per-line work is (analysis/logchunk.cpp, where the figure is).
[[gnu::always_inline]] inline void LineMatcher::ReportWalked(std::string_view word,
                                                             std::size_t from,
                                                             const Automaton::End*& end,
                                                             const Automaton::End* last,
                                                             MatchScratch& scratch) const {
  scratch.Clear();
  while (end != last && end->at < from) ++end;  // in lines passed over, or past a line's end
  if (!word.empty()) {
    if (emptyText_ >= 0) scratch.Found(emptyText_, 1, users_);
    Reporter found{scratch, users_};
    for (const std::size_t stop = from + word.size(); end != last && end->at < stop; ++end) {
      automaton_.Report(*end, from, found);
    }
  }
}

inline std::uint64_t LineMatcher::Candidates(const MatchScratch& scratch) const {
  // Only records whose texts all occur can match, those whose count of texts found equals the
  // number they need.
  const auto& count = scratch.count_;
  return ~(count[0] ^ need_[0]) & ~(count[1] ^ need_[1]) & ~(count[2] ^ need_[2]) & recordsMask_;
}

[[gnu::always_inline]] inline bool LineMatcher::Locate(const Record& rec, std::string_view word,
                                                       const MatchScratch& scratch,
                                                       std::array<std::size_t, 4>& l) const {
  auto locate = [&](const Field& f, bool odd) -> std::size_t {
    switch (f.kind) {
      case Kind::kStart:
        return 1;
      case Kind::kEnd:
        return word.size() + 1;
      case Kind::kText:
        break;
    }
    std::size_t pos = scratch.Position(f.text);
    if (odd && pos != 0) pos = matcher_detail::BlankFrom(word, pos);
    return pos;
  };
  l[0] = locate(rec.field[0], true);
  if (l[0] == 0) return false;
  l[1] = locate(rec.field[1], false);
  if (l[1] <= l[0]) return false;
  l[2] = locate(rec.field[2], true);
  if (l[2] == 0) return false;
  l[3] = locate(rec.field[3], false);
  return l[3] > l[2];
}

[[gnu::always_inline]] inline RecordHit LineMatcher::First(std::string_view word,
                                                           const MatchScratch& scratch) const {
  RecordHit m;
  for (std::uint64_t c = Candidates(scratch); c != 0; c &= c - 1) {  // in file order
    const int i = std::countr_zero(c);
    if (Locate(records_[static_cast<std::size_t>(i)], word, scratch, m.location)) {
      m.record = i;
      return m;
    }
  }
  return m;
}

[[gnu::always_inline]] inline RecordHit LineMatcher::MatchWalked(std::string_view word,
                                                                 std::size_t from,
                                                                 const Automaton::End*& end,
                                                                 const Automaton::End* last,
                                                                 MatchScratch& scratch) const {
  ReportWalked(word, from, end, last, scratch);
  return First(word, scratch);
}

[[gnu::always_inline]] inline RecordHit LineMatcher::Every(std::string_view word,
                                                           const MatchScratch& scratch,
                                                           std::uint64_t& every) const {
  RecordHit m;
  every = 0;
  std::array<std::size_t, 4> later;  // the locations of records after the first that matches
  for (std::uint64_t c = Candidates(scratch); c != 0; c &= c - 1) {
    const int i = std::countr_zero(c);
    if (Locate(records_[static_cast<std::size_t>(i)], word, scratch,
               m.record < 0 ? m.location : later)) {
      if (m.record < 0) m.record = i;
      every |= std::uint64_t{1} << i;
    }
  }
  return m;
}

// The report's line test, inlined as the run's is.
[[gnu::always_inline]] inline RecordHit LineMatcher::MatchEveryWalked(
    std::string_view word, std::size_t from, const Automaton::End*& end, const Automaton::End* last,
    MatchScratch& scratch, std::uint64_t& every) const {
  ReportWalked(word, from, end, last, scratch);
  return Every(word, scratch, every);
}

// The normalisation of an examined line, in place in a buffer: lower case, and the first
// "\"off my field!!!\"" loses its quotes (the line keeps its length until its last two
// characters are dropped). Returns its new length.
std::size_t NormaliseLine(char* line, std::size_t size);

// True when the matcher passes over this line as read.
bool SkippedLine(std::string_view line);

// Where the line ends (CR or LF) and double quotes of a chunk are: bit i of word k of each map
// for byte 64k + i.
struct ChunkMaps {
  std::vector<std::uint64_t> ends;
  std::vector<std::uint64_t> quotes;

  // True when text[from, to) holds a byte of `map`.
  static bool Any(const std::vector<std::uint64_t>& map, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    const std::size_t first = from / 64;
    const std::size_t last = (to - 1) / 64;
    const std::uint64_t head = ~std::uint64_t{0} << (from % 64);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (to - 1) % 64);
    if (first == last) return (map[first] & head & tail) != 0;
    if ((map[first] & head) != 0 || (map[last] & tail) != 0) return true;
    for (std::size_t w = first + 1; w < last; ++w) {
      if (map[w] != 0) return true;
    }
    return false;
  }
  // The first byte of `map` in text[from, to), or `to`.
  static std::size_t First(const std::vector<std::uint64_t>& map, std::size_t from,
                           std::size_t to) {
    if (from >= to) return to;
    std::size_t w = from / 64;
    std::uint64_t bits = map[w] & (~std::uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++w * 64 >= to) return to;
      bits = map[w];
    }
    const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    return at < to ? at : to;
  }
  // SkippedLine for the line text[from, to) of a chunk of `size` bytes, from the 16 bytes at
  // the line's start where the chunk holds them: the first word is nearly always among them.
  // In place of maps of the chunk's blanks and colons, which cost each byte of the chunk: with
  // the name key inlined, a run in 0.90x (mixed shape), 0.99x (short lines) and 0.97x (long
  // lines) the time (one thread, 256 MiB logs, 21 pairs; instructions 0.96, 0.96, 0.95).
  static bool Skipped(const char* text, std::size_t from, std::size_t to, std::size_t size) {
    if (from == to) return false;
    if (text[from] == ']') return true;
    if (from + 16 <= size) {
      const Bytes16 v = Load16(text + from);
      const std::size_t length = to - from;
      const unsigned inLine = length >= 16 ? 0xFFFFu : (1u << length) - 1;
      const unsigned blanks = Bits16(AsBytes(v == ' ')) & inLine;
      if (blanks != 0) return (Bits16(AsBytes(v == ':')) & (blanks ^ (blanks - 1))) != 0;
      if (length <= 16) return false;  // no blank
    }
    return SkippedLine(std::string_view(text + from, to - from));
  }
};

// A whole chunk lowered in place as NormaliseLine lowers each line, and its maps. Lowering
// changes no line end, double quote, "]", ":" or blank, so a skipped line is still skipped.
void LowerChunk(char* text, std::size_t size, ChunkMaps& maps);
// The rest of NormaliseLine for a lowered line that holds a double quote.
std::size_t DropFieldQuotes(char* line, std::size_t size);

}  // namespace hexstat

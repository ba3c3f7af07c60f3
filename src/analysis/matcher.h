// The log line matcher: turns the open log into one examined line per call and tests that
// line against the pattern table (analysis/patterns.h). Results go to the accounting
// (analysis/players.h); the matcher keeps nothing between calls but its compiled patterns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/automaton.h"
#include "analysis/patterns.h"
#include "base/textfile.h"

namespace hexstat {

struct MatchedEvent {
  // howdie ("how did he die"): the event type of the last match, field 5 of its record; a
  // call that matches nothing keeps it.
  std::string howdie;
  std::string name1;  // first captured name, trimmed; "" unless a record matched
  std::string name2;  // second captured name, trimmed; "" unless a record matched
  int found = 0;      // 1 when a record matched the examined line, else 0
  std::string word;   // the examined line, normalised; at the end of the log the last line
                      // read, unchanged, or "" when none was read
};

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

  std::vector<std::size_t> hit_;  // per text: its first position, or 0
  std::vector<int> touched_;      // the texts of hit_ to clear before the next line
  std::size_t touchedCount_ = 0;
  std::array<std::uint64_t, 3> count_{};  // per record, in bit planes: its texts found
};

// The winning record of a line and the four locations that it bracketed.
struct LineMatch {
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

  // Tests a normalised line; on a match sets howdie, name1, name2 and found = 1 and returns
  // true. Otherwise leaves `event` as it is and returns false.
  bool Examine(std::string_view word, MatchScratch& scratch, MatchedEvent& event) const;
  // The same with a scratch of its own for this one call.
  bool Examine(std::string_view word, MatchedEvent& event) const;

  // The first record that matches a normalised line, and its locations.
  LineMatch Match(std::string_view word, MatchScratch& scratch) const;

  // Match, and in `every` each record that matches the line, not only the first: bit i for
  // the record of index i (the pattern report's shadowed lines). Same one scan of the line.
  LineMatch MatchEvery(std::string_view word, MatchScratch& scratch, std::uint64_t& every) const;

  int records() const { return static_cast<int>(records_.size()); }
  // Field 5 of the record of index `record`, lower case.
  const std::string& howdie(int record) const { return records_[record].howdie; }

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

  void Scan(std::string_view word, MatchScratch& scratch) const;
  // Records whose texts all occur, after Scan.
  std::uint64_t Candidates(const MatchScratch& scratch) const;
  bool Locate(const Record& rec, std::string_view word, const MatchScratch& scratch,
              std::array<std::size_t, 4>& location) const;

  std::vector<std::string> texts_;  // distinct pattern texts, markers aside
  std::vector<Record> records_;
  int emptyText_ = -1;                   // the id of "", which no automaton can find
  std::vector<std::uint64_t> users_;     // per text: a bit for each record that uses it
  std::array<std::uint64_t, 3> need_{};  // bit planes: how many distinct texts each record uses
  std::uint64_t recordsMask_ = 0;        // a bit for each record
  Automaton automaton_;                  // over texts_; not built for a huge table
};

// getnames, "get the names": one matcher call. Reads on to the next line that is not
// skipped (a first character "]", or a first ":" before the first blank), lower-cases it,
// rewrites the quoted field phrase and tests it. Never reads past the end of the log.
void getnames(InputFile& log, const LineMatcher& matcher, MatchScratch& scratch,
              MatchedEvent& event);
// The same with a scratch of its own for this one call.
void getnames(InputFile& log, const LineMatcher& matcher, MatchedEvent& event);

// The normalisation of an examined line: lower case, and the first "\"off my field!!!\""
// loses its quotes (the line keeps its length until its last two characters are dropped).
void NormaliseLine(std::string& word);
// The same on a line in place in a buffer; returns its new length.
std::size_t NormaliseLine(char* line, std::size_t size);

// True when the matcher passes over this line as read.
bool SkippedLine(std::string_view line);

}  // namespace hexstat

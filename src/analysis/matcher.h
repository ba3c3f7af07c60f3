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

// The pattern table prepared for matching one line after another. A line is tested against
// records 1 to wordon in order and the first that brackets two spans wins:
//   location(k) = FindText(line, field k, 1); for fields 1 and 3 then the first blank at or
//   after that hit; "(start)" gives 1 and "(end)" the length + 1.
//   A record matches when location 1 != 0, 2 > 1, 3 > 0 and 4 > 3.
// One pass of an automaton over the line finds the first occurrence of every distinct text
// at once, so the cost of a line hardly grows with the number of records; only records whose
// texts all occur are then tested. Not safe for use by two threads at once.
class LineMatcher {
 public:
  explicit LineMatcher(const PatternTable& table);

  // Tests a normalised line; on a match sets howdie, name1, name2 and found = 1 and returns
  // true. Otherwise leaves `event` as it is and returns false.
  bool Examine(std::string_view word, MatchedEvent& event) const;

  // How the texts are searched; a table too large for the automaton is searched text by text.
  enum class Search : unsigned char { kAutomaton16, kAutomaton32, kOneByOne };
  Search search() const;

 private:
  enum class Kind : unsigned char { kText, kStart, kEnd };
  struct Field {
    Kind kind;
    int text;  // index into texts_ for kText
  };
  struct Record {
    std::array<Field, 4> field;
    std::string howdie;
  };

  void BuildAutomaton();
  void Scan(std::string_view word) const;
  template <typename Entry>
  void Walk(const Entry* next, std::string_view word) const;
  [[gnu::noinline]] void Ended(std::size_t s, std::size_t i) const;  // off the byte loop
  void Found(int text, std::size_t pos) const;

  std::vector<std::string> texts_;  // distinct pattern texts, markers aside
  std::vector<Record> records_;
  int emptyText_ = -1;                   // the id of "", which no automaton can find
  std::vector<std::uint64_t> users_;     // per text: a bit for each record that uses it
  std::array<std::uint64_t, 3> need_{};  // bit planes: how many distinct texts each record uses
  std::uint64_t recordsMask_ = 0;        // a bit for each record

  // The automaton over every non-empty text: a full transition table over byte classes,
  // each entry the next state's row offset (state << shift_). States that end a text come
  // last, from row offset firstOutput_ on, so one compare tells whether a byte ends one.
  bool automaton_ = false;  // false: the texts are searched one by one (a huge table)
  std::array<std::uint16_t, 256> class_{};  // up to 257 classes: every code and "other"
  unsigned shift_ = 0;
  std::vector<std::uint16_t> next16_;  // one of the two holds the table
  std::vector<std::uint32_t> next32_;
  std::uint32_t firstOutput_ = 0;
  std::vector<std::uint32_t> outputBegin_;  // per output state: its texts in outputs_
  std::vector<std::uint16_t> outputs_;
  std::vector<std::uint32_t> length_;  // per text

  // Per line: the first position of each text found (0 for the rest, restored after each
  // line through touched_), and per record the number of its texts found, in bit planes.
  mutable std::vector<std::size_t> hit_;
  mutable std::vector<int> touched_;
  mutable std::size_t touchedCount_ = 0;
  mutable std::array<std::uint64_t, 3> count_{};
};

// getnames, "get the names": one matcher call. Reads on to the next line that is not
// skipped (a first character "]", or a first ":" before the first blank), lower-cases it,
// rewrites the quoted field phrase and tests it. Never reads past the end of the log.
void getnames(InputFile& log, const LineMatcher& matcher, MatchedEvent& event);

// The normalisation of an examined line: lower case, and the first "\"off my field!!!\""
// loses its quotes (the line keeps its length until its last two characters are dropped).
void NormaliseLine(std::string& word);

// True when the matcher passes over this line as read.
bool SkippedLine(std::string_view line);

}  // namespace hexstat

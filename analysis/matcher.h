// The log line matcher: turns the open log into one examined line per call and tests that
// line against the pattern table (run/patterns.h). Results go to the accounting
// (analysis/players.h); the matcher keeps nothing between calls but its compiled patterns.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "run/patterns.h"
#include "run/textfile.h"

namespace hexstat {

struct MatchedEvent {
  std::string howdie;  // event type of the last match; a call that matches nothing keeps it
  std::string name1;   // first captured name, trimmed; "" unless a record matched
  std::string name2;   // second captured name, trimmed; "" unless a record matched
  int found = 0;       // 1 when a record matched the examined line, else 0
  std::string word;    // the examined line, normalised; at the end of the log the last line
                       // read, unchanged, or "" when none was read
};

// The pattern table prepared for matching one line after another. A line is tested against
// records 1 to wordon in order and the first that brackets two spans wins:
//   location(k) = FindText(line, field k, 1); for fields 1 and 3 then the first blank at or
//   after that hit; "(start)" gives 1 and "(end)" the length + 1.
//   A record matches when location 1 != 0, 2 > 1, 3 > 0 and 4 > 3.
class LineMatcher {
 public:
  explicit LineMatcher(const PatternTable& table);

  // Tests a normalised line; on a match sets howdie, name1, name2 and found = 1 and returns
  // true. Otherwise leaves `event` as it is and returns false.
  bool Examine(std::string_view word, MatchedEvent& event) const;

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
  std::vector<std::string> texts_;  // distinct pattern texts
  std::vector<Record> records_;
  // Per-line search results, one per distinct text; stamped so a line never clears them.
  mutable std::vector<std::size_t> hit_;
  mutable std::vector<unsigned> stamp_;
  mutable unsigned line_ = 0;
};

// One matcher call: reads on to the next line that is not skipped (a first character "]",
// or a first ":" before the first blank), lower-cases it, rewrites the quoted field phrase
// and tests it. Never reads past the end of the log.
void getnames(InputFile& log, const LineMatcher& matcher, MatchedEvent& event);

// The normalisation of an examined line: lower case, and the first "\"off my field!!!\""
// loses its quotes (the line keeps its length until its last two characters are dropped).
void NormaliseLine(std::string& word);

// True when the matcher passes over this line as read.
bool SkippedLine(std::string_view line);

}  // namespace hexstat

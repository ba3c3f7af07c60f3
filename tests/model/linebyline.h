// The log read and accounted one line at a time: one call reads the next line that is not
// passed over, normalises it and tests it against the pattern table; another accounts its
// event straight into the player table. The program examines the log in chunks instead
// (analysis/logchunk.h); this stays beside the plain model (rules.h) as the reference that the
// unit tests, the fuzz targets and the pattern report's tests hold that pass to. Unlike the
// model it runs the core's own matcher and accounting steps, one line at a time.
#pragma once

#include <string>
#include <string_view>

#include "analysis/matcher.h"
#include "analysis/players.h"
#include "base/textfile.h"

namespace hexstat::linebyline {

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

// Tests a normalised line; on a match sets howdie, name1, name2 and found = 1 and returns
// true. Otherwise leaves `event` as it is and returns false.
bool Examine(const LineMatcher& matcher, std::string_view word, MatchScratch& scratch,
             MatchedEvent& event);
// The same with a scratch of its own for this one call.
bool Examine(const LineMatcher& matcher, std::string_view word, MatchedEvent& event);

// getnames, "get the names": one matcher call. Reads on to the next line that is not
// skipped (a first character "]", or a first ":" before the first blank), lower-cases it,
// rewrites the quoted field phrase and tests it. Never reads past the end of the log.
void getnames(InputFile& log, const LineMatcher& matcher, MatchScratch& scratch,
              MatchedEvent& event);
// The same with a scratch of its own for this one call.
void getnames(InputFile& log, const LineMatcher& matcher, MatchedEvent& event);

// The normalisation of an examined line held in a string (hexstat::NormaliseLine in place).
void NormaliseLine(std::string& word);

// Applies one event with found == 1: tidies name1 and name2 in place (TidyNames), then
// updates the flag carriers (types that begin with "flag", and the match boundaries, which
// change nothing) or looks up the first player and then the second with `picked` and counts
// the event (ApplyPlayerEvent). `source` is the log, for the failure of a full table.
void AccountEvent(MatchedEvent& event, PlayerTable& table, FlagCarriers& carriers,
                  std::string_view source);

}  // namespace hexstat::linebyline

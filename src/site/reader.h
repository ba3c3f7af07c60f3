// Splits a log into matches where the pattern file's "matchstart" and "matchend" records
// say, and accounts each match in a table of its own. Reads a log on from where the site
// read it last; hands what it found back to the site (site/site.h), which keeps it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/matcher.h"
#include "analysis/players.h"
#include "run/logpass.h"
#include "site/state.h"

namespace hexstat::site {

// True when some record of the table gives "matchstart": only then is a log split.
bool HasMatchStarts(const LineMatcher& matcher);

// Hands out match numbers: first those given back for reuse, then new ones from `next`.
struct NumberSource {
  std::vector<int> reuse;  // in the order they are taken
  int* next = nullptr;
  int Take();
};

struct LogRead {
  LogState state;              // where the next read of this log starts
  std::vector<Match> matches;  // each match this read ended, then the open one as it stands
  int abandoned = 0;           // the open match of a log read anew from its start, or 0
  std::string restarted;       // why the log was read from its start, or ""
  std::uint64_t bytes = 0;     // bytes read
};

// Reads `before.path` from `before.read` to its end. A log shorter than `before.read`, or
// whose bytes before that point changed, is read from its start as a new log. Inside a
// match every event is accounted as a single run accounts it, in a table of the match's
// own, and a player entering it starts with the team code he had last in this log; outside
// a match events only record team codes. A last line without a line end (or ended by a lone
// CR that a LF may still join) is a line, as a single run takes it: its event or boundary
// is shown, but the state stays as before it and the next read starts at it again (the site
// gives a match that it started the same number then, or takes the number back). Throws RunFailure
// for a log that cannot be read or a match of more than 250 players; nothing is kept then.
LogRead ReadLog(const LogState& before, const LineMatcher& matcher, bool splitMatches,
                const std::string& date, NumberSource& numbers, const LogPassOptions& pass,
                const std::function<void(std::uint64_t done, std::uint64_t total)>& progress);

// The rows of a table, 1 to Maxim, and back.
std::vector<MatchRow> TableRows(const PlayerTable& table);
void FillTable(PlayerTable& table, const std::vector<MatchRow>& rows);

// The hash of the up to kCheckBytes bytes before `offset` of the open file `fd`.
std::uint64_t CheckHash(int fd, const std::string& path, std::uint64_t offset);

}  // namespace hexstat::site

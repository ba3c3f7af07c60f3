// Splits a log into matches where the pattern file's "matchstart" and "matchend" records
// say, and accounts each match in a table of its own. Reads a log on from where the site
// read it last; hands what it found back to the site (site/site.h), which keeps it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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

// Hands out match numbers: a match that starts where a stored match of the log started keeps
// its number; others take first those given back for reuse, then new ones from `next`.
struct NumberSource {
  std::map<std::uint64_t, int> starts;  // a stored match's start -> its number
  std::vector<int> reuse;               // in the order they are taken
  int* next = nullptr;
  int Take(std::uint64_t start);
};

struct LogRead {
  LogState state;                     // where the next read of this log starts
  std::vector<Match> matches;         // each match this read ended, then the open one as it stands
  int abandoned = 0;                  // the open match of a log read anew from its start, or 0
  std::string restarted;              // why the log was read from its start, or ""
  std::uint64_t bytes = 0;            // bytes read
  std::vector<std::string> failures;  // a line for each match that failed in this read
};

// Reads `before.path` from `before.read` to its end. A log shorter than `before.read`, or
// whose bytes before that point changed, is read from its start as a new log. Inside a
// match every event is accounted as a single run accounts it, in a table of the match's
// own, and a player entering it starts with the team code he had last in this log; outside
// a match events only record team codes. A last line without a line end (or ended by a lone
// CR that a LF may still join) is a line, as a single run takes it: its event or boundary
// is shown, but the state stays as before it and the next read starts at it again (the site
// gives a match that it started the same number then, or takes the number back). A match
// that cannot be counted (a 251st player) is one failed match, and the log goes on past its
// end. Throws RunFailure for a log that cannot be read; nothing is kept then.
// `bytes`, when not -1, is a descriptor of the log's bytes kept apart from its path (a .gz
// log inflated into a private file).
LogRead ReadLog(const LogState& before, const LineMatcher& matcher, bool splitMatches,
                std::uint64_t patterns, const std::string& date, NumberSource& numbers,
                const LogPassOptions& pass,
                const std::function<void(std::uint64_t done, std::uint64_t total)>& progress,
                int bytes = -1);

// The rows of a table, 1 to Maxim, and back.
std::vector<MatchRow> TableRows(const PlayerTable& table);
void FillTable(PlayerTable& table, const std::vector<MatchRow>& rows);

// The hash by which the bytes of the open file `fd` before `offset` are known: the first
// and the last kCheckBytes and kCheckSamples pieces between (all of them when that is less).
std::uint64_t CheckHash(int fd, const std::string& path, std::uint64_t offset);

// The hash of the first min(kCheckBytes, offset) bytes of `fd`.
std::uint64_t HeadHash(int fd, const std::string& path, std::uint64_t offset);

// The line ends of text[from, to): LF, CR LF and a lone CR.
std::uint64_t CountLineEnds(const char* text, std::size_t from, std::size_t to);

}  // namespace hexstat::site

// What a season site remembers between runs, kept in one state file in the site directory:
// every match with its player table as the accounting left it, and for each log how far it
// was read. The pages are made from this alone; the logs are only read where they grew.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/players.h"

namespace hexstat::site {

// One player of a match: the name as the accounting keeps it (lower case, before cleaning),
// the counts and the team code.
struct MatchRow {
  std::string name;
  PlayerCounts counts;
  long long team = team::kNone;
  bool operator==(const MatchRow&) const = default;
};

enum class MatchStatus : unsigned char {
  kInProgress,  // the log has not reached its end yet
  kFinished,    // ended by a "matchend" line
  kUnfinished,  // cut short by the next "matchstart", or its log was replaced
  kWholeLog,    // the pattern file has no "matchstart": the whole log is one match
};

// The word the index and stats.json show for a status.
std::string_view StatusText(MatchStatus status);

struct Match {
  int number = 0;
  std::string log;  // the log's absolute path
  MatchStatus status = MatchStatus::kInProgress;
  std::string date;            // MM-DD-YYYY: first seen ended, or last written while open
  std::vector<MatchRow> rows;  // rows 1 to Maxim, in order of first appearance
};

// How far one log was read, and what the next read starts from.
struct LogState {
  std::string path;                // absolute
  std::uint64_t read = 0;          // a line start: every byte before it was read and is certain
  std::uint64_t check = 0;         // CheckHash of the bytes just before `read`
  int open = 0;                    // number of the match open at `read`, 0 for none
  std::vector<MatchRow> openRows;  // that match's table at `read`
  int redcarrier = 0;              // and its flag carriers, rows of openRows from 1
  int bluecarrier = 0;
  // Each player's team code as it stood last at `read`, or at the open match's start;
  // only codes 5 and 2 are kept.
  std::unordered_map<std::string, long long> carried;
};

struct SiteState {
  bool fresh = true;           // no state file was there
  std::uint64_t patterns = 0;  // hash of "between.dat" the logs were read with
  std::uint64_t render = 0;    // hash of what the pages were made with (RenderHash)
  int next = 1;                // the number the next new match gets
  std::map<int, Match> matches;
  std::vector<LogState> logs;
};

// How many bytes before a log's read point are checked for a rotated or replaced log.
inline constexpr std::size_t kCheckBytes = 4096;

// 64-bit FNV-1a, chained through `seed`; a fingerprint, not a defence against forgery.
inline constexpr std::uint64_t kHashSeed = 14695981039346656037ULL;
std::uint64_t Hash(std::string_view bytes, std::uint64_t seed = kHashSeed);

// The state file's name inside the site directory.
inline constexpr std::string_view kStateFile = ".hexstat-site";

// Reads the state file; a missing one gives a fresh state. A file that is not a state file
// of this version, or is cut short, throws RunFailure naming it.
SiteState LoadState(const std::string& path);

// Appends the whole file to `text`; false when there is no such file. Throws RunFailure when
// it cannot be read.
bool ReadWhole(const std::string& path, std::string& text);

// The state file's whole text.
std::string StateText(const SiteState& state);

}  // namespace hexstat::site

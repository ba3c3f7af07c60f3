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
#include <utility>
#include <vector>

#include "analysis/players.h"

namespace hexstat::site {

// One player of a match: the name as the accounting keeps it (lower case, before cleaning),
// the counts and the team code.
struct MatchRow {
  std::string name;
  PlayerCounts counts;
  long long team = team::kNone;
  // The parts of two columns that the page adds up: counts.caps holds the flag captures and
  // these suicides, counts.grabs the flag grabs and these team kills by the player.
  long long suicides = 0;
  long long teamKills = 0;
  bool operator==(const MatchRow&) const = default;
};

// What one player did to another in a match, from its "kill" and "teamkill" events: rows of
// the match from 1, 0 for no player (the name "null", or a victim "team's" not looked up).
// A match keeps them ordered by killer, then victim, one per pair.
struct Duel {
  std::uint8_t killer = 0;  // kMaxPlayers fits
  std::uint8_t victim = 0;
  std::uint32_t kills = 0;  // kMaxCount fits
  std::uint32_t teamKills = 0;
  bool operator==(const Duel&) const = default;
};

enum class MatchStatus : unsigned char {
  kInProgress,  // the log has not reached its end yet
  kFinished,    // ended by a "matchend" line
  kUnfinished,  // cut short by the next "matchstart", or its log was replaced
  kWholeLog,    // the pattern file has no "matchstart": the whole log is one match
  kFailed,      // could not be counted (a 251st player): no page, the reason kept
};

// The word the index and stats.json show for a status.
std::string_view StatusText(MatchStatus status);

struct Match {
  int number = 0;
  std::string log;  // the absolute path of the log it was read from
  MatchStatus status = MatchStatus::kInProgress;
  std::string date;            // MM-DD-YYYY: first seen ended, or last written while open
  std::vector<MatchRow> rows;  // rows 1 to Maxim, in order of first appearance
  int logId = 0;               // the LogState whose bytes hold it
  std::uint64_t start = 0;     // where its first line starts in that log
  std::uint64_t line = 0;      // that line's number, from 1
  std::uint64_t patterns = 0;  // hash of the "between.dat" it was counted with
  std::string reason;          // why it failed, for kFailed
  // False for a match kept from a state that did not tell the parts apart: its rows'
  // suicides and team kills read 0 and mean "unknown", and it has no duels.
  bool split = true;
  std::vector<Duel> duels;
};

// How far one log was read, and what the next read starts from.
struct LogState {
  int id = 0;               // what its matches name it by, whatever it is called now
  std::string path;         // absolute: where its bytes were found last
  std::uint64_t read = 0;   // a line start: every byte before it was read and is certain
  std::uint64_t check = 0;  // CheckHash of the bytes before `read`
  std::uint64_t head = 0;   // HeadHash at `read`: a quick first test of a log's bytes
  // Earlier read points and the CheckHash there, oldest first, at most kMarks: a shorter
  // file that holds the log's bytes up to one of them is an older copy of it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> marks;
  std::uint64_t lines = 0;      // the lines before `read`
  std::uint64_t patterns = 0;   // hash of the "between.dat" it was read with
  int open = 0;                 // number of the match open at `read`, 0 for none
  bool failed = false;          // that match failed: its events are passed over
  std::uint64_t openStart = 0;  // where it starts, and its first line's number
  std::uint64_t openLine = 0;
  std::vector<MatchRow> openRows;  // that match's table at `read`
  std::vector<Duel> openDuels;     // and its duels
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
  int nextLog = 1;             // the id the next new log gets
  std::map<int, Match> matches;
  std::vector<LogState> logs;
  // Each season player's page, by cleaned name: its key, given once and kept, and the hash of
  // the page last written, so that a run writes only the pages that changed.
  struct PlayerPage {
    std::string key;
    std::uint64_t hash = 0;
  };
  std::map<std::string, PlayerPage> players;
  // Read from a state of the version before, whose matches do not tell captures from
  // suicides, nor grabs from team kills: every page is made anew, and the logs that are still
  // there are read again from their start (their matches keep their numbers).
  bool upgraded = false;
};

// A log is known by its bytes: its first kCheckBytes, the kCheckBytes before the read
// point and kCheckSamples pieces of that size spread between, with the read point itself.
inline constexpr std::size_t kCheckBytes = 4096;
inline constexpr int kCheckSamples = 14;
inline constexpr std::size_t kMarks = 16;

// Bounds the state is read with, so that every sum over a season stays far inside 63 bits
// (a count times the charts' widths included).
inline constexpr long long kMaxCount = 1LL << 31;
inline constexpr int kMaxMatches = 1 << 22;

// 64-bit FNV-1a, chained through `seed`; a fingerprint, not a defence against forgery.
inline constexpr std::uint64_t kHashSeed = 14695981039346656037ULL;
std::uint64_t Hash(std::string_view bytes, std::uint64_t seed = kHashSeed);

// The state file's name inside the site directory, and the one before it: each run that
// writes a state keeps the last one beside it.
inline constexpr std::string_view kStateFile = ".hexstat-site";
inline constexpr std::string_view kPreviousStateFile = ".hexstat-site-previous";

// Reads the state file as it parses it; a missing one gives a fresh state. A file that is
// not a state file of this version, fails its checksum, holds a value out of bounds, or is
// no regular file (a link, a pipe, a device, a directory) throws RunFailure naming it;
// nothing is opened that could block.
SiteState LoadState(const std::string& path);

// The same from a descriptor open for reading at its start; `path` names it in failures.
SiteState ReadState(int fd, const std::string& path);

// Appends the whole file to `text`; false when there is no such file. Throws RunFailure when
// it cannot be read.
bool ReadWhole(const std::string& path, std::string& text);

// The state file's whole text, its checksum line last.
std::string StateText(const SiteState& state);

// True for a player page's key as the site gives them: a-z, 0-9 and "-", not empty.
bool PlayerKeyIsValid(std::string_view key);

// True when `bytes` count above what the state may hold.
bool CountsOutOfBounds(const std::vector<MatchRow>& rows);

}  // namespace hexstat::site

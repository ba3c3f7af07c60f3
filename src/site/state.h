// What a season site remembers between runs: every match with its player table as the
// accounting left it, and for each log how far it was read. The pages are made from this
// alone; the logs are only read where they grew. The state is a small head file (the logs,
// the open matches, the season's running totals) and, named after it, the finished matches
// in block files of kBlockMatches numbers each that runs only append to, and a summary of
// each finished match as the index and stats.json show it, so that a rerun reads what is new.
#pragma once

#include <array>
#include <atomic>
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
// Listed ordered by killer, then victim, one per pair.
struct Duel {
  std::uint8_t killer = 0;  // kMaxPlayers fits
  std::uint8_t victim = 0;
  std::uint32_t kills = 0;  // kMaxCount fits
  std::uint32_t teamKills = 0;
  bool operator==(const Duel&) const = default;
};

// The duels of a match, kept from the log pass until its block is written: a square of its
// rows from 0 with a byte per pair, kills in the low four bits and team kills in the high, or
// kBig for a pair whose counts are in `big`. A list of them took 12 bytes a pair, which a first
// run of 5,000 matches of 60 players held for every match at once; a match with fewer duels
// than a twelfth of its square keeps that list (`cells` empty), as short matches do.
struct MatchDuels {
  static constexpr std::uint8_t kBig = 0xFF;
  static constexpr std::uint32_t kSmall = 15;  // counts below it fit their four bits
  std::size_t side = 0;                        // rows + 1, 0 for a match without duels
  std::vector<std::uint8_t> cells;             // side * side, killer by killer; or none
  std::vector<Duel> big;  // ordered by killer, then victim; every duel without cells

  MatchDuels() = default;
  // The duels of a match of `rows` rows, ordered by killer, then victim, each row at most `rows`.
  MatchDuels(const std::vector<Duel>& duels, std::size_t rows);
  // Each duel, ordered by killer, then victim.
  template <class F>
  void ForEach(F&& f) const {
    if (cells.empty()) {
      for (const Duel& d : big) f(d);
      return;
    }
    std::size_t next = 0;
    for (std::size_t at = 0; at < cells.size(); ++at) {
      const std::uint8_t c = cells[at];
      if (c == 0) continue;
      if (c == kBig) {
        f(big[next++]);
      } else {
        f(Duel{static_cast<std::uint8_t>(at / side), static_cast<std::uint8_t>(at % side),
               std::uint32_t{c} & 15U, std::uint32_t{c} >> 4});
      }
    }
  }
  std::vector<Duel> List() const;
  bool empty() const;
  void clear() { *this = MatchDuels(); }
  // The list alone when it is the smaller: `count` duels counted.
  void Shrink(std::size_t count);
  // The same duels, whatever the rows.
  bool operator==(const MatchDuels& other) const { return List() == other.List(); }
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
  bool sealed = false;         // a block file holds it: finished, written once
  // False for a match kept from a state that did not tell the parts apart: its rows'
  // suicides and team kills read 0 and mean "unknown", and it has no duels.
  bool split = true;
  MatchDuels duels;
};

// A finished match as the match lists and stats.json show it, kept so that a rerun need not
// load and rank every match again. Made with the render settings of SiteState::render.
struct MatchSummary {
  int number = 0;
  MatchStatus status = MatchStatus::kFinished;
  std::string date;
  std::string log;  // the log's path; its file name alone when read from the summary file
  std::uint64_t patterns = 0;
  std::uint64_t line = 0;
  std::string reason;                // for kFailed
  std::array<long long, 2> kills{};  // [0] red, [1] blue, over the listed rows
  std::array<long long, 2> caps{};
  // The parts of the teams' caps and grabs (all of caps as captures, of grabs as grabs, for a
  // match that does not tell them apart: `split` false).
  std::array<long long, 2> captures{};
  std::array<long long, 2> suicides{};
  std::array<long long, 2> grabs{};
  std::array<long long, 2> teamKills{};
  bool split = true;
  long long players = 0;  // rows the page lists
  bool hasBest = false;   // the first row by the formula over flag captures alone
  std::string bestName;   // cleaned
  std::string bestDisplay;
  bool bestReplaced = false;
  // Read in brief: only number, status, kills and caps; the line is at `raw` of the summary
  // file's text (CompleteSummary reads the rest).
  bool brief = false;
  std::size_t raw = 0;
  std::size_t rawSize = 0;
  bool operator==(const MatchSummary&) const = default;
};

// One player's sums over the sealed matches, with the place he was first listed at (match
// number, row of its page from 0) for the season's order of equal keys.
struct SeasonTotal {
  std::string name;  // cleaned
  long long matches = 0;
  PlayerCounts totals;
  int firstMatch = 0;
  int firstRow = 0;
  // The parts of totals.caps and totals.grabs over the matches that tell them apart, and the
  // caps and grabs of those that do not (`unsplitMatches` of them).
  long long captures = 0;
  long long suicides = 0;
  long long grabs = 0;  // flag grabs alone
  long long teamKills = 0;
  long long unsplitCaps = 0;
  long long unsplitGrabs = 0;
  long long unsplitMatches = 0;
  // Where his newest sealed match's line is in the appearance file (AppearancePath), 0 for
  // none: each line names the one before, so a page reads his matches alone.
  std::uint64_t last = 0;
};

// What one player did to one opponent over the sealed matches that list the player: his
// kills and team kills on him, and the opponent's on the player. The opponent "" with `kind`
// 1 is himself (an event naming him twice), with kind 2 no named player.
struct VersusTotal {
  std::string player;  // cleaned
  std::string opponent;
  int kind = 0;
  long long kills = 0;
  long long deaths = 0;
  long long teamKills = 0;
  long long teamKilledBy = 0;
};

// One line of the appearance file: a player in one sealed match, as his page lists it.
struct Appearance {
  int number = 0;
  std::string date;
  MatchStatus status = MatchStatus::kFinished;
  long long team = team::kNone;
  long long rank = 0;  // his row on the match's page, from 1
  PlayerCounts counts;
  long long suicides = 0;
  long long teamKills = 0;
  bool split = true;
  bool operator==(const Appearance&) const = default;
};

// A player's best match as his page names it (site/player.h says which is best).
struct BestMatch {
  int number = 0;  // 0: none
  long long kills = 0;
  long long deaths = 0;
  long long captures = 0;
  bool operator==(const BestMatch&) const = default;
};

// What each line of the appearance file carries of the player's lines up to it, so that his
// newest line alone tells it of his whole career: the highest match number and the best match.
struct AppearanceTail {
  int high = 0;
  BestMatch best;
  bool operator==(const AppearanceTail&) const = default;
};

// A block file: the sealed matches numbered (index - 1) * kBlockMatches + 1 to
// index * kBlockMatches, in the order they were sealed, each record with its own checksum.
// A run appends to it; a block whose matches change (a pattern edit) goes to a file of a new
// generation, so that the previous state's blocks stay as it knew them.
struct BlockFile {
  int index = 0;
  int gen = 0;
  int count = 0;            // records
  std::uint64_t bytes = 0;  // its length: bytes past it are a killed run's, never read
  // Filled when the block is read: each record's checksum by match number.
  std::map<int, std::uint64_t> records;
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
  int nextGen = 1;             // the generation the next new block file gets
  // Every match when `complete`; else those no block holds (open, or not sealed yet).
  std::map<int, Match> matches;
  bool complete = true;
  std::vector<LogState> logs;
  std::map<int, BlockFile> blocks;           // by index
  std::vector<std::pair<int, int>> retired;  // blocks (index, gen) of the state before
  std::vector<SeasonTotal> season;           // over the sealed matches counted
  std::uint64_t summaryCount = 0;            // records of the summary file
  std::uint64_t summaryBytes = 0;            // and its length and HashWords
  std::uint64_t summarySum = 0;
  std::vector<MatchSummary> summaries;  // the sealed matches' when loaded, by number
  std::string summaryText;              // the summary file's bytes as loaded
  std::uint64_t summaryWords = 0;       // WordHash::Words() over its whole words
  // The part of stats.json a rerun copies: its first statsBytes bytes (HashWords statsSum)
  // hold the summaries of the statsCount counted matches up to number statsLast, all sealed.
  std::uint64_t statsBytes = 0;
  int statsLast = 0;
  std::uint64_t statsCount = 0;
  std::uint64_t statsSum = 0;
  // stats.json as the run that wrote it left it, and the running value of its prefix's hash
  // over whole words (WordHash::Words): while the file is that one still, a rerun copies the
  // prefix without reading it. Any write, rename or change of mode gives the file another
  // change time; 0 for unknown.
  struct FileMark {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // nanoseconds
    std::uint64_t changed = 0;
    bool operator==(const FileMark&) const = default;
  };
  FileMark statsFile;
  std::uint64_t statsWords = 0;
  // Each season player's page, by cleaned name: its key, given once and kept, and the hash of
  // the page last written, so that a run writes only the pages that changed.
  struct PlayerPage {
    std::string key;
    std::uint64_t hash = 0;
  };
  std::map<std::string, PlayerPage> players;
  std::vector<VersusTotal> versus;  // the head-to-head over the sealed matches
  // The appearance file: its generation (a run with every match loaded writes it anew),
  // lines and length.
  int appearGen = 0;
  std::uint64_t appearCount = 0;
  std::uint64_t appearBytes = 0;
  // Read from a state of the layout before, whose matches do not tell captures from
  // suicides, nor grabs from team kills: every match is loaded, every page made anew, and the
  // logs that are still there are read again from their start (their matches keep their
  // numbers and dates).
  bool upgraded = false;
};

inline constexpr int kBlockMatches = 100;
inline int BlockOf(int number) { return (number - 1) / kBlockMatches + 1; }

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
// The same step over 8 bytes at a time (the last word padded, the length mixed in last):
// still a bijection per word, so a changed byte changes it; for the files read every run.
class WordHash {
 public:
  void Add(std::string_view bytes);
  std::uint64_t Value() const;
  // The running value over the whole words added so far, and the hash that goes on from
  // it after `size` bytes (a multiple of 8) whose whole words gave `words`.
  std::uint64_t Words() const { return h_; }
  static WordHash Resume(std::uint64_t words, std::uint64_t size) {
    WordHash h;
    h.h_ = words;
    h.size_ = size;
    return h;
  }

 private:
  std::uint64_t h_ = kHashSeed;
  std::uint64_t size_ = 0;
  char pending_[8] = {};
  std::size_t held_ = 0;
};
std::uint64_t HashWords(std::string_view bytes);

// The state file's name inside the site directory, and the one before it: each run that
// writes a state keeps the last one beside it.
inline constexpr std::string_view kStateFile = ".hexstat-site";
inline constexpr std::string_view kPreviousStateFile = ".hexstat-site-previous";

// The files of the state at `path` (the head): its block files and its summary file.
std::string BlockPath(const std::string& path, int index, int gen);
std::string SummaryPath(const std::string& path);
std::string AppearancePath(const std::string& path);

// Reads the head as it parses it, and then every block it names; a missing head gives a
// fresh state. A file that is not a state file of this version, fails its checksum, holds a
// value out of bounds, or is no regular file (a link, a pipe, a device, a directory) throws
// RunFailure naming it; nothing is opened that could block.
SiteState LoadState(const std::string& path);

// The head alone: `complete` is false when it names a block.
SiteState LoadHead(const std::string& path);

// The head from a descriptor open for reading at its start; `path` names it in failures.
SiteState ReadState(int fd, const std::string& path);

// Reads every block the head at `path` names into state.matches (sealed) and makes the state
// complete. With `lenient`, a damaged record loses that block's records from it on instead of
// failing; returns the number of matches lost so.
int LoadBlocks(SiteState& state, const std::string& path, bool lenient = false);

// Reads the summary file into state.summaries; false when it is missing or does not hold what
// the head says (a killed run's, a damaged one): it is rebuilt from the blocks then.
bool LoadSummaries(SiteState& state, const std::string& path);
// The same in two steps: the file read and checked against the head into state.summaryText
// (false as above), then its lines parsed into `out`, with room for `room` more, on any
// thread (false for lines that do not parse or do not number `count`, or when `stop` is set).
bool ReadSummaryFile(SiteState& state, const std::string& path);
bool ParseSummaries(std::string_view text, std::uint64_t count, std::size_t room,
                    std::vector<MatchSummary>& out, const std::atomic<bool>* stop = nullptr);

// Reads the rest of a summary that LoadSummaries read in brief.
void CompleteSummary(const SiteState& state, MatchSummary& summary);

// The appearance file's first line, and one appearance's line: `previous` is where the
// player's line before it starts (0 for none), `tail` his career up to and with this line.
std::string AppearanceHeader(int gen);
void PutAppearance(std::string& out, const std::string& name, const Appearance& a,
                   std::uint64_t previous, const AppearanceTail& tail);
// True when the appearance file at `path` is the generation the head names.
bool AppearancesReadable(const SiteState& state, const std::string& path);

// Pieces of the appearance file as read, shared by the players read in one run: players of one
// match have their newest lines side by side near the file's end.
class AppearanceReader {
 public:
  AppearanceReader(const SiteState& state, const std::string& statePath);
  ~AppearanceReader();
  AppearanceReader(const AppearanceReader&) = delete;
  AppearanceReader& operator=(const AppearanceReader&) = delete;
  // The line at `at`, which ends before `below`, without its line end.
  std::string_view Line(std::uint64_t at, std::uint64_t below, std::string& scratch);
  const std::string& file() const { return file_; }
  std::uint64_t size() const { return size_; }

 private:
  static constexpr std::size_t kPiece = 16384;
  const std::string& Piece(std::uint64_t index);
  std::string file_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::size_t headSize_ = 0;
  std::unordered_map<std::uint64_t, std::string> pieces_;
};

// A player's sealed matches as the appearance file tells them, from his newest line at `last`.
struct Career {
  std::vector<Appearance> newest;  // the newest of his lines by number, oldest first
  AppearanceTail tail;             // over all his lines
};
// His newest `most` lines by number (SIZE_MAX: all), read back from `last` until no line
// before can be among them (each line's tail says the highest number up to it); `most` 0
// reads his newest line alone. Throws RunFailure naming the file when a line is damaged.
Career ReadCareer(AppearanceReader& reader, const std::string& name, std::uint64_t last,
                  std::size_t most);

// A block file's first line, and one match's record in a block (its checksum line last): the
// one pair of functions that write and read a finished match.
// PutMatch writes a match as the head keeps one that is not sealed; the reader of both is
// the state's own.
std::string BlockHeader(int index);
void PutMatch(std::string& out, const Match& match);
// Returns the record's checksum.
std::uint64_t PutMatchRecord(std::string& out, const Match& match);

// The summary file's first line and one summary's line.
std::string SummaryHeader();
void PutSummary(std::string& out, const MatchSummary& summary);

// Appends the whole file to `text`; false when there is no such file. Throws RunFailure when
// it cannot be read.
bool ReadWhole(const std::string& path, std::string& text);

// The head's whole text, its checksum line last: the matches not sealed in full, the blocks
// by their length.
std::string StateText(const SiteState& state);

// True for a player page's key as the site gives them: a-z, 0-9 and "-", not empty.
bool PlayerKeyIsValid(std::string_view key);

// True when `bytes` count above what the state may hold.
bool CountsOutOfBounds(const std::vector<MatchRow>& rows);

}  // namespace hexstat::site

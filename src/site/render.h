// The files of a season site, made from the stored matches alone: a page and a JSON file of
// its rows per match, the page in the single run's format (report/writer.h), the match lists,
// the season table with its charts, stats.json and season.csv. The lists and the season are
// made from each match's summary and the season's running totals, so that a rerun ranks only
// the matches that changed. Nothing here reads a log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/players.h"
#include "base/textfile.h"
#include "report/namemap.h"
#include "report/ranking.h"
#include "site/state.h"

namespace hexstat::site {

struct RenderSettings {
  std::string headPath;  // "header.htm"
  const NameMap* names = nullptr;
  std::string red;
  std::string blue;
  std::optional<int> sortChoice;
  std::uint64_t patterns = 0;  // hash of the pattern file of this run: older matches are marked
  int refresh = 0;     // seconds: a match in progress and the index reload themselves; 0 none
  int minMatches = 3;  // the matches a player needs to be ranked in the season
  // The page key of each season player by cleaned name; names without one are not linked.
  const std::unordered_map<std::string, std::string>* keys = nullptr;
};

struct RankedMatch {
  const Match* match = nullptr;
  std::vector<ListedRow> rows;       // the page's rows, in its order
  std::array<long long, 2> kills{};  // [0] red, [1] blue: sums over the rows
  std::array<long long, 2> caps{};
  // The parts of the columns, per team: caps are captures and suicides, grabs are flag grabs
  // and team kills (a match kept without them has all of caps as captures, grabs as grabs).
  std::array<long long, 2> captures{};
  std::array<long long, 2> suicides{};
  std::array<long long, 2> grabs{};
  std::array<long long, 2> teamKills{};
  // The first row under "Sort by Formula" with flag captures alone for caps (the page's own
  // column where the match does not tell captures from suicides).
  std::optional<ListedRow> best;
};

// The rows of the match's page, ranked as a single run ranks them (report/ranking.h).
RankedMatch RankMatch(const Match& match, const RenderSettings& settings);

// The page of a match, byte for byte what a single run writes for the same table; while the
// match is in progress and `refresh` is set, with a refresh of that many seconds in its head.
void WritePage(OutputFile& page, const RenderSettings& settings, const RankedMatch& ranked);

// The rows of a match's JSON file (match-0001.json), as its page lists them.
void WriteMatchJson(OutputFile& out, const RankedMatch& ranked);

// What the match lists and stats.json show of a match counted, or of one that failed.
MatchSummary Summarise(const RankedMatch& ranked);
MatchSummary SummariseFailed(const Match& match);

// What a player did to one opponent (or to himself, or to no named player) over the matches
// the player is listed in: his kills and team kills on the opponent, and the opponent's on him.
struct Opponent {
  std::string name;  // cleaned; "" for himself and for no named player
  long long kills = 0;
  long long deaths = 0;
  long long teamKills = 0;
  long long teamKilledBy = 0;
  long long Sum() const { return kills + deaths; }
  bool Empty() const { return kills == 0 && deaths == 0 && teamKills == 0 && teamKilledBy == 0; }
};

// One player over every match of the site.
struct SeasonRow {
  std::string name;  // cleaned
  DisplayName shown;
  long long matches = 0;
  PlayerCounts totals;  // summed over the matches' rows
  // The parts of totals.caps and totals.grabs over the matches that tell them apart, and the
  // caps and grabs of those that do not (kept from an older state, `unsplitMatches` of them).
  long long captures = 0;
  long long suicides = 0;
  long long grabs = 0;  // flag grabs alone
  long long teamKills = 0;
  long long unsplitCaps = 0;
  long long unsplitGrabs = 0;
  long long unsplitMatches = 0;
  long long rank = 0;  // 1, 2 ... for a ranked player, 0 for one of too few matches
  std::string key;     // the player page's: player-KEY.html
  int firstMatch = 0;  // where he was first listed: match number, row of its page
  int firstRow = 0;
  // The head-to-head, from the matches that keep who killed whom: opponents by the sum of
  // kills and deaths, largest first (then by team kills, then by name).
  std::vector<Opponent> opponents;
  Opponent self;    // kill events naming him twice
  Opponent nobody;  // kills of a victim not looked up ("null", "team's"), deaths by "null"
};

// The season's running totals: each match's listed rows added once, with the head-to-head
// of the duels the match keeps.
class SeasonSums {
 public:
  explicit SeasonSums(std::vector<SeasonTotal> totals = {}, std::vector<VersusTotal> versus = {});
  void Add(const RankedMatch& match);
  const std::vector<SeasonTotal>& totals() const { return totals_; }
  std::vector<SeasonTotal>& totals() { return totals_; }
  const std::vector<VersusTotal>& versus() const { return versus_; }

 private:
  static constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;
  static std::uint64_t Key(std::uint32_t player, std::uint32_t opponent, int kind) {
    return std::uint64_t{player} << 33 | std::uint64_t{opponent} << 2 |
           static_cast<std::uint64_t>(kind);
  }
  std::uint32_t NameId(const std::string& name);
  std::uint32_t& Slot(std::uint64_t key);
  VersusTotal& Versus(std::uint32_t player, std::uint32_t opponent, int kind);
  std::vector<SeasonTotal> totals_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<VersusTotal> versus_;
  // Every name met, numbered; the versus entry of each (player, opponent, kind).
  std::unordered_map<std::string, std::uint32_t> nameIds_;
  std::vector<const std::string*> idNames_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t used_ = 0;
  static constexpr std::size_t kDense = 1024;
  std::size_t side_ = 0;
  std::vector<std::uint32_t> dense_;  // by kind, player, opponent while all fit
  std::vector<std::array<std::uint32_t, 3>> versusIds_;
};

// The key of the season's ranking: the formula over the flag captures alone.
double SeasonKey(const SeasonRow& row);

// Every player listed on some match page: first those listed in at least `minMatches`
// matches, ranked by SeasonKey, largest first, then the others by the same key; equal keys
// keep the order in which the players first appear (by match number, then rank). With the
// head-to-head of `versus`; keys are given by the caller (GivePlayerKeys).
std::vector<SeasonRow> RankSeason(const std::vector<SeasonTotal>& totals,
                                  const std::vector<VersusTotal>& versus, const NameMap& names,
                                  int minMatches = 3);

// A player's appearance in a match loaded by this run, as the appearance file keeps one.
Appearance AppearanceOf(const RankedMatch& match, std::size_t row);

// The name linked to its player page when `keys` has one: the escaped name inside the link,
// or, for a names.dat replacement (which may hold a link of its own), a marker after it.
std::string LinkedName(const std::string& name, const DisplayName& shown,
                       const std::unordered_map<std::string, std::string>* keys);

// The site's other files from the summaries of every match, failed ones included, in number
// order. The index lists the failed matches too, with where they start and why.
// index.html lists the newest kMatchesPerPage matches and links an archive page for each
// block of that many numbers once every number of the block is given (`next` is the number
// the next match gets), so that a full archive page changes only when one of its matches does.
inline constexpr int kMatchesPerPage = 100;
std::string IndexHtml(const std::vector<MatchSummary>& matches, const RenderSettings& settings,
                      int next);
std::string ArchiveHtml(const std::vector<MatchSummary>& matches, const RenderSettings& settings,
                        int block);
// The name of an archive page: archive-0001.html for matches 1 to 100.
std::string ArchiveName(int block);
// season.html's chart shows the first this many players by the formula; its table all.
inline constexpr std::size_t kChartedPlayers = 30;
std::string SeasonHtml(const std::vector<SeasonRow>& season,
                       const std::vector<MatchSummary>& matches, const RenderSettings& settings);
// The first bytes of stats.json that hold only sealed matches' summaries, which a rerun copies
// from the last file instead of writing them again.
struct StatsPrefix {
  std::uint64_t bytes = 0;
  int last = 0;             // the summaries of the counted matches up to this number
  std::uint64_t count = 0;  // how many
  std::uint64_t sum = 0;    // HashWords of the bytes
  WordHash hash;            // the same as it runs, to go on with
};
// Writes stats.json; with `reuse`, its bytes are copied from `from` (the last stats.json, a
// descriptor at its start; -1: `out` holds them already, CopyStatsPrefix) in place of the
// summaries up to reuse->last. Returns the prefix of this file that holds the summaries up to
// `sealedLast`, for the next run.
StatsPrefix WriteStatsJson(OutputFile& out, const std::vector<SeasonRow>& season,
                           const std::vector<MatchSummary>& matches, const RenderSettings& settings,
                           const StatsPrefix* reuse = nullptr, int from = -1, int sealedLast = 0);
// The first `bytes` of the file `from` (a descriptor at its start) written to `out`, copied in
// the kernel where it can.
void CopyStatsPrefix(OutputFile& out, int from, std::uint64_t bytes);
// True when the first prefix.bytes of the file `fd` hash to prefix.sum; fills prefix.hash.
bool HoldsPrefix(int fd, StatsPrefix& prefix);
// The same without reading the prefix, for a file that is still the one whose prefix gave
// `words` (WordHash::Words): only its last bytes past a whole word are read. False when the
// hash they give is not prefix.sum (a head that does not describe this file).
bool ResumesPrefix(int fd, StatsPrefix& prefix, std::uint64_t words);
std::string SeasonCsv(const std::vector<SeasonRow>& season);

// True for a match that its log may still add to: one in progress, or a log without
// boundaries as one match. Its page reloads itself while the site is followed.
inline bool StillPlayed(MatchStatus status) {
  return status == MatchStatus::kInProgress || status == MatchStatus::kWholeLog;
}

// The tag that has a browser load a page again after `seconds`.
std::string RefreshLine(int seconds);

// The name of a match's page, match-0001.html, and of its JSON file, match-0001.json.
std::string PageName(int number);
std::string JsonName(int number);

// `value` with `digits` decimals as printf's "%.*f" writes it, appended to `out`.
void AppendFixed(std::string& out, double value, int digits);

// A CSV field: quoted, inner quotes doubled, and a leading ' before a field that a
// spreadsheet would take for a formula (= + - @, a tab or a CR first).
std::string CsvField(std::string_view text);

}  // namespace hexstat::site

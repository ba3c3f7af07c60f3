// The files of a season site, made from the stored matches alone: a page per match in the
// single run's format (report/writer.h), the match list, the season table with its charts,
// stats.json and season.csv. Nothing here reads a log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  int minMatches = 3;          // the matches a player needs to be ranked in the season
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

// The page of a match, byte for byte what a single run writes for the same table.
void WritePage(OutputFile& page, const RenderSettings& settings, const RankedMatch& ranked);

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
  // Where he is listed: (index into the matches, index into that match's rows), in order.
  std::vector<std::pair<std::size_t, std::size_t>> played;
  // The head-to-head, from the matches that keep who killed whom: opponents by the sum of
  // kills and deaths, largest first (then by team kills, then by first meeting).
  std::vector<Opponent> opponents;
  Opponent self;    // kill events naming him twice
  Opponent nobody;  // kills of a victim not looked up ("null", "team's"), deaths by "null"
};

// The key of the season's ranking: the formula over the flag captures alone.
double SeasonKey(const SeasonRow& row);

// Every player listed on some match page: first those listed in at least
// settings.minMatches matches, ranked by SeasonKey, largest first, then the others by the
// same key; equal keys keep the order in which the players first appear (by match number,
// then rank). With the head-to-head; keys are given by the caller (GivePlayerKeys).
std::vector<SeasonRow> BuildSeason(const std::vector<RankedMatch>& matches, const NameMap& names,
                                   int minMatches = 3, int threads = 1);

// The site's other files; `matches` (those counted) and `failed` in number order. The index
// lists the failed matches too, with where they start and why.
// index.html lists the newest kMatchesPerPage matches and links an archive page for each
// block of that many numbers once every number of the block is given (`next` is the number
// the next match gets), so that a full archive page changes only when one of its matches does.
inline constexpr int kMatchesPerPage = 100;
std::string IndexHtml(const std::vector<RankedMatch>& matches,
                      const std::vector<const Match*>& failed, const RenderSettings& settings,
                      int next);
std::string ArchiveHtml(const std::vector<RankedMatch>& matches,
                        const std::vector<const Match*>& failed, const RenderSettings& settings,
                        int block);
// The name of an archive page: archive-0001.html for matches 1 to 100.
std::string ArchiveName(int block);
std::string SeasonHtml(const std::vector<SeasonRow>& season,
                       const std::vector<RankedMatch>& matches, const RenderSettings& settings);
void WriteStatsJson(OutputFile& out, const std::vector<SeasonRow>& season,
                    const std::vector<RankedMatch>& matches, const RenderSettings& settings);
std::string SeasonCsv(const std::vector<SeasonRow>& season);

// The name of a match's page: match-0001.html.
std::string PageName(int number);

// The start of the site's own pages (index, season, archive, player) up to <body>, with the
// title, and their end.
std::string SitePageStart(const std::string& title);
std::string_view SitePageEnd();

// A name cell's HTML: a names.dat replacement as written, else the cleaned name escaped.
std::string ShownHtml(const DisplayName& shown);

// The name linked to its player page when `keys` has one: the escaped name inside the link,
// or, for a names.dat replacement (which may hold a link of its own), a marker after it.
std::string LinkedName(const std::string& name, const DisplayName& shown,
                       const std::unordered_map<std::string, std::string>* keys);

// A CSV field: quoted, inner quotes doubled, and a leading ' before a field that a
// spreadsheet would take for a formula (= + - @, a tab or a CR first).
std::string CsvField(std::string_view text);

// A JSON string: bytes 0x80 to 0xFF each stand for the code point of the same value.
std::string JsonString(std::string_view text);

}  // namespace hexstat::site

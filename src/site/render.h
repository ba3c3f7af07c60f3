// The files of a season site, made from the stored matches alone: a page per match in the
// single run's format (report/writer.h), the match list, the season table with its charts,
// stats.json and season.csv. Nothing here reads a log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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
};

struct RankedMatch {
  const Match* match = nullptr;
  std::vector<ListedRow> rows;       // the page's rows, in its order
  std::array<long long, 2> kills{};  // [0] red, [1] blue: sums over the rows
  std::array<long long, 2> caps{};
  std::optional<ListedRow> best;  // the first row under "Sort by Formula"
};

// The rows of the match's page, ranked as a single run ranks them (report/ranking.h).
RankedMatch RankMatch(const Match& match, const RenderSettings& settings);

// The page of a match, byte for byte what a single run writes for the same table.
void WritePage(OutputFile& page, const RenderSettings& settings, const RankedMatch& ranked);

// One player over every match of the site.
struct SeasonRow {
  std::string name;  // cleaned
  DisplayName shown;
  long long matches = 0;
  PlayerCounts totals;  // summed over the matches' rows
};

// Every player listed on some match page, ranked by FormulaKey over his totals, largest first;
// equal keys keep the order in which the players first appear (by match number, then rank).
std::vector<SeasonRow> BuildSeason(const std::vector<RankedMatch>& matches, const NameMap& names);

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
// season.html's chart shows the first this many players by the formula; its table all.
inline constexpr std::size_t kChartedPlayers = 30;
std::string SeasonHtml(const std::vector<SeasonRow>& season,
                       const std::vector<RankedMatch>& matches, const RenderSettings& settings);
void WriteStatsJson(OutputFile& out, const std::vector<SeasonRow>& season,
                    const std::vector<RankedMatch>& matches, const RenderSettings& settings);
std::string SeasonCsv(const std::vector<SeasonRow>& season);

// The name of a match's page: match-0001.html.
std::string PageName(int number);

// A CSV field: quoted, inner quotes doubled, and a leading ' before a field that a
// spreadsheet would take for a formula (= + - @, a tab or a CR first).
std::string CsvField(std::string_view text);

}  // namespace hexstat::site

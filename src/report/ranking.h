// The ranking: the rows a page lists, in its order, read from a player table once the log is
// accounted. The table is left as it is, so one table can be ranked by several keys (the
// season site ranks each stored match by its sort key and by the formula).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/players.h"
#include "report/namemap.h"

namespace hexstat {

// The key "Sort by Formula" ranks by, over one row's or a season's counts.
double FormulaKey(long long kills, long long deaths, long long caps);

// The listing rule: a page leaves out a player with no kills and no deaths, or with no team.
bool Listed(const std::array<long long, 7>& stats);

// How many players of a table a page lists, and why it leaves out the others; a player may
// be left out for both reasons.
struct ListingSummary {
  int players = 0;
  int listed = 0;
  int noTeam = 0;      // team code none
  int noActivity = 0;  // no kill and no death
};
ListingSummary SummariseListing(const PlayerTable& table);

// The warning of a page that lists no player, with the reason in numbers ("the page lists no
// player: 91 players, none has a team; ..."); "" when the page lists one.
std::string EmptyPageWarning(const ListingSummary& listing);

// One row of a page.
struct ListedRow {
  long long rank = 0;  // as printed: 1, 2, 3 ... without gaps
  PlayerCounts counts;
  long long team = team::kNone;
  std::string name;   // cleaned
  DisplayName shown;  // LookupDisplayName of the cleaned name
  int row = 0;        // the table's row it was made from
};

// The listed rows of rows 1 to Maxim in page order. The order is a selection by exchange from
// the top down: every position takes the row below it with the strictly largest key above 0
// (the first such row on ties) and trades places with it; a row the page leaves out competes
// with kills -1, and under no key (`sortChoice` empty or not a row of kSortKeys) nothing
// moves. Names are cleaned (cleannames) and looked up in `names`.
std::vector<ListedRow> RankRows(const PlayerTable& table, std::optional<int> sortChoice,
                                const NameMap& names);

// The first row RankRows lists, without ranking the others (the season site's best player of
// each match); none when it lists none.
std::optional<ListedRow> FirstListedRow(const PlayerTable& table, std::optional<int> sortChoice,
                                        const NameMap& names);

}  // namespace hexstat

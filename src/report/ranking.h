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

// One row of a page.
struct ListedRow {
  long long rank = 0;  // as printed: 1, 2, 3 ... without gaps
  PlayerCounts counts;
  long long team = team::kNone;
  std::string name;   // cleaned
  DisplayName shown;  // LookupDisplayName of the cleaned name
};

// The listed rows of rows 1 to Maxim in page order. The order is a selection by exchange from
// the top down: every position takes the row below it with the strictly largest key above 0
// (the first such row on ties) and trades places with it; a row the page leaves out competes
// with kills -1, and under no key (`sortChoice` empty or not a row of kSortKeys) nothing
// moves. Names are cleaned (cleannames) and looked up in `names`.
std::vector<ListedRow> RankRows(const PlayerTable& table, std::optional<int> sortChoice,
                                const NameMap& names);

}  // namespace hexstat

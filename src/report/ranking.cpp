/*
 * Turns a finished player table into the ordered rows of a page, or into a warning when no row
 * qualifies. Listed decides who appears, and both ranking functions and the summary go through it,
 * so they agree on who is left out. Ranking works on a separate list of row numbers and keys, then
 * reads counts, team and name back from the untouched table.
 */
#include "report/ranking.h"

#include <utility>

#include "analysis/sortkeys.h"
#include "report/cleaning.h"

namespace hexstat {
namespace {

// Column 1 of a row that the page leaves out, while the rows compete for their places.
constexpr long long kExcluded = -1;

double Key(const std::array<long long, 7>& row, int choice) {
  if (choice < 0 || choice >= static_cast<int>(kSortKeys.size())) {
    return 0;  // no key: never beats the starting top key
  }
  const int column = kSortKeys[choice].column;
  // Tested before the row is indexed, because kByFormula marks a computed key and is not a column
  // of the row.
  if (column == kByFormula) return FormulaKey(row[col::kKills], row[col::kDeaths], row[col::kCaps]);
  return static_cast<double>(row[column]);
}

}  // namespace

// The 1 added to deaths keeps the divisor above zero for a player who never died. With 10 kills, 4
// deaths and 2 caps the key is (10 + 1 + 4) / 5 = 3.
double FormulaKey(long long kills, long long deaths, long long caps) {
  return static_cast<double>(kills + 1 + 2 * caps) / static_cast<double>(deaths + 1);
}

bool Listed(const std::array<long long, 7>& stats) {
  return (stats[col::kKills] != 0 || stats[col::kDeaths] != 0) && stats[col::kTeam] != team::kNone;
}

ListingSummary SummariseListing(const PlayerTable& table) {
  ListingSummary s;
  s.players = table.Maxim;
  for (int i = 1; i <= table.Maxim; ++i) {
    const auto& stats = table.stats[i];
    s.listed += Listed(stats);
    s.noTeam += stats[col::kTeam] == team::kNone;
    s.noActivity += stats[col::kKills] == 0 && stats[col::kDeaths] == 0;
  }
  return s;
}

std::string EmptyPageWarning(const ListingSummary& s) {
  if (s.listed != 0) return "";
  std::string text = "the page lists no player: ";
  // Must come before the tests below: with 0 players both would hold, as 0 equals 0.
  if (s.players == 0) return text + "no matched line brought a player into the table";
  text += std::to_string(s.players) + (s.players == 1 ? " player, " : " players, ");
  const bool allNoTeam = s.noTeam == s.players;
  const bool allIdle = s.noActivity == s.players;
  if (allNoTeam && allIdle) {
    text += "none has a team and none has a kill or a death";
  } else if (allNoTeam) {
    text += "none has a team";
  } else if (allIdle) {
    text += "none has a kill or a death";
  } else {
    // The two counts may overlap: of 5 players, 3 without a team and 4 idle means at least 2 are
    // both.
    text += std::to_string(s.noTeam) + " without a team and " + std::to_string(s.noActivity) +
            " with no kill and no death";
  }
  if (s.noTeam != 0) text += "; a team comes from an event type beginning with red or blue";
  return text;
}

std::vector<ListedRow> RankRows(const PlayerTable& table, std::optional<int> sortChoice,
                                const NameMap& names) {
  const int choice = sortChoice.value_or(-1);
  struct Place {
    int row;
    bool listed;
    double key;
  };
  std::vector<Place> order;
  order.reserve(static_cast<std::size_t>(table.Maxim));
  for (int i = 1; i <= table.Maxim; ++i) {
    // A copy, so that the kills overwritten below stay intact in the table.
    std::array<long long, 7> stats = table.stats[i];
    const bool listed = Listed(stats);
    if (!listed) stats[col::kKills] = kExcluded;
    order.push_back({i, listed, Key(stats, choice)});
  }
  // Not interchangeable with a stable sort, since the row displaced by an exchange can land behind
  // its equals. Keys 3, 5, 3, 5 for rows 1 to 4 give the order 2, 4, 3, 1, where a stable sort
  // gives 2, 4, 1, 3.
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::size_t best = i;
    double top = 0;
    for (std::size_t j = i; j < order.size(); ++j) {
      if (order[j].key > top) {
        top = order[j].key;
        best = j;
      }
    }
    if (best != i) std::swap(order[i], order[best]);
  }

  std::vector<ListedRow> rows;
  for (const Place& p : order) {
    // Dropped only now: a left-out row can still win a place by another key, and its exchanges
    // shift the listed rows.
    if (!p.listed) continue;
    const auto& stats = table.stats[p.row];
    ListedRow r;
    r.rank = static_cast<long long>(rows.size()) + 1;
    r.counts = CountsOf(table, p.row);
    r.team = stats[col::kTeam];
    r.name = CleanName(table.Names[p.row]);
    r.shown = LookupDisplayName(names, r.name);
    r.row = p.row;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::optional<ListedRow> FirstListedRow(const PlayerTable& table, std::optional<int> sortChoice,
                                        const NameMap& names) {
  const int choice = sortChoice.value_or(-1);
  // The same selection by exchange as RankRows, stopped at the first listed row it places.
  std::vector<std::pair<int, double>> order;  // row, key; a row left out has row < 0
  order.reserve(static_cast<std::size_t>(table.Maxim));
  for (int i = 1; i <= table.Maxim; ++i) {
    std::array<long long, 7> stats = table.stats[i];
    const bool listed = Listed(stats);
    if (!listed) stats[col::kKills] = kExcluded;
    // The sign carries the listed flag; rows count from 1, so a negative number is unambiguous.
    order.emplace_back(listed ? i : -i, Key(stats, choice));
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::size_t best = i;
    double top = 0;
    for (std::size_t j = i; j < order.size(); ++j) {
      if (order[j].second > top) {
        top = order[j].second;
        best = j;
      }
    }
    if (best != i) std::swap(order[i], order[best]);
    // The exchange above still counts when a left-out row takes this place, so the search goes on
    // from the altered order.
    if (order[i].first < 0) continue;
    const int row = order[i].first;
    ListedRow r;
    r.rank = 1;
    r.counts = CountsOf(table, row);
    r.team = table.stats[row][col::kTeam];
    r.name = CleanName(table.Names[row]);
    r.shown = LookupDisplayName(names, r.name);
    r.row = row;
    return r;
  }
  return std::nullopt;
}

}  // namespace hexstat

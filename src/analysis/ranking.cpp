/*
 * Marks excluded rows and orders the table in one selection sort. Names and stats are swapped
 * together, so a row number obtained from picked before the sort may name another player after it.
 */
#include "analysis/ranking.h"

#include <utility>

namespace hexstat {
namespace {

double Key(const std::array<long long, 7>& row, int choice) {
  if (choice < 0 || choice >= static_cast<int>(kSortKeys.size())) {
    return 0;  // no key: never beats the starting top key
  }
  const int column = kSortKeys[choice].column;
  if (column == kByFormula) {
    // With 9 kills, 2 caps and 4 deaths the key is (9 + 1 + 4) / 5 = 2.8. The 1 added to the
    // deaths keeps a row without deaths from dividing by zero.
    return static_cast<double>(row[col::kKills] + 1 + 2 * row[col::kCaps]) /
           static_cast<double>(row[col::kDeaths] + 1);
  }
  return static_cast<double>(row[column]);
}

}  // namespace

void sort(PlayerTable& table, std::optional<int> sortChoice) {
  const int choice = sortChoice.value_or(-1);
  for (int i = 1; i <= table.Maxim; ++i) {
    int best = i;
    double top = 0;
    // Starting at i lets a row keep its place, and makes the first pass mark every row even when
    // no key is chosen.
    for (int j = i; j <= table.Maxim; ++j) {
      auto& row = table.stats[j];
      if (row[col::kKills] == 0 && row[col::kDeaths] == 0) row[col::kKills] = kExcluded;
      if (row[col::kTeam] == team::kNone) row[col::kKills] = kExcluded;
      const double key = Key(row, choice);
      if (key > top) {
        top = key;
        best = j;
      }
    }
    if (best != i) {
      std::swap(table.Names[i], table.Names[best]);
      std::swap(table.stats[i], table.stats[best]);
    }
  }
}

}  // namespace hexstat

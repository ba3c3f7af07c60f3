// The sort keys, in one table: the number a run's settings carry, the `stats` column the
// ranking reads, the word hexstat-cli takes after --sort and the caption of the window's
// option. A key's number is its row in the table, which is also the order of the window's
// options, first to last.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "analysis/players.h"

namespace hexstat {

// The `column` of the key that ranks by (kills + 1 + 2 * caps) / (deaths + 1) instead of by
// one column; column 0 of `stats` is unused, so no real column is mistaken for it.
inline constexpr int kByFormula = 0;

struct SortKey {
  int choice;             // RunSettings::sortChoice for this key: its row in kSortKeys
  int column;             // the `stats` column ranked by, or kByFormula
  std::string_view word;  // hexstat-cli --sort WORD
  const char* caption;    // the window's option
};

namespace sortkey {
inline constexpr int kFormula = 0;
inline constexpr int kKills = 1;
inline constexpr int kDeaths = 2;
inline constexpr int kGrabs = 3;
inline constexpr int kCaps = 4;
inline constexpr int kCarrierKills = 5;
}  // namespace sortkey

inline constexpr std::array<SortKey, 6> kSortKeys = {{
    {sortkey::kFormula, kByFormula, "formula", "Sort by Formula"},
    {sortkey::kKills, col::kKills, "kills", "Kills"},
    {sortkey::kDeaths, col::kDeaths, "deaths", "Deaths"},
    {sortkey::kGrabs, col::kGrabs, "grabs", "Flag Grabs"},
    {sortkey::kCaps, col::kCaps, "caps", "Flag Caps"},
    {sortkey::kCarrierKills, col::kCarrierKills, "carrier", "Carrier Kills"},
}};

// The --sort word for no key: the rows keep the order in which their players first appeared.
inline constexpr std::string_view kNoSortWord = "none";

static_assert(
    [] {
      for (std::size_t i = 0; i < kSortKeys.size(); ++i) {
        if (kSortKeys[i].choice != static_cast<int>(i)) return false;
      }
      return true;
    }(),
    "a key's number is its row");

}  // namespace hexstat

// The ranking: puts the player table into page order once the log pass is over, and marks
// the players that the page leaves out. It is the only step that moves rows.
#pragma once

#include <optional>

#include "analysis/players.h"

namespace hexstat {

// The sort choices, as the window's options number them.
namespace sortkey {
inline constexpr int kFormula = 0;  // (kills + 1 + 2 * caps) / (deaths + 1)
inline constexpr int kKills = 1;
inline constexpr int kDeaths = 2;
inline constexpr int kGrabs = 3;
inline constexpr int kCaps = 4;
inline constexpr int kCarrierKills = 5;
}  // namespace sortkey

// Column 1 of a row that the page leaves out.
inline constexpr long long kExcluded = -1;

// Selection by exchange from the top down. A row with no kills and no deaths, or with no
// team, gets column 1 := -1 first; then every position takes the row below it with the
// strictly largest key above 0 (the first such row on ties) and trades places with it.
// Rows whose key is 0 or less, and every row under no choice, are never picked.
void sort(PlayerTable& table, std::optional<int> sortChoice);

}  // namespace hexstat

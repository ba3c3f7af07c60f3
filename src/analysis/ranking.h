// The ranking: puts the player table into page order once the log pass is over, and marks
// the players that the page leaves out. It is the only step that moves rows.
#pragma once

#include <optional>

#include "analysis/players.h"
#include "analysis/sortkeys.h"

namespace hexstat {

// Column 1 of a row that the page leaves out.
inline constexpr long long kExcluded = -1;

// Selection by exchange from the top down. A row with no kills and no deaths, or with no
// team, gets column 1 := -1 first; then every position takes the row below it with the
// strictly largest key above 0 (the first such row on ties) and trades places with it.
// Rows whose key is 0 or less, and every row under no choice, are never picked.
// `sortChoice` is a row of kSortKeys (analysis/sortkeys.h), or none.
void sort(PlayerTable& table, std::optional<int> sortChoice);

}  // namespace hexstat

// The player table of a run and the accounting that fills it from matched events. The
// ranking (analysis/ranking.h), the name cleaning and the page writer (report/) read it.
//
// Rows count from 1, as `picked`, the flag carriers and the ranking number them; index 0 is
// unused, so a carrier of 0 means "none". Columns of `stats`:
//   1 kills            2 deaths
//   3 flag grabs, and team kills by this player
//   4 flag captures, and suicides of this player
//   5 kills of a player recorded as a flag carrier
//   6 team code: 5 red, 2 blue, 0 none
// After the log pass: rows 1 to Maxim are in order of first appearance, their names are
// distinct, lower case and never "null", columns 1 to 5 are 0 or more.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/matcher.h"

namespace hexstat {

inline constexpr int kMaxPlayers = 250;

namespace col {
inline constexpr int kKills = 1;
inline constexpr int kDeaths = 2;
inline constexpr int kGrabs = 3;
inline constexpr int kCaps = 4;
inline constexpr int kCarrierKills = 5;
inline constexpr int kTeam = 6;
}  // namespace col

namespace team {
inline constexpr long long kRed = 5;
inline constexpr long long kBlue = 2;
inline constexpr long long kNone = 0;
}  // namespace team

// What `picke` (the row picked) holds for "no player".
inline constexpr int kNoPlayer = -99;

struct PlayerTable {
  std::array<std::string, kMaxPlayers + 1> Names;                 // Names[i] names row i
  std::array<std::array<long long, 7>, kMaxPlayers + 1> stats{};  // stats[i][column]
  int Maxim = 0;  // Maxim, the highest row in use: rows 1 to Maxim hold players
  // picked's guess at a name's row, by a hash of the name; always checked before it is used.
  std::array<std::int16_t, 1024> hint{};
};

struct FlagCarriers {
  int redcarrier = 0;   // row last recorded grabbing a flag for red, or 0
  int bluecarrier = 0;  // the same for blue
};

// picked, "the player picked for a name": finds `name` among rows 1 to Maxim or adds it;
// `picke` gets the row, or kNoPlayer for the name "null". A 251st distinct name throws
// RunFailure naming `source`.
void picked(PlayerTable& table, const std::string& name, int& picke, std::string_view source);

// Applies one event with found == 1: tidies name1 and name2 in place, then updates the flag
// carriers (types that begin with "flag") or the players' counters. `source` is the log,
// for the failure of a full table.
void AccountEvent(MatchedEvent& event, PlayerTable& table, FlagCarriers& carriers,
                  std::string_view source);

}  // namespace hexstat

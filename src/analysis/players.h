// The player table of a run and the accounting that fills it from matched events. The
// ranking (report/ranking.h) reads it.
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

#include "analysis/events.h"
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
};

// The five counts of a player in the page's order of columns.
struct PlayerCounts {
  long long kills = 0;
  long long deaths = 0;
  long long grabs = 0;  // flag grabs and team kills
  long long caps = 0;   // flag captures and suicides
  long long carrierKills = 0;

  bool operator==(const PlayerCounts&) const = default;
  std::array<long long, 5> Columns() const { return {kills, deaths, grabs, caps, carrierKills}; }
  PlayerCounts& operator+=(const PlayerCounts& o) {
    kills += o.kills;
    deaths += o.deaths;
    grabs += o.grabs;
    caps += o.caps;
    carrierKills += o.carrierKills;
    return *this;
  }
};

// Columns 1 to 5 of a row of `table`.
PlayerCounts CountsOf(const PlayerTable& table, int row);

struct FlagCarriers {
  int redcarrier = 0;   // row last recorded grabbing a flag for red, or 0
  int bluecarrier = 0;  // the same for blue
};

// picked, "the player picked for a name": finds `name` among rows 1 to Maxim or adds it;
// `picke` gets the row, or kNoPlayer for the name "null". A 251st distinct name throws
// RunFailure naming `source`.
void picked(PlayerTable& table, const std::string& name, int& picke, std::string_view source);
// The same for a name known to be in none of rows 1 to Maxim: added without the search.
void pickedNew(PlayerTable& table, const std::string& name, int& picke, std::string_view source);

// The name fix-ups, on views of the two names: a first name's trailing "'s" and a
// leading "team's " of either are cut; a second name that ends in ",", "." or a double quote
// becomes the first name.
void TidyNames(std::string_view& name1, std::string_view& name2);

// The first name of a flag event, as far as the carriers care.
enum class FlagName : std::uint8_t { kOther, kRed, kBlue, kThe };
FlagName FlagNameOf(std::string_view name1);

// False for a second name that is exactly "team's": that event has no second player.
inline bool HasSecondPlayer(std::string_view name2) { return name2 != "team's"; }

// A flag event (type.flag) changes the carriers only.
void ApplyFlagEvent(const EventType& type, FlagName name1, PlayerTable& table,
                    FlagCarriers& carriers);

// After both lookups: the counters and team code of the first and second player
// (rows from picked, kNoPlayer for none). Inline, for the log pass's ordered step.
// Written as arithmetic on the type's flags rather than a branch per flag: on the log pass's
// ordered step the types come in no order the processor can foresee.
inline void ApplyPlayerEvent(const EventType& type, int first, int second, PlayerTable& table,
                             FlagCarriers& carriers) {
  if (first != kNoPlayer) {
    auto& row = table.stats[first];
    // The latest event whose type begins with "red" or "blue" decides the team code.
    row[col::kTeam] = type.red ? team::kRed : type.blue ? team::kBlue : row[col::kTeam];
    // A grab (a type ending in "flag") counts, and records a carrier for red or blue.
    row[col::kGrabs] += type.grab;
    carriers.redcarrier = type.grab && type.red ? first : carriers.redcarrier;
    carriers.bluecarrier = type.grab && type.blue ? first : carriers.bluecarrier;
    // A kill counts, and also as a carrier kill when the second player is a recorded carrier.
    row[col::kCarrierKills] += type.kill && second != kNoPlayer &&
                               (second == carriers.redcarrier || second == carriers.bluecarrier);
    row[col::kKills] += type.kill;
    // A team kill counts in the grab column.
    row[col::kGrabs] += type.teamkill;
  }
  if (second != kNoPlayer) {
    auto& row = table.stats[second];
    row[col::kDeaths] += type.kill || type.teamkill;
    row[col::kCaps] += type.suicide;  // a suicide counts for the second player
  }
}

}  // namespace hexstat

// The season's players beyond the season table: the key of each player's page, who killed
// whom (from the season's head-to-head totals), and the player page. The season
// (site/render.h) calls in here; nothing here reads a log or the state file.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "site/render.h"
#include "site/state.h"

namespace hexstat::site {

// The key a cleaned name would like: letters lowered, digits kept, each run of other bytes
// one "-", none at either end; "player" when nothing is left.
std::string PlayerKeyBase(std::string_view cleanedName);

// Gives each season row its key: the one `players` holds for its name, else its base, with
// "-2", "-3" ... while another name holds that; new keys go into `players` (with hash 0, no
// page yet), given in order of first appearance (match, then the row of its page), and are
// never taken back, so a player keeps his key whoever arrives later. Returns the names that
// got their key now.
std::vector<std::string> GivePlayerKeys(std::vector<SeasonRow>& season,
                                        std::map<std::string, SiteState::PlayerPage>& players);

// The page of a key: player-KEY.html.
std::string PlayerPageName(std::string_view key);

// The opponent who killed him most, and the one he killed most (kill events; the first in
// head-to-head order on ties); null when there is none.
const Opponent* Nemesis(const SeasonRow& row);
const Opponent* FavouriteVictim(const SeasonRow& row);

// The count columns of a player on the season and player pages: heads after `first`, and
// the cells.
std::string PlayerColumnHeads(std::string_view first, bool unsplit);
std::string PlayerCountCells(const SeasonRow& row, bool unsplit);

// The season's top rivalries: pairs of season players by their kills on each other.
inline constexpr std::size_t kRivalries = 10;
std::string RivalriesHtml(const std::vector<SeasonRow>& season, const RenderSettings& settings);

// The fields a stats.json season row gains: the key, the parts, the head-to-head.
std::string PlayerJsonFields(const SeasonRow& row, const RenderSettings& settings);

// A player's page from his season row and every match he is listed in, in number order.
std::string PlayerHtml(const SeasonRow& row, const std::vector<Appearance>& played,
                       const RenderSettings& settings);

}  // namespace hexstat::site

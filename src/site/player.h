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

// Gives a key to every name of the tables of `loaded` (matches by number) that `players` does
// not hold: its base, with "-2", "-3" ... while another name holds that, in order of first
// appearance (match, then the order names entered its table, which a match still played only
// adds to), so that a grown site gives the keys a site made at once gives. New keys go into
// `players` with hash 0 (no page yet) and are never taken back. Then each season row takes
// the key of its name.
void GivePlayerKeys(std::vector<SeasonRow>& season,
                    std::map<std::string, SiteState::PlayerPage>& players,
                    const std::map<int, const RankedMatch*>& loaded);
// Its first step alone, the keys of the names of `loaded`: a long first run's 300,000 rows are
// looked at while its pages are written, and GivePlayerKeys then given no match.
void GiveLoadedKeys(std::map<std::string, SiteState::PlayerPage>& players,
                    const std::map<int, const RankedMatch*>& loaded);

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

// A player page lists his newest kPlayerMatches matches; his older ones are on archive pages
// of kPlayerMatches each, numbered from his first match, so that a full one never changes.
inline constexpr std::size_t kPlayerMatches = 100;
// player-KEY_0001.html: "_" is in no key, so no key's page can take an archive page's name.
std::string PlayerArchiveName(std::string_view key, int page);
// True for the name of a player page or a player archive page.
bool IsPlayerFileName(std::string_view name);

// A player's best match: the largest formula over his flag captures there, the first by
// number on ties.
BestMatch BestOf(const Appearance& a);
bool Better(const BestMatch& a, const BestMatch& than);
// The tail of a line that adds `a` to a career of tail `tail`.
void AddToTail(AppearanceTail& tail, const Appearance& a);

// A player's page from his season row, his newest matches (number order), his best match over
// all of them and the number of his full archive pages.
std::string PlayerHtml(const SeasonRow& row, const std::vector<Appearance>& newest,
                       const BestMatch& best, int archives, const RenderSettings& settings);
// His archive page `page` (from 1) of the kPlayerMatches matches it holds, in number order:
// made from his name and these matches alone.
std::string PlayerArchiveHtml(const SeasonRow& row, const std::vector<Appearance>& matches,
                              int page);

}  // namespace hexstat::site

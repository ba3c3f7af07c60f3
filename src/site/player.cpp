/*
 * Turns season rows and lists of appearances into player pages, archive pages, the rivalries table
 * and JSON fields, all returned as strings, with no state kept between calls. Keys have to be
 * given first: GivePlayerKeys fills the `players` map and copies each key into its season row, and
 * page names, links and JSON are then built from `row.key` or from the name-to-key map in the
 * settings. The player page and the archive page share AppendMatches for their chart and match
 * table, and differ in what they put around it. AddToTail and Better fold single appearances into
 * a best match, which PlayerHtml is handed ready made.
 */
#include "site/player.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/utf8.h"
#include "report/cleaning.h"
#include "site/html.h"

namespace hexstat::site {
namespace {

std::string Number(long long n) { return std::to_string(n); }

// The word is used both as the CSS class of the team cell and as its text. A code that is neither
// red nor blue gives "none".
std::string_view TeamWord(long long code) {
  if (code == team::kRed) return "red";
  if (code == team::kBlue) return "blue";
  return "none";
}

// The name of a head-to-head entry as the page shows it, linked when it has a page.
std::string OpponentHtml(const Opponent& o, const RenderSettings& settings) {
  return LinkedName(o.name, LookupDisplayName(*settings.names, o.name), settings.keys);
}

// A bare null, without quotes, both when the settings hold no key map and when the name is not in
// it.
std::string KeyJson(const std::string& name, const RenderSettings& settings) {
  if (settings.keys == nullptr) return "null";
  const auto it = settings.keys->find(name);
  return it == settings.keys->end() ? std::string("null") : JsonString(it->second);
}

// Leaves out the braces, so that a caller can wrap the fields alone, as for "self", or put a name
// and a key before them.
std::string OpponentJson(const Opponent& o) {
  return "\"kills\": " + Number(o.kills) + ", \"deaths\": " + Number(o.deaths) +
         ", \"teamKills\": " + Number(o.teamKills) +
         ", \"teamKilledBy\": " + Number(o.teamKilledBy);
}

// The caps count includes suicides: 5 caps with 2 suicides are 3 flag captures.
long long Captures(const Appearance& a) { return a.counts.caps - a.suicides; }

}  // namespace

// A dash is only remembered when another byte is met and written before the next letter or digit,
// so a run gives one dash and a run at either end gives none: "[X] Foo!!" becomes "x-foo". The
// plain range comparisons do not depend on the locale, and bytes of non-ASCII letters count as
// other bytes.
std::string PlayerKeyBase(std::string_view cleanedName) {
  std::string key;
  bool dash = false;
  for (const char c : cleanedName) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter || (c >= '0' && c <= '9')) {
      if (dash && !key.empty()) key += '-';
      dash = false;
      // Setting bit 0x20 lowers an ASCII letter ('A' 0x41 becomes 'a' 0x61) and leaves a
      // lower-case one as it is.
      key += letter ? static_cast<char>(c | 0x20) : c;
    } else {
      dash = true;
    }
  }
  return key.empty() ? "player" : key;
}

std::string PlayerPageName(std::string_view key) {
  std::string name = "player-";
  name.append(key);
  name += ".html";
  return name;
}

namespace {

// Gives `name` the key its base would like, or the first "-2", "-3" ... no other holds.
class KeyGiver {
 public:
  // The taken keys are copied from `players` once, here. While a giver lives, new keys must go
  // into the map through Give alone, or it could hand out one that is already held. The map must
  // outlive the giver.
  explicit KeyGiver(std::map<std::string, SiteState::PlayerPage>& players) : players_(players) {
    for (const auto& entry : players) taken_.insert(entry.second.key);
  }
  // A name that has a key keeps it, so its page name stays the same from run to run. Otherwise the
  // first free key wins: after "Foo" holds "foo", "foo!" gets "foo-2", and "foo 2", whose own base
  // is now taken, gets "foo-2-2".
  void Give(const std::string& name) {
    if (players_.count(name) != 0) return;
    const std::string base = PlayerKeyBase(name);
    std::string key = base;
    for (int n = 2; taken_.count(key) != 0; ++n) key = base + "-" + std::to_string(n);
    taken_.insert(key);
    players_[name] = {key, 0};
  }

 private:
  std::map<std::string, SiteState::PlayerPage>& players_;
  std::set<std::string> taken_;
};

void GiveLoaded(KeyGiver& giver, const std::map<int, const RankedMatch*>& loaded) {
  // The whole table, listed or not: a name listed only later in a match still played takes
  // the place its row gave it.
  std::unordered_set<std::string_view> seen;  // names as the tables keep them, before cleaning
  // The map runs by ascending match number and the rows in table order. That order decides which
  // of two names with the same base gets it without a number, so it must not change.
  for (const auto& entry : loaded) {
    for (const MatchRow& row : entry.second->match->rows) {
      // The set saves cleaning a name again for each match it appears in. Two raw names that clean
      // to the same text both pass it, and Give then ignores the second.
      if (seen.insert(row.name).second) giver.Give(CleanName(row.name));
    }
  }
}

}  // namespace

// A later GivePlayerKeys builds its own KeyGiver from the same map, so it sees the keys given here
// and repeats none.
void GiveLoadedKeys(std::map<std::string, SiteState::PlayerPage>& players,
                    const std::map<int, const RankedMatch*>& loaded) {
  KeyGiver giver(players);
  GiveLoaded(giver, loaded);
}

// Names from the loaded matches come first, then season rows still without a key, by first match
// and first row. With `loaded` empty the second step alone does the work.
void GivePlayerKeys(std::vector<SeasonRow>& season,
                    std::map<std::string, SiteState::PlayerPage>& players,
                    const std::map<int, const RankedMatch*>& loaded) {
  KeyGiver giver(players);
  GiveLoaded(giver, loaded);
  std::vector<std::pair<std::pair<int, int>, std::size_t>> rest;  // a state's from before
  // Rows are collected before any key is given, because season order is not the order of first
  // appearance. The index as last part of each entry settles equal places, so the sort has one
  // possible result.
  for (std::size_t i = 0; i < season.size(); ++i) {
    if (players.count(season[i].name) == 0) {
      rest.push_back({{season[i].firstMatch, season[i].firstRow}, i});
    }
  }
  std::sort(rest.begin(), rest.end());
  for (const auto& entry : rest) giver.Give(season[entry.second].name);
  // at() would throw for an unknown name, but the steps above have given every season name a key.
  for (SeasonRow& row : season) row.key = players.at(row.name).key;
}

// The strict comparison keeps the earlier opponent on a tie: deaths of 3, 5 and 5 give the second.
// The pointer leads into `row.opponents` and holds only while that vector is unchanged.
const Opponent* Nemesis(const SeasonRow& row) {
  const Opponent* best = nullptr;
  for (const Opponent& o : row.opponents) {
    if (o.deaths > 0 && (best == nullptr || o.deaths > best->deaths)) best = &o;
  }
  return best;
}

const Opponent* FavouriteVictim(const SeasonRow& row) {
  const Opponent* best = nullptr;
  for (const Opponent& o : row.opponents) {
    if (o.kills > 0 && (best == nullptr || o.kills > best->kills)) best = &o;
  }
  return best;
}

// The heads must stay in the order of the cells PlayerCountCells writes, and both calls need the
// same `unsplit`, or the last two columns lose their heads or their cells.
std::string PlayerColumnHeads(std::string_view first, bool unsplit) {
  std::string out(first);
  out +=
      "<th>Kills</th><th>Deaths</th><th>Flag captures</th><th>Suicides</th><th>Flag grabs</th>"
      "<th>Team kills</th><th>Carrier kills</th>";
  if (unsplit) out += "<th>Older caps</th><th>Older grabs</th>";
  return out;
}

std::string PlayerCountCells(const SeasonRow& row, bool unsplit) {
  std::string out;
  // The braced list has a single element type, so a count of another type has to be converted
  // before it can join.
  for (const long long n : {row.totals.kills, row.totals.deaths, row.captures, row.suicides,
                            row.grabs, row.teamKills, row.totals.carrierKills}) {
    out += "<td>" + Number(n) + "</td>";
  }
  if (unsplit) {
    out += "<td>" + Number(row.unsplitCaps) + "</td><td>" + Number(row.unsplitGrabs) + "</td>";
  }
  return out;
}

std::string RivalriesHtml(const std::vector<SeasonRow>& season, const RenderSettings& settings) {
  std::unordered_map<std::string_view, std::size_t> index;
  // The keys are views of the names in `season`, which must not change while the index is in use.
  // If a name came twice, emplace would keep its first row.
  for (std::size_t i = 0; i < season.size(); ++i) index.emplace(season[i].name, i);
  // By the pair's season rows, lower first: the kills of each on the other.
  std::map<std::pair<std::size_t, std::size_t>, std::array<long long, 2>> pairs;
  for (std::size_t a = 0; a < season.size(); ++a) {
    for (const Opponent& o : season[a].opponents) {
      const auto it = index.find(o.name);
      // Opponents without a season row are left out, and so are entries without kills, so each
      // pair in the map has at least one kill.
      if (it == index.end() || o.kills == 0) continue;
      const std::size_t b = it->second;
      // Both players' lists lead to the same entry, with the lower row's kills in slot 0. Row 2
      // with 6 kills on row 7, and row 7 with 4 on row 2, give {2, 7} the counts {6, 4}.
      pairs[{std::min(a, b), std::max(a, b)}][a < b ? 0 : 1] += o.kills;
    }
  }
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::array<long long, 2>>> top(
      pairs.begin(), pairs.end());
  // Most kills together first. Being stable, the sort leaves equal sums in the map's order, by
  // lower row and then higher row, so the same season gives the same table.
  std::stable_sort(top.begin(), top.end(), [](const auto& x, const auto& y) {
    return x.second[0] + x.second[1] > y.second[0] + y.second[1];
  });
  if (top.size() > kRivalries) top.resize(kRivalries);
  std::string out = "<h2>Top rivalries</h2>\n";
  if (top.empty()) return out + "<p>No kills between two season players yet.</p>\n";
  out += kScrollOpen;
  out +=
      "<table id=\"rivalries\">\n<thead><tr><th>Player</th><th>Kills on the other</th>"
      "<th>Player</th><th>Kills on the other</th><th>Both</th></tr></thead>\n<tbody>\n";
  for (const auto& [pair, kills] : top) {
    const SeasonRow& a = season[pair.first];
    const SeasonRow& b = season[pair.second];
    out += "<tr class=\"rivalry\"><td class=\"name\">" +
           LinkedName(a.name, a.shown, settings.keys) + "</td><td>" + Number(kills[0]) +
           "</td><td class=\"name\">" + LinkedName(b.name, b.shown, settings.keys) + "</td><td>" +
           Number(kills[1]) + "</td><td>" + Number(kills[0] + kills[1]) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out += kScrollClose;
  return out;
}

// `name` finds the key and `shown` is what the reader sees. Without a key map, or for a name not
// in it, the name stands unlinked.
std::string LinkedName(const std::string& name, const DisplayName& shown,
                       const std::unordered_map<std::string, std::string>* keys) {
  if (keys == nullptr) return ShownHtml(shown);
  const auto it = keys->find(name);
  if (it == keys->end()) return ShownHtml(shown);
  const std::string href = HtmlText(PlayerPageName(it->second));
  if (!shown.replaced) return "<a href=\"" + href + "\">" + ShownHtml(shown) + "</a>";
  // The page owner's markup may hold a link already, and links do not nest.
  return ShownHtml(shown) + " <a class=\"player-page\" href=\"" + href +
         "\" title=\"player page\">&raquo;</a>";
}

// Fields without the enclosing braces, for the caller's own object. An empty `row.key` gives null
// for both the key and the page, so the keys have to be given before this is called.
std::string PlayerJsonFields(const SeasonRow& row, const RenderSettings& settings) {
  std::string out =
      "\"key\": " + (row.key.empty() ? std::string("null") : JsonString(row.key)) + ", \"page\": " +
      (row.key.empty() ? std::string("null") : JsonString(PlayerPageName(row.key))) +
      ", \"ranked\": " + (row.rank != 0 ? "true" : "false") +
      ",\n     \"captures\": " + Number(row.captures) + ", \"suicides\": " + Number(row.suicides) +
      ", \"flagGrabs\": " + Number(row.grabs) + ", \"teamKills\": " + Number(row.teamKills) +
      ", \"unsplitCaps\": " + Number(row.unsplitCaps) +
      ", \"unsplitGrabs\": " + Number(row.unsplitGrabs) +
      ", \"unsplitMatches\": " + Number(row.unsplitMatches) + ",\n     ";
  const Opponent* nemesis = Nemesis(row);
  const Opponent* victim = FavouriteVictim(row);
  // Names only: the counts of both are found in the opponents list below.
  out += "\"nemesis\": " + (nemesis ? JsonString(nemesis->name) : std::string("null")) +
         ", \"favouriteVictim\": " + (victim ? JsonString(victim->name) : std::string("null")) +
         ",\n     \"self\": {" + OpponentJson(row.self) + "}, \"nobody\": {" +
         OpponentJson(row.nobody) + "},\n     \"opponents\": [";
  for (std::size_t i = 0; i < row.opponents.size(); ++i) {
    const Opponent& o = row.opponents[i];
    out += i == 0 ? "" : ", ";
    out += "{\"name\": " + JsonString(o.name) + ", \"key\": " + KeyJson(o.name, settings) + ", " +
           OpponentJson(o) + "}";
  }
  out += "]";
  return out;
}

std::string PlayerArchiveName(std::string_view key, int page) {
  char digits[16];
  // At least four digits, more where needed: page 3 gives "_0003" and page 12345 gives "_12345".
  // The buffer has room for any int.
  std::snprintf(digits, sizeof digits, "%04d", page);
  std::string name = "player-";
  name.append(key);
  name += '_';
  name += digits;
  name += ".html";
  return name;
}

bool IsPlayerFileName(std::string_view name) {
  if (!name.starts_with("player-") || !name.ends_with(".html")) return false;
  // 7 is the length of "player-" and 12 that length with ".html" added. The prefix ends in "-" and
  // the suffix starts with ".", so the two cannot overlap, the name has at least 12 bytes and the
  // subtraction cannot wrap.
  std::string_view key = name.substr(7, name.size() - 12);
  // The cut is at the first "_", so a second one lands among the digits and fails the test. Fewer
  // than four digits is not a form PlayerArchiveName writes.
  if (const std::size_t cut = key.find('_'); cut != std::string_view::npos) {
    const std::string_view digits = key.substr(cut + 1);
    if (digits.size() < 4 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    key = key.substr(0, cut);
  }
  return PlayerKeyIsValid(key);
}

BestMatch BestOf(const Appearance& a) {
  return {a.number, a.counts.kills, a.counts.deaths, Captures(a)};
}

// Number 0 stands for no match: it beats nothing, and any real match beats it. As equal formula
// values go to the lower number, the best of a set of matches does not depend on the order they
// are compared in.
bool Better(const BestMatch& a, const BestMatch& than) {
  if (a.number == 0) return false;
  if (than.number == 0) return true;
  const double x = FormulaKey(a.kills, a.deaths, a.captures);
  const double y = FormulaKey(than.kills, than.deaths, than.captures);
  return x > y || (x == y && a.number < than.number);
}

// Adding the same appearance again changes nothing, since the maximum stays and a match is not
// better than itself.
void AddToTail(AppearanceTail& tail, const Appearance& a) {
  tail.high = std::max(tail.high, a.number);
  if (const BestMatch b = BestOf(a); Better(b, tail.best)) tail.best = b;
}

namespace {

// The chart and the table of a run of his matches (number order): the table newest first.
void AppendMatches(std::string& out, const std::vector<Appearance>& played,
                   const std::string& heading) {
  // The chart needs its x values ascending, so it takes `played` as it comes; the table below
  // walks the same vector backwards.
  std::vector<double> xs;
  std::array<std::vector<double>, 2> values;
  for (const Appearance& a : played) {
    xs.push_back(a.number);
    values[0].push_back(static_cast<double>(a.counts.kills));
    values[1].push_back(static_cast<double>(a.counts.deaths));
  }
  // This text goes into the headings without escaping. Both callers build `heading` from fixed
  // words and numbers; one that put a name in it would have to escape it first.
  const std::string chart = "Kills and deaths per match, " + heading;
  out += "<h2>" + chart + "</h2>\n";
  out += LineChart("player-chart", chart, xs,
                   {{{"kills", "kills"}, values[0]}, {{"deaths", "deaths"}, values[1]}},
                   "match number", "per match");

  out += "<h2>Matches, " + heading + "</h2>\n";
  out += kScrollOpen;
  out +=
      "<table id=\"player-matches\">\n<thead><tr><th>Match</th>"
      "<th>Date</th><th>Status</th><th>Team</th><th>Rank</th><th>Kills</th><th>Deaths</th>"
      "<th>Flag captures</th><th>Suicides</th><th>Flag grabs</th><th>Team kills</th>"
      "<th>Carrier kills</th></tr></thead>\n<tbody>\n";
  // Writes digits straight into `out`, without a temporary string for each cell. 24 bytes hold any
  // 64-bit number with its sign, and to_chars ends nothing with a null, hence the append up to its
  // end pointer.
  auto num = [&out](long long n) {
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, n).ptr);
  };
  bool unsplit = false;
  for (auto it = played.rbegin(); it != played.rend(); ++it) {
    const Appearance& a = *it;
    // Noted row by row, so that the note under the table appears exactly when some row carries a
    // "?".
    unsplit = unsplit || !a.split;
    const std::string_view mark = a.split ? "" : "?";
    const PlayerCounts& c = a.counts;
    const std::string_view team = TeamWord(a.team);
    out += "<tr><td><a href=\"";
    out += PageName(a.number);
    out += "\">";
    num(a.number);
    out += "</a></td><td>";
    out += HtmlText(a.date);
    out += "</td><td>";
    out += StatusText(a.status);
    out += "</td><td class=\"";
    out += team;
    out += "\">";
    out += team;
    for (const long long n : {a.rank, c.kills, c.deaths}) {
      out += "</td><td>";
      num(n);
    }
    // The four counts that depend on the split, so they alone carry the mark. Caps 5, suicides 2,
    // grabs 9 and team kills 3 show as 3, 2, 6, 3; an unsplit match with the same caps and grabs
    // and both parts 0 shows 5?, 0?, 9?, 0?.
    for (const long long n : {Captures(a), a.suicides, c.grabs - a.teamKills, a.teamKills}) {
      out += "</td><td>";
      num(n);
      out += mark;
    }
    out += "</td><td>";
    num(c.carrierKills);
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out += kScrollClose;
  if (unsplit) {
    out +=
        "<p class=\"unsplit\">? counted before the site told flag captures from suicides and "
        "flag grabs from team kills: flag captures holds both, suicides 0; flag grabs holds "
        "both, team kills 0.</p>\n";
  }
}

std::string Span(long long from, long long to) { return Number(from) + " to " + Number(to); }

// Signed, so that the page arithmetic below does not mix with the unsigned size of the constant.
constexpr long long kPer = static_cast<long long>(kPlayerMatches);

}  // namespace

// The totals and the head-to-head come from the season row, the chart and the match table from
// `newest`. The best match is passed in because it may be older than every match in `newest`.
std::string PlayerHtml(const SeasonRow& row, const std::vector<Appearance>& newest,
                       const BestMatch& best, int archives, const RenderSettings& settings) {
  std::string out = PageHead("Player " + row.name);
  out += "<h1 class=\"player\">" + ShownHtml(row.shown) + "</h1>\n";
  out += "<p><a href=\"index.html\">Matches</a> | <a href=\"season.html\">Season table</a></p>\n";
  // From the whole season, while AppendMatches looks at the listed matches only. The two can
  // differ when the unsplit matches are old ones found on archive pages.
  const bool unsplit = row.unsplitMatches != 0;

  out += "<h2>Totals</h2>\n";
  out += kScrollOpen;
  out += "<table id=\"totals\">\n<thead><tr>";
  // No season rank here: it moves with every other player's matches, and the page is written
  // again only when his own figures change.
  out += PlayerColumnHeads("<th>Matches</th>", unsplit);
  out += "<th>Kills per match</th></tr></thead>\n<tbody>\n<tr>";
  out += "<td>" + Number(row.matches) + "</td>" + PlayerCountCells(row, unsplit);
  std::string perMatch;
  // Two decimals: 7 kills in 3 matches give 2.33. A row without matches gives 0.00 instead of a
  // division by zero.
  AppendFixed(perMatch,
              row.matches == 0
                  ? 0.0
                  : static_cast<double>(row.totals.kills) / static_cast<double>(row.matches),
              2);
  out += "<td>" + perMatch + "</td></tr>\n</tbody>\n</table>\n";
  out += kScrollClose;
  if (row.matches < settings.minMatches) {
    out += "<p class=\"unranked\">Not ranked: fewer than " + Number(settings.minMatches) +
           " matches.</p>\n";
  }
  if (best.number != 0) {
    out += "<p class=\"best\">Best match: <a href=\"" + PageName(best.number) + "\">match " +
           Number(best.number) + "</a>: kills " + Number(best.kills) + ", deaths " +
           Number(best.deaths) + ", flag captures " + Number(best.captures) + ".</p>\n";
  }

  const long long shown = static_cast<long long>(newest.size());
  // Equal counts mean that `newest` is the whole career. With 250 matches and 100 of them passed
  // in, the heading says "his newest 100".
  const std::string heading =
      shown == row.matches ? std::string("all his matches") : "his newest " + Number(shown);
  AppendMatches(out, newest, heading);
  if (archives > 0) {
    out += "<p class=\"archives\">All his matches, " + Number(kPer) + " a page from his first:";
    for (int k = 1; k <= archives; ++k) {
      // The ranges count his own matches, not match numbers of the site: page 3 is "201 to 300".
      // The upper end holds because `archives` counts full pages only.
      const long long low = static_cast<long long>(k - 1) * kPer + 1;
      out += std::string(k == 1 ? " " : ", ") + "<a href=\"" +
             HtmlText(PlayerArchiveName(row.key, k)) + "\">" + Span(low, low + kPer - 1) + "</a>";
    }
    out += ".</p>\n";
  }

  out += "<h2>Head-to-head</h2>\n";
  const Opponent* nemesis = Nemesis(row);
  const Opponent* victim = FavouriteVictim(row);
  out += "<p class=\"rivals\">";
  out += nemesis ? "Nemesis: " + OpponentHtml(*nemesis, settings) + " (" + Number(nemesis->deaths) +
                       " of his deaths)"
                 : std::string("Nemesis: none");
  out += victim ? ". Favourite victim: " + OpponentHtml(*victim, settings) + " (" +
                      Number(victim->kills) + " of his kills).</p>\n"
                : std::string(". Favourite victim: none.</p>\n");
  out += kScrollOpen;
  out +=
      "<table id=\"head-to-head\">\n<thead><tr><th>Opponent</th><th>Kills on him</th>"
      "<th>Deaths by him</th><th>Team kills on him</th><th>Team-killed by him</th></tr>"
      "</thead>\n<tbody>\n";
  auto line = [&](const std::string& cls, const std::string& name, const Opponent& o) {
    out += "<tr class=\"" + cls + "\"><td class=\"name\">" + name + "</td><td>" + Number(o.kills) +
           "</td><td>" + Number(o.deaths) + "</td><td>" + Number(o.teamKills) + "</td><td>" +
           Number(o.teamKilledBy) + "</td></tr>\n";
  };
  // Adds up the lines as they are written, the self and nobody lines included. It can be below the
  // totals at the top of the page, because matches counted without duels are left out here.
  Opponent sum;
  auto add = [&](const Opponent& o) {
    sum.kills += o.kills;
    sum.deaths += o.deaths;
    sum.teamKills += o.teamKills;
    sum.teamKilledBy += o.teamKilledBy;
  };
  for (const Opponent& o : row.opponents) {
    line("opponent", OpponentHtml(o, settings), o);
    add(o);
  }
  // The list holds the addresses of the row's own members, so comparing `o` with `&row.self` tells
  // which line is being written. An empty one gets no line.
  for (const Opponent* o : {&row.self, &row.nobody}) {
    if (o->Empty()) continue;
    line(o == &row.self ? "self" : "nobody",
         o == &row.self ? "himself (one event naming him twice)"
                        : "no named player (&quot;null&quot;, or a victim not looked up)",
         *o);
    add(*o);
  }
  out += "</tbody>\n<tfoot>";
  line("sum", "all", sum);
  out += "</tfoot>\n</table>\n";
  out += kScrollClose;
  if (unsplit) {
    out += "<p class=\"unsplit\">" + Number(row.unsplitMatches) +
           " of his matches were counted before the site kept who killed whom: the head-to-head "
           "leaves them out.</p>\n";
  }
  out += PageTail(false);
  return out;
}

std::string PlayerArchiveHtml(const SeasonRow& row, const std::vector<Appearance>& matches,
                              int page) {
  const long long low = static_cast<long long>(page - 1) * kPer + 1;
  // The upper end follows from the matches given: page 3 with 100 of them runs from 201 to 300.
  const long long high = low + static_cast<long long>(matches.size()) - 1;
  std::string out = PageHead("Player " + row.name + ", matches " + Span(low, high));
  out += "<h1 class=\"player\">" + ShownHtml(row.shown) + "</h1>\n";
  // Only pages that are there when this one is written: a full archive page never changes.
  out += "<p><a href=\"" + HtmlText(PlayerPageName(row.key)) +
         "\">Player page</a> | <a href=\"index.html\">Matches</a> | <a href=\"season.html\">"
         "Season table</a>";
  // Links go back only, as the next page may not exist yet. The page before is full, so its range
  // is the kPer matches below `low`: page 3 links to "101 to 200".
  if (page > 1) {
    out += " | <a href=\"" + HtmlText(PlayerArchiveName(row.key, page - 1)) + "\">His matches " +
           Span(low - kPer, low - 1) + "</a>";
  }
  out += "</p>\n";
  AppendMatches(out, matches, "his matches " + Span(low, high));
  out += PageTail(false);
  return out;
}

}  // namespace hexstat::site

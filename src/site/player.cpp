#include "site/player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "report/cleaning.h"
#include "report/writer.h"

namespace hexstat::site {
namespace {

std::string Number(long long n) { return std::to_string(n); }

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string_view TeamWord(long long code) {
  if (code == team::kRed) return "red";
  if (code == team::kBlue) return "blue";
  return "none";
}

// The name of a head-to-head entry as the page shows it, linked when it has a page.
std::string OpponentHtml(const Opponent& o, const RenderSettings& settings) {
  return LinkedName(o.name, LookupDisplayName(*settings.names, o.name), settings.keys);
}

std::string KeyJson(const std::string& name, const RenderSettings& settings) {
  if (settings.keys == nullptr) return "null";
  const auto it = settings.keys->find(name);
  return it == settings.keys->end() ? std::string("null") : JsonString(it->second);
}

std::string OpponentJson(const Opponent& o) {
  return "\"kills\": " + Number(o.kills) + ", \"deaths\": " + Number(o.deaths) +
         ", \"teamKills\": " + Number(o.teamKills) +
         ", \"teamKilledBy\": " + Number(o.teamKilledBy);
}

// The match row of a player's appearance, with its parts.
struct Appearance {
  const RankedMatch* match;
  const ListedRow* row;
  const MatchRow* parts;
};

Appearance AppearanceOf(const std::vector<RankedMatch>& matches,
                        const std::pair<std::size_t, std::size_t>& at) {
  const RankedMatch& m = matches[at.first];
  const ListedRow& row = m.rows[at.second];
  return {&m, &row, &m.match->rows[static_cast<std::size_t>(row.row - 1)]};
}

double MatchKey(const Appearance& a) {
  const long long captures = a.row->counts.caps - (a.match->match->split ? a.parts->suicides : 0);
  return FormulaKey(a.row->counts.kills, a.row->counts.deaths, captures);
}

// Kills and deaths per match he is listed in, oldest first: a point per match, or over more
// than kMostPoints matches the mean of each run of `per` matches (no screen shows more).
constexpr std::size_t kMostPoints = 250;

std::string KillsChart(const SeasonRow& row, const std::vector<RankedMatch>& matches) {
  constexpr int kWidth = 760;
  constexpr int kHeight = 200;
  constexpr int kLeft = 44;
  constexpr int kRight = 16;
  constexpr int kTop = 12;
  constexpr int kPlot = 140;
  const std::size_t played = row.played.size();
  const std::size_t per = played <= kMostPoints ? 1 : (played + kMostPoints - 1) / kMostPoints;
  std::vector<std::array<double, 2>> points;  // kills, deaths
  for (std::size_t i = 0; i < played; i += per) {
    const std::size_t end = std::min(played, i + per);
    std::array<double, 2> sum{};
    for (std::size_t k = i; k < end; ++k) {
      const ListedRow& r = matches[row.played[k].first].rows[row.played[k].second];
      sum[0] += static_cast<double>(r.counts.kills);
      sum[1] += static_cast<double>(r.counts.deaths);
    }
    points.push_back(
        {sum[0] / static_cast<double>(end - i), sum[1] / static_cast<double>(end - i)});
  }
  const std::size_t n = points.size();
  double top = 1;
  for (const auto& point : points) top = std::max({top, point[0], point[1]});
  top = std::ceil(top);
  auto x = [&](std::size_t i) {
    return n <= 1 ? kLeft + (kWidth - kLeft - kRight) / 2.0
                  : kLeft + static_cast<double>(i) * (kWidth - kLeft - kRight) /
                                static_cast<double>(n - 1);
  };
  auto y = [&](double v) { return kTop + kPlot - v * kPlot / top; };
  std::string out = "<svg id=\"player-chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    Number(kWidth) + " " + Number(kHeight) + "\" width=\"" + Number(kWidth) +
                    "\" height=\"" + Number(kHeight) +
                    "\" role=\"img\" aria-label=\"kills and deaths per match\">\n";
  out += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(kTop + kPlot) + "\" x2=\"" +
         Number(kWidth - kRight) + "\" y2=\"" + Number(kTop + kPlot) + "\" stroke=\"#404040\"/>";
  out += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(kTop) + "\" x2=\"" + Number(kLeft) +
         "\" y2=\"" + Number(kTop + kPlot) + "\" stroke=\"#404040\"/>\n";
  out += "<text x=\"" + Number(kLeft - 4) + "\" y=\"" + Number(kTop + 8) +
         "\" text-anchor=\"end\">" + Fixed(top, 0) + "</text><text x=\"" + Number(kLeft - 4) +
         "\" y=\"" + Number(kTop + kPlot) + "\" text-anchor=\"end\">0</text>\n";
  const char* const kColours[] = {"#C04020", "#808890"};
  const char* const kWords[] = {"kills", "deaths"};
  for (int line = 0; line < 2; ++line) {
    out += std::string("<polyline class=\"") + kWords[line] +
           "\" fill=\"none\" stroke-width=\"2\" stroke=\"" + kColours[line] + "\" points=\"";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ' ';
      out += Fixed(x(i), 1) + "," + Fixed(y(points[i][static_cast<std::size_t>(line)]), 1);
    }
    out += "\"/>\n";
    if (n <= 60) {  // a point each, so that a single match shows too
      for (std::size_t i = 0; i < n; ++i) {
        out += "<circle cx=\"" + Fixed(x(i), 1) + "\" cy=\"" +
               Fixed(y(points[i][static_cast<std::size_t>(line)]), 1) + "\" r=\"3\" fill=\"" +
               kColours[line] + "\"/>";
      }
      out += '\n';
    }
  }
  if (n > 0) {
    const int first = matches[row.played.front().first].match->number;
    const int last = matches[row.played.back().first].match->number;
    out += "<text x=\"" + Fixed(x(0), 1) + "\" y=\"" + Number(kTop + kPlot + 14) +
           "\" text-anchor=\"middle\">" + Number(first) + "</text>";
    if (n > 1) {
      out += "<text x=\"" + Fixed(x(n - 1), 1) + "\" y=\"" + Number(kTop + kPlot + 14) +
             "\" text-anchor=\"middle\">" + Number(last) + "</text>";
    }
    out += '\n';
  }
  out += "<text x=\"" + Number((kWidth + kLeft) / 2) + "\" y=\"" + Number(kTop + kPlot + 30) +
         "\" text-anchor=\"middle\" fill=\"#707070\">" +
         (per == 1 ? std::string("match")
                   : "match (each point the mean of " + Number(static_cast<long long>(per)) +
                         " matches)") +
         "</text>\n";
  out += "<text x=\"" + Number(kLeft) + "\" y=\"" + Number(kHeight - 6) +
         "\" fill=\"#C04020\">kills</text><text x=\"" + Number(kLeft + 50) + "\" y=\"" +
         Number(kHeight - 6) + "\" fill=\"#808890\">deaths</text>\n</svg>\n";
  return out;
}

}  // namespace

std::string PlayerKeyBase(std::string_view cleanedName) {
  std::string key;
  bool dash = false;
  for (const char c : cleanedName) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter || (c >= '0' && c <= '9')) {
      if (dash && !key.empty()) key += '-';
      dash = false;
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

void GivePlayerKeys(std::vector<SeasonRow>& season, const std::vector<RankedMatch>& matches,
                    std::map<std::string, SiteState::PlayerPage>& players) {
  std::vector<std::pair<std::pair<std::size_t, int>, std::size_t>> fresh;  // first place, row
  for (std::size_t i = 0; i < season.size(); ++i) {
    const auto it = players.find(season[i].name);
    if (it != players.end()) {
      season[i].key = it->second.key;
    } else if (!season[i].played.empty()) {
      const auto& at = season[i].played.front();
      fresh.push_back({{at.first, matches[at.first].rows[at.second].row}, i});
    }
  }
  if (fresh.empty()) return;
  std::sort(fresh.begin(), fresh.end());
  std::set<std::string> taken;
  for (const auto& entry : players) taken.insert(entry.second.key);
  for (const auto& entry : fresh) {
    SeasonRow& row = season[entry.second];
    const std::string base = PlayerKeyBase(row.name);
    std::string key = base;
    for (int n = 2; taken.count(key) != 0; ++n) key = base + "-" + std::to_string(n);
    taken.insert(key);
    row.key = key;
    players[row.name] = {key, 0};
  }
}

namespace {

// The entry of each (player, opponent) pair, by a key of both numbers: open addressing, as a
// season of long matches meets millions of pairs of rows.
class PairIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // The value of `key`, or a slot for it that `Put` fills.
  std::uint32_t& At(std::uint64_t key) {
    if (2 * (used_ + 1) > keys_.size()) Grow();
    std::size_t i = Slot(key);
    while (values_[i] != kNone && keys_[i] != key) i = (i + 1) & (keys_.size() - 1);
    if (values_[i] == kNone) {
      keys_[i] = key;
      ++used_;
    }
    return values_[i];
  }

 private:
  std::size_t Slot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void Grow() {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<std::uint32_t> values = std::move(values_);
    const std::size_t size = keys.empty() ? 1024 : 2 * keys.size();
    shift_ = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --shift_;
    keys_.assign(size, 0);
    values_.assign(size, kNone);
    used_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (values[i] != kNone) At(keys[i]) = values[i];
    }
  }
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t used_ = 0;
  int shift_ = 64;
};

}  // namespace

void AddHeadToHead(std::vector<SeasonRow>& season, const std::vector<RankedMatch>& matches,
                   int threads) {
  // Every name met is numbered: the season's players by their places, the others after them.
  std::unordered_map<std::string, std::uint32_t> ids;
  std::vector<std::string> others;
  for (std::size_t i = 0; i < season.size(); ++i) {
    ids.emplace(season[i].name, static_cast<std::uint32_t>(i));
  }
  const auto players = static_cast<std::uint32_t>(season.size());
  // Each thread reads every duel: a few of them share the work, more would only share the
  // memory's bandwidth.
  const auto count = static_cast<std::uint8_t>(std::clamp(
      std::min<std::size_t>(threads, season.size() / 8 + 1), std::size_t{1}, std::size_t{6}));
  // First, on this thread: the number of each row, and for a row the match's page lists
  // (whose duels count for him) the thread that owns him, else kNoOwner (row 0 too).
  constexpr std::uint8_t kNoOwner = 0xFF;
  struct Rows {
    std::vector<std::uint32_t> id;
    std::vector<std::uint8_t> owner;
  };
  std::vector<Rows> rowIds(matches.size());
  for (std::size_t k = 0; k < matches.size(); ++k) {
    const RankedMatch& m = matches[k];
    if (!m.match->split || m.match->duels.empty()) continue;
    const std::vector<MatchRow>& rows = m.match->rows;
    std::vector<std::uint32_t>& id = rowIds[k].id;
    std::vector<std::uint8_t>& owner = rowIds[k].owner;
    id.assign(rows.size() + 1, 0);
    owner.assign(rows.size() + 1, kNoOwner);
    for (const ListedRow& r : m.rows) {
      const std::uint32_t p = ids.at(r.name);
      id[static_cast<std::size_t>(r.row)] = p;
      owner[static_cast<std::size_t>(r.row)] = static_cast<std::uint8_t>(p % count);
    }
    for (std::size_t row = 1; row < id.size(); ++row) {
      if (owner[row] != kNoOwner) continue;
      const auto [it, added] = ids.emplace(CleanName(rows[row - 1].name),
                                           players + static_cast<std::uint32_t>(others.size()));
      if (added) others.push_back(it->first);
      id[row] = it->second;
    }
  }
  // Then the duels, on threads that each own the players of one residue: a season of long
  // matches holds millions of them.
  constexpr std::uint32_t kSquare = 2048;  // pairs of season players in a square up to here
  std::vector<std::uint32_t> square;
  if (players <= kSquare) square.assign(std::size_t{players} * players, PairIndex::kNone);
  auto work = [&](std::uint8_t residue) {
    PairIndex index;
    // The entry of player p for the name numbered `other`: himself, or an opponent.
    auto entry = [&](std::uint32_t p, std::uint32_t other) -> Opponent& {
      SeasonRow& s = season[p];
      if (other == p) return s.self;
      std::uint32_t& at = other < players && !square.empty()
                              ? square[std::size_t{p} * players + other]
                              : index.At(static_cast<std::uint64_t>(p) << 32 | other);
      if (at == PairIndex::kNone) {
        at = static_cast<std::uint32_t>(s.opponents.size());
        s.opponents.push_back(
            Opponent{other < players ? season[other].name : others[other - players]});
      }
      return s.opponents[at];
    };
    for (std::size_t k = 0; k < matches.size(); ++k) {
      const std::vector<std::uint32_t>& id = rowIds[k].id;
      const std::vector<std::uint8_t>& owner = rowIds[k].owner;
      if (id.empty()) continue;
      for (const Duel& d : matches[k].match->duels) {
        if (owner[d.killer] == residue) {
          const std::uint32_t p = id[d.killer];
          Opponent& o = d.victim == 0 ? season[p].nobody : entry(p, id[d.victim]);
          o.kills += d.kills;
          o.teamKills += d.teamKills;
        }
        if (owner[d.victim] == residue) {
          const std::uint32_t p = id[d.victim];
          Opponent& o = d.killer == 0 ? season[p].nobody : entry(p, id[d.killer]);
          o.deaths += d.kills;
          o.teamKilledBy += d.teamKills;
        }
      }
    }
  };
  std::exception_ptr failure;
  std::mutex failureLock;
  auto guarded = [&](std::uint8_t residue) {
    try {
      work(residue);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  std::uint8_t started = 1;
  for (; started < count; ++started) {
    try {
      workers.emplace_back(guarded, started);
    } catch (const std::system_error&) {
      break;  // this thread does the residues of the threads that did not start
    }
  }
  guarded(0);
  for (std::uint8_t r = started; r < count; ++r) guarded(r);
  for (std::thread& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
  for (SeasonRow& s : season) {
    std::stable_sort(s.opponents.begin(), s.opponents.end(),
                     [](const Opponent& a, const Opponent& b) {
                       if (a.Sum() != b.Sum()) return a.Sum() > b.Sum();
                       return a.teamKills + a.teamKilledBy > b.teamKills + b.teamKilledBy;
                     });
  }
}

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
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < season.size(); ++i) index.emplace(season[i].name, i);
  // By the pair's season rows, lower first: the kills of each on the other.
  std::map<std::pair<std::size_t, std::size_t>, std::array<long long, 2>> pairs;
  for (std::size_t a = 0; a < season.size(); ++a) {
    for (const Opponent& o : season[a].opponents) {
      const auto it = index.find(o.name);
      if (it == index.end() || o.kills == 0) continue;
      const std::size_t b = it->second;
      pairs[{std::min(a, b), std::max(a, b)}][a < b ? 0 : 1] += o.kills;
    }
  }
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::array<long long, 2>>> top(
      pairs.begin(), pairs.end());
  std::stable_sort(top.begin(), top.end(), [](const auto& x, const auto& y) {
    return x.second[0] + x.second[1] > y.second[0] + y.second[1];
  });
  if (top.size() > kRivalries) top.resize(kRivalries);
  std::string out = "<h2>Top rivalries</h2>\n";
  if (top.empty()) return out + "<p>No kills between two season players yet.</p>\n";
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
  return out;
}

std::string LinkedName(const std::string& name, const DisplayName& shown,
                       const std::unordered_map<std::string, std::string>* keys) {
  if (keys == nullptr) return ShownHtml(shown);
  const auto it = keys->find(name);
  if (it == keys->end()) return ShownHtml(shown);
  const std::string href = EscapeHtml(PlayerPageName(it->second));
  if (!shown.replaced) return "<a href=\"" + href + "\">" + EscapeHtml(shown.text) + "</a>";
  // The page owner's markup may hold a link already, and links do not nest.
  return shown.text + " <a class=\"player-page\" href=\"" + href +
         "\" title=\"player page\">&raquo;</a>";
}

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

std::string PlayerHtml(const SeasonRow& row, const std::vector<RankedMatch>& matches,
                       const RenderSettings& settings) {
  const std::string title = "Player " + EscapeHtml(row.name);
  std::string out = SitePageStart(title);
  out += "<h1 class=\"player\">" + ShownHtml(row.shown) + "</h1>\n";
  out += "<p><a href=\"index.html\">Matches</a> | <a href=\"season.html\">Season table</a></p>\n";
  const bool unsplit = row.unsplitMatches != 0;

  out += "<h2>Totals</h2>\n<table id=\"totals\">\n<thead><tr>";
  // No season rank here: it moves with every other player's matches, and the page is written
  // again only when his own figures change.
  out += PlayerColumnHeads("<th>Matches</th>", unsplit);
  out += "<th>Kills per match</th></tr></thead>\n<tbody>\n<tr>";
  out += "<td>" + Number(row.matches) + "</td>" + PlayerCountCells(row, unsplit);
  out += "<td>" +
         Fixed(row.matches == 0
                   ? 0.0
                   : static_cast<double>(row.totals.kills) / static_cast<double>(row.matches),
               2) +
         "</td></tr>\n</tbody>\n</table>\n";
  if (row.rank == 0) {
    out += "<p class=\"unranked\">Not ranked: fewer than " + Number(settings.minMatches) +
           " matches.</p>\n";
  }

  // The best match: the largest formula over his flag captures; the first on ties.
  std::size_t best = 0;
  for (std::size_t i = 1; i < row.played.size(); ++i) {
    if (MatchKey(AppearanceOf(matches, row.played[i])) >
        MatchKey(AppearanceOf(matches, row.played[best]))) {
      best = i;
    }
  }
  if (!row.played.empty()) {
    const Appearance a = AppearanceOf(matches, row.played[best]);
    const int number = a.match->match->number;
    out += "<p class=\"best\">Best match: <a href=\"" + PageName(number) + "\">match " +
           Number(number) + "</a>: kills " + Number(a.row->counts.kills) + ", deaths " +
           Number(a.row->counts.deaths) + ", flag captures " +
           Number(a.row->counts.caps - (a.match->match->split ? a.parts->suicides : 0)) + ".</p>\n";
  }

  out += "<h2>Kills and deaths per match</h2>\n";
  out += KillsChart(row, matches);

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
  out +=
      "<table id=\"head-to-head\">\n<thead><tr><th>Opponent</th><th>Kills on him</th>"
      "<th>Deaths by him</th><th>Team kills on him</th><th>Team-killed by him</th></tr>"
      "</thead>\n<tbody>\n";
  auto line = [&](const std::string& cls, const std::string& name, const Opponent& o) {
    out += "<tr class=\"" + cls + "\"><td class=\"name\">" + name + "</td><td>" + Number(o.kills) +
           "</td><td>" + Number(o.deaths) + "</td><td>" + Number(o.teamKills) + "</td><td>" +
           Number(o.teamKilledBy) + "</td></tr>\n";
  };
  Opponent sum;
  for (const Opponent& o : row.opponents) {
    line("opponent", OpponentHtml(o, settings), o);
    sum.kills += o.kills;
    sum.deaths += o.deaths;
    sum.teamKills += o.teamKills;
    sum.teamKilledBy += o.teamKilledBy;
  }
  for (const Opponent* o : {&row.self, &row.nobody}) {
    if (o->Empty()) continue;
    line(o == &row.self ? "self" : "nobody",
         o == &row.self ? "himself (one event naming him twice)"
                        : "no named player (&quot;null&quot;, or a victim not looked up)",
         *o);
    sum.kills += o->kills;
    sum.deaths += o->deaths;
    sum.teamKills += o->teamKills;
    sum.teamKilledBy += o->teamKilledBy;
  }
  out += "</tbody>\n<tfoot>";
  line("sum", "all", sum);
  out += "</tfoot>\n</table>\n";
  if (unsplit) {
    out += "<p class=\"unsplit\">" + Number(row.unsplitMatches) +
           " of his matches were counted before the site kept who killed whom: the head-to-head "
           "leaves them out.</p>\n";
  }

  out +=
      "<h2>Matches</h2>\n<table id=\"player-matches\">\n<thead><tr><th>Match</th>"
      "<th>Date</th><th>Status</th><th>Team</th><th>Rank</th><th>Kills</th><th>Deaths</th>"
      "<th>Flag captures</th><th>Suicides</th><th>Flag grabs</th><th>Team kills</th>"
      "<th>Carrier kills</th></tr></thead>\n<tbody>\n";
  for (const auto& at : row.played) {
    const Appearance a = AppearanceOf(matches, at);
    const Match& m = *a.match->match;
    const bool split = m.split;
    const std::string mark = split ? "" : "?";
    const PlayerCounts& c = a.row->counts;
    const long long suicides = split ? a.parts->suicides : 0;
    const long long teamKills = split ? a.parts->teamKills : 0;
    const std::string team(TeamWord(a.row->team));
    // Cells without their end tags, which HTML leaves out: a player of thousands of matches
    // has a row for each.
    out += "<tr><td><a href=\"" + PageName(m.number) + "\">" + Number(m.number) + "</a><td>" +
           EscapeHtml(m.date) + "<td>" + std::string(StatusText(m.status)) + "<td class=\"" + team +
           "\">" + team + "<td>" + Number(a.row->rank) + "<td>" + Number(c.kills) + "<td>" +
           Number(c.deaths) + "<td>" + Number(c.caps - suicides) + mark + "<td>" +
           Number(suicides) + mark + "<td>" + Number(c.grabs - teamKills) + mark + "<td>" +
           Number(teamKills) + mark + "<td>" + Number(c.carrierKills) + "\n";
  }
  out += "</tbody>\n</table>\n";
  if (unsplit) {
    out +=
        "<p class=\"unsplit\">? counted before the site told flag captures from suicides and "
        "flag grabs from team kills: flag captures holds both, suicides 0; flag grabs holds "
        "both, team kills 0.</p>\n";
  }
  out += SitePageEnd();
  return out;
}

}  // namespace hexstat::site

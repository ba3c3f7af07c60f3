/*
 * Turns counted matches into what the site serves: a page and a JSON file per match, the index and
 * archive lists, the season page, stats.json and season.csv. A stored match is ranked first, then
 * reduced to a summary for the lists and added to the season sums, whose totals and duel records
 * are ranked into the season's rows. Two indexes run through all of it: a listed row's place in
 * the ranking counts from 0, while its `row` counts from 1 and finds the stored row at `row - 1`.
 * The stats.json writer can take over the unchanging front of an earlier file, after one of the
 * two prefix checks has confirmed its hash and set the state that hashing goes on from.
 */
#include "site/render.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "analysis/sortkeys.h"
#include "base/failure.h"
#include "base/paths.h"
#include "base/textfile.h"
#include "base/utf8.h"
#include "report/cleaning.h"
#include "report/writer.h"
#include "site/feed.h"
#include "site/html.h"
#include "site/player.h"
#include "site/reader.h"

namespace hexstat::site {
namespace {

std::string Number(long long n) { return std::to_string(n); }

}  // namespace

// Appends to `out` rather than returning a string, so a long run of chart points needs no
// temporary for each. Negative values, NaN, values from 1e9 up and other digit counts go to
// printf.
void AppendFixed(std::string& out, double value, int digits) {
  // One decimal of a value far from a tie is the nearest tenth: printf's answer without its
  // cost, tens of thousands of times for the season's chart.
  if (digits == 1 && value >= 0 && value < 1e9) {
    const double tenths = value * 10;
    const double whole = std::floor(tenths);
    const double part = tenths - whole;
    // Near a tie the product by ten may have been rounded to the wrong side, so printf decides
    // from the exact value. 2.25 gives tenths 22.5 and goes there; 3.14159 gives 31.4159, so n is
    // 31 and the text "3.1". Rounding up carries by itself, since n is a whole number of tenths:
    // 0.97 gives n 10 and "1.0".
    if (std::fabs(part - 0.5) > 1e-6) {
      const auto n = static_cast<long long>(whole) + (part > 0.5 ? 1 : 0);
      char text[24];
      char* end = std::to_chars(text, text + sizeof text, n / 10).ptr;
      *end++ = '.';
      *end++ = static_cast<char>('0' + n % 10);
      out.append(text, end);
      return;
    }
  }
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.*f", digits, value);
  out.append(text, static_cast<std::size_t>(std::max(n, 0)));
}

namespace {

std::string Fixed(double value, int digits) {
  std::string out;
  AppendFixed(out, value, digits);
  return out;
}

// Two decimals, with "0.00" for no matches instead of a division by zero: 7 kills in 3 matches
// give "2.33". The season page, stats.json and season.csv share this text, so they cannot
// disagree.
std::string KillsPerMatch(const SeasonRow& row) {
  return Fixed(row.matches == 0
                   ? 0.0
                   : static_cast<double>(row.totals.kills) / static_cast<double>(row.matches),
               2);
}

// Any code but the two teams' gives "none", so a player without a team still has a word in the
// JSON.
std::string_view TeamWord(long long code) {
  if (code == team::kRed) return "red";
  if (code == team::kBlue) return "blue";
  return "none";
}

// A count that a match kept from an older state does not tell apart: shown with a mark.
std::string Part(long long n, bool split) { return split ? Number(n) : Number(n) + "?"; }

}  // namespace

std::string RefreshLine(int seconds) {
  return "<meta http-equiv=\"refresh\" content=\"" + std::to_string(seconds) + "\">";
}

// Four digits at least, more when needed: 7 gives match-0007.html and 12345 gives
// match-12345.html. Links and JSON entries build the name here too, so a change of form must reach
// the files already written.
std::string PageName(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "match-%04d.html", number);
  return text;
}

std::string JsonName(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "match-%04d.json", number);
  return text;
}

// Copies what the lists need out of the ranking, including the best player's name as shown. The
// player count is of listed rows, which may be fewer than the rows the match stores.
MatchSummary Summarise(const RankedMatch& ranked) {
  const Match& m = *ranked.match;
  MatchSummary s;
  s.number = m.number;
  s.status = m.status;
  s.date = m.date;
  s.log = m.log;
  s.patterns = m.patterns;
  s.line = m.line;
  s.kills = ranked.kills;
  s.caps = ranked.caps;
  s.captures = ranked.captures;
  s.suicides = ranked.suicides;
  s.grabs = ranked.grabs;
  s.teamKills = ranked.teamKills;
  s.split = m.split;
  s.players = static_cast<long long>(ranked.rows.size());
  // With nobody listed there is no best player: the list then leaves the cell empty and stats.json
  // writes null.
  if (ranked.best) {
    s.hasBest = true;
    s.bestName = ranked.best->name;
    s.bestDisplay = ranked.best->shown.text;
    s.bestReplaced = ranked.best->shown.replaced;
  }
  return s;
}

// A failed match has no ranking, so only its origin and the reason are filled in. Readers must
// look at the status before they use the counts.
MatchSummary SummariseFailed(const Match& m) {
  MatchSummary s;
  s.number = m.number;
  s.status = m.status;
  s.date = m.date;
  s.log = m.log;
  s.patterns = m.patterns;
  s.line = m.line;
  s.reason = m.reason;
  return s;
}

// The result keeps the address of `match`, and later steps read the stored rows through it, so the
// match must stay alive and in place as long as the ranking is used.
RankedMatch RankMatch(const Match& match, const RenderSettings& settings) {
  RankedMatch ranked;
  ranked.match = &match;
  auto table = std::make_unique<PlayerTable>();
  FillTable(*table, match.rows);
  // Ranked before the caps are reduced below: the listed rows must carry the counts as stored,
  // where caps still include suicides.
  ranked.rows = RankRows(*table, settings.sortChoice, *settings.names);
  // The best player by the formula over flag captures alone.
  bool suicides = false;
  // Takes the suicides out of the caps in the table, so that the formula sees captures alone: 5
  // caps with 2 suicides become 3. The table's rows start at 1, hence stats[i + 1] for rows[i].
  if (match.split) {
    for (std::size_t i = 0; i < match.rows.size(); ++i) {
      table->stats[i + 1][col::kCaps] -= match.rows[i].suicides;
      suicides = suicides || match.rows[i].suicides != 0;
    }
  }
  const std::optional<int> formula = sortkey::kFormula;
  // When the page is already in formula order and no caps were reduced, its first row is the best
  // player and a second ranking is saved.
  if (settings.sortChoice == formula && !suicides) {
    if (!ranked.rows.empty()) ranked.best = ranked.rows.front();
  } else {
    // Ranked anew over the reduced table, whatever order the page has. The row found therefore
    // carries reduced caps, and its counts are put back from the stored row.
    ranked.best = FirstListedRow(*table, formula, *settings.names);
    // Its counts as the page shows them.
    if (ranked.best)
      ranked.best->counts = match.rows[static_cast<std::size_t>(ranked.best->row - 1)].counts;
  }
  for (const ListedRow& row : ranked.rows) {
    // A player on neither team stays in the list and in the player count, but adds to no team's
    // total.
    if (row.team != team::kRed && row.team != team::kBlue) continue;
    const int t = row.team == team::kRed ? 0 : 1;
    const MatchRow& parts = match.rows[static_cast<std::size_t>(row.row - 1)];
    ranked.kills[t] += row.counts.kills;
    ranked.caps[t] += row.counts.caps;
    // The stored columns hold sums, so the part is subtracted: 5 caps with 2 suicides count as 3
    // captures and 2 suicides, while `caps` keeps 5. Grabs and team kills work alike.
    ranked.captures[t] += row.counts.caps - parts.suicides;
    ranked.suicides[t] += parts.suicides;
    ranked.grabs[t] += row.counts.grabs - parts.teamKills;
    ranked.teamKills[t] += parts.teamKills;
  }
  return ranked;
}

// Only a match still being played gets the refresh tag, and only when a refresh time is set. Other
// pages go straight to the file without passing through memory.
void WritePage(OutputFile& page, const RenderSettings& settings, const RankedMatch& ranked) {
  InputFile head(settings.headPath);
  if (settings.refresh <= 0 || !StillPlayed(ranked.match->status)) {
    hexstat::WritePage(page, head, settings.red, settings.blue, ranked.rows, ranked.match->date);
    return;
  }
  // The page is first collected as text, because the place for the tag is known only once the head
  // has been written.
  OutputFile held = OutputFile::Held(page.path());
  hexstat::WritePage(held, head, settings.red, settings.blue, ranked.rows, ranked.match->date);
  std::string text = held.TakeHeld();
  // Into the owner's head where it closes, else ahead of everything; nothing else changes.
  std::size_t at = 0;
  // Looks for "</head" in any letter case, followed by '>', a space or a tab, so "</header>" does
  // not match. The bound i + 7 keeps text[i + 6] inside the text. Without a match `at` stays 0 and
  // the tag goes in front.
  for (std::size_t i = 0; i + 7 <= text.size(); ++i) {
    if (text[i] == '<' && text[i + 1] == '/' && ToLower(text.substr(i + 2, 4)) == "head" &&
        (text[i + 6] == '>' || text[i + 6] == ' ' || text[i + 6] == '\t')) {
      at = i;
      break;
    }
  }
  text.insert(at, RefreshLine(settings.refresh));
  page.Write(text);
}

// Takes up stored sums so that further matches can be added to them. The indexes are rebuilt from
// the two vectors, in which each record's position is what the indexes hold.
SeasonSums::SeasonSums(std::vector<SeasonTotal> totals, std::vector<VersusTotal> versus)
    : totals_(std::move(totals)), versus_(std::move(versus)) {
  for (std::size_t i = 0; i < totals_.size(); ++i) index_.emplace(totals_[i].name, i);
  for (std::size_t i = 0; i < versus_.size(); ++i) {
    const VersusTotal& v = versus_[i];
    const std::uint32_t player = NameId(v.player);
    // Only kind 0 has a named opponent. The other kinds use id 0 as a filler, just as Versus does;
    // otherwise a stored record would not be found again and a second one would be made.
    const std::uint32_t opponent = v.kind == 0 ? NameId(v.opponent) : 0;
    // Entered in the probed table even when the ids are small: Versus copies those that fit into
    // its square when it builds one, and finds pairs outside the square only here.
    Slot(Key(player, opponent, v.kind)) = static_cast<std::uint32_t>(i);
    versusIds_.push_back({player, opponent, static_cast<std::uint32_t>(v.kind)});
  }
}

// Ids count up from 0 in the order names are met, so they can index the square in Versus.
// `idNames_` holds the address of the map's own key, which means names must not be erased and the
// map must keep its keys in place as it grows.
std::uint32_t SeasonSums::NameId(const std::string& name) {
  const auto [it, added] = nameIds_.emplace(name, static_cast<std::uint32_t>(idNames_.size()));
  if (added) idNames_.push_back(&it->first);
  return it->second;
}

// Finds the value for a key, or claims a free place whose value is still kNoSlot. The caller must
// store a position in it before the next call, since that value alone marks a place as free, and
// the reference ends when the table grows. A key of 0 is as good as any other.
std::uint32_t& SeasonSums::Slot(std::uint64_t key) {
  // Open addressing: a long season meets millions of duels, each looked up twice.
  if (2 * (used_ + 1) > keys_.size()) {
    // Doubles before more than half the places are taken: 512 keys fit in 1024 places, and the
    // next call makes it 2048. There is then always a free place, which is what ends the probing
    // below.
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<std::uint32_t> values = std::move(values_);
    const std::size_t size = keys.empty() ? 1024 : 2 * keys.size();
    keys_.assign(size, 0);
    values_.assign(size, kNoSlot);
    used_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // The call to itself goes one level deep only: the new table is twice the old, so putting
      // the old keys back cannot make it grow again.
      if (values[i] != kNoSlot) Slot(keys[i]) = values[i];
    }
  }
  // The size starts at 1024 and only doubles, so it is a power of two and the mask can stand for a
  // remainder.
  const std::size_t mask = keys_.size() - 1;
  // Ids are small and packed together; the multiplication spreads them, and the shift drops the
  // low bits, which it mixes least. On a clash the next place is tried, going round at the end.
  std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 17) & mask;
  while (values_[i] != kNoSlot && keys_[i] != key) i = (i + 1) & mask;
  if (values_[i] == kNoSlot) {
    keys_[i] = key;
    ++used_;
  }
  return values_[i];
}

// Finds the record of a player against an opponent, or adds an empty one. Kind 0 is a duel with
// another player, 1 a player against himself and 2 a kill with nobody on the other side. The
// reference is good only until the next call, which may move the vector.
VersusTotal& SeasonSums::Versus(std::uint32_t player, std::uint32_t opponent, int kind) {
  if (kind != 0) opponent = 0;
  // Up to kDense names, a square of them: a lookup is an index, not a probe.
  if (idNames_.size() > side_ && side_ < kDense) {
    // Twice the names known, at least 64 and at most kDense: 40 names give a side of 80. The spare
    // room keeps new names from forcing a rebuild each time.
    side_ = std::min<std::size_t>(kDense, std::max<std::size_t>(64, 2 * idNames_.size()));
    // One square for each of the three kinds, one after the other. With a side of 80, kind 1 and
    // player 3 with opponent 0 stand at (1 * 80 + 3) * 80 = 6640. As the side is part of every
    // position, a new side means filling the squares anew from `versus_`.
    dense_.assign(3 * side_ * side_, kNoSlot);
    for (std::size_t i = 0; i < versus_.size(); ++i) {
      const auto [p, o, k] = versusIds_[i];
      if (p < side_ && o < side_)
        dense_[(k * side_ + p) * side_ + o] = static_cast<std::uint32_t>(i);
    }
  }
  // A pair with an id beyond the square is kept in the probed table. The side stops growing at
  // kDense, so such a pair never has to move into the square later.
  std::uint32_t& at =
      player < side_ && opponent < side_
          ? dense_[(static_cast<std::size_t>(kind) * side_ + player) * side_ + opponent]
          : Slot(Key(player, opponent, kind));
  if (at == kNoSlot) {
    // The position is stored before the record is pushed, while the size is still the index it
    // will get. Both vectors must grow together, as the rebuild above reads the ids of record i
    // from `versusIds_[i]`.
    at = static_cast<std::uint32_t>(versus_.size());
    versus_.push_back({*idNames_[player], kind == 0 ? *idNames_[opponent] : std::string(), kind});
    versusIds_.push_back({player, opponent, static_cast<std::uint32_t>(kind)});
  }
  return versus_[at];
}

// Adds one ranked match to the sums. Nothing here notices a match added before, so a caller must
// add each match once or its counts double.
void SeasonSums::Add(const RankedMatch& m) {
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    const ListedRow& row = m.rows[r];
    const auto [it, added] = index_.emplace(row.name, totals_.size());
    if (added) {
      SeasonTotal t;
      t.name = row.name;
      t.firstMatch = m.match->number;
      t.firstRow = static_cast<int>(r);
      totals_.push_back(std::move(t));
    }
    SeasonTotal& t = totals_[it->second];
    // Matches are added in any order (an open match may be older than a finished one).
    if (std::pair(m.match->number, static_cast<int>(r)) < std::pair(t.firstMatch, t.firstRow)) {
      t.firstMatch = m.match->number;
      t.firstRow = static_cast<int>(r);
    }
    ++t.matches;
    t.totals += row.counts;
    // A split match adds to the separate parts. Otherwise caps and grabs go to sums of their own,
    // because no one can say how much of them were suicides or team kills, and the formula must
    // not take them for captures.
    if (m.match->split) {
      const MatchRow& parts = m.match->rows[static_cast<std::size_t>(row.row - 1)];
      t.captures += row.counts.caps - parts.suicides;
      t.suicides += parts.suicides;
      t.grabs += row.counts.grabs - parts.teamKills;
      t.teamKills += parts.teamKills;
    } else {
      t.unsplitCaps += row.counts.caps;
      t.unsplitGrabs += row.counts.grabs;
      ++t.unsplitMatches;
    }
  }
  // The player totals are complete by now. Duels are taken only from split matches, so a player's
  // duel records may cover fewer matches than his kills and deaths.
  if (!m.match->split || m.match->duels.empty()) return;
  // An event of a match counts for a player when the match lists him, as his columns do.
  const std::vector<MatchRow>& rows = m.match->rows;
  // One place more than there are rows: duels name players by row from 1, and 0 stands for nobody.
  // listed[0] stays 0, so nobody never gets a record.
  std::vector<char> listed(rows.size() + 1, 0);
  std::vector<std::uint32_t> names(rows.size() + 1, 0);
  for (const ListedRow& row : m.rows) {
    listed[static_cast<std::size_t>(row.row)] = 1;
    names[static_cast<std::size_t>(row.row)] = NameId(row.name);
  }
  // A player the match does not list still needs a name, since a listed player may have met him.
  // He appears then as an opponent but gets no record of his own from this match.
  for (std::size_t r = 1; r <= rows.size(); ++r) {
    if (listed[r] == 0) names[r] = NameId(CleanName(rows[r - 1].name));
  }
  // Each duel is entered from both sides. If A killed B 3 times, A's record against B gets 3 kills
  // and B's record against A gets 3 deaths. When killer and victim are the same row, both steps
  // reach the one record of kind 1, which gets the kills and the deaths.
  m.match->duels.ForEach([&](const Duel& d) {
    if (listed[d.killer] != 0) {
      VersusTotal& v = d.victim == 0          ? Versus(names[d.killer], 0, 2)
                       : d.victim == d.killer ? Versus(names[d.killer], 0, 1)
                                              : Versus(names[d.killer], names[d.victim], 0);
      v.kills += d.kills;
      v.teamKills += d.teamKills;
    }
    if (listed[d.victim] != 0) {
      VersusTotal& v = d.killer == 0          ? Versus(names[d.victim], 0, 2)
                       : d.victim == d.killer ? Versus(names[d.victim], 0, 1)
                                              : Versus(names[d.victim], names[d.killer], 0);
      v.deaths += d.kills;
      v.teamKilledBy += d.teamKills;
    }
  });
}

// Describes how the player at place `r` of the ranking did in this match. `r` must be below the
// number of listed rows.
Appearance AppearanceOf(const RankedMatch& m, std::size_t r) {
  const ListedRow& row = m.rows[r];
  const MatchRow& parts = m.match->rows[static_cast<std::size_t>(row.row - 1)];
  Appearance a;
  a.number = m.match->number;
  a.date = m.match->date;
  a.status = m.match->status;
  a.team = row.team;
  a.rank = row.rank;
  a.counts = row.counts;
  a.split = m.match->split;
  // Zero where the match does not tell the parts apart; `split` goes along so that a reader can
  // tell this from a true zero.
  a.suicides = a.split ? parts.suicides : 0;
  a.teamKills = a.split ? parts.teamKills : 0;
  return a;
}

// Takes captures, not the caps column, so suicides and the caps of unsplit matches do not raise a
// player. With 10 kills, 4 deaths and 2 captures, the rule printed on the season page gives (10 +
// 1 + 4) / 5 = 3.
double SeasonKey(const SeasonRow& row) {
  return FormulaKey(row.totals.kills, row.totals.deaths, row.captures);
}

std::vector<SeasonRow> RankSeason(const std::vector<SeasonTotal>& totals,
                                  const std::vector<VersusTotal>& versus, const NameMap& names,
                                  int minMatches) {
  std::vector<const SeasonTotal*> order;
  order.reserve(totals.size());
  for (const SeasonTotal& t : totals) order.push_back(&t);
  // Puts players in the order they first appeared, whatever order the totals came in. The stable
  // sort at the end keeps this order for equal keys, so the same season always ranks the same way.
  std::sort(order.begin(), order.end(), [](const SeasonTotal* a, const SeasonTotal* b) {
    return std::pair(a->firstMatch, a->firstRow) < std::pair(b->firstMatch, b->firstRow);
  });
  std::vector<SeasonRow> season;
  season.reserve(order.size());
  for (const SeasonTotal* t : order) {
    SeasonRow s;
    s.name = t->name;
    s.shown = LookupDisplayName(names, t->name);
    s.matches = t->matches;
    s.totals = t->totals;
    s.captures = t->captures;
    s.suicides = t->suicides;
    s.grabs = t->grabs;
    s.teamKills = t->teamKills;
    s.unsplitCaps = t->unsplitCaps;
    s.unsplitGrabs = t->unsplitGrabs;
    s.unsplitMatches = t->unsplitMatches;
    s.firstMatch = t->firstMatch;
    s.firstRow = t->firstRow;
    season.push_back(std::move(s));
  }
  // The keys are views of the names inside `season`, so the index may be used only while that
  // vector neither grows nor is reordered. The final sort has to come after it.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < season.size(); ++i) index.emplace(season[i].name, i);
  for (const VersusTotal& v : versus) {
    const auto it = index.find(v.player);
    // A record whose player has no total is passed over.
    if (it == index.end()) continue;
    SeasonRow& s = season[it->second];
    Opponent o{v.opponent, v.kills, v.deaths, v.teamKills, v.teamKilledBy};
    if (v.kind == 1) {
      s.self = std::move(o);
    } else if (v.kind == 2) {
      s.nobody = std::move(o);
    } else if (!o.Empty()) {
      // Opponents with nothing counted are left out of the list. The records for himself and for
      // nobody are single fields and are set even when empty.
      s.opponents.push_back(std::move(o));
    }
  }
  for (SeasonRow& s : season) {
    // Most encounters first, then most team kills between the two, then the name, so that equal
    // opponents do not change places from one run to the next.
    std::sort(s.opponents.begin(), s.opponents.end(), [](const Opponent& a, const Opponent& b) {
      if (a.Sum() != b.Sum()) return a.Sum() > b.Sum();
      if (a.teamKills + a.teamKilledBy != b.teamKills + b.teamKilledBy) {
        return a.teamKills + a.teamKilledBy > b.teamKills + b.teamKilledBy;
      }
      return a.name < b.name;
    });
  }
  // Players with enough matches come before all others, and the formula orders each group by
  // itself. A newcomer with one lucky match thus stays below the regulars, however high his key.
  std::stable_sort(season.begin(), season.end(), [&](const SeasonRow& a, const SeasonRow& b) {
    const bool ra = a.matches >= minMatches;
    const bool rb = b.matches >= minMatches;
    if (ra != rb) return ra;
    return SeasonKey(a) > SeasonKey(b);
  });
  // Ranks run 1, 2, 3 without gaps, and equal keys still get different ranks. 0 marks a player
  // with too few matches, which the outputs show as "-", null or an empty field.
  long long rank = 0;
  for (SeasonRow& s : season) s.rank = s.matches >= minMatches ? ++rank : 0;
  return season;
}

std::string ArchiveName(int block) {
  char text[32];
  std::snprintf(text, sizeof text, "archive-%04d.html", block);
  return text;
}

namespace {

// Past this many matches the team chart shows a moving average: one point a match is noise.
constexpr std::size_t kPlainMatches = 50;
// The most points of that average drawn; the newest match is always one of them.
constexpr std::size_t kChartPoints = 400;

// Each team's kills in each of `matches` (number order): the matches' own figures up to
// kPlainMatches of them, beyond that their moving average over a window that keeps about 30
// windows in the chart.
std::string TeamChart(std::string_view id, const std::vector<const MatchSummary*>& matches,
                      const RenderSettings& settings) {
  // The horizontal axis is the match number, not the place in the list, so numbers missing from
  // `matches` leave a gap.
  std::vector<double> xs;
  std::array<std::vector<double>, 2> kills;
  for (const MatchSummary* m : matches) {
    xs.push_back(m->number);
    for (int t = 0; t < 2; ++t) kills[t].push_back(static_cast<double>(m->kills[t]));
  }
  std::string yTitle = "kills per match";
  std::string heading = "Team kills per match";
  if (matches.size() > kPlainMatches) {
    // At least 10 matches wide: 60 matches give a window of 10, 600 give 20.
    const std::size_t window = std::max<std::size_t>(10, matches.size() / 30);
    // Each point stands at the last match of its window.
    for (auto& k : kills) k = MovingAverage(k, window);
    // The first window ends at match `window`, so the numbers before it have no average. 60
    // matches with a window of 10 leave 51 points, and the averages must be as many, since both
    // are read by the same index below.
    xs.erase(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(window - 1));
    yTitle = "kills, average of " + Number(static_cast<long long>(window)) + " matches";
    heading += ", moving average over " + Number(static_cast<long long>(window)) + " matches";
    // An average over a window this wide reads the same from a few hundred points; a point a
    // match made season.html megabytes of SVG past 10,000 matches.
    const std::size_t step = (xs.size() + kChartPoints - 1) / kChartPoints;
    if (step > 1) {
      std::size_t kept = 0;
      // Starts at the remainder so that the steps end exactly on the last point. 1001 points give
      // a step of 3 and a start at 1, then 4, 7 and so on to 1000, 334 points in all. Moving them
      // within the same vectors is possible because `kept` never runs ahead of `i`.
      for (std::size_t i = (xs.size() - 1) % step; i < xs.size(); i += step, ++kept) {
        xs[kept] = xs[i];
        for (auto& k : kills) k[kept] = k[i];
      }
      xs.resize(kept);
      for (auto& k : kills) k.resize(kept);
    }
  }
  std::vector<ChartLine> lines = {{{Utf8Text(settings.red), "red"}, kills[0]},
                                  {{Utf8Text(settings.blue), "blue"}, kills[1]}};
  return "<h2>" + heading + "</h2>\n" + LineChart(id, heading, xs, lines, "match number", yTitle);
}

// A page listing matches: the index, or an archive page of a block of numbers. Lists the
// matches numbered from `low` to `high`, newest first, at most `limit` of them.
std::string MatchList(const std::vector<MatchSummary>& matches, const RenderSettings& settings,
                      const std::string& title, int low, int high, std::size_t limit,
                      const std::string& links, const std::string& head = "") {
  std::string out = PageHead(title, head);
  out += "<h1>" + title + "</h1>\n";
  out +=
      "<p><a href=\"season.html\">Season table</a> | <a href=\"stats.json\">stats.json</a> | "
      "<a href=\"season.csv\">season.csv</a>" +
      links + "</p>\n";
  // Built apart from `out`: the chart stands above the table but is drawn from the matches that
  // the rows collect on the way.
  std::string table = "<table id=\"matches\">\n<thead><tr><th>Match</th><th>Log</th>";
  table += "<th class=\"red\" colspan=\"5\">" + HtmlText(settings.red) + "</th>";
  table += "<th class=\"blue\" colspan=\"5\">" + HtmlText(settings.blue) + "</th>";
  table += "<th>Players</th><th>Best player</th><th>Status</th></tr>\n";
  constexpr std::string_view kTeamHeads =
      "<th>kills</th><th>flag caps</th><th>suicides</th><th>flag grabs</th><th>team kills</th>";
  table += "<tr><th></th><th></th>";
  table += kTeamHeads;
  table += kTeamHeads;
  table += "<th></th><th></th><th></th></tr></thead>\n<tbody>\n";
  bool older = false;
  bool unsplit = false;
  std::size_t shown = 0;
  std::vector<const MatchSummary*> charted;
  auto failedRow = [&](const MatchSummary& m) {
    table += "<tr class=\"match failed\"><td>" + Number(m.number) + "</td>";
    table += "<td class=\"log\">" + HtmlText(BaseName(m.log)) + "</td>";
    // The 12 columns are the five of each team, the players and the best player, so the status
    // still falls under its heading. A column added to the heads must be added here as well.
    table += "<td class=\"reason\" colspan=\"12\">not counted: " + HtmlText(m.reason) +
             " (from line " + std::to_string(m.line) + ")</td>";
    table += "<td class=\"status open\">failed</td></tr>\n";
  };
  // Writes the row and also notes what the rest of the page needs: whether a footnote applies, and
  // the match for the chart. Failed matches take the other path, and so have no link and no place
  // in the chart.
  auto countedRow = [&](const MatchSummary& m) {
    const std::string page = PageName(m.number);
    table += "<tr class=\"match\"><td><a href=\"" + page + "\">" + Number(m.number) + "</a></td>";
    table += "<td class=\"log\">" + HtmlText(BaseName(m.log)) + "</td>";
    unsplit = unsplit || !m.split;
    for (int t = 0; t < 2; ++t) {
      const std::string team = t == 0 ? "red" : "blue";
      table += "<td class=\"" + team + " kills\">" + Number(m.kills[t]) + "</td>";
      table += "<td class=\"" + team + " caps\">" + Part(m.captures[t], m.split) + "</td>";
      table += "<td class=\"" + team + " suicides\">" + Part(m.suicides[t], m.split) + "</td>";
      table += "<td class=\"" + team + " grabs\">" + Part(m.grabs[t], m.split) + "</td>";
      table += "<td class=\"" + team + " teamkills\">" + Part(m.teamKills[t], m.split) + "</td>";
    }
    table += "<td class=\"players\">" + Number(m.players) + "</td>";
    table += "<td class=\"name best\">" +
             (m.hasBest ? LinkedName(m.bestName, DisplayName{m.bestDisplay, m.bestReplaced},
                                     settings.keys)
                        : std::string()) +
             "</td>";
    const bool open = m.status == MatchStatus::kInProgress;
    table += std::string("<td class=\"status") + (open ? " open" : "") + "\">" +
             std::string(StatusText(m.status));
    // Only these two states show the date beside the status.
    if (m.status == MatchStatus::kFinished || m.status == MatchStatus::kUnfinished) {
      table += " " + HtmlText(m.date);
    }
    if (m.patterns != settings.patterns) {
      table += " <span class=\"older\">*</span>";
      older = true;
    }
    table += "</td></tr>\n";
    // Keeps the address of an entry of `matches`, which stays put because the caller's vector is
    // not changed here.
    charted.push_back(&m);
  };
  // In number order: walk from the newest down to `low`.
  auto it = std::upper_bound(matches.begin(), matches.end(), high,
                             [](int n, const MatchSummary& m) { return n < m.number; });
  // Needs `matches` in rising number order, for the binary search as well as for stopping at
  // `low`. Failed matches count towards `limit` like the others.
  while (shown < limit && it != matches.begin() && std::prev(it)->number >= low) {
    --it;
    if (it->status == MatchStatus::kFailed) {
      failedRow(*it);
    } else {
      countedRow(*it);
    }
    ++shown;
  }
  table += "</tbody>\n</table>\n";
  if (!charted.empty()) {
    // The rows were met newest first, while the chart needs rising numbers and averages over
    // matches in the order played.
    std::reverse(charted.begin(), charted.end());
    out += TeamChart("teams-chart", charted, settings);
  }
  out += "<h2>Matches</h2>\n";
  out += std::string(kScrollOpen) + table + std::string(kScrollClose);
  if (shown == 0) out += "<p>No match yet.</p>\n";
  if (unsplit) {
    out +=
        "<p class=\"unsplit\">? counted before the site told flag captures from suicides and "
        "flag grabs from team kills, and its log is gone: flag caps holds both, suicides 0; "
        "flag grabs holds both, team kills 0.</p>\n";
  }
  if (older) {
    out +=
        "<p class=\"older\">* counted with an earlier pattern file: its log is gone, so the "
        "match keeps the table it had.</p>\n";
  }
  out += PageTail(false);
  return out;
}

}  // namespace

// `next` is the upper end of the numbers listed here, and the archive links come from it: only
// blocks already full get one. If a page held 100 matches, a `next` of 250 would link 1 to 100 and
// 101 to 200.
std::string IndexHtml(const std::vector<MatchSummary>& matches, const RenderSettings& settings,
                      int next) {
  std::string links;
  const int blocks = (next - 1) / kMatchesPerPage;
  if (blocks > 0) {
    // Closes the paragraph that MatchList has open and starts another, which MatchList then closes
    // after the links.
    links += "</p>\n<p>Older matches:";
    for (int b = 1; b <= blocks; ++b) {
      links += " <a href=\"" + ArchiveName(b) + "\">" + Number((b - 1) * kMatchesPerPage + 1) +
               "&ndash;" + Number(b * kMatchesPerPage) + "</a>";
    }
  }
  std::string head =
      "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"Finished "
      "matches\" href=\"" +
      std::string(kFeedName) + "\">\n";
  // Asks all matches, not just those listed, so the page goes on refreshing for an open match too
  // old to be shown on it.
  const bool open = std::any_of(matches.begin(), matches.end(),
                                [](const MatchSummary& m) { return StillPlayed(m.status); });
  if (settings.refresh > 0 && open) head += RefreshLine(settings.refresh) + "\n";
  return MatchList(matches, settings, "Matches", 1, next, kMatchesPerPage, links, head);
}

std::string ArchiveHtml(const std::vector<MatchSummary>& matches, const RenderSettings& settings,
                        int block) {
  // Block numbers start at 1. With 100 matches a page, block 2 would be 101 to 200. The limit
  // passed on is the width of the block, so it cuts nothing off.
  const int low = (block - 1) * kMatchesPerPage + 1;
  const int high = block * kMatchesPerPage;
  return MatchList(matches, settings, "Matches " + Number(low) + " to " + Number(high), low, high,
                   static_cast<std::size_t>(kMatchesPerPage),
                   " | <a href=\"index.html\">Newest matches</a>");
}

std::string SeasonHtml(const std::vector<SeasonRow>& season,
                       const std::vector<MatchSummary>& summaries, const RenderSettings& settings) {
  std::vector<const MatchSummary*> matches;  // those counted
  matches.reserve(summaries.size());
  for (const MatchSummary& m : summaries) {
    if (m.status != MatchStatus::kFailed) matches.push_back(&m);
  }
  std::string out = PageHead("Season");
  out += "<h1>Season</h1>\n<p>" + Number(static_cast<long long>(matches.size())) + " matches, " +
         Number(static_cast<long long>(season.size())) +
         " players. <a href=\"index.html\">Matches</a></p>\n";

  // The season is in formula order: the chart takes its head, the table all of it.
  const std::size_t charted = std::min(season.size(), kChartedPlayers);
  std::vector<BarRow> bars;
  for (std::size_t i = 0; i < charted; ++i) {
    const SeasonRow& row = season[i];
    const std::string name = ShownPlain(row.shown, row.name);
    // Numbered by place in the season, not by `rank`, so every bar has a number even where the
    // chart reaches unranked players.
    bars.push_back({Number(static_cast<long long>(i) + 1) + ". " + name,
                    name + ": " + Number(row.totals.kills) + " kills, " +
                        Number(row.totals.deaths) + " deaths",
                    {row.totals.kills, row.totals.deaths}});
  }
  const std::string heading = charted < season.size()
                                  ? "Kills and deaths of the top " +
                                        Number(static_cast<long long>(charted)) + " by the formula"
                                  : std::string("Kills and deaths");
  out += "<h2>" + heading + "</h2>\n";
  out += BarChart("players-chart", heading, {{"kills", "kills"}, {"deaths", "deaths"}}, bars,
                  "season total");

  // All counted matches of the season go in, with no limit, which is why the chart has to thin out
  // its points.
  out += TeamChart("teams-chart", matches, settings);

  out += RivalriesHtml(season, settings);
  // One player with an unsplit match is enough to add the columns for older caps and grabs. The
  // heads and the cells must be given the same flag, or the columns after them shift.
  bool unsplit = false;
  for (const SeasonRow& row : season) unsplit = unsplit || row.unsplitMatches != 0;
  out +=
      "<h2>Players</h2>\n<p class=\"rule\">Ranked by (kills + 1 + 2 &times; flag captures) / "
      "(deaths + 1); players of fewer than " +
      Number(settings.minMatches) + " matches are listed below the others, unranked.</p>\n";
  out += kScrollOpen;
  // The name filter reads column 1, Name.
  out += "<table id=\"season\" class=\"sortable\" data-filter=\"1\">\n<thead><tr>";
  out += PlayerColumnHeads("<th aria-sort=\"ascending\">Rank</th><th>Name</th><th>Matches</th>",
                           unsplit);
  out += "<th>Kills per match</th></tr></thead>\n<tbody>\n";
  for (const SeasonRow& row : season) {
    out += std::string("<tr class=\"player") + (row.rank == 0 ? " unranked" : "") + "\"><td>" +
           (row.rank == 0 ? std::string("-") : Number(row.rank)) + "</td><td class=\"name\">" +
           LinkedName(row.name, row.shown, settings.keys) + "</td><td>" + Number(row.matches) +
           "</td>";
    out += PlayerCountCells(row, unsplit);
    out += "<td>" + KillsPerMatch(row) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out += kScrollClose;
  if (unsplit) {
    out +=
        "<p class=\"unsplit\">Older caps and older grabs: flag captures with suicides and flag "
        "grabs with team kills of matches counted before the site told them apart, whose logs "
        "are gone; the ranking leaves them out.</p>\n";
  }
  out += PageTail(true);
  return out;
}

namespace {

// 24 characters hold any 64-bit number: 19 digits and a sign at most. It writes in place because a
// long season puts very many numbers into the JSON.
void Num(std::string& out, long long n) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, n).ptr);
}

std::string_view Bool(bool b) { return b ? "true" : "false"; }

// The five counts of a row or of a season's totals.
void CountsJson(std::string& o, const PlayerCounts& counts) {
  // Relies on the order kills, deaths, grabs, caps, carrier kills. The CSV heads rely on it too,
  // so a change of order must be made in both.
  const std::array<long long, 5> c = counts.Columns();
  o += "\"kills\": ";
  Num(o, c[0]);
  o += ", \"deaths\": ";
  Num(o, c[1]);
  o += ", \"grabs\": ";
  Num(o, c[2]);
  o += ", \"caps\": ";
  Num(o, c[3]);
  o += ", \"carrierKills\": ";
  Num(o, c[4]);
}

void TeamsJson(std::string& o, const std::array<long long, 2>& kills,
               const std::array<long long, 2>& caps) {
  // `caps` here is the stored sum with suicides in it. The separate figures of a split match stand
  // under "parts".
  o += "\"teams\": {\"red\": {\"kills\": ";
  Num(o, kills[0]);
  o += ", \"caps\": ";
  Num(o, caps[0]);
  o += "}, \"blue\": {\"kills\": ";
  Num(o, kills[1]);
  o += ", \"caps\": ";
  Num(o, caps[1]);
  o += "}}";
}

// One row of a match's JSON file.
void RowJson(std::string& o, const ListedRow& row, const Match& match) {
  o += "{\"rank\": ";
  Num(o, row.rank);
  o += ", ";
  CountsJson(o, row.counts);
  // The parts of caps and grabs; null where the match does not tell them apart.
  const MatchRow& parts = match.rows[static_cast<std::size_t>(row.row - 1)];
  o += ", \"suicides\": ";
  if (match.split) {
    Num(o, parts.suicides);
    o += ", \"teamKills\": ";
    Num(o, parts.teamKills);
  } else {
    o += "null, \"teamKills\": null";
  }
  o += ", \"team\": ";
  AppendJsonString(o, TeamWord(row.team));
  o += ", \"name\": ";
  AppendJsonString(o, row.name);
  o += ", \"display\": ";
  AppendJsonString(o, row.shown.text);
  o += ", \"replaced\": ";
  o += Bool(row.shown.replaced);
  o += '}';
}

// One match of stats.json's "matches".
void SummaryJson(std::string& o, const MatchSummary& m, const RenderSettings& settings) {
  // These bytes may be copied into later files instead of being written again. They depend on
  // settings.patterns as well as on the match, so a prefix may be reused only while the patterns
  // are the same.
  o += "{\"number\": ";
  Num(o, m.number);
  o += ", \"page\": ";
  AppendJsonString(o, PageName(m.number));
  o += ", \"json\": ";
  AppendJsonString(o, JsonName(m.number));
  o += ", \"log\": ";
  AppendJsonString(o, BaseName(m.log));
  o += ", \"status\": ";
  AppendJsonString(o, StatusText(m.status));
  o += ", \"date\": ";
  AppendJsonString(o, m.date);
  o += ", \"earlierPatterns\": ";
  o += Bool(m.patterns != settings.patterns);
  o += ",\n     ";
  TeamsJson(o, m.kills, m.caps);
  o += ",\n     \"parts\": ";
  if (m.split) {
    for (int t = 0; t < 2; ++t) {
      // The second round closes the red object before opening the blue one; the two braces after
      // the loop close blue and the whole.
      o += t == 0 ? "{\"red\": {\"captures\": " : "}, \"blue\": {\"captures\": ";
      Num(o, m.captures[t]);
      o += ", \"suicides\": ";
      Num(o, m.suicides[t]);
      o += ", \"flagGrabs\": ";
      Num(o, m.grabs[t]);
      o += ", \"teamKills\": ";
      Num(o, m.teamKills[t]);
    }
    o += "}}";
  } else {
    o += "null";
  }
  o += ", \"players\": ";
  Num(o, m.players);
  o += ", \"best\": ";
  if (m.hasBest) {
    o += "{\"name\": ";
    AppendJsonString(o, m.bestName);
    o += ", \"display\": ";
    AppendJsonString(o, m.bestDisplay);
    o += ", \"replaced\": ";
    o += Bool(m.bestReplaced);
    o += '}';
  } else {
    o += "null";
  }
  o += '}';
}

// One match of stats.json's "failed".
void FailedJson(std::string& o, const MatchSummary& m) {
  o += "{\"number\": ";
  Num(o, m.number);
  o += ", \"log\": ";
  AppendJsonString(o, BaseName(m.log));
  o += ", \"line\": ";
  Num(o, static_cast<long long>(m.line));
  o += ", \"reason\": ";
  AppendJsonString(o, m.reason);
  o += ", \"date\": ";
  AppendJsonString(o, m.date);
  o += '}';
}

// One player of stats.json's "season"; `rank` from 1.
void SeasonRowJson(std::string& o, const SeasonRow& row, const RenderSettings& settings) {
  o += "{\"rank\": ";
  // null and not 0, so that a reader sorting by rank does not put the unranked first.
  if (row.rank == 0) {
    o += "null";
  } else {
    Num(o, row.rank);
  }
  o += ", \"matches\": ";
  Num(o, row.matches);
  o += ", ";
  CountsJson(o, row.totals);
  o += ", \"killsPerMatch\": ";
  // Goes in without quotes, so the text must stay a valid JSON number.
  o += KillsPerMatch(row);
  o += ", \"name\": ";
  AppendJsonString(o, row.name);
  o += ", \"display\": ";
  AppendJsonString(o, row.shown.text);
  o += ", \"replaced\": ";
  o += Bool(row.shown.replaced);
  o += ",\n     ";
  o += PlayerJsonFields(row, settings);
  o += '}';
}

}  // namespace

// Puts the whole file together in memory and writes it once. A match with no listed rows gives
// "rows": [] on one line.
void WriteMatchJson(OutputFile& file, const RankedMatch& r) {
  const Match& m = *r.match;
  std::string o = "{\n  \"version\": 1,\n  \"number\": ";
  Num(o, m.number);
  o += ", \"page\": ";
  AppendJsonString(o, PageName(m.number));
  o += ", \"status\": ";
  AppendJsonString(o, StatusText(m.status));
  o += ", \"date\": ";
  AppendJsonString(o, m.date);
  o += ",\n  ";
  TeamsJson(o, r.kills, r.caps);
  o += ",\n  \"rows\": [";
  for (std::size_t k = 0; k < r.rows.size(); ++k) {
    o += k == 0 ? "\n    " : ",\n    ";
    RowJson(o, r.rows[k], m);
  }
  o += r.rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
  file.Write(o);
}

// Checks by reading all of the prefix and hashing it, and leaves the hash state in `prefix` for
// going on. A file shorter than the prefix, or one that cannot be read, gives false. The state may
// be replaced even when the sum differs, so use it only after true.
bool HoldsPrefix(int fd, StatsPrefix& prefix) {
  std::string block(std::size_t{1} << 20, '\0');
  WordHash hash;
  for (std::uint64_t at = 0; at < prefix.bytes;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), prefix.bytes - at));
    const ssize_t got = ::pread(fd, block.data(), n, static_cast<off_t>(at));
    // A read broken off by a signal is tried again at the same place. pread leaves the file's own
    // position alone.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    hash.Add(std::string_view(block.data(), static_cast<std::size_t>(got)));
    at += static_cast<std::uint64_t>(got);
  }
  prefix.hash = hash;
  return hash.Value() == prefix.sum;
}

// The quick check: `words` must be the hash state after the whole 8-byte words of the prefix, so
// only the bytes after them are read. A prefix of 1003 bytes has 1000 in whole words and a tail of
// 3. The bytes before the tail are not looked at. On false `prefix` is unchanged.
bool ResumesPrefix(int fd, StatsPrefix& prefix, std::uint64_t words) {
  const std::uint64_t whole = prefix.bytes & ~std::uint64_t{7};
  char tail[8];
  const auto n = static_cast<std::size_t>(prefix.bytes - whole);
  // A read may return less than asked, so it goes on until the tail, at most 7 bytes, is complete.
  // With no tail the loop does not run.
  for (std::size_t got = 0; got < n;) {
    const ssize_t r = ::pread(fd, tail + got, n - got, static_cast<off_t>(whole + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  WordHash hash = WordHash::Resume(words, whole);
  hash.Add(std::string_view(tail, n));
  if (hash.Value() != prefix.sum) return false;
  prefix.hash = hash;
  return true;
}

void CopyStatsPrefix(OutputFile& out, int from, std::uint64_t bytes) {
  // The copy below writes to the descriptor directly, so anything still in the buffer has to go
  // out first or it would land after the prefix.
  out.Flush();
  loff_t at = 0;
  while (static_cast<std::uint64_t>(at) < bytes) {
    // The kernel moves `at` on by what it copied and, given no offset for the output, moves that
    // file's position too, so later writes follow the prefix.
    const ssize_t n =
        ::copy_file_range(from, &at, out.fd(), nullptr,
                          static_cast<std::size_t>(bytes - static_cast<std::uint64_t>(at)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // not between these files: by hand
  }
  std::string block(std::size_t{1} << 20, '\0');
  // Goes on from where the kernel stopped, so a copy broken off halfway is completed and not
  // repeated. Nothing is left to do when it copied everything.
  while (static_cast<std::uint64_t>(at) < bytes) {
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(block.size(), bytes - static_cast<std::uint64_t>(at)));
    const ssize_t got = ::pread(from, block.data(), n, at);
    if (got < 0 && errno == EINTR) continue;
    // An end of file before `bytes` sets no errno, so it is reported as an I/O error; a shortened
    // prefix would leave broken JSON.
    if (got <= 0) FailFileErrno("cannot write", out.path(), got < 0 ? errno : EIO);
    out.Write(std::string_view(block.data(), static_cast<std::size_t>(got)));
    out.Flush();
    at += got;
  }
}

// Writes the file and returns the prefix for the next run. With `reuse`, its bytes are copied from
// `from` and matches up to reuse->last are skipped; with a negative `from` nothing is copied and
// `file` must have them already. `matches` must be in rising number order. `reuse` must carry a
// hash state that a check has set, as hashing goes on from it.
StatsPrefix WriteStatsJson(OutputFile& file, const std::vector<SeasonRow>& season,
                           const std::vector<MatchSummary>& matches, const RenderSettings& settings,
                           const StatsPrefix* reuse, int from, int sealedLast) {
  StatsPrefix next;
  std::string out;
  bool first = true;
  if (reuse != nullptr) {
    if (from >= 0) CopyStatsPrefix(file, from, reuse->bytes);
    next = *reuse;
    // Decides the separator: after a prefix that holds matches, the next one starts with a comma.
    first = reuse->count == 0;
  } else {
    out = "{\n  \"version\": 3,\n  \"teams\": {\"red\": " + JsonString(settings.red) +
          ", \"blue\": " + JsonString(settings.blue) + "},\n  \"sort\": ";
    out += settings.sortChoice
               ? JsonString(kSortKeys.at(static_cast<std::size_t>(*settings.sortChoice)).word)
               : "null";
    out += ",\n  \"matches\": [";
    // The opening, with team names and sort order, belongs to the prefix, so a change of those
    // settings means writing the file from the start.
    next.hash.Add(out);
    next.bytes = out.size();
  }
  // The summaries of matches sealed, in number order up to the first that is not, are the
  // prefix the next run copies.
  bool closed = false;
  for (const MatchSummary& m : matches) {
    if (m.status == MatchStatus::kFailed || (reuse != nullptr && m.number <= reuse->last)) {
      continue;
    }
    // Once a match is past `sealedLast`, no later one joins the prefix, as the prefix must be one
    // unbroken piece. With sealedLast 7 and matches 6 to 9, the entries of 6 and 7 are hashed and
    // those of 8 and 9 only written.
    closed = closed || m.number > sealedLast;
    const std::size_t at = out.size();
    out += first ? "\n    " : ",\n    ";
    first = false;
    SummaryJson(out, m, settings);
    if (!closed) {
      // The separator in front is hashed with the entry, so the prefix ends right after a match's
      // closing brace and the next run can go on with a comma or close the list.
      next.hash.Add(std::string_view(out).substr(at));
      next.bytes += out.size() - at;
      next.last = m.number;
      ++next.count;
    }
    // Handed on in pieces: the whole file is megabytes on a long season.
    if (out.size() > (1 << 16)) {
      // Clearing is possible here because the entry has already been hashed and `at` is taken anew
      // for each match.
      file.Write(out);
      out.clear();
    }
  }
  out += first ? "],\n" : "\n  ],\n";
  out += "  \"failed\": [";
  first = true;
  for (const MatchSummary& m : matches) {
    if (m.status != MatchStatus::kFailed) continue;
    out += first ? "\n    " : ",\n    ";
    first = false;
    FailedJson(out, m);
  }
  out += first ? "],\n" : "\n  ],\n";
  out += "  \"season\": [";
  for (std::size_t i = 0; i < season.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    SeasonRowJson(out, season[i], settings);
  }
  out += season.empty() ? "]\n}\n" : "\n  ]\n}\n";
  file.Write(out);
  // The sum covers the prefix alone, not the failed matches or the season, which are written anew
  // in every run.
  next.sum = next.hash.Value();
  return next;
}

// Always quoted, with quotes inside doubled. A spreadsheet may run a field as a formula if it
// starts with one of these characters, so an apostrophe goes in front: =1+1 becomes "'=1+1". A
// negative number would get one too.
std::string CsvField(std::string_view text) {
  std::string out = "\"";
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r')) {
    out += '\'';
  }
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The fields are written in the order of the heads, 17 to a line, so a new column needs its place
// in both. Lines end in CR LF, as is usual for CSV.
std::string SeasonCsv(const std::vector<SeasonRow>& season) {
  std::string out =
      "\"rank\",\"name\",\"display\",\"matches\",\"kills\",\"deaths\",\"flag grabs\","
      "\"flag caps\",\"carrier kills\",\"kills per match\",\"flag captures alone\",\"suicides\","
      "\"flag grabs alone\",\"team kills\",\"older caps\",\"older grabs\",\"page\"\r\n";
  for (std::size_t i = 0; i < season.size(); ++i) {
    const SeasonRow& row = season[i];
    out += CsvField(row.rank == 0 ? std::string() : Number(row.rank));
    for (const std::string& field : {row.name, row.shown.text, Number(row.matches)}) {
      out += ',';
      out += CsvField(field);
    }
    for (const long long total : row.totals.Columns()) {
      out += ',';
      out += CsvField(Number(total));
    }
    out += ',';
    out += CsvField(KillsPerMatch(row));
    for (const long long n : {row.captures, row.suicides, row.grabs, row.teamKills, row.unsplitCaps,
                              row.unsplitGrabs}) {
      out += ',';
      out += CsvField(Number(n));
    }
    out += ',';
    // A player without a key has no page; the field stays empty but is still written, to keep the
    // number of columns.
    out += CsvField(row.key.empty() ? std::string() : PlayerPageName(row.key));
    out += "\r\n";
  }
  return out;
}

}  // namespace hexstat::site

/*
 * Checks how single log events change the player table and the flag carriers, and how a finished
 * table is ranked. The first half feeds hand-made events through AccountEvent in order, into one
 * table and one set of carriers, then reads a player's counts back by name. The second half skips
 * the events: it fills tables directly, ranks them, and compares the listed names, joined into one
 * string, with the expected order. Table rows and count columns start at 1 throughout, while the
 * arrays compared here start at 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/players.h"
#include "analysis/sortkeys.h"
#include "base/failure.h"
#include "report/cleaning.h"
#include "report/ranking.h"
#include "tests/model/linebyline.h"

namespace hexstat {
namespace {

// One event as the matcher would hand it over: the type, then the two captured names, not yet
// tidied.
struct Event {
  std::string howdie, name1, name2;
};

// Table and carriers travel together because a kill's carrier count depends on who grabbed a flag
// in an earlier event.
struct Played {
  PlayerTable table;
  FlagCarriers carriers;
};

Played Play(const std::vector<Event>& events) {
  Played p;
  for (const Event& e : events) {
    // A fresh event each time: AccountEvent tidies the names in place, so it works on this copy
    // and the case's own list stays as written.
    linebyline::MatchedEvent ev;
    // AccountEvent expects an event that has matched, and no matcher runs here to set the flag.
    ev.found = 1;
    ev.howdie = e.howdie;
    ev.name1 = e.name1;
    ev.name2 = e.name2;
    linebyline::AccountEvent(ev, p.table, p.carriers, "game.log");
  }
  return p;
}

// The row of the exact name as stored, so after tidying: "bob's" given as a killer is found as
// "bob". Returns 0 when absent, which is free to mean that because players start at row 1.
int Row(const PlayerTable& t, const std::string& name) {
  for (int i = 1; i <= t.Maxim; ++i) {
    if (t.Names[i] == name) return i;
  }
  return 0;
}

// kills, deaths, grabs, caps, carrier kills, team of one player.
std::array<long long, 6> Stats(const PlayerTable& t, const std::string& name) {
  const int r = Row(t, name);
  // No expected result holds -9, so a player missing from the table cannot pass for one who is
  // there with zero counts.
  if (r == 0) return {-9, -9, -9, -9, -9, -9};
  const auto& s = t.stats[r];
  // Column 1 becomes index 0, so in the result [0] is kills and [1] is deaths.
  return {s[1], s[2], s[3], s[4], s[5], s[6]};
}

TEST(AccountEvent, Counters) {
  using S = std::array<long long, 6>;
  // Events run in the order listed and `who` picks the one player examined. For the red carrier
  // case, "b" grabs, then "a" kills "b" twice: the first kill does not end the carrying, so "a"
  // has 2 kills and 2 carrier kills.
  const struct {
    const char* name;
    std::vector<Event> events;
    std::string who;
    S want;
  } cases[] = {
      {"kill and death", {{"kill", "a", "b"}}, "b", S{0, 1, 0, 0, 0, 0}},
      {"first kill is never a carrier kill", {{"kill", "a", "b"}}, "a", S{1, 0, 0, 0, 0, 0}},
      {"killing the red carrier twice counts twice",
       {{"redflag", "b", "x"}, {"kill", "a", "b"}, {"kill", "a", "b"}},
       "a",
       S{2, 0, 0, 0, 2, 0}},
      {"grab sets team and carrier", {{"blueflag", "b", "x"}}, "b", S{0, 0, 1, 0, 0, 2}},
      {"second player's team never changes", {{"redkill", "a", "b"}}, "b", S{0, 0, 0, 0, 0, 0}},
      {"latest team event decides",
       {{"redx", "a", "b"}, {"bluex", "a", "b"}},
       "a",
       S{0, 0, 0, 0, 0, 2}},
      {"team kill uses the grab column", {{"teamkill", "a", "b"}}, "a", S{0, 0, 1, 0, 0, 0}},
      {"team kill victim dies", {{"teamkill", "a", "b"}}, "b", S{0, 1, 0, 0, 0, 0}},
      {"suicide counts for the second name only",
       {{"suicide", "a", "b"}},
       "b",
       S{0, 0, 0, 1, 0, 0}},
      {"suicide still adds the first name", {{"suicide", "a", "b"}}, "a", S{0, 0, 0, 0, 0, 0}},
      {"second name ending in a comma becomes the first",
       {{"kill", "a", "b,"}},
       "a",
       S{1, 1, 0, 0, 0, 0}},
      {"second name ending in a dot becomes the first",
       {{"kill", "a", "b."}},
       "a",
       S{1, 1, 0, 0, 0, 0}},
      {"second name ending in a quote becomes the first",
       {{"kill", "a", "b\""}},
       "a",
       S{1, 1, 0, 0, 0, 0}},
      {"first name loses a trailing 's", {{"kill", "bob's", "c"}}, "bob", S{1, 0, 0, 0, 0, 0}},
      {"second name keeps its 's", {{"kill", "c", "bob's"}}, "bob's", S{0, 1, 0, 0, 0, 0}},
      {"team's prefix is dropped",
       {{"kill", "team's ann", "team's bo"}},
       "bo",
       S{0, 1, 0, 0, 0, 0}},
      {"flag return credits the red carrier",
       {{"redflag", "a", "x"}, {"flagreturn", "red", "x"}, {"flagreturn", "red", "x"}},
       "a",
       S{0, 0, 1, 1, 0, 5}},
      {"flag drop by the clears both carriers",
       {{"redflag", "a", "x"}, {"flagdrop", "the", "x"}, {"kill", "k", "a"}},
       "k",
       S{1, 0, 0, 0, 0, 0}},
      {"flag drop blue leaves red carrier",
       {{"redflag", "a", "x"}, {"flagdrop", "blue", "x"}, {"kill", "k", "a"}},
       "k",
       S{1, 0, 0, 0, 1, 0}},
      {"grab type with no colour records no carrier",
       {{"greenflag", "a", "x"}, {"kill", "k", "a"}},
       "k",
       S{1, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Stats(Play(c.events).table, c.who), c.want) << c.name;
}

// The table gets its rows in order of first appearance, and some names get none.
TEST(AccountEvent, WhoEntersTheTable) {
  const Played p = Play({{"flagreturn", "red", "blue"},
                         {"kill", "null", "b"},
                         {"kill", "a", "null"},
                         {"kill", "c", "team's"},
                         {"wave", "d", "e"}});
  // The flag return adds neither colour, "null" and "team's" get no row, and "wave", which is no
  // kill, still adds both its names: b, a, c, d, e. Stopping here on another count keeps the loop
  // below from comparing rows that were never filled.
  ASSERT_EQ(p.table.Maxim, 5);
  // The empty first entry stands for the unused row 0, so index and row number agree.
  const char* order[] = {"", "b", "a", "c", "d", "e"};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(p.table.Names[i], order[i]);
  EXPECT_EQ(Stats(p.table, "b")[1], 1);  // the death by "null" still counts
  EXPECT_EQ(Stats(p.table, "c")[0], 1);  // a kill of "team's" counts the kill
}

TEST(picked, TheTableHolds250Players) {
  PlayerTable t;
  int row = 0;
  for (int i = 1; i <= kMaxPlayers; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    picked(t, name, row, "game.log");
  }
  EXPECT_EQ(row, 250);
  // With the table full, a name already in it must still be found; only a new name fails.
  picked(t, "p7", row, "game.log");
  EXPECT_EQ(row, 7);
  try {
    picked(t, "one too many", row, "game.log");
    // Reached only if the extra player was accepted; FAIL returns from the test at once.
    FAIL();
  } catch (const RunFailure& f) {
    EXPECT_NE(std::string(f.what()).find("\"game.log\""), std::string::npos) << f.what();
    EXPECT_NE(std::string(f.what()).find("250"), std::string::npos) << f.what();
  }
  // The refused name must not have raised the row count.
  EXPECT_EQ(t.Maxim, 250);
}

// A table built row by row: kills, deaths, grabs, caps, carrier kills, team.
PlayerTable Rows(const std::vector<std::pair<std::string, std::array<long long, 6>>>& rows) {
  // Rows are appended without looking names up or checking for room, so callers pass distinct
  // names and no more than the table holds.
  PlayerTable t;
  for (const auto& [name, s] : rows) {
    ++t.Maxim;
    t.Names[t.Maxim] = name;
    for (int c = 0; c < 6; ++c) t.stats[t.Maxim][c + 1] = s[c];
  }
  return t;
}

// The cleaned names of the listed rows in page order, each checked against its rank and
// counts; the table itself must come out of the ranking unchanged.
std::string Order(const PlayerTable& t, std::optional<int> choice) {
  const PlayerTable before = t;
  const std::vector<ListedRow> rows = RankRows(t, choice, NameMap{});
  EXPECT_EQ(t.Names, before.Names);
  EXPECT_EQ(t.stats, before.stats);
  std::string out;
  for (const ListedRow& r : rows) {
    // The text so far has one character for each listed row, so its length plus one is the next
    // rank. This holds only while the names used are single letters.
    EXPECT_EQ(r.rank, static_cast<long long>(out.size()) + 1);
    int row = 0;
    for (int i = 1; i <= t.Maxim; ++i) {
      // The ranking gives cleaned names ("x" is listed as "X"), so the table's names are cleaned
      // before comparing. Two names that clean alike would be confused here.
      if (CleanName(t.Names[i]) == r.name) row = i;
    }
    EXPECT_EQ(r.counts.kills, t.stats[row][col::kKills]) << r.name;
    EXPECT_EQ(r.counts.carrierKills, t.stats[row][col::kCarrierKills]) << r.name;
    EXPECT_EQ(r.team, t.stats[row][col::kTeam]) << r.name;
    out += r.name;
  }
  return out;
}

// The expected string holds only the listed rows, so a shorter one means that a row was left out.
// In the first case B changes places with A, which puts A behind C although both have 1 kill; a
// stable sort would give B A C.
TEST(RankRows, Orders) {
  const auto red = team::kRed;
  const struct {
    const char* name;
    PlayerTable table;
    std::optional<int> choice;
    std::string want;  // the listed names in page order
  } cases[] = {
      {"unstable exchange: A1 C1 B2 gives B C A",
       Rows(
           {{"A", {1, 0, 0, 0, 0, red}}, {"C", {1, 0, 0, 0, 0, red}}, {"B", {2, 0, 0, 0, 0, red}}}),
       sortkey::kKills, "BCA"},
      {"formula ties keep the lower position first",
       Rows({{"x", {3, 1, 0, 0, 0, red}}, {"y", {1, 0, 0, 0, 0, red}}}), sortkey::kFormula, "XY"},
      {"formula counts captures twice",
       Rows({{"x", {3, 1, 0, 0, 0, red}}, {"y", {3, 1, 0, 1, 0, red}}}), sortkey::kFormula, "YX"},
      {"no team is marked and stays below under kills",
       Rows({{"t", {5, 0, 0, 0, 0, 0}}, {"u", {1, 0, 0, 0, 0, red}}}), sortkey::kKills, "U"},
      {"marked row with captures is placed by its formula key",
       Rows({{"a", {1, 1, 0, 0, 0, red}}, {"c", {0, 0, 0, 1, 0, team::kBlue}}}), sortkey::kFormula,
       "A"},
      {"teamless player with deaths ranks under deaths",
       Rows({{"a", {1, 1, 0, 0, 0, red}}, {"t", {0, 3, 0, 0, 0, 0}}}), sortkey::kDeaths, "A"},
      {"no choice marks and moves nothing",
       Rows({{"a", {0, 0, 0, 0, 0, red}}, {"b", {9, 0, 0, 0, 0, red}}}), std::nullopt, "B"},
      {"a left-out row still takes its place and moves the others",
       Rows(
           {{"a", {1, 1, 0, 0, 0, red}}, {"b", {1, 1, 0, 0, 0, red}}, {"x", {0, 0, 0, 2, 0, red}}}),
       sortkey::kFormula, "BA"},
      {"zero keys under kills stay where they are",
       Rows({{"a", {0, 1, 0, 0, 0, red}}, {"b", {0, 2, 0, 0, 0, red}}}), sortkey::kKills, "AB"},
  };
  for (auto c : cases) {
    EXPECT_EQ(Order(c.table, c.choice), c.want) << c.name;
  }
}

// Every key but the formula ranks by one column of its own: three players who differ only in
// that column come out in its order, whatever the other columns would say.
TEST(RankRows, EachKeyRanksByItsColumn) {
  const auto red = team::kRed;
  const struct {
    const char* word;
    int column;
  } keys[] = {{"kills", col::kKills},
              {"deaths", col::kDeaths},
              {"grabs", col::kGrabs},
              {"caps", col::kCaps},
              {"carrier", col::kCarrierKills}};
  for (const auto& k : keys) {
    std::optional<int> choice;
    for (const SortKey& key : kSortKeys) {
      if (key.word == k.word) choice = key.choice;
    }
    // A word missing from kSortKeys would leave no choice, and ranking without one moves nothing,
    // so the test stops here.
    ASSERT_TRUE(choice.has_value()) << k.word;
    // Every other column counts against the order wanted, so a wrong column shows.
    PlayerTable t = Rows(
        {{"a", {3, 3, 3, 3, 3, red}}, {"b", {2, 2, 2, 2, 2, red}}, {"c", {1, 1, 1, 1, 1, red}}});
    // The column under test becomes a 1, b 3, c 2, which ranks as B C A from the highest down. The
    // other columns still hold 3, 2, 1 and would give A B C.
    t.stats[1][k.column] = 1;
    t.stats[2][k.column] = 3;
    t.stats[3][k.column] = 2;
    EXPECT_EQ(Order(t, choice), "BCA") << k.word;
  }
}

}  // namespace
}  // namespace hexstat

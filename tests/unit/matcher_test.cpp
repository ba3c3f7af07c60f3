/*
 * Checks how one log line is matched against records of five text fields, and which lines are
 * passed over before matching. Table builds the records, and Examine normalises a raw line and
 * then matches it, in that order, since the patterns here are lower case. The last test reads a
 * real file through the reference reader, carrying one event through three calls to show what a
 * call resets and what it keeps.
 */
#include "analysis/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/model/linebyline.h"
#include "testutil.h"

namespace hexstat {
namespace {

PatternTable Table(const std::vector<std::array<std::string, 5>>& records) {
  PatternTable t;
  for (const auto& r : records) {
    // wordon is both the count of records and the next free index, so it moves on only after all
    // five fields are filled.
    for (int k = 0; k < 5; ++k) t.deathz[t.wordon].field[k] = r[k];
    ++t.wordon;
  }
  return t;
}

struct Outcome {
  int found;
  std::string howdie, name1, name2;
};

Outcome Examine(const PatternTable& table, std::string line) {
  linebyline::MatchedEvent ev;
  // Preset so that a failed match can be seen to leave howdie alone.
  ev.howdie = "earlier";
  linebyline::NormaliseLine(line);
  linebyline::Examine(LineMatcher(table), line, ev);
  return {ev.found, ev.howdie, ev.name1, ev.name2};
}

// Fields 1 and 2 bound name1, fields 3 and 4 bound name2, and field 5 becomes howdie. A text
// counts where it first occurs in the line: in "a b a", field 2 is found at 0, before field 1 at
// 2, so the record fails. The blank that opens " by" already counts as the one before the name,
// hence "by bo".
TEST(LineMatcher, Locations) {
  const PatternTable kill = Table({{"(start)", " was shot by ", "by", "(end)", "kill"}});
  const struct {
    const char* name;
    PatternTable table;
    std::string line;
    Outcome want;
  } cases[] = {
      {"names around the texts", kill, "Alice was shot by Bob", {1, "kill", "alice", "bob"}},
      {"no match keeps howdie", kill, "Alice fell", {0, "earlier", "", ""}},
      {"empty line never matches", kill, "", {0, "earlier", "", ""}},
      {"second name may come first",
       Table({{"by", "(end)", "(start)", " hit", "kill"}}),
       "Carol hit by Dave",
       {1, "kill", "dave", "carol"}},
      {"odd field hit without a following blank fails",
       Table({{"(start)", " x", "bob", "(end)", "kill"}}),
       "al x bob",
       {0, "earlier", "", ""}},
      {"field 2 first occurring before field 1 fails",
       Table({{"b", "a", "(start)", "(end)", "kill"}}),
       "a b a",
       {0, "earlier", "", ""}},
      {"empty odd field stands for the first blank",
       Table({{"", "!", "(start)", " ", "said"}}),
       "eve said hi!",
       {1, "said", "said hi", "eve"}},
      {"empty even field never matches",
       Table({{"(start)", "", "(start)", "(end)", "x"}}),
       "abc",
       {0, "earlier", "", ""}},
      {"start in an even field never matches",
       Table({{"(start)", "(start)", "(start)", "(end)", "x"}}),
       "abc",
       {0, "earlier", "", ""}},
      {"first matching record wins",
       Table({{"(start)", " fragged ", "fragged", "(end)", "kill"},
              {"(start)", " ", " ", "(end)", "other"}}),
       "A fragged B",
       {1, "kill", "a", "b"}},
      {"blank-only span gives an empty name",
       Table({{"(start)", "x", "x", "(end)", "kill"}}),
       "   x ",
       {1, "kill", "", ""}},
      {"a name begins after the first blank following the hit of an odd field",
       Table({{"(start)", " was", " by", "(end)", "kill"}}),
       "ann was shot by bo",
       {1, "kill", "ann", "by bo"}},
      {"upper case in the log meets lower-case patterns",
       kill,
       "ALICE WAS SHOT BY BOB",
       {1, "kill", "alice", "bob"}},
  };
  for (const auto& c : cases) {
    const Outcome got = Examine(c.table, c.line);
    EXPECT_EQ(got.found, c.want.found) << c.name;
    EXPECT_EQ(got.howdie, c.want.howdie) << c.name;
    EXPECT_EQ(got.name1, c.want.name1) << c.name;
    EXPECT_EQ(got.name2, c.want.name2) << c.name;
  }
}

// The phrase moves one place left over its opening quote and the length falls by two; nothing
// behind it moves. In the second case 21 characters become 19, so an old "!" and the closing quote
// stay while " y" is cut off. Only the first phrase in a line is changed.
TEST(NormaliseLine, FieldPhrase) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Bob yells \"off my field!!!\"", "bob yells off my field!!!"},
      {"x \"off my field!!!\" y", "x off my field!!!!\""},
      {"\"off my field!!!\" \"off my field!!!\"", "off my field!!!!\" \"off my field!!"},
      {"no phrase", "no phrase"},
  };
  for (const auto& c : cases) {
    std::string w = c.in;
    w.resize(NormaliseLine(w.data(), w.size()));
    EXPECT_EQ(w, c.out) << c.in;
  }
}

// Besides a leading "]", what skips a line is a colon right before its first blank. In "bob says:
// hi" the first blank follows "bob", so the line is kept.
TEST(SkippedLine, Rules) {
  const struct {
    const char* line;
    bool skipped;
  } cases[] = {
      {"]console", true}, {"bob: hi there", true}, {"bob says: hi", false},
      {"a:b", false},     {"no colon", false},     {"", false},
      {" :x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SkippedLine(c.line), c.skipped) << c.line;
}

// The line-by-line reference's reading, which the tests hold the log pass to.
TEST(getnames, SkipsLinesAndStopsAtTheEnd) {
  testing::TempDir dir;
  testing::WriteFile(dir / "log", "]one\nBob: two\nA fragged B\nC: three\n]four");
  const LineMatcher m(Table({{"(start)", " fragged ", "fragged", "(end)", "kill"}}));
  InputFile log(dir / "log");
  linebyline::MatchedEvent ev;
  linebyline::getnames(log, m, ev);
  EXPECT_EQ(ev.found, 1);
  EXPECT_EQ(ev.word, "a fragged b");
  EXPECT_FALSE(log.AtEnd());
  // The rest is all skipped: one call eats it and keeps the last line as read.
  linebyline::getnames(log, m, ev);
  EXPECT_EQ(ev.found, 0);
  EXPECT_EQ(ev.name1, "");
  EXPECT_EQ(ev.word, "]four");
  EXPECT_EQ(ev.howdie, "kill");
  EXPECT_TRUE(log.AtEnd());
  // A call at the end of the file empties word instead of keeping "]four".
  linebyline::getnames(log, m, ev);
  EXPECT_EQ(ev.word, "");
}

}  // namespace
}  // namespace hexstat

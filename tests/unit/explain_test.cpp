// The pattern report's counts: per record won and shadowed lines on a fixture where records
// overlap, one never matches and lines go unmatched in several shapes, through the run's log
// pass on one thread and on several, in chunks cut anywhere; every record the matcher
// finds against the matcher with that record alone; the shapes of unmatched lines; where
// each record starts.
#include "analysis/explain.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "analysis/events.h"
#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "base/failure.h"
#include "report/ranking.h"
#include "run/logpass.h"
#include "run/patternreport.h"
#include "run/run.h"
#include "tests/model/linebyline.h"
#include "tests/unit/testutil.h"

namespace hexstat {
namespace {

using testing::TempDir;
using testing::WriteFile;

PatternTable LoadPatterns(const std::string& path, std::vector<PatternOrigin>* origins = nullptr) {
  InputFile file(path);
  return readdeaths(file, origins);
}

class Silent : public RunObserver {
 public:
  void ShowStatus(std::string_view) override {}
  void SetCreateEnabled(bool) override {}
};

// The counts as --explain makes them: the run's log pass with a tally, on `threads` threads
// in chunks of `chunkBytes`.
ExplainCounts ExplainLog(const std::string& logPath, const PatternTable& table,
                         std::size_t topShapes, int threads = 1,
                         std::size_t chunkBytes = std::size_t{256} << 10) {
  InputFile log(logPath);
  const LineMatcher matcher(table);
  PlayerTable players;
  FlagCarriers carriers;
  ExplainTally tally(table);
  FileSource source(log);
  LogPassOptions options;
  options.threads = threads;
  options.chunkBytes = chunkBytes;
  Silent ui;
  const std::uint64_t size = std::filesystem::file_size(logPath);
  TableAccounting accounting(matcher, players, carriers, logPath, size, ui);
  TallyConsumer consumer(accounting, tally);
  RunLogPass(source, matcher, size, options, consumer);
  return tally.Counts(players.Maxim, topShapes);
}

// One thread and the default chunk, then chunks of a few bytes, on one thread and on
// several, so that chunks end inside and between every kind of line.
const struct {
  int threads;
  std::size_t chunkBytes;
} kPasses[] = {{1, std::size_t{256} << 10}, {1, 1}, {1, 7}, {3, 5}, {4, 16}};

// Records 1 and 2 overlap (2 only ever matches lines that 1 wins), 3 is written in capitals, 4
// never matches, 5 is spread over two lines, 6 and 7 share one line.
constexpr char kPatterns[] =
    "(start),\" killed \",\"killed \",(end),kill\n"
    "(start),\" killed \",\"killed \",\" with \",kill\n"
    "(START),\" FRAGGED \",\"fragged \",(END),KILL\n"
    "(start),\" never seen \",\"seen \",(end),kill\n"
    "(start),\" joined red\",(start)\n"
    "\" joined red\",redjoin\n"
    "(start),\" grabbed \",(start),\" grabbed \",redflag,(start),\" grabbed the\",(start),"
    "\" grabbed the\",blueflag\n";

constexpr char kLog[] =
    "]status 12\n"                     // 1 skipped: console
    "Bob: hello all\n"                 // 2 skipped: chat
    "Bob killed Ann\n"                 // 3 record 1
    "Bob killed Ann with a rock\n"     // 4 record 1, record 2 shadowed
    "Cat fragged Dan\n"                // 5 record 3
    "Eve joined red\n"                 // 6 record 5
    "Eve grabbed the flag\n"           // 7 record 6, record 7 shadowed
    "Server restarts in 5 minutes\n"   // 8 unmatched
    "Server restarts in 10 minutes\n"  // 9 the same shape
    "Zed123 waves\n"                   // 10 unmatched
    "Big Al waves\n"                   // 11 the same shape: one name of two words
    "\n"                               // 12 examined, unmatched, empty shape
    "Ann killed Bob with a bat";       // 13 record 1, record 2 shadowed; no line end

TEST(ExplainLog, CountsWonShadowedNeverMatchedAndUnmatchedShapes) {
  TempDir dir;
  WriteFile(dir / "between.dat", kPatterns);
  WriteFile(dir / "game.log", kLog);
  const PatternTable table = LoadPatterns(dir / "between.dat");
  ASSERT_EQ(table.wordon, 7);
  for (const auto& pass : kPasses) {
    SCOPED_TRACE(::testing::Message() << pass.threads << " threads, chunks of " << pass.chunkBytes);
    const ExplainCounts c = ExplainLog(dir / "game.log", table, 20, pass.threads, pass.chunkBytes);

    EXPECT_EQ(c.matched, (std::vector<std::uint64_t>{3, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(c.shadowed, (std::vector<std::uint64_t>{0, 2, 0, 0, 0, 0, 1}));
    EXPECT_EQ(c.read, 13u);
    EXPECT_EQ(c.skipped, 2u);
    EXPECT_EQ(c.examined, 11u);
    EXPECT_EQ(c.matchedLines, 6u);
    EXPECT_EQ(c.unmatchedLines, 5u);
    // bob, ann, cat, dan, eve, and record 1 runs the second name to the end of the line:
    // "ann with a rock", "bob with a bat".
    EXPECT_EQ(c.players, 7);

    ASSERT_EQ(c.shapes.size(), 3u);
    EXPECT_EQ(c.distinctShapes, 3u);
    EXPECT_EQ(c.shapes[0].shape, "<name> restarts in # minutes");
    EXPECT_EQ(c.shapes[0].count, 2u);
    EXPECT_EQ(c.shapes[0].example, "Server restarts in 5 minutes");
    EXPECT_EQ(c.shapes[0].exampleLine, 8u);
    EXPECT_EQ(c.shapes[1].shape, "<name> waves");  // a tie goes to the shape seen first
    EXPECT_EQ(c.shapes[1].count, 2u);
    EXPECT_EQ(c.shapes[1].exampleLine, 10u);
    EXPECT_EQ(c.shapes[2].shape, "");
    EXPECT_EQ(c.shapes[2].count, 1u);
    EXPECT_EQ(c.shapes[2].exampleLine, 12u);
    EXPECT_EQ(c.untrackedUnmatched, 0u);

    // Skipped lines: one console, one chat; no record matches either.
    EXPECT_EQ(c.skippedBy, (std::array<std::uint64_t, 2>{1, 1}));
    ASSERT_EQ(c.skippedShapes.size(), 2u);
    EXPECT_EQ(c.skippedShapes[0].rule, SkipRule::kConsole);
    EXPECT_EQ(c.skippedShapes[0].shape, "]status #");
    EXPECT_EQ(c.skippedShapes[1].rule, SkipRule::kChat);
    EXPECT_EQ(c.skippedShapes[1].shape, "<name>: hello all");
    EXPECT_EQ(c.skippedShapes[1].exampleLine, 2u);
    EXPECT_EQ(c.skippedWouldMatch, 0u);

    // The names each record took, tidied, distinct, in log order.
    using P = std::vector<NamePair>;
    EXPECT_EQ(c.captures[0],
              (P{{"bob", "ann"}, {"bob", "ann with a rock"}, {"ann", "bob with a bat"}}));
    EXPECT_EQ(c.captures[1], P{});
    EXPECT_EQ(c.captures[2], (P{{"cat", "dan"}}));
    EXPECT_EQ(c.captures[4], (P{{"eve", "eve"}}));
    EXPECT_EQ(c.captures[5], (P{{"eve", "eve"}}));
  }
}

// A skipped line that a record matches is counted, with the first of them, wherever the
// chunks are cut; the run still passes over it.
TEST(ExplainLog, CountsSkippedLinesThatARecordWouldMatch) {
  TempDir dir;
  WriteFile(dir / "between.dat",
            "(start),\" hit \",\"hit \",(end),kill\n(start),\": slain by \",\"by \",(end),kill\n");
  WriteFile(
      dir / "game.log",
      "]ann hit bo\nann: hello\nann hit bo\nCy: slain by \"off my field!!!\"\nbo: slain by ann\n");
  const PatternTable table = LoadPatterns(dir / "between.dat");
  for (const auto& pass : kPasses) {
    SCOPED_TRACE(::testing::Message() << pass.threads << " threads, chunks of " << pass.chunkBytes);
    const ExplainCounts c = ExplainLog(dir / "game.log", table, 20, pass.threads, pass.chunkBytes);
    EXPECT_EQ(c.skippedWouldMatch, 3u);
    EXPECT_EQ(c.firstWouldMatch.lineNumber, 1u);
    EXPECT_EQ(c.firstWouldMatch.line, "]ann hit bo");
    EXPECT_EQ(c.firstWouldMatch.record, 0);
    EXPECT_EQ(c.skippedBy, (std::array<std::uint64_t, 2>{1, 3}));
    EXPECT_EQ(c.matched, (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(c.players, 2);  // the skipped lines brought nobody
  }
}

// Once a record holds three pairs of names its lines are no longer told their names: the
// pairs stay the first three, and the lines after them still count, shadow and bring players.
TEST(ExplainLog, KeepsTheFirstThreePairsAndCountsTheLinesAfterThem) {
  TempDir dir;
  WriteFile(dir / "between.dat",
            "(start),\" killed \",\"killed \",(end),kill\n"
            "(start),\" killed \",\"killed \",\" with \",kill\n");
  WriteFile(
      dir / "game.log",
      "Bob killed Ann\nBob killed Ann\nCat killed Dan\nEve killed Fay\n"
      "Gus killed Hal with a bat\nHal killed Gus\nIvy killed Bob\nJo killed Kim with a rod\n");
  const PatternTable table = LoadPatterns(dir / "between.dat");
  for (const auto& pass : kPasses) {
    SCOPED_TRACE(::testing::Message() << pass.threads << " threads, chunks of " << pass.chunkBytes);
    const ExplainCounts c = ExplainLog(dir / "game.log", table, 20, pass.threads, pass.chunkBytes);
    using P = std::vector<NamePair>;
    EXPECT_EQ(c.captures[0], (P{{"bob", "ann"}, {"cat", "dan"}, {"eve", "fay"}}));
    EXPECT_EQ(c.captures[1], P{});
    EXPECT_EQ(c.matched, (std::vector<std::uint64_t>{8, 0}));
    EXPECT_EQ(c.shadowed, (std::vector<std::uint64_t>{0, 2}));
    // bob ann cat dan eve fay gus, "hal with a bat", hal, ivy, jo, "kim with a rod"
    EXPECT_EQ(c.players, 12);
  }
}

// A thread keeps the shapes of lines it met from one report to the next; a report on another
// pattern file, whose words are not names, must not take them.
TEST(ExplainLog, AReportOnOtherPatternsShapesLinesAfresh) {
  TempDir dir;
  WriteFile(dir / "plain.dat", "(start),\" killed \",\"killed \",(end),kill\n");
  WriteFile(dir / "flags.dat", "(start),\" red flag\",(start),\" red flag\",redflag\n");
  WriteFile(dir / "game.log", "Red Flag Taken\nRed Flag Taken\n");
  for (int round = 0; round < 2; ++round) {
    const ExplainCounts plain = ExplainLog(dir / "game.log", LoadPatterns(dir / "plain.dat"), 20);
    const ExplainCounts flags = ExplainLog(dir / "game.log", LoadPatterns(dir / "flags.dat"), 20);
    ASSERT_EQ(plain.shapes.size(), 1u);
    ASSERT_EQ(flags.shapes.size(), 1u);
    EXPECT_EQ(plain.shapes[0].shape, "<name>");
    EXPECT_EQ(flags.shapes[0].shape, "red flag <name>");
    EXPECT_EQ(flags.shapes[0].count, 2u);
  }
}

TEST(EffectWords, EachTypeAsTheAccountingReadsIt) {
  using W = std::vector<std::string_view>;
  const struct {
    std::string_view type;
    W words;
    std::optional<std::string_view> typo;
  } cases[] = {
      {"kill", {"kill"}, {}},
      {"teamkill", {"teamkill"}, {}},
      {"suicide", {"suicide"}, {}},
      {"flagreturn", {"capture"}, {}},
      {"flagdrop", {"drop"}, {}},
      {"flagback", {"flag-nothing"}, {}},
      {"flag", {"flag-nothing"}, {}},
      {"redjoin", {"team-red"}, {}},
      {"bluejoin", {"team-blue"}, {}},
      {"redflag", {"team-red", "grab-red"}, {}},
      {"blueflag", {"team-blue", "grab-blue"}, {}},
      {"bannerflag", {"grab"}, {}},
      {"matchstart", {"match-start"}, {}},
      {"matchend", {"match-end"}, {}},
      {"spectate", {"names-only"}, {}},
      {"", {"names-only"}, {}},
      {"kil", {"names-only"}, "kill"},
      {"kilk", {"names-only"}, "kill"},
      {"ikll", {"names-only"}, "kill"},
      {"killer", {"names-only"}, {}},
      {"sucide", {"names-only"}, "suicide"},
      {"teamkil", {"names-only"}, "teamkill"},
      {"flagdorp", {"flag-nothing"}, "flagdrop"},
      {"flagretur", {"flag-nothing"}, "flagreturn"},
      {"matchedn", {"names-only"}, "matchend"},
      {"redkil", {"team-red"}, {}},  // a typo with an effect of its own is not flagged
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EffectWords(ClassifyEvent(c.type)), c.words) << c.type;
    EXPECT_EQ(LikelyTypo(c.type), c.typo) << c.type;
  }
}

TEST(EmptyPageWarning, GivesTheReasonInNumbers) {
  const struct {
    ListingSummary listing;
    std::string warning;
  } cases[] = {
      {{3, 1, 2, 0}, ""},
      {{0, 0, 0, 0}, "the page lists no player: no matched line brought a player into the table"},
      {{91, 0, 91, 3},
       "the page lists no player: 91 players, none has a team; a team comes from an event type "
       "beginning with red or blue"},
      {{1, 0, 0, 1}, "the page lists no player: 1 player, none has a kill or a death"},
      {{2, 0, 2, 2},
       "the page lists no player: 2 players, none has a team and none has a kill or a death; a "
       "team comes from an event type beginning with red or blue"},
      {{5, 0, 3, 4},
       "the page lists no player: 5 players, 3 without a team and 4 with no kill and no death; a "
       "team comes from an event type beginning with red or blue"},
  };
  for (const auto& c : cases) EXPECT_EQ(EmptyPageWarning(c.listing), c.warning);

  PatternTable table;
  table.wordon = 3;
  table.deathz[0].field[4] = "kill";
  table.deathz[1].field[4] = "kil";
  table.deathz[2].field[4] = "spectate";
  EXPECT_EQ(PatternTypoWarning(table),
            "the pattern file has an event type that looks like a typo: \"kil\" (record 2) for "
            "\"kill\"; its lines count nothing");
  table.deathz[1].field[4] = "kill";
  EXPECT_EQ(PatternTypoWarning(table), "");
}

TEST(SummariseListing, CountsTheRowsThePageListsAndWhyOthersAreLeftOut) {
  PlayerTable table;
  table.Maxim = 4;
  // Index 0 unused, then kills, deaths, grabs, caps, carrier kills, team.
  table.stats[1] = {0, 1, 0, 0, 0, 0, team::kRed};   // listed
  table.stats[2] = {0, 0, 0, 1, 0, 0, team::kBlue};  // no kill and no death
  table.stats[3] = {0, 0, 0, 0, 0, 0, team::kNone};  // both
  table.stats[4] = {0, 0, 2, 0, 0, 0, team::kNone};  // no team
  const ListingSummary s = SummariseListing(table);
  EXPECT_EQ((std::array<int, 4>{s.players, s.listed, s.noTeam, s.noActivity}),
            (std::array<int, 4>{4, 1, 2, 2}));
}

TEST(ExplainLog, KeepsOnlyTheMostFrequentShapesButCountsThemAll) {
  TempDir dir;
  WriteFile(dir / "between.dat", kPatterns);
  WriteFile(dir / "game.log", kLog);
  const PatternTable table = LoadPatterns(dir / "between.dat");
  const ExplainCounts c = ExplainLog(dir / "game.log", table, 1);
  ASSERT_EQ(c.shapes.size(), 1u);
  EXPECT_EQ(c.shapes[0].shape, "<name> restarts in # minutes");
  EXPECT_EQ(c.distinctShapes, 3u);
  EXPECT_EQ(c.unmatchedLines, 5u);
}

// Each chunk and the whole report kept at most 4,096 shapes: a shape first met after that
// was reported as "ungrouped", however often it came. Every shape is counted now.
TEST(ExplainLog, CountsEveryShapeHoweverMany) {
  TempDir dir;
  WriteFile(dir / "between.dat", kPatterns);
  std::string log;
  auto word = [](int n) {  // lower-case letters alone: a word, never a name or a number
    std::string w = "q";
    for (; n > 0; n /= 26) w += static_cast<char>('a' + n % 26);
    return w;
  };
  constexpr int kDistinct = 5000;
  for (int i = 0; i < kDistinct; ++i) log += "someone said " + word(i) + " twice\n";
  for (int i = 0; i < 1001; ++i) log += "the round is over\n";
  WriteFile(dir / "game.log", log);
  const PatternTable table = LoadPatterns(dir / "between.dat");
  for (const auto& pass : {kPasses[0], kPasses[3]}) {
    SCOPED_TRACE(::testing::Message() << pass.threads << " threads");
    const ExplainCounts c = ExplainLog(dir / "game.log", table, 2, pass.threads, pass.chunkBytes);
    EXPECT_EQ(c.unmatchedLines, kDistinct + 1001u);
    EXPECT_EQ(c.distinctShapes, kDistinct + 1u);
    EXPECT_EQ(c.untrackedUnmatched, 0u);
    ASSERT_EQ(c.shapes.size(), 2u);
    EXPECT_EQ(c.shapes[0].shape, "the round is over");
    EXPECT_EQ(c.shapes[0].count, 1001u);
    EXPECT_EQ(c.shapes[0].exampleLine, kDistinct + 1u);
    EXPECT_EQ(c.shapes[1].count, 1u);
    EXPECT_EQ(c.shapes[1].exampleLine, 1u);
  }
}

TEST(ExplainLog, AFullPlayerTableFailsAsTheRunDoes) {
  TempDir dir;
  WriteFile(dir / "between.dat", "(start),\" killed \",\"killed \",(end),kill\n");
  std::string log;
  for (int i = 0; i < 126; ++i)
    log += "a" + std::to_string(i) + " killed b" + std::to_string(i) + "\n";
  WriteFile(dir / "game.log", log);  // 252 distinct names
  const PatternTable table = LoadPatterns(dir / "between.dat");
  for (const auto& pass : kPasses) {
    EXPECT_THROW(ExplainLog(dir / "game.log", table, 20, pass.threads, pass.chunkBytes),
                 RunFailure);
  }
}

// Tallies of two chunks, appended, count as one tally over both, wherever the log is cut.
TEST(ExplainTally, ChunksAppendedCountAsOne) {
  TempDir dir;
  WriteFile(dir / "between.dat", kPatterns);
  const PatternTable table = LoadPatterns(dir / "between.dat");
  const LineMatcher matcher(table);
  MatchScratch scratch(matcher);
  std::vector<std::string> lines;
  {
    WriteFile(dir / "game.log", kLog);
    InputFile log(dir / "game.log");
    while (!log.AtEnd()) lines.push_back(log.ReadLine());
  }
  auto tally = [&](std::size_t from, std::size_t to) {
    ExplainTally t(table);
    for (std::size_t i = from; i < to; ++i) {
      std::string word = lines[i];
      word.resize(NormaliseLine(word.data(), word.size()));
      std::uint64_t every = 0;
      const RecordHit m = matcher.MatchEvery(word, scratch, every);
      if (SkippedLine(lines[i])) {
        t.Skipped(SkipRuleOf(lines[i]), lines[i], m.record);
        continue;
      }
      if (m.record >= 0) {
        linebyline::MatchedEvent event;
        linebyline::Examine(matcher, word, scratch, event);
        std::string_view name1 = event.name1;
        std::string_view name2 = event.name2;
        TidyNames(name1, name2);
        t.Matched(every, name1, name2);
      } else {
        t.Unmatched(lines[i]);
      }
    }
    return t;
  };
  const ExplainCounts whole = tally(0, lines.size()).Counts(0, 20);
  for (std::size_t cut = 0; cut <= lines.size(); ++cut) {
    ExplainTally first = tally(0, cut);
    first.Append(tally(cut, lines.size()));
    const ExplainCounts c = first.Counts(0, 20);
    EXPECT_EQ(c.matched, whole.matched) << cut;
    EXPECT_EQ(c.shadowed, whole.shadowed) << cut;
    EXPECT_EQ(std::tie(c.read, c.skipped, c.examined, c.matchedLines, c.unmatchedLines),
              std::tie(whole.read, whole.skipped, whole.examined, whole.matchedLines,
                       whole.unmatchedLines))
        << cut;
    ASSERT_EQ(c.shapes.size(), whole.shapes.size()) << cut;
    for (std::size_t i = 0; i < c.shapes.size(); ++i) {
      EXPECT_EQ(c.shapes[i].shape, whole.shapes[i].shape) << cut;
      EXPECT_EQ(c.shapes[i].count, whole.shapes[i].count) << cut;
      EXPECT_EQ(c.shapes[i].exampleLine, whole.shapes[i].exampleLine) << cut;
    }
    EXPECT_EQ(c.captures, whole.captures) << cut;
    EXPECT_EQ(c.skippedBy, whole.skippedBy) << cut;
    EXPECT_EQ(c.skippedWouldMatch, whole.skippedWouldMatch) << cut;
    EXPECT_EQ(c.firstWouldMatch.lineNumber, whole.firstWouldMatch.lineNumber) << cut;
    EXPECT_EQ(c.firstWouldMatch.record, whole.firstWouldMatch.record) << cut;
    ASSERT_EQ(c.skippedShapes.size(), whole.skippedShapes.size()) << cut;
    for (std::size_t i = 0; i < c.skippedShapes.size(); ++i) {
      EXPECT_EQ(c.skippedShapes[i].shape, whole.skippedShapes[i].shape) << cut;
      EXPECT_EQ(c.skippedShapes[i].count, whole.skippedShapes[i].count) << cut;
      EXPECT_EQ(c.skippedShapes[i].exampleLine, whole.skippedShapes[i].exampleLine) << cut;
    }
  }
  EXPECT_EQ(whole.shapes.size(), 3u);
  EXPECT_EQ(whole.skippedShapes.size(), 2u);
}

// The report's matched counts are the run's: the same lines, the same records.
void ExpectSameAsMatcher(const std::string& patternPath, const std::string& logPath) {
  const PatternTable table = LoadPatterns(patternPath);
  const LineMatcher matcher(table);
  MatchScratch scratch(matcher);
  std::vector<std::uint64_t> byRecord(static_cast<std::size_t>(table.wordon), 0);
  std::uint64_t found = 0;
  InputFile log(logPath);
  linebyline::MatchedEvent event;
  do {
    linebyline::getnames(log, matcher, event);
    if (event.found != 1) continue;
    ++found;
    std::uint64_t every = 0;
    const RecordHit m = matcher.MatchEvery(event.word, scratch, every);
    ASSERT_NE(every, 0u) << event.word;
    // The first of every matching record is the one the run takes, with its locations.
    EXPECT_EQ(std::countr_zero(every), m.record) << event.word;
    EXPECT_EQ(m.location, matcher.Match(event.word, scratch).location) << event.word;
    EXPECT_EQ(matcher.howdie(m.record), event.howdie) << event.word;
    ++byRecord[static_cast<std::size_t>(m.record)];
  } while (!log.AtEnd());

  const ExplainCounts c = ExplainLog(logPath, table, 20);
  EXPECT_EQ(c.matchedLines, found);
  EXPECT_EQ(c.matched, byRecord);
}

TEST(MatchEvery, AgreesWithTheRunOnTheFixtureAndTheExample) {
  TempDir dir;
  WriteFile(dir / "between.dat", kPatterns);
  WriteFile(dir / "game.log", kLog);
  ExpectSameAsMatcher(dir / "between.dat", dir / "game.log");
  ExpectSameAsMatcher(HEXSTAT_EXAMPLES "/between.dat", HEXSTAT_EXAMPLES "/match.log");
}

// Each bit of MatchEvery against the matcher over a table of that one record, on random
// records and lines over a short alphabet, where hits, overlaps, blanks and markers abound.
TEST(MatchEvery, EachRecordMatchesWhereTheMatcherAloneWouldMatchIt) {
  std::mt19937 rng(1234);
  const std::string alphabet = "ab ";
  auto text = [&](std::size_t most) {
    std::string s;
    const std::size_t n = rng() % (most + 1);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  auto field = [&]() -> std::string {
    switch (rng() % 8) {
      case 0:
        return "(start)";
      case 1:
        return "(end)";
      default:
        return text(3);
    }
  };
  for (int round = 0; round < 200; ++round) {
    PatternTable table;
    table.wordon = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < table.wordon; ++i) {
      for (int k = 0; k < 4; ++k) table.deathz[i].field[k] = field();
      table.deathz[i].field[4] = "kill";
    }
    const LineMatcher matcher(table);
    MatchScratch scratch(matcher);
    std::vector<LineMatcher> alone;
    for (int i = 0; i < table.wordon; ++i) {
      PatternTable one;
      one.wordon = 1;
      one.deathz[0] = table.deathz[i];
      alone.emplace_back(one);
    }
    for (int line = 0; line < 50; ++line) {
      const std::string word = text(12);
      std::uint64_t mask = 0;
      const RecordHit m = matcher.MatchEvery(word, scratch, mask);
      EXPECT_EQ(m.record, mask == 0 ? -1 : std::countr_zero(mask)) << word;
      for (int i = 0; i < table.wordon; ++i) {
        linebyline::MatchedEvent event;
        EXPECT_EQ((mask >> i) & 1, linebyline::Examine(alone[i], word, event) ? 1u : 0u)
            << "record " << i + 1 << " on \"" << word << "\"";
      }
    }
  }
}

TEST(LineShape, ReplacesNamesAndNumbers) {
  const std::unordered_set<std::string> wording = {"red", "flag"};
  const struct {
    const char* name;
    std::string line;
    std::string shape;
  } cases[] = {
      {"numbers", "restart in 10 minutes, 3.5% done", "restart in # minutes, # done"},
      {"times and scores", "score 3-1 at 12:04", "score # at #"},
      {"capital word", "Ann left", "<name> left"},
      {"digit beside letters", "zed123 left", "<name> left"},
      {"eight-bit code", "\xe9ric left", "<name> left"},
      {"signs in a name", "{RX}Vortex left", "<name> left"},
      {"a name of two words", "Old Tom left", "<name> left"},
      {"a name with a colon after it", "Old Tom: hi", "<name>: hi"},
      {"two names apart", "Ann met Bob", "<name> met <name>"},
      {"pattern words are never names", "Red Flag Taken", "red flag <name>"},
      {"signs around a word stay", "(capture the flag)!", "(capture the flag)!"},
      {"blanks become one", "  a   b  ", "a b"},
      {"apostrophe and hyphen in a word", "didn't re-spawn", "didn't re-spawn"},
      {"empty line", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LineShape(c.line, wording), c.shape) << c.name;
  EXPECT_EQ(LineShape(std::string(1000, 'a'), wording).size(), kMaxShapeBytes);
}

// The memo gives every line the shape LineShape gives it and keeps with a skipped line the
// record it was told, however many lines it meets: past the lines it keeps, the bytes it
// keeps, the shapes it numbers, lines too long to keep, lines that differ in one byte or
// only in their kind, and across tallies.
TEST(ShapeMemo, GivesEachLineItsShapeAndRecordHoweverManyLines) {
  // The second half of the lines under other pattern words, which make "Ann" a word.
  const std::unordered_set<std::string> wordings[] = {{"left"}, {"left", "ann"}};
  std::mt19937 random(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::string> words = {"Ann",      "left",  "at", "12",   "x",
                                          "Old Tom:", "]ping", "bo", "\xe9", "(a)"};
  std::vector<std::string> lines;
  std::vector<std::string> often;  // lines met again and again
  for (int i = 0; i < 50; ++i)
    often.push_back((i % 4 == 0 ? "]Ann " : "Ann x ") + std::to_string(i));
  for (int i = 0; i < 210000; ++i) {
    if (i % 3 != 0 && pick(4) == 0) {
      lines.push_back(often[pick(often.size())]);
      continue;
    }
    std::string line = pick(4) == 0 ? "]" : "";
    const std::size_t n = 1 + pick(6);
    for (std::size_t w = 0; w < n; ++w) line += words[pick(words.size())] + " ";
    line += std::to_string(pick(20000));  // many lines of few shapes
    if (i % 3 == 0) {                     // and many shapes: a word of its own
      line += ' ';
      for (int k = i; k > 0; k /= 26) line += static_cast<char>('a' + k % 26);
    }
    if (pick(50) == 0) line += std::string(150 + pick(100), 'z');  // some too long to keep
    lines.push_back(line);
  }
  const auto kindOf = [](std::string_view line, bool unmatched) {
    return unmatched                         ? ShapeKind::kUnmatched
           : !line.empty() && line[0] == ']' ? ShapeKind::kConsole
                                             : ShapeKind::kChat;
  };
  const auto recordOf = [](std::string_view line) { return static_cast<int>(line.size() % 7) - 1; };
  ShapeMemo memo;
  for (std::size_t from = 0; from < lines.size(); from += 2500) {  // a tally per 2,500 lines
    const std::size_t half = from < lines.size() / 2 ? 0 : 1;
    const auto& wording = wordings[half];
    memo.NextTally(half + 1);
    const std::size_t to = std::min(lines.size(), from + 2500);
    for (std::size_t i = from; i < to; ++i) {
      const std::string_view line = lines[i];
      const bool unmatched = i % 3 == 0;
      const ShapeKind kind = kindOf(line, unmatched);
      std::uint32_t shape = 0;
      if (unmatched) {
        shape = memo.Find(line, kind, wording);
      } else if (const auto seen = memo.Kept(line, kind)) {
        ASSERT_EQ(seen->record, recordOf(line)) << i;
        shape = seen->shape;
      } else {
        shape = memo.Find(line, kind, wording, recordOf(line));
      }
      ASSERT_EQ(memo.Shape(shape), LineShape(line, wording)) << i << ": " << line;
    }
  }
}

TEST(PatternOrigins, GiveEachRecordsLineAndFieldsAsWrittenWithoutChangingTheTable) {
  const struct {
    const char* name;
    std::string file;
    std::vector<std::uint64_t> lines;
  } cases[] = {
      {"one record a line", "a,b,c,d,e\nf,g,h,i,j\n", {1, 2}},
      {"two records on one line", "a,b,c,d,e,f,g,h,i,j\n", {1, 1}},
      {"a record over two lines", "a,b,c\nd,e\nf,g,h,i,j", {1, 3}},
      {"CR LF and lone CR", "a,b,c,d,e\r\nf,g,h,i,j\rk,l,m,n,o", {1, 2, 3}},
      {"a quoted field over a line end", "\"a\nb\",c,d,e,f\ng,h,i,j,k\n", {1, 3}},
      {"blanks before the first field", "  a,b,c,d,e\n   f,g,h,i,j\n", {1, 2}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "between.dat", c.file);
    std::vector<PatternOrigin> origins;
    const PatternTable with = LoadPatterns(dir / "between.dat", &origins);
    const PatternTable without = LoadPatterns(dir / "between.dat");
    ASSERT_EQ(origins.size(), c.lines.size()) << c.name;
    ASSERT_EQ(with.wordon, without.wordon) << c.name;
    for (int i = 0; i < with.wordon; ++i) EXPECT_EQ(with.deathz[i].field, without.deathz[i].field);
    InputFile again(dir / "between.dat");
    EXPECT_EQ(LinesOfOffsets(again, origins), c.lines) << c.name;
  }
  TempDir dir;
  WriteFile(dir / "between.dat", "(START),\" Killed \",x,(End),KILL\n");
  std::vector<PatternOrigin> origins;
  const PatternTable table = LoadPatterns(dir / "between.dat", &origins);
  EXPECT_EQ(origins.at(0).written,
            (std::array<std::string, 5>{"(START)", " Killed ", "x", "(End)", "KILL"}));
  EXPECT_EQ(table.deathz[0].field[1], " killed ");
}

}  // namespace
}  // namespace hexstat

// The season site's core: where matches begin and end, the team codes a match carries in,
// the state file, and the escaping of the spreadsheet and JSON files.
#include "site/site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/logchunk.h"
#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "report/cleaning.h"
#include "site/player.h"
#include "site/reader.h"
#include "site/render.h"
#include "site/state.h"
#include "tests/model/linebyline.h"
#include "tests/unit/testutil.h"

namespace hexstat {
namespace {

using site::MatchStatus;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kPatterns =
    "(start),\" round begins\",(start),\" round begins\",matchstart\n"
    "(start),\" round over\",(start),\" round over\",matchend\n"
    "(start),\" blasted \",\"blasted \",(end),kill\n"
    "(start),\" took the blue flag\",(start),\" took the blue flag\",redflag\n"
    "(start),\" sides with red\",(start),\" sides with red\",redjoin\n"
    "(start),\" sides with blue\",(start),\" sides with blue\",bluejoin\n";

class Quiet : public site::SiteObserver {
 public:
  void LogFailed(std::string_view description) override { failures.emplace_back(description); }
  void Notice(std::string_view text) override { notices.emplace_back(text); }
  std::vector<std::string> failures;
  std::vector<std::string> notices;
};

// A program directory, a log and a site in one temporary directory.
struct SiteFixture {
  explicit SiteFixture(const std::string& patterns = kPatterns) {
    WriteFile(dir / "between.dat", patterns);
    WriteFile(dir / "names.dat", "NOBODY\nnobody\n");
    WriteFile(dir / "header.htm", "<TABLE>\n");
  }
  int minMatches = 3;
  // Writes the log and brings the site up to date; returns the matches it holds.
  std::vector<site::Match> Run(const std::string& log, int threads = 1, std::size_t chunk = 0) {
    WriteFile(dir / "game.log", log);
    site::SiteSettings settings;
    settings.siteDirectory = dir / "site";
    settings.dataDirectory = dir.path();
    settings.sortChoice = 0;
    settings.matchDate = "01-02-2026";
    settings.logs = {dir / "game.log"};
    settings.threads = threads;
    settings.chunkBytes = chunk;
    settings.minMatches = minMatches;
    const site::SiteLock lock(settings.siteDirectory, true);
    EXPECT_EQ(site::UpdateSite(settings, observer), 0);
    std::vector<site::Match> matches;
    for (auto& [n, m] : site::LoadState(dir / "site/.hexstat-site").matches) matches.push_back(m);
    return matches;
  }
  TempDir dir;
  Quiet observer;
};

// Every file of a site but its state and lock, name -> bytes.
std::map<std::string, std::string> SiteFiles(const std::string& site) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(site)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".hexstat-")) files[name] = ReadFile(entry.path().string());
  }
  return files;
}

// "status: name kills/deaths team, ..." for each match.
std::vector<std::string> Summary(const std::vector<site::Match>& matches) {
  std::vector<std::string> out;
  for (const site::Match& m : matches) {
    std::string s = std::string(site::StatusText(m.status)) + ":";
    for (const site::MatchRow& r : m.rows) {
      s += " " + r.name + " " + std::to_string(r.counts.kills) + "/" +
           std::to_string(r.counts.deaths) + " " + std::to_string(r.team);
    }
    out.push_back(s);
  }
  return out;
}

struct BoundaryCase {
  const char* name;
  const char* log;
  std::vector<std::string> matches;
  friend void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }
};

class Boundaries : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(Boundaries, SplitTheLog) {
  SiteFixture f;
  EXPECT_EQ(Summary(f.Run(GetParam().log)), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Site, Boundaries,
    ::testing::Values(
        BoundaryCase{"StartAndEnd",
                     "ann blasted bo\n[ref] round begins\nann blasted bo\n[ref] round over\n"
                     "ann blasted bo\n",
                     {"finished: ann 1/0 0 bo 0/1 0"}},
        BoundaryCase{"EndWithoutStartChangesNothing",
                     "[ref] round over\nann blasted bo\n[ref] round over\n",
                     {}},
        BoundaryCase{"StartInsideAnOpenMatchCutsItShort",
                     "[ref] round begins\nann blasted bo\n[ref] round begins\nbo blasted ann\n"
                     "[ref] round over\n",
                     {"unfinished: ann 1/0 0 bo 0/1 0", "finished: bo 1/0 0 ann 0/1 0"}},
        BoundaryCase{"LogEndsInsideAMatch",
                     "[ref] round begins\nann blasted bo\n",
                     {"in progress: ann 1/0 0 bo 0/1 0"}},
        BoundaryCase{"ASecondEndIsOutside",
                     "[ref] round begins\nann blasted bo\n[ref] round over\nbo blasted ann\n"
                     "[ref] round over\n",
                     {"finished: ann 1/0 0 bo 0/1 0"}},
        BoundaryCase{"EmptyMatch", "[ref] round begins\n[ref] round over\n", {"finished:"}},
        BoundaryCase{"EndOnAnUnendedLastLine",
                     "[ref] round begins\nann blasted bo\n[ref] round over",
                     {"finished: ann 1/0 0 bo 0/1 0"}},
        BoundaryCase{"EndOnALastLineEndedByALoneCR",
                     "[ref] round begins\nann blasted bo\n[ref] round over\r",
                     {"finished: ann 1/0 0 bo 0/1 0"}},
        BoundaryCase{"StartOnAnUnendedLastLine",
                     "[ref] round begins\nann blasted bo\n[ref] round begins",
                     {"unfinished: ann 1/0 0 bo 0/1 0", "in progress:"}},
        BoundaryCase{"LastEventWithoutLineEndIsShown",
                     "[ref] round begins\nann blasted bo",
                     {"in progress: ann 1/0 0 bo 0/1 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Site, WithoutMatchStartRecordsALogIsOneMatch) {
  SiteFixture f(
      "(start),\" round over\",(start),\" round over\",matchend\n"
      "(start),\" blasted \",\"blasted \",(end),kill\n");
  EXPECT_EQ(Summary(f.Run("ann blasted bo\n[ref] round over\nbo blasted ann\n")),
            std::vector<std::string>{"whole log: ann 1/1 0 bo 1/1 0"});
}

struct CarryCase {
  const char* name;
  const char* log;
  std::vector<std::string> matches;
  friend void PrintTo(const CarryCase& c, std::ostream* os) { *os << c.name; }
};

class CarriedTeams : public ::testing::TestWithParam<CarryCase> {};

TEST_P(CarriedTeams, EnterTheMatch) {
  SiteFixture f;
  EXPECT_EQ(Summary(f.Run(GetParam().log)), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Site, CarriedTeams,
    ::testing::Values(
        CarryCase{"FromTheWarmUp",
                  "ann sides with red\nbo sides with blue\nann sides with blue\n"
                  "[ref] round begins\nann blasted bo\n[ref] round over\n",
                  {"finished: ann 1/0 2 bo 0/1 2"}},
        CarryCase{"AChoiceInsideWins",
                  "ann sides with red\n[ref] round begins\nann blasted bo\nann sides with blue\n"
                  "[ref] round over\n",
                  {"finished: ann 1/0 2 bo 0/1 0"}},
        CarryCase{"FromTheMatchBefore",
                  "[ref] round begins\nann sides with red\n[ref] round over\n"
                  "[ref] round begins\nann blasted bo\n[ref] round over\n",
                  {"finished: ann 0/0 5", "finished: ann 1/0 5 bo 0/1 0"}},
        // A grab both sets the team and enters the player; the carried code must not undo it.
        CarryCase{"AnEventThatSetsTheTeamKeepsIt",
                  "ann sides with blue\n[ref] round begins\nann took the blue flag\n"
                  "[ref] round over\n",
                  {"finished: ann 0/0 5"}},
        CarryCase{"AVictimCarriesHisToo",
                  "bo sides with blue\n[ref] round begins\nann blasted bo\n[ref] round over\n",
                  {"finished: ann 1/0 0 bo 0/1 2"}},
        // The first name is tidied as the accounting tidies it before its code is kept.
        CarryCase{"TidiedNames",
                  "team's ann's sides with red\n[ref] round begins\nann blasted bo\n"
                  "[ref] round over\n",
                  {"finished: ann 1/0 5 bo 0/1 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A site brought up to date after every cut of the log's last lines ends as the site made at
// once from the whole log: a boundary on an unended line is shown as the line stands, and
// taken back or numbered again once the line is whole or became another.
TEST(Site, AGrowingLastLineEndsAsTheWholeLogDoes) {
  const std::string head = "[ref] round begins\nann blasted bo\n";
  const struct {
    const char* name;
    std::vector<std::string> cuts;  // the log's tail after each run, the last one whole
  } kCases[] = {
      {"end, then its line end",
       {"[ref] round over", "[ref] round over\r", "[ref] round over\r\n"}},
      {"start, then its line end", {"[ref] round begins", "[ref] round begins\n"}},
      {"start, then another match",
       {"[ref] round begins",
        "[ref] round begins\nbo blasted ann\n[ref] round over\n"
        "[ref] round begins\nann blasted bo\n"}},
      // An earlier record wins once the line grows: the start was never one.
      {"start that becomes a notice", {"[ref] round begins", "[ref] round begins late\n"}},
      {"start that becomes a notice, then a start",
       {"[ref] round begins", "[ref] round begins late\n[ref] round begins\nbo blasted ann\n"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string patterns =
        std::string("(start),\" round begins late\",(start),\" round begins late\",notice\n") +
        kPatterns;
    SiteFixture whole(patterns);
    const std::vector<std::string> want = Summary(whole.Run(head + c.cuts.back()));
    SiteFixture grown(patterns);
    std::vector<site::Match> got;
    for (const std::string& tail : c.cuts) got = grown.Run(head + tail);
    EXPECT_EQ(Summary(got), want);
    std::vector<int> numbers;
    for (const site::Match& m : got) numbers.push_back(m.number);
    std::vector<int> wantNumbers;
    for (auto& [n, m] : site::LoadState(whole.dir / "site/.hexstat-site").matches) {
      wantNumbers.push_back(n);
    }
    EXPECT_EQ(numbers, wantNumbers);
    EXPECT_EQ(site::LoadState(grown.dir / "site/.hexstat-site").next,
              site::LoadState(whole.dir / "site/.hexstat-site").next);
    std::vector<std::string> pages;
    std::vector<std::string> json;
    for (const auto& e : std::filesystem::directory_iterator(grown.dir / "site")) {
      const std::string name = e.path().filename().string();
      if (name.rfind("match-", 0) != 0) continue;
      (name.ends_with(".json") ? json : pages).push_back(name);
    }
    EXPECT_EQ(pages.size(), wantNumbers.size()) << "a page of a match taken back is left";
    EXPECT_EQ(json.size(), wantNumbers.size()) << "a JSON file of a match taken back is left";
  }
}

TEST(Site, AGrownLogIsReadOnlyWhereItGrew) {
  SiteFixture f;
  const std::string first = "[ref] round begins\nann blasted bo\n";
  f.Run(first);
  const site::LogState before = site::LoadState(f.dir / "site/.hexstat-site").logs.at(0);
  EXPECT_EQ(before.read, first.size());
  const std::string more = "bo blasted ann\n[ref] round over\n";
  WriteFile(f.dir / "game.log", first + more);
  PatternTable patterns;
  {
    InputFile file(f.dir / "between.dat");
    patterns = readdeaths(file);
  }
  const LineMatcher matcher(patterns);
  int next = 2;
  site::NumberSource numbers;
  numbers.next = &next;
  const site::LogRead read =
      site::ReadLog(before, matcher, true, 1, "01-02-2026", numbers, LogPassOptions{}, {});
  EXPECT_EQ(read.bytes, more.size());
  EXPECT_EQ(Summary(read.matches), std::vector<std::string>{"finished: ann 1/1 0 bo 1/1 0"});
  EXPECT_EQ(read.state.read, first.size() + more.size());
  EXPECT_EQ(read.state.open, 0);
}

TEST(Site, ALogChangedBeforeTheReadPointIsReadAnew) {
  SiteFixture f;
  const std::string first = "[ref] round begins\nann blasted bo\n";
  f.Run(first);
  std::string changed = first;
  changed[changed.size() - 2] = 'x';
  EXPECT_EQ(
      Summary(f.Run(changed + "[ref] round over\n")),
      (std::vector<std::string>{"unfinished: ann 1/0 0 bo 0/1 0", "finished: ann 1/0 0 bx 0/1 0"}));
  ASSERT_EQ(f.observer.notices.size(), 1U);
  EXPECT_NE(f.observer.notices[0].find("read from its start as a new log"), std::string::npos);
}

// Three matches, the first cut short, with warm-up team choices, LF, CR LF and a lone CR
// before a boundary, an end outside any match and a last line without a line end.
constexpr std::string_view kThreeMatches =
    "ann sides with red\nbo sides with blue\n[ref] round begins\nann blasted bo\r\n"
    "cy blasted ann\r[ref] round begins\nbo took the blue flag\nann blasted bo\n"
    "[ref] round over\ncy sides with blue\n[ref] round over\n[ref] round begins\n"
    "cy blasted bo\nbo blasted cy\n[ref] round over";

// The log grown a byte at a time with a run after each byte: at every cut (inside a line,
// between CR and LF, inside a boundary line) the grown site is the one a run makes anew.
TEST(Site, ALogGrownByteByByteIsAtEveryCutTheSiteOfOneRun) {
  SiteFixture grown;
  for (std::size_t cut = 1; cut <= kThreeMatches.size(); ++cut) {
    const std::string log(kThreeMatches.substr(0, cut));
    SiteFixture once;
    ASSERT_EQ(Summary(grown.Run(log)), Summary(once.Run(log))) << "cut at byte " << cut;
    ASSERT_EQ(SiteFiles(grown.dir / "site"), SiteFiles(once.dir / "site")) << "cut at byte " << cut;
  }
  EXPECT_EQ(grown.observer.notices, std::vector<std::string>{});
}

// A player's sealed matches come back from the appearance file, oldest first, grown run by
// run; a changed byte of a line of his, or a file of another generation, is never read as his.
TEST(SiteState, APlayersMatchesAreReadFromTheAppearanceFile) {
  const std::string match =
      "ann sides with red\nbo sides with blue\n[ref] round begins\nann blasted bo\n"
      "bo blasted ann\n[ref] round over\n";
  SiteFixture f;
  f.Run(match + match);
  f.Run(match + match + match);  // the third sealed by a rerun: appended
  const std::string head = f.dir / "site/.hexstat-site";
  const site::SiteState state = site::LoadHead(head);
  ASSERT_TRUE(site::AppearancesReadable(state, head));
  const auto ann = std::find_if(state.season.begin(), state.season.end(),
                                [](const site::SeasonTotal& t) { return t.name == "ANN"; });
  ASSERT_NE(ann, state.season.end());
  auto career = [&](const std::string& name, std::size_t most) {
    site::AppearanceReader reader(state, head);
    return site::ReadCareer(reader, name, ann->last, most);
  };
  const std::vector<site::Appearance> played = career("ANN", SIZE_MAX).newest;
  ASSERT_EQ(played.size(), 3U);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(played[static_cast<std::size_t>(n)].number, n + 1);
    EXPECT_EQ(played[static_cast<std::size_t>(n)].counts.kills, 1);
  }
  // The newest line tells the whole career: the highest number, the best match (the first
  // of equals); the newest two are read without the first.
  const site::AppearanceTail tail{3, {1, 1, 1, 0}};
  EXPECT_EQ(career("ANN", 0).tail, tail);
  EXPECT_EQ(career("ANN", 0).newest.size(), 0U);
  EXPECT_EQ(career("ANN", 2).tail, tail);
  EXPECT_EQ(career("ANN", 2).newest,
            std::vector<site::Appearance>(played.begin() + 1, played.end()));
  // Bo's lines hold no line of Ann's.
  EXPECT_THROW(career("BO", SIZE_MAX), RunFailure);
  std::string whole;
  ASSERT_TRUE(site::ReadWhole(site::AppearancePath(head), whole));
  const std::string good = whole;
  for (const std::size_t at :
       {ann->last + 3, ann->last + 12, static_cast<std::size_t>(ann->last)}) {
    std::string bad = good;
    bad[at] = bad[at] == '1' ? '2' : '1';
    WriteFile(site::AppearancePath(head), bad);
    try {
      career("ANN", SIZE_MAX);
      ADD_FAILURE() << "a changed byte at " << at << " was read";
    } catch (const RunFailure& failure) {
      EXPECT_NE(std::string(failure.what()).find(".players"), std::string::npos) << at;
    }
  }
  WriteFile(site::AppearancePath(head),
            site::AppearanceHeader(state.appearGen + 1) +
                good.substr(site::AppearanceHeader(state.appearGen).size()));
  EXPECT_FALSE(site::AppearancesReadable(state, head));
  // A rerun then makes the site from its blocks, as one run makes it.
  f.Run(match + match + match + match);
  SiteFixture once;
  once.Run(match + match + match + match);
  EXPECT_EQ(SiteFiles(f.dir / "site"), SiteFiles(once.dir / "site"));
}

// The log pass in chunks on worker threads: a boundary, a warm-up's team choice or a cut
// last line on either side of every cut gives the site that one thread reading it whole gives.
TEST(Site, ChunksOnWorkerThreadsGiveTheSameMatches) {
  const std::string log(kThreeMatches);
  SiteFixture whole;
  const std::vector<std::string> want = Summary(whole.Run(log));
  ASSERT_EQ(want.size(), 3U);
  for (const auto& [threads, chunk] : {std::pair{1, 1}, {2, 1}, {3, 7}, {4, 16}, {2, 64}}) {
    SiteFixture f;
    EXPECT_EQ(Summary(f.Run(log, threads, chunk)), want) << threads << " threads, " << chunk;
    for (const char* file : {"match-0001.html", "match-0002.html", "match-0003.html", "index.html",
                             "season.html", "stats.json"}) {
      EXPECT_EQ(ReadFile(f.dir / ("site/" + std::string(file))),
                ReadFile(whole.dir / ("site/" + std::string(file))))
          << file;
    }
  }
}

// A chunk that lies inside one match is accounted from its sums: long matches over many
// chunks, warm-up team choices carried in, a player joining late, flags and a match of a 251st
// player give at every chunk size the matches and files a run of one chunk gives.
TEST(Site, ChunksInsideAMatchAreAccountedAsEventByEvent) {
  std::string log;
  std::mt19937 rng(11);
  const char* names[] = {"ann", "bo", "cy", "di", "ed", "flo", "gus"};
  auto any = [&] { return std::string(names[rng() % 7]); };
  for (int m = 0; m < 6; ++m) {
    for (int i = 0; i < 3; ++i)
      log += any() + ((rng() & 1) != 0 ? " sides with red\n" : " sides with blue\n");
    log += "[ref] round begins\n";
    for (int e = 0; e < 120; ++e) {
      const unsigned kind = rng() % 10;
      if (kind < 6) {
        log += any() + " blasted " + any() + "\n";
      } else if (kind < 8) {
        log += std::string(names[rng() % 2]) + " took the blue flag\n";
      } else {  // inside a match only ann and bo take a side: the others keep the warm-up's
        log += std::string(names[rng() % 2]) +
               ((rng() & 1) != 0 ? " sides with red\n" : " sides with blue\n");
      }
      if (m == 3 && e == 60) {
        for (int p = 0; p < 251; ++p) log += "p" + std::to_string(p) + " blasted ann\n";
      }
    }
    if (m != 5) log += "[ref] round over\n";
  }
  auto run = [&](SiteFixture& f, int threads, std::size_t chunk) {
    WriteFile(f.dir / "game.log", log);
    site::SiteSettings settings;
    settings.siteDirectory = f.dir / "site";
    settings.dataDirectory = f.dir.path();
    settings.sortChoice = 0;
    settings.matchDate = "01-02-2026";
    settings.logs = {f.dir / "game.log"};
    settings.threads = threads;
    if (chunk != 0) settings.chunkBytes = chunk;
    const site::SiteLock lock(settings.siteDirectory, true);
    EXPECT_EQ(site::UpdateSite(settings, f.observer), 1);  // the match of 251 players
    std::vector<site::Match> matches;
    for (auto& [n, m] : site::LoadState(f.dir / "site/.hexstat-site").matches) {
      matches.push_back(m);
    }
    return matches;
  };
  SiteFixture whole;
  const std::vector<std::string> want = Summary(run(whole, 1, std::size_t{1} << 20));
  ASSERT_EQ(want.size(), 6U);
  EXPECT_EQ(want[3], "failed:");
  for (const auto& [threads, chunk] : {std::pair{1, 1}, {2, 40}, {3, 333}, {1, 4096}}) {
    SiteFixture f;
    EXPECT_EQ(Summary(run(f, threads, chunk)), want) << threads << " threads, " << chunk;
    EXPECT_EQ(SiteFiles(f.dir / "site"), SiteFiles(whole.dir / "site")) << chunk;
  }
}

TEST(AccountEvent, MatchBoundariesCountForNobody) {
  for (const char* type : {"matchstart", "matchend"}) {
    PlayerTable table;
    FlagCarriers carriers;
    linebyline::MatchedEvent event;
    event.howdie = type;
    event.name1 = "ann";
    event.name2 = "bo";
    event.found = 1;
    linebyline::AccountEvent(event, table, carriers, "game.log");
    EXPECT_EQ(table.Maxim, 0) << type;
  }
  // The single run's log pass in chunks, too.
  PatternTable patterns;
  {
    TempDir dir;
    WriteFile(dir / "between.dat", kPatterns);
    InputFile file(dir / "between.dat");
    patterns = readdeaths(file);
  }
  const LineMatcher matcher(patterns);
  std::string text = "[ref] round begins\n[ref] round over\n";
  ChunkExaminer examiner(matcher);
  ExaminedChunk chunk;
  examiner.Examine(text.data(), text.size(), chunk);
  ASSERT_EQ(chunk.events.size(), 2U);
  PlayerTable table;
  FlagCarriers carriers;
  ChunkAccounting(matcher, table, carriers, "game.log").Account(chunk);
  EXPECT_EQ(table.Maxim, 0);
}

// A match keeps its duels a byte a pair, four bits a count, the larger counts apart.
TEST(SiteState, MatchDuelsListWhatTheyWereMadeOf) {
  const struct {
    const char* name;
    std::size_t rows;
    std::vector<site::Duel> duels;
  } cases[] = {
      {"none", 3, {}},
      {"counts that fit four bits", 3, {{0, 3, 14, 0}, {1, 0, 1, 14}, {3, 3, 14, 14}}},
      {"a count of 15 either way", 2, {{1, 2, 15, 0}, {2, 1, 0, 15}}},
      {"large counts between small ones",
       4,
       {{1, 1, 2, 0}, {1, 2, 1u << 30, 3}, {1, 4, 1, 1}, {4, 0, 5, 100000}, {4, 4, 16, 16}}},
      {"the last row of a full table",
       static_cast<std::size_t>(kMaxPlayers),
       {{0, 250, 9, 0}, {250, 249, 0, 300}}},
  };
  for (const auto& c : cases) {
    const site::MatchDuels duels(c.duels, c.rows);
    EXPECT_EQ(duels.List(), c.duels) << c.name;
    EXPECT_EQ(duels.empty(), c.duels.empty()) << c.name;
    EXPECT_EQ(duels.side, c.rows + 1) << c.name;
    // The same duels in a table of more rows are the same duels.
    EXPECT_EQ(duels, site::MatchDuels(c.duels, c.rows + 5)) << c.name;
    if (!c.duels.empty()) {
      std::vector<site::Duel> fewer(c.duels.begin(), c.duels.end() - 1);
      EXPECT_NE(duels, site::MatchDuels(fewer, c.rows)) << c.name;
    }
  }
  EXPECT_TRUE(site::MatchDuels().empty());
  EXPECT_EQ(site::MatchDuels(), site::MatchDuels({}, 7));
}

TEST(SiteState, RoundTripsEveryByte) {
  site::SiteState state;
  state.fresh = false;
  state.patterns = 0xFEDCBA9876543210ULL;
  state.render = 7;
  state.next = 4;
  state.nextLog = 2;
  std::string odd;
  for (int c = 0; c < 256; ++c) odd += static_cast<char>(c);
  state.matches[3] = site::Match{
      3,
      "/logs/a b%.log",
      MatchStatus::kUnfinished,
      "01-02-2026",
      {{odd, {1, 2, 3, 4, 5}, 5, 2, 1}, {"", {0, 0, 0, 0, 0}, 0}},
      1,
      987654321,
      12,
      0xABCDEF,
      odd,
      false,
      true,
      site::MatchDuels(
          {{0, 1, 3, 0}, {1, 1, 1, 0}, {1, 2, 0, 3}, {2, 0, 7, 7}, {2, 1, 62, 0}, {2, 2, 1000, 1}},
          2)};
  site::LogState log;
  log.id = 1;
  log.path = "/logs/a b%.log";
  log.read = 123456789012ULL;
  log.lines = 77;
  log.patterns = 0xFEDCBA9876543210ULL;
  log.head = 99;
  log.failed = true;
  log.openStart = 5;
  log.openLine = 6;
  log.marks = {{100, 0xAB}, {123456789012ULL, 42}};
  log.check = 42;
  log.open = 3;
  log.openRows = {{"x y", {9, 8, 7, 6, 5}, 2, 6, 7}};
  log.openDuels = {{1, 1, 9, 7}};
  log.redcarrier = 1;
  log.carried = {{odd, 5}, {"", 2}};
  state.logs.push_back(log);
  state.players[odd] = {"player", 0x123};
  state.players["ZED"] = {"zed-2", 0};

  TempDir dir;
  WriteFile(dir / "state", site::StateText(state));
  const site::SiteState back = site::LoadState(dir / "state");
  EXPECT_EQ(site::StateText(back), site::StateText(state));
  ASSERT_EQ(back.matches.count(3), 1U);
  EXPECT_EQ(back.matches.at(3).rows, state.matches.at(3).rows);
  EXPECT_EQ(back.matches.at(3).duels, state.matches.at(3).duels);
  EXPECT_EQ(back.logs.at(0).openRows, log.openRows);
  EXPECT_EQ(back.logs.at(0).openDuels, log.openDuels);
  EXPECT_EQ(back.players.at("ZED").key, "zed-2");
  EXPECT_EQ(back.players.at(odd).hash, 0x123U);
  EXPECT_FALSE(back.upgraded);
  EXPECT_EQ(back.logs.at(0).carried, log.carried);
  EXPECT_EQ(back.logs.at(0).read, log.read);
  EXPECT_EQ(back.next, 4);
}

TEST(SiteState, BrokenFilesFailNamingTheFile) {
  site::SiteState state;
  state.next = 2;
  state.nextLog = 2;
  state.matches[1] = site::Match{1,
                                 "/a.log",
                                 MatchStatus::kFinished,
                                 "01-02-2026",
                                 {{"ann", {1, 0, 0, 0, 0}, 5}},
                                 1,
                                 0,
                                 1,
                                 0,
                                 "",
                                 false,
                                 true,
                                 site::MatchDuels({{1, 0, 1, 0}}, 1)};
  const std::string good = site::StateText(state);
  // The state without its checksum line, and a text summed as a run sums it: each check is
  // met on its own, not by the checksum.
  const std::string body = good.substr(0, good.rfind("sum "));
  auto summed = [](std::string text) {
    char hex[17];
    const auto end = std::to_chars(hex, hex + 16, site::Hash(text), 16).ptr;
    return text + "sum " + std::string(hex, end) + "\n";
  };
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = body;
    t.replace(t.find(from), from.size(), to);
    return summed(t);
  };
  std::string rows;
  for (int i = 0; i < 250; ++i) rows += "=p" + std::to_string(i) + " 1 0 0 0 0 5 0 0\n";
  struct Broken {
    const char* name;
    std::string text;
    const char* why;
  };
  const Broken cases[] = {
      {"cut short", good.substr(0, good.find("\nmatches") + 4), "no line end"},
      {"no line end at the end", good.substr(0, good.size() - 1), "no line end"},
      {"another version", summed("hexstat-site-state 1" + body.substr(body.find('\n'))),
       "not a state file of this version"},
      {"more after the end", good + "end\n", "more follows"},
      {"a wrong checksum", body + "sum 1\n", "checksum"},
      {"a checksum in capitals",
       [&] {
         std::string t = summed(body);
         for (std::size_t i = t.rfind("sum ") + 4; i < t.size(); ++i) {
           t[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
         }
         return t == summed(body) ? body + "sum 0\n" : t;
       }(),
       "checksum"},
      {"no checksum", body, "ends too early"},
      {"a number out of range", replaced("next 2", "next 0"), "is not a number"},
      // A table holds 250 players: more rows would not fit the table they are put back into.
      {"a match of 251 rows", replaced(" 1\n=ann", " 251\n" + rows), "is not a number"},
      {"a team code of 3", replaced("=ann 1 0 0 0 0 5", "=ann 1 0 0 0 0 3"), "team code"},
      {"a broken escape", replaced("=ann", "=a%G"), "escape"},
      // Counts are bounded so that no sum over a season can overflow.
      {"a count near 2^62", replaced("=ann 1 0", "=ann 4611686018427387900 0"), "is not a number"},
      {"a count one above the bound",
       replaced("=ann 1 0", "=ann " + std::to_string(site::kMaxCount + 1) + " 0"),
       "is not a number"},
      // The parts lie inside their columns: a suicide is one of the caps, a team kill a grab.
      {"suicides above the caps", replaced("=ann 1 0 0 0 0 5 0 0", "=ann 1 0 0 0 0 5 1 0"),
       "is not a number"},
      {"team kills above the grabs", replaced("=ann 1 0 0 0 0 5 0 0", "=ann 1 0 0 0 0 5 0 1"),
       "is not a number"},
      // A row of kill counts per killer, three victims a byte from victim 0 ("null"), large
      // counts in parentheses; team kills after it.
      {"a killer the match lacks", replaced("duels 1\n1 1\n", "duels 1\n2 1\n"), "is not a number"},
      {"a victim the match lacks", replaced("duels 1\n1 1\n", "duels 1\n1 001\n"),
       "longer than the table"},
      {"killers out of order", replaced("duels 1\n1 1\n", "duels 2\n1 1\n0 1\n"), "out of order"},
      {"a byte of no count", replaced("duels 1\n1 1\n", "duels 1\n1 !\n"), "no count"},
      {"a cut large count", replaced("duels 1\n1 1\n", "duels 1\n1 (70,0,0\n"), "cut (N,N,N)"},
      {"a large count of two", replaced("duels 1\n1 1\n", "duels 1\n1 (70,0)\n"),
       "other than three"},
      {"a killer of nothing", replaced("duels 1\n1 1\n", "duels 1\n1 0\n"), "without a victim"},
      {"a team kill without its count", replaced("duels 1\n1 1\n", "duels 1\n1 1 1\n"),
       "VICTIM/TEAMKILLS"},
      {"team kills out of order", replaced("duels 1\n1 1\n", "duels 1\n1 1 1/1 0/1\n"),
       "out of order"},
      {"a player key with a capital", replaced("players 0", "players 1\n=ZED =Zed 0"),
       "player key"},
      {"a player key twice", replaced("players 0", "players 2\n=A =a 0\n=B =a 0"), "key twice"},
  };
  TempDir dir;
  for (const Broken& c : cases) {
    WriteFile(dir / "state", c.text);
    try {
      site::LoadState(dir / "state");
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const RunFailure& failure) {
      const std::string what = failure.what();
      EXPECT_NE(what.find(dir / "state"), std::string::npos) << c.name;
      EXPECT_NE(what.find(c.why), std::string::npos) << c.name << ": " << what;
      EXPECT_NE(what.find("--recover"), std::string::npos) << c.name;
    }
  }
  WriteFile(dir / "state", replaced("=ann 1 0", "=ann " + std::to_string(site::kMaxCount) + " 0"));
  EXPECT_EQ(site::LoadState(dir / "state").matches.at(1).rows.at(0).counts.kills, site::kMaxCount);
  EXPECT_TRUE(site::LoadState(dir / "missing").fresh);
}

// A state of the version before has no parts and no duels: its matches are kept as they are,
// marked as not telling the parts apart, and its logs are to be read again from their start.
TEST(SiteState, AStateOfTheLayoutBeforeIsUpgraded) {
  auto hex = [](std::uint64_t n) {
    char text[17];
    return std::string(text, std::to_chars(text, text + 16, n, 16).ptr);
  };
  // A head and a block file as the layout before wrote them: rows of five counts and a team,
  // no split or duel lines, season totals without their parts, no players.
  const std::string record = "match 1 finished =01-02-2026 =/a.log 1 0 1 5 = 1\n=ann 4 1 2 3 0 5\n";
  const std::string block =
      "hexstat-site-block 1 1\n" + record + "sum " + hex(site::Hash(record)) + "\n";
  std::string text =
      "hexstat-site-state 3\npatterns 5\nrender 6\nnext 3 2 2\nblocks 1\nblock 1 1 1 " +
      std::to_string(block.size()) +
      "\nretired 0\nsummary 0 0 0\nstats 0 0 0 0\nseason 1\n=ann 1 4 1 2 3 0 1 0\n"
      "matches 1\nmatch 2 in-progress =01-03-2026 =/a.log 1 40 3 5 = 1\n=bo 0 1 0 0 0 2\n"
      "logs 1\nlog 1 =/a.log 50 7 8 4 5 2 0 40 3 0 0 1 1\n=bo 0 1 0 0 0 2\n=bo 2\n"
      "marks 50 7\nend\n";
  text += "sum " + hex(site::Hash(text)) + "\n";
  TempDir dir;
  WriteFile(dir / "state", text);
  WriteFile(dir / "state.b0001.g1", block);
  site::SiteState old = site::LoadState(dir / "state");
  EXPECT_TRUE(old.upgraded);
  ASSERT_EQ(old.matches.size(), 2U);
  for (const auto& [number, m] : old.matches) {
    EXPECT_FALSE(m.split) << number;
    EXPECT_TRUE(m.duels.empty()) << number;
  }
  EXPECT_EQ(old.matches.at(1).rows.at(0).counts, (PlayerCounts{4, 1, 2, 3, 0}));
  EXPECT_EQ(old.matches.at(1).rows.at(0).suicides, 0);
  ASSERT_EQ(old.season.size(), 1U);
  EXPECT_EQ(old.season[0].unsplitCaps, 3);
  EXPECT_EQ(old.season[0].unsplitGrabs, 2);
  EXPECT_EQ(old.season[0].captures, 0);
  ASSERT_EQ(old.logs.size(), 1U);
  EXPECT_EQ(old.logs[0].patterns, 0U) << "read again from its start";
  EXPECT_EQ(old.logs[0].read, 50U);
  // Written in the current layout (a run that loaded every match writes new blocks; here the
  // head holds them all), the split marks and the season's unknown parts stay.
  old.blocks.clear();
  for (auto& entry : old.matches) entry.second.sealed = false;
  WriteFile(dir / "state", site::StateText(old));
  const site::SiteState now = site::LoadState(dir / "state");
  EXPECT_FALSE(now.upgraded);
  EXPECT_FALSE(now.matches.at(1).split);
  EXPECT_EQ(now.season.at(0).unsplitCaps, 3);
  EXPECT_EQ(site::StateText(now), site::StateText(old));
}

TEST(SiteFiles, CsvFieldsAreQuotedAndDefused) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ANN", "\"ANN\""},     {"", "\"\""},
      {"A\"B", "\"A\"\"B\""}, {"A,B", "\"A,B\""},
      {"=1+2", "\"'=1+2\""},  {"+1", "\"'+1\""},
      {"-1", "\"'-1\""},      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tX", "\"'\tX\""},    {"A=1", "\"A=1\""},
  };
  for (const auto& c : cases) EXPECT_EQ(site::CsvField(c.in), c.out) << c.in;
}

// The chart's coordinates: printf's digits, ties and all, without printf.
TEST(SiteFiles, FixedDecimalsAreThoseOfPrintf) {
  std::vector<double> values = {0.0,  0.05, 0.15,  0.25,  0.35,   1.45,  2.675,      10.0, 39.95,
                                40.0, 40.5, 99.95, 170.0, 170.05, 740.0, 1e8 + 0.05, 3e9};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> any(0.0, 800.0);
  for (int i = 0; i < 20000; ++i) values.push_back(any(rng));
  // The chart's own points: x over n matches and y over a top.
  for (int n : {2, 3, 7, 48161}) {
    for (int i = 0; i < n; i += 1 + n / 500) values.push_back(40.0 + i * 700.0 / (n - 1));
  }
  for (long long top : {1, 3, 17, 99}) {
    for (long long v = 0; v <= top; ++v) values.push_back(10.0 + 160 - v * 160.0 / top);
  }
  for (const double v : values) {
    for (const int digits : {1, 2}) {
      char want[64];
      std::snprintf(want, sizeof want, "%.*f", digits, v);
      std::string got;
      site::AppendFixed(got, v, digits);
      ASSERT_EQ(got, want) << v;
    }
  }
}

// The hash of the files read every run, fed in pieces of any size, is the hash of the whole;
// any single changed byte changes it.
TEST(SiteState, WordHashIsTheSameInPiecesAndSeesEveryChangedByte) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 37 + 11);
  const std::uint64_t whole = site::HashWords(text);
  for (std::size_t piece : {1, 3, 7, 8, 9, 64, 299}) {
    site::WordHash h;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      h.Add(std::string_view(text).substr(at, piece));
    }
    EXPECT_EQ(h.Value(), whole) << piece;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] = static_cast<char>(changed[i] ^ 0x40);
    EXPECT_NE(site::HashWords(changed), whole) << i;
  }
  EXPECT_NE(site::HashWords(text + '\0'), whole);  // the length counts
}

TEST(SiteFiles, PageNamesSortByNumber) {
  EXPECT_EQ(site::PageName(1), "match-0001.html");
  EXPECT_EQ(site::PageName(12345), "match-12345.html");
}

TEST(SiteFiles, NamesAreEscapedOnTheSeasonPageUnlessReplaced) {
  SiteFixture f;
  WriteFile(f.dir / "names.dat", "ANN\n<B>Ann</B>\n");
  f.Run(
      "[ref] round begins\nann sides with red\n<i>bo</i> sides with blue\n"
      "ann blasted <i>bo</i>\n[ref] round over\n");
  // A replacement may hold a link of its own: the player page's link is a marker beside it.
  const std::string annLink =
      "<B>Ann</B> <a class=\"player-page\" href=\"player-ann.html\" title=\"player "
      "page\">&raquo;</a></td>";
  const std::string season = ReadFile(f.dir / "site/season.html");
  EXPECT_NE(season.find("<td class=\"name\">" + annLink), std::string::npos);
  EXPECT_NE(season.find("<a href=\"player-i-bo-i.html\">&lt;I&gt;BO&lt;/I&gt;</a>"),
            std::string::npos);
  EXPECT_EQ(season.find("<I>BO"), std::string::npos);
  const std::string index = ReadFile(f.dir / "site/index.html");
  EXPECT_NE(index.find("<td class=\"name best\">" + annLink), std::string::npos);
  for (const char* page : {"site/player-ann.html", "site/player-i-bo-i.html"}) {
    const std::string text = ReadFile(f.dir / page);
    EXPECT_EQ(text.find("<I>BO"), std::string::npos) << page;
    EXPECT_NE(text.find("&lt;I&gt;BO&lt;/I&gt;"), std::string::npos) << page;
  }
}

TEST(PlayerKeys, TheBaseIsTheCleanedNameInLettersDigitsAndDashes) {
  const struct {
    std::string name;  // as the log has it
    const char* key;
  } cases[] = {
      {"zed", "zed"},
      {"old tom", "old-tom"},
      {"<b>kim</b>", "b-kim-b"},
      {"a&b", "a-b"},
      {"-dash-", "dash"},
      {"x1  2", "x1-2"},
      {"", "player"},
      {"!!!", "player"},
      {"=sum(1)", "sum-1"},
      // Console codes clean to look-alikes or blanks first; no byte above 127 is left.
      {"\xe1\xe2ra", "abra"},
      {"\x12\x13x", "01x"},
  };
  for (const auto& c : cases) {
    const std::string key = site::PlayerKeyBase(CleanName(c.name));
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_TRUE(site::PlayerKeyIsValid(key)) << c.name << " -> " << key;
  }
  // A byte above 127 that reaches the key (a names.dat-free path never does) is no letter.
  EXPECT_EQ(site::PlayerKeyBase("\xe9T\xe9"), "t");
}

// Names that share a base take suffixes in order of first appearance, and keep their keys
// as later players arrive; a site made at once from the whole log gives the same keys.
TEST(PlayerKeys, CollisionsTakeSuffixesAndKeysStayAsPlayersArrive) {
  const std::string match1 =
      "[ref] round begins\na b sides with red\nzed sides with blue\na b blasted zed\n"
      "[ref] round over\n";
  const std::string match2 =
      "[ref] round begins\na&b sides with red\na-b sides with blue\na&b blasted a-b\n"
      "zed sides with red\nzed blasted a b\na b sides with blue\n[ref] round over\n";
  const std::string match3 =
      "[ref] round begins\nab sides with red\n\xe1\xe2ra sides with blue\nab blasted "
      "\xe1\xe2ra\n[ref] round over\n";
  const std::string eightBit = "ABRA";  // its console codes' look-alikes
  using Keys = std::map<std::string, std::string>;
  const struct {
    std::string log;
    Keys keys;
  } runs[] = {
      {match1, {{"A B", "a-b"}, {"ZED", "zed"}}},
      {match1 + match2, {{"A B", "a-b"}, {"ZED", "zed"}, {"A&B", "a-b-2"}, {"A-B", "a-b-3"}}},
      {match1 + match2 + match3,
       {{"A B", "a-b"},
        {"ZED", "zed"},
        {"A&B", "a-b-2"},
        {"A-B", "a-b-3"},
        {"AB", "ab"},
        {eightBit, "abra"}}},
  };
  SiteFixture f;
  for (const auto& run : runs) {
    f.Run(run.log);
    Keys got;
    for (const auto& [name, page] : site::LoadState(f.dir / "site/.hexstat-site").players) {
      got[name] = page.key;
      EXPECT_NE(page.hash, 0U) << name;
      EXPECT_TRUE(std::filesystem::exists(f.dir / ("site/" + site::PlayerPageName(page.key))))
          << name;
    }
    EXPECT_EQ(got, run.keys);
  }
  SiteFixture once;
  once.Run(match1 + match2 + match3);
  EXPECT_EQ(SiteFiles(once.dir / "site"), SiteFiles(f.dir / "site"));
  // Who arrives first takes the plain key.
  SiteFixture other;
  other.Run(match2);
  EXPECT_EQ(site::LoadState(other.dir / "site/.hexstat-site").players.at("A&B").key, "a-b");
}

// A player's archive pages take names no key's page can have, and --recover tells a player
// page or archive page of the site from any other file by its name alone.
TEST(PlayerKeys, ArchivePagesAreNamedApartFromEveryKey) {
  EXPECT_EQ(site::PlayerArchiveName("zed", 1), "player-zed_0001.html");
  EXPECT_EQ(site::PlayerArchiveName("a-b-2", 12345), "player-a-b-2_12345.html");
  const struct {
    std::string name;
    bool player;
  } cases[] = {
      {"player-zed.html", true},
      {"player-zed_0001.html", true},
      {"player-a-b-2_0042.html", true},
      {"player-zed_12345.html", true},
      {"player-zed-0001.html", true},  // the page of the key "zed-0001"
      {"player-zed_01.html", false},
      {"player-zed_0001x.html", false},
      {"player-Zed.html", false},
      {"player-.html", false},
      {"player-zed_.html", false},
      {"player-zed.htm", false},
      {"players.html", false},
      {"match-0001.html", false},
      {"player-zed_0001_0002.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(site::IsPlayerFileName(c.name), c.player) << c.name;
}

// The season site's best player of a match is the first row of the formula's ranking, found
// without ranking the rest: the same row on tables of every mix of listed and unlisted rows.
TEST(Ranking, TheFirstListedRowIsTheFirstRowRankRowsLists) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 400; ++trial) {
    PlayerTable table;
    table.Maxim = static_cast<int>(rng() % 12);
    for (int i = 1; i <= table.Maxim; ++i) {
      table.Names[i] = "p" + std::to_string(i);
      for (int c = col::kKills; c <= col::kCarrierKills; ++c) table.stats[i][c] = rng() % 4;
      const long long teams[] = {team::kNone, team::kRed, team::kBlue};
      table.stats[i][col::kTeam] = teams[rng() % 3];
    }
    for (const std::optional<int> choice : {std::optional<int>(0), std::optional<int>(1),
                                            std::optional<int>(3), std::optional<int>()}) {
      const std::vector<ListedRow> all = RankRows(table, choice, NameMap{});
      const std::optional<ListedRow> first = FirstListedRow(table, choice, NameMap{});
      ASSERT_EQ(first.has_value(), !all.empty()) << trial;
      if (first) {
        EXPECT_EQ(first->row, all.front().row) << trial;
        EXPECT_EQ(first->name, all.front().name) << trial;
      }
    }
  }
}

// The chart takes the first kChartedPlayers by the formula, the table every player; past 50
// matches the team chart is a moving average, with no marker on each match.
TEST(SiteFiles, TheSeasonChartShowsTheHeadTheTableAll) {
  SiteFixture f;
  f.minMatches = 0;  // every player ranked, the chart by the formula alone
  std::string log = "[ref] round begins\nvic sides with blue\n";
  for (int p = 0; p < 35; ++p) {
    const std::string name = "p" + std::to_string(p);
    log += name + " sides with red\n";
    for (int k = 0; k <= p; ++k) log += name + " blasted vic\n";
  }
  log += "[ref] round over\n";
  for (int m = 0; m < 60; ++m) log += "[ref] round begins\nvic blasted p1\n[ref] round over\n";
  f.Run(log);
  const std::string season = ReadFile(f.dir / "site/season.html");
  const std::size_t chart = season.find("<svg id=\"players-chart\"");
  const std::size_t end = season.find("</svg>", chart);
  ASSERT_NE(end, std::string::npos);
  const std::string bars = season.substr(chart, end - chart);
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(bars, "<g class=\"bar\">"), site::kChartedPlayers);
  EXPECT_EQ(count(season, "<tr class=\"player\">"), 36U);
  EXPECT_NE(season.find("<h2>Kills and deaths of the top 30 by the formula</h2>"),
            std::string::npos);
  EXPECT_NE(bars.find(">1. P34</text>"), std::string::npos);
  EXPECT_EQ(bars.find(">P0<"), std::string::npos);
  EXPECT_NE(season.find("<td class=\"name\"><a href=\"player-p0.html\">P0</a></td>"),
            std::string::npos);
  const std::string teams = season.substr(season.find("<svg id=\"teams-chart\""));
  EXPECT_NE(season.find("moving average over 10 matches"), std::string::npos);
  EXPECT_EQ(teams.find("<circle"), std::string::npos);
  const std::string index = ReadFile(f.dir / "site/index.html");
  EXPECT_NE(index.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(index.find("moving average over 10 matches"), std::string::npos);
}

// A long season's team chart draws its average from a few hundred points, not one a match.
TEST(SiteFiles, ALongSeasonsTeamChartIsThinned) {
  SiteFixture f;
  std::string log = "[ref] round begins\nann sides with red\nbo sides with blue\n";
  for (int m = 0; m < 3000; ++m) log += "[ref] round begins\nann blasted bo\n[ref] round over\n";
  f.Run(log);
  const std::string season = ReadFile(f.dir / "site/season.html");
  const std::size_t chart = season.find("<svg id=\"teams-chart\"");
  ASSERT_NE(chart, std::string::npos);
  const std::size_t line = season.find("points=\"", chart);
  ASSERT_NE(line, std::string::npos);
  const std::string points = season.substr(line + 8, season.find('"', line + 8) - (line + 8));
  const auto pairs = static_cast<std::size_t>(std::count(points.begin(), points.end(), ','));
  EXPECT_LE(pairs, 400U);
  EXPECT_GE(pairs, 200U);
}

}  // namespace
}  // namespace hexstat

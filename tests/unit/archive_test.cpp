// The season site as the only record of its matches: a log known by its bytes under any name,
// pattern edits, a match that cannot be counted, a damaged state and the site directory's
// other files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "site/reader.h"
#include "site/render.h"
#include "site/site.h"
#include "site/state.h"
#include "tests/unit/testutil.h"

namespace hexstat {
namespace {

namespace fs = std::filesystem;
using site::MatchStatus;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kPatterns =
    "(start),\" round begins\",(start),\" round begins\",matchstart\n"
    "(start),\" round over\",(start),\" round over\",matchend\n"
    "(start),\" blasted \",\"blasted \",(end),kill\n"
    "(start),\" sides with red\",(start),\" sides with red\",redjoin\n"
    "(start),\" sides with blue\",(start),\" sides with blue\",bluejoin\n";
// The same and one more kind of kill: an edit that changes what the logs hold.
const std::string kMorePatterns =
    std::string(kPatterns) + "(start),\" zapped \",\"zapped \",(end),kill\n";

class Recorder : public site::SiteObserver {
 public:
  void LogFailed(std::string_view description) override { failures.emplace_back(description); }
  void Notice(std::string_view text) override { notices.emplace_back(text); }
  void Wrote(std::string_view path) override { wrote.emplace_back(fs::path(path).filename()); }
  std::vector<std::string> failures;
  std::vector<std::string> notices;
  std::vector<std::string> wrote;
};

// A match whose players all choose a side inside it, so that it is the same match in any
// log: `tag` names its players, `kills` counts each kind of line.
std::string MatchText(const std::string& tag, int kills, bool ended = true) {
  std::string t = "[ref] round begins " + tag + "\n";
  t += tag + "a sides with red\n" + tag + "b sides with blue\n";
  for (int i = 0; i < kills; ++i) {
    t += tag + "a blasted " + tag + "b\n";
    if (i % 2 == 0) t += tag + "b zapped " + tag + "a\n";
  }
  if (ended) t += "[ref] round over\n";
  return t;
}

void Gzip(const std::string& path, const std::string& bytes) {
  gzFile out = ::gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(::gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  ASSERT_EQ(::gzclose(out), Z_OK);
}

// Program files and a site in one temporary directory; logs are named inside it.
struct Season {
  explicit Season(const std::string& patterns = kPatterns) {
    WriteFile(dir / "between.dat", patterns);
    WriteFile(dir / "names.dat", "NOBODY\nnobody\n");
    WriteFile(dir / "header.htm", "<TABLE>\n");
  }
  site::SiteSettings Settings(const std::vector<std::string>& logs, const std::string& date) {
    site::SiteSettings settings;
    settings.siteDirectory = dir / site;
    settings.dataDirectory = dir.path();
    settings.sortChoice = 0;
    settings.matchDate = date;
    for (const std::string& log : logs) settings.logs.push_back(dir / log);
    return settings;
  }
  // Brings the site up to date; returns what UpdateSite returns.
  int Run(const std::vector<std::string>& logs, const std::string& date = "01-02-2026",
          const std::function<void(site::SiteSettings&)>& more = {}) {
    site::SiteSettings settings = Settings(logs, date);
    if (more) more(settings);
    const site::SiteLock lock(settings.siteDirectory, true);
    return site::UpdateSite(settings, observer);
  }
  site::SiteState State() const { return site::LoadState(dir / (site + "/.hexstat-site")); }
  std::string File(const std::string& name) const { return ReadFile(dir / (site + "/" + name)); }
  bool Has(const std::string& name) const { return fs::exists(dir / (site + "/" + name)); }
  TempDir dir;
  std::string site = "site";
  Recorder observer;
};

// "number status date: name kills/deaths team ..." per match, in number order.
std::vector<std::string> Summary(const site::SiteState& state, bool dates = false) {
  std::vector<std::string> out;
  for (const auto& [number, m] : state.matches) {
    std::string s = std::to_string(number) + " " + std::string(site::StatusText(m.status));
    if (dates) s += " " + m.date;
    s += ":";
    for (const site::MatchRow& r : m.rows) {
      s += " " + r.name + " " + std::to_string(r.counts.kills) + "/" +
           std::to_string(r.counts.deaths) + " " + std::to_string(r.team);
    }
    out.push_back(s);
  }
  return out;
}

// The site's match pages, name -> bytes.
std::map<std::string, std::string> Pages(const Season& s) {
  std::map<std::string, std::string> pages;
  for (const auto& e : fs::directory_iterator(s.dir / s.site)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("match-", 0) == 0) pages[name] = ReadFile(e.path().string());
  }
  return pages;
}

// Rotated, renamed and linked logs: every match once, as a site made at once from the
// generations one after the other.
TEST(Archive, ALogIsKnownByItsBytesUnderAnyName) {
  const std::string gen1a = MatchText("m1", 3) + MatchText("m2", 2, false);
  const std::string gen1b = "m2a blasted m2b\n[ref] round over\n" + MatchText("m3", 4);
  const std::string gen2 = MatchText("m4", 1) + MatchText("m5", 5);
  const struct {
    const char* name;
    // After the first run on console.log (gen1a), with gen1b appended: what happens to the
    // files, and the log lists of the runs that follow.
    std::function<void(Season&)> change;
    std::vector<std::vector<std::string>> runs;
    std::string whole;  // the one log a site made at once reads
  } kCases[] = {
      {"rotated, the new name first",
       [&](Season& s) {
         fs::rename(s.dir / "console.log", s.dir / "console.log.1");
         WriteFile(s.dir / "console.log", gen2);
       },
       {{"console.log", "console.log.1"}, {"console.log", "console.log.1"}},
       gen1a + gen1b + gen2},
      {"rotated, the old name first",
       [&](Season& s) {
         fs::rename(s.dir / "console.log", s.dir / "console.log.1");
         WriteFile(s.dir / "console.log", gen2);
       },
       {{"console.log.1", "console.log"}},
       gen1a + gen1b + gen2},
      {"rotated, one log a run",
       [&](Season& s) {
         fs::rename(s.dir / "console.log", s.dir / "console.log.1");
         WriteFile(s.dir / "console.log", gen2);
       },
       {{"console.log.1"}, {"console.log"}, {"console.log.1"}},
       gen1a + gen1b + gen2},
      // The bytes written before the move are found beside the new log.
      {"rotated, the new name alone",
       [&](Season& s) {
         fs::rename(s.dir / "console.log", s.dir / "console.log.1");
         WriteFile(s.dir / "console.log", gen2);
       },
       {{"console.log"}, {"console.log"}, {"console.log.1", "console.log"}},
       gen1a + gen1b + gen2},
      // logrotate's compress: the old generation only as a .gz.
      {"rotated and compressed",
       [&](Season& s) {
         Gzip(s.dir / "console.log.1.gz", ReadFile(s.dir / "console.log"));
         fs::remove(s.dir / "console.log");
         WriteFile(s.dir / "console.log", gen2);
       },
       {{"console.log", "console.log.1.gz"}, {"console.log.1.gz", "console.log"}},
       gen1a + gen1b + gen2},
      // delaycompress: read as console.log.1, then met again as console.log.1.gz.
      {"rotated, then compressed a run later",
       [&](Season& s) {
         fs::rename(s.dir / "console.log", s.dir / "console.log.1");
         WriteFile(s.dir / "console.log", gen2);
         s.Run({"console.log.1", "console.log"});
         Gzip(s.dir / "console.log.1.gz", ReadFile(s.dir / "console.log.1"));
         fs::remove(s.dir / "console.log.1");
       },
       {{"console.log.1.gz", "console.log"}},
       gen1a + gen1b + gen2},
      {"renamed",
       [&](Season& s) { fs::rename(s.dir / "console.log", s.dir / "old.log"); },
       {{"old.log"}, {"old.log"}},
       gen1a + gen1b},
      {"a symbolic link beside it",
       [&](Season& s) { fs::create_symlink(s.dir / "console.log", s.dir / "link.log"); },
       {{"link.log", "console.log"}, {"console.log", "link.log"}},
       gen1a + gen1b},
      {"a hard link beside it",
       [&](Season& s) { fs::create_hard_link(s.dir / "console.log", s.dir / "hard.log"); },
       {{"hard.log", "console.log"}, {"console.log"}, {"hard.log"}},
       gen1a + gen1b},
      // A backup taken between two runs, read after the log grew past it.
      {"an older copy beside it",
       [&](Season& s) {
         WriteFile(s.dir / "backup.log", gen1a + gen1b.substr(0, gen1b.size() / 2));
         // The log read once more: the backup now ends at an earlier read point.
         s.Run({"console.log"});
       },
       {{"backup.log", "console.log"}, {"console.log", "backup.log"}},
       gen1a + gen1b},
      {"a copy read after it",
       [&](Season& s) { fs::copy_file(s.dir / "console.log", s.dir / "copy.log"); },
       {{"console.log"}, {"copy.log"}},
       gen1a + gen1b},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Season once;
    WriteFile(once.dir / "all.log", c.whole);
    ASSERT_EQ(once.Run({"all.log"}), 0);
    Season grown;
    WriteFile(grown.dir / "console.log", gen1a);
    ASSERT_EQ(grown.Run({"console.log"}), 0);
    WriteFile(grown.dir / "console.log", gen1a + gen1b);
    c.change(grown);
    for (const auto& logs : c.runs) EXPECT_EQ(grown.Run(logs), 0);
    EXPECT_EQ(Summary(grown.State()), Summary(once.State()));
    EXPECT_EQ(Pages(grown), Pages(once));
    EXPECT_EQ(grown.File("season.html"), once.File("season.html"));
    EXPECT_TRUE(grown.observer.failures.empty());
  }
}

// A log rewritten at each start keeps the earlier generation's matches; a pattern edit then
// re-reads only what is still there, and nothing is renumbered or redated.
TEST(Archive, APatternEditKeepsEveryMatchItsNumberAndItsDate) {
  Season s;
  const std::string gen1 =
      MatchText("a1", 2) + MatchText("a2", 3) + MatchText("a3", 1) + MatchText("a4", 4);
  const std::string gen2 = MatchText("b1", 2) + MatchText("b2", 3, false);
  WriteFile(s.dir / "console.log", gen1);
  ASSERT_EQ(s.Run({"console.log"}, "01-01-2026"), 0);
  WriteFile(s.dir / "console.log", gen2);
  ASSERT_EQ(s.Run({"console.log"}, "01-01-2026"), 0);
  const site::SiteState rewritten = s.State();
  ASSERT_EQ(rewritten.matches.size(), 6U);

  WriteFile(s.dir / "between.dat", kMorePatterns);
  ASSERT_EQ(s.Run({"console.log"}, "02-02-2026"), 0);
  const site::SiteState edited = s.State();
  // The first generation's log is gone: its tables and dates stand, marked as counted with
  // the earlier pattern file.
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(edited.matches.at(n).rows, rewritten.matches.at(n).rows) << n;
    EXPECT_EQ(edited.matches.at(n).date, "01-01-2026") << n;
  }
  std::size_t marks = 0;
  for (std::size_t at = 0;
       (at = s.File("index.html").find("<span class=\"older\">*", at)) != std::string::npos; ++at) {
    ++marks;
  }
  EXPECT_EQ(marks, 4U);
  // The second generation is read with the new patterns, under the same numbers; the
  // finished match keeps the day it was first seen ended.
  EXPECT_NE(edited.matches.at(5).rows, rewritten.matches.at(5).rows);
  EXPECT_EQ(edited.matches.at(5).date, "01-01-2026");
  EXPECT_EQ(edited.matches.at(6).status, MatchStatus::kInProgress);
  EXPECT_EQ(edited.next, 7);
  Season once(kMorePatterns);
  WriteFile(once.dir / "console.log", gen2);
  ASSERT_EQ(once.Run({"console.log"}, "01-01-2026"), 0);
  EXPECT_EQ(s.File("match-0005.html"), once.File("match-0001.html"));

  // A re-read that fails leaves the log's matches and its mark; the next run tries again.
  WriteFile(s.dir / "between.dat", kPatterns);
  fs::rename(s.dir / "console.log", s.dir / "away.log");
  fs::create_directory(s.dir / "console.log");
  EXPECT_EQ(s.Run({}, "03-03-2026"), 1);
  EXPECT_EQ(s.State().matches.at(5).rows, edited.matches.at(5).rows);
  fs::remove(s.dir / "console.log");
  fs::rename(s.dir / "away.log", s.dir / "console.log");
  EXPECT_EQ(s.Run({}, "03-03-2026"), 0);
  EXPECT_EQ(s.State().matches.at(5).rows, rewritten.matches.at(5).rows);
  EXPECT_EQ(Summary(s.State(), true).size(), 6U);
  EXPECT_EQ(s.State().matches.at(5).date, "01-01-2026");
}

// A match with a 251st player is one failed match: said once, shown on the index, and the
// log goes on with the next match, in whatever pieces it is read.
TEST(Archive, AMatchThatCannotBeCountedIsOneFailedMatch) {
  std::string crowd = "[ref] round begins crowd\n";
  for (int i = 0; i < 251; ++i) crowd += "p" + std::to_string(i) + " sides with red\n";
  crowd += "[ref] round over\n";
  const std::string before = MatchText("m1", 2);
  const std::string after = MatchText("m3", 3);
  const std::string more = MatchText("m4", 1);
  const std::uint64_t crowdLine =
      static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // the log after each run
    int threads;
    std::size_t chunk;
  } kCases[] = {
      {"at once", {before + crowd + after}, 1, 0},
      {"at once, in chunks on threads", {before + crowd + after}, 3, 64},
      {"the crowd cut in two runs",
       {before + crowd.substr(0, crowd.size() / 2), before + crowd.substr(0, crowd.size() * 3 / 4),
        before + crowd + after},
       1,
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Season s;
    int failed = 0;
    for (const std::string& log : c.pieces) {
      WriteFile(s.dir / "game.log", log);
      failed += s.Run({"game.log"}, "01-02-2026", [&](site::SiteSettings& settings) {
        settings.threads = c.threads;
        settings.chunkBytes = c.chunk;
      });
    }
    EXPECT_EQ(failed, 1);
    ASSERT_EQ(s.observer.failures.size(), 1U);
    const std::string& line = s.observer.failures[0];
    EXPECT_NE(line.find("match 2 from line " + std::to_string(crowdLine)), std::string::npos)
        << line;
    EXPECT_NE(line.find("more than 250"), std::string::npos) << line;
    const site::SiteState state = s.State();
    ASSERT_EQ(state.matches.size(), 3U);
    EXPECT_EQ(state.matches.at(1).status, MatchStatus::kFinished);
    EXPECT_EQ(state.matches.at(2).status, MatchStatus::kFailed);
    EXPECT_EQ(state.matches.at(2).line, crowdLine);
    EXPECT_EQ(state.matches.at(3).status, MatchStatus::kFinished);
    EXPECT_FALSE(s.Has("match-0002.html"));
    EXPECT_NE(s.File("index.html").find("not counted: more than 250"), std::string::npos);
    // The log goes on: the next match is counted, the failure not said again.
    WriteFile(s.dir / "game.log", c.pieces.back() + more);
    EXPECT_EQ(s.Run({"game.log"}), 0);
    EXPECT_EQ(s.observer.failures.size(), 1U);
    EXPECT_EQ(s.State().matches.at(4).status, MatchStatus::kFinished);
    Season once;
    WriteFile(once.dir / "game.log", before + after + more);
    once.Run({"game.log"});
    EXPECT_EQ(s.File("match-0003.html"), once.File("match-0002.html"));
  }
}

TEST(Archive, LineEndsAreCountedAsTheLogPassCutsLines) {
  const struct {
    const char* text;
    std::uint64_t lines;
  } kCases[] = {
      {"", 0},    {"a", 0},           {"a\n", 1},        {"a\r\n", 1},
      {"a\r", 1}, {"a\rb\r\nc\n", 3}, {"\n\n\r\r\n", 4}, {"a\r\n\r", 2},
  };
  for (const auto& c : kCases) {
    const std::string t = c.text;
    EXPECT_EQ(site::CountLineEnds(t.data(), 0, t.size()), c.lines) << t;
  }
  // A CR at the end of a range is a line end of its own there.
  EXPECT_EQ(site::CountLineEnds("a\r\nb", 0, 2), 1U);
  EXPECT_EQ(site::CountLineEnds("a\r\nb", 2, 5), 1U);
}

// The checksum finds every change of a single byte: at every place, each bit flipped and a
// few whole values (every value at every place takes a minute for the same proof).
TEST(Archive, EverySingleByteChangeOfTheStateIsRefused) {
  Season s;
  WriteFile(s.dir / "game.log", MatchText("m1", 2) + MatchText("m2", 1, false));
  ASSERT_EQ(s.Run({"game.log"}), 0);
  const std::string good = s.File(".hexstat-site");
  const std::string path = s.dir / "damaged";
  int accepted = 0;
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::vector<char> values = {'\0', '\xFF', '0', ' ', '\n'};
    for (int bit = 0; bit < 8; ++bit) values.push_back(static_cast<char>(good[i] ^ (1 << bit)));
    for (const char v : values) {
      if (v == good[i]) continue;
      std::string bad = good;
      bad[i] = v;
      WriteFile(path, bad);
      try {
        site::LoadState(path);
        ++accepted;
        ADD_FAILURE() << "byte " << i << " as " << int{static_cast<unsigned char>(v)}
                      << " accepted";
      } catch (const RunFailure&) {
      }
      if (accepted > 3) return;
    }
  }
}

// A finished match's record in its block file carries its own checksum, and the head knows the
// block's length: every single changed byte is refused when the blocks are read, and the
// lenient reading of --recover loses only the record it is in.
TEST(Archive, EverySingleByteChangeOfABlockIsRefused) {
  Season s;
  WriteFile(s.dir / "game.log", MatchText("m1", 2) + MatchText("m2", 1) + MatchText("m3", 3));
  ASSERT_EQ(s.Run({"game.log"}), 0);
  const std::string head = s.dir / "site/.hexstat-site";
  const std::string path = s.dir / "site/.hexstat-site.b0001.g1";
  const std::string good = ReadFile(path);
  ASSERT_EQ(site::LoadState(head).matches.size(), 3U);
  int accepted = 0;
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (const char v : {'\0', '0', ' ', '\n', static_cast<char>(good[i] ^ 1),
                         static_cast<char>(good[i] ^ 0x20)}) {
      if (v == good[i]) continue;
      std::string bad = good;
      bad[i] = v;
      WriteFile(path, bad);
      try {
        site::LoadState(head);
        ++accepted;
        ADD_FAILURE() << "byte " << i << " as " << int{static_cast<unsigned char>(v)}
                      << " accepted";
      } catch (const RunFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find(".hexstat-site.b0001.g1"), std::string::npos);
      }
      site::SiteState state = site::LoadHead(head);
      const int lost = site::LoadBlocks(state, head, true);
      // A changed header loses the block; else one record, or two where a line end went.
      EXPECT_GE(lost, 1) << i;
      EXPECT_EQ(state.matches.size() + static_cast<std::size_t>(lost), 3U) << i;
      if (accepted > 3) return;
    }
  }
  WriteFile(path, good);
}

// A site of the version that kept every match in its one state file goes on: its matches are
// sealed into blocks and every page is made anew with its JSON file, as a site made at once.
TEST(Archive, AStateOfTheVersionBeforeIsReadOn) {
  Season s;
  const std::string log = MatchText("m1", 2) + MatchText("m2", 1) + MatchText("m3", 3, false);
  WriteFile(s.dir / "game.log", log);
  ASSERT_EQ(s.Run({"game.log"}), 0);
  const site::SiteState state = s.State();
  ASSERT_EQ(state.matches.size(), 3U);
  std::string text;
  {
    const std::string now = s.File(".hexstat-site");
    const std::size_t patterns = now.find("patterns ");
    const std::size_t next = now.find("next ");
    text = "hexstat-site-state 2\n" + now.substr(patterns, next - patterns);
    text += "next " + std::to_string(state.next) + " " + std::to_string(state.nextLog) + "\n";
    text += "matches " + std::to_string(state.matches.size()) + "\n";
    for (const auto& entry : state.matches) site::PutMatch(text, entry.second);
    text += now.substr(now.find("logs "), now.find("end\n") + 4 - now.find("logs "));
    // That version's rows: five counts and a team, no parts, no duels.
    std::istringstream lines(text);
    text.clear();
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("split ")) continue;
      if (line.starts_with("duels ") || line.starts_with("openduels ")) {
        for (int n = std::stoi(line.substr(line.find(' ') + 1)); n > 0; --n)
          std::getline(lines, line);
        continue;
      }
      if (line.starts_with("=")) {
        std::size_t at = 0;
        for (int words = 0; words < 7 && at != std::string::npos; ++words) {
          at = line.find(' ', at + 1);
        }
        if (at != std::string::npos) line.resize(at);
      }
      text += line + "\n";
    }
    char hex[17];
    text +=
        "sum " + std::string(hex, std::to_chars(hex, hex + 16, site::Hash(text), 16).ptr) + "\n";
  }
  for (const auto& e : fs::directory_iterator(s.dir / "site")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".hexstat-site") || name.ends_with(".json")) fs::remove(e.path());
  }
  WriteFile(s.dir / "site/.hexstat-site", text);
  WriteFile(s.dir / "game.log", log + MatchText("m4", 2));
  ASSERT_EQ(s.Run({"game.log"}), 0);
  Season once;
  WriteFile(once.dir / "game.log", log + MatchText("m4", 2));
  ASSERT_EQ(once.Run({"game.log"}), 0);
  EXPECT_EQ(Summary(s.State()), Summary(once.State()));
  EXPECT_EQ(Pages(s), Pages(once));  // the JSON files too
  for (const char* name : {"index.html", "season.html", "stats.json"}) {
    EXPECT_EQ(s.File(name), once.File(name)) << name;
  }
  EXPECT_TRUE(s.Has(".hexstat-site.b0001.g1"));  // the finished matches sealed
}

// A damaged state is refused, the previous one kept beside it; --recover rebuilds the site
// from it and the logs still there, as a site made at once from them.
TEST(Archive, ADamagedStateIsRefusedAndRecoveredFromThePreviousOne) {
  Season s;
  const std::string first = MatchText("m1", 2);
  const std::string log = first + MatchText("m2", 3) + MatchText("m3", 1, false);
  WriteFile(s.dir / "game.log", first);
  ASSERT_EQ(s.Run({"game.log"}), 0);
  WriteFile(s.dir / "game.log", log);
  ASSERT_EQ(s.Run({"game.log"}), 0);
  EXPECT_TRUE(s.Has(".hexstat-site-previous"));
  std::string state = s.File(".hexstat-site");
  state[state.size() / 2] ^= 1;
  WriteFile(s.dir / "site/.hexstat-site", state);
  const std::map<std::string, std::string> pages = Pages(s);
  try {
    s.Run({"game.log"});
    ADD_FAILURE() << "a damaged state was read";
  } catch (const RunFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("--recover"), std::string::npos);
  }
  EXPECT_EQ(Pages(s), pages) << "a refused state changed the site";
  EXPECT_EQ(s.Run({"game.log"}, "01-02-2026",
                  [](site::SiteSettings& settings) { settings.recover = true; }),
            0);
  ASSERT_EQ(s.observer.notices.size(), 1U);
  EXPECT_NE(s.observer.notices[0].find("previous state"), std::string::npos);
  Season once;
  WriteFile(once.dir / "game.log", log);
  ASSERT_EQ(once.Run({"game.log"}), 0);
  EXPECT_EQ(Summary(s.State()), Summary(once.State()));
  EXPECT_EQ(Pages(s), Pages(once));
  EXPECT_EQ(s.Run({"game.log"}), 0);  // the state written by the recovery reads
}

// Only a regular file is a state or a lock: anything else is refused at once, never opened
// in a way that could wait.
TEST(Archive, AStateOrLockThatIsNoFileIsRefused) {
  const struct {
    const char* name;
    const char* file;
    std::function<void(const std::string&, const std::string&)> plant;  // path, a good state
  } kCases[] = {
      {"a pipe as the state", ".hexstat-site",
       [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link as the state", ".hexstat-site",
       [](const std::string& p, const std::string& good) {
         WriteFile(p + ".real", good);
         fs::create_symlink(p + ".real", p);
       }},
      {"a directory as the state", ".hexstat-site",
       [](const std::string& p, const std::string&) { fs::create_directory(p); }},
      {"a pipe as the lock", ".hexstat-lock",
       [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link as the lock", ".hexstat-lock",
       [](const std::string& p, const std::string&) {
         WriteFile(p + ".real", "");
         fs::create_symlink(p + ".real", p);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Season s;
    WriteFile(s.dir / "game.log", MatchText("m1", 2));
    ASSERT_EQ(s.Run({"game.log"}), 0);
    const std::string good = s.File(".hexstat-site");
    const std::string path = s.dir / ("site/" + std::string(c.file));
    fs::remove(path);
    c.plant(path, good);
    EXPECT_THROW(s.Run({"game.log"}), RunFailure);
  }
}

// The site's files replace whatever stands in their place; the targets of planted links are
// left alone. A directory of someone else's files is refused unless forced; an admin's own
// ".hexstat-" file stays.
TEST(Archive, TheSiteTouchesOnlyItsOwnFiles) {
  Season s;
  WriteFile(s.dir / "game.log", MatchText("m1", 2) + MatchText("m2", 1));
  ASSERT_EQ(s.Run({"game.log"}), 0);
  WriteFile(s.dir / "site/.hexstat-backup", "mine");
  const std::vector<std::string> planted = {"index.html", "match-0001.html", "stats.json",
                                            "season.csv"};
  for (const std::string& name : planted) {
    WriteFile(s.dir / ("target-" + name), "target");
    fs::remove(s.dir / ("site/" + name));
    fs::create_symlink(s.dir / ("target-" + name), s.dir / ("site/" + name));
  }
  WriteFile(s.dir / "names.dat", "NOBODY\nnobody\nM1A\n<b>M1A</b>\n");  // every page anew
  ASSERT_EQ(s.Run({"game.log"}), 0);
  for (const std::string& name : planted) {
    EXPECT_EQ(ReadFile(s.dir / ("target-" + name)), "target") << name;
    EXPECT_FALSE(fs::is_symlink(s.dir / ("site/" + name))) << name;
    EXPECT_NE(s.File(name), "target") << name;
  }
  EXPECT_EQ(s.File(".hexstat-backup"), "mine");

  Season foreign;
  fs::create_directory(foreign.dir / "site");
  WriteFile(foreign.dir / "site/index.html", "<p>my own page</p>");
  WriteFile(foreign.dir / "game.log", MatchText("m1", 2));
  try {
    foreign.Run({"game.log"});
    ADD_FAILURE() << "a directory of another's files was taken";
  } catch (const RunFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("index.html"), std::string::npos);
    EXPECT_NE(std::string(failure.what()).find("--force"), std::string::npos);
  }
  EXPECT_EQ(foreign.File("index.html"), "<p>my own page</p>");
  EXPECT_FALSE(foreign.Has(".hexstat-site"));
  EXPECT_EQ(foreign.Run({"game.log"}, "01-02-2026",
                        [](site::SiteSettings& settings) { settings.force = true; }),
            0);
  EXPECT_TRUE(foreign.Has("match-0001.html"));
}

// The index lists the newest 100 matches and links a page for each full block of 100
// numbers; a full block's page is written once, not on every run.
TEST(Archive, TheIndexShowsTheNewestMatchesAndFullBlocksHaveArchivePages) {
  std::string log;
  for (int m = 1; m <= 250; ++m) log += MatchText("p" + std::to_string(m % 7), 1);
  Season grown;
  WriteFile(grown.dir / "game.log", log.substr(0, log.size() / 2));
  ASSERT_EQ(grown.Run({"game.log"}), 0);
  WriteFile(grown.dir / "game.log", log);
  ASSERT_EQ(grown.Run({"game.log"}), 0);
  const std::string index = grown.File("index.html");
  std::size_t rows = 0;
  for (std::size_t at = 0; (at = index.find("<tr class=\"match\">", at)) != std::string::npos;
       ++at) {
    ++rows;
  }
  EXPECT_EQ(rows, 100U);
  EXPECT_NE(index.find("href=\"match-0250.html\""), std::string::npos);
  EXPECT_EQ(index.find("href=\"match-0150.html\""), std::string::npos);
  EXPECT_NE(index.find("href=\"archive-0001.html\""), std::string::npos);
  EXPECT_NE(index.find("href=\"archive-0002.html\""), std::string::npos);
  EXPECT_FALSE(grown.Has("archive-0003.html"));
  const std::string first = grown.File("archive-0001.html");
  EXPECT_NE(first.find("href=\"match-0001.html\""), std::string::npos);
  EXPECT_NE(first.find("href=\"match-0100.html\""), std::string::npos);
  EXPECT_EQ(first.find("href=\"match-0101.html\""), std::string::npos);
  // One more match: neither full block's page is written again.
  grown.observer.wrote.clear();
  WriteFile(grown.dir / "game.log", log + MatchText("late", 2));
  ASSERT_EQ(grown.Run({"game.log"}), 0);
  for (const std::string& name : grown.observer.wrote) {
    EXPECT_EQ(name.rfind("archive-", 0), std::string::npos) << name;
  }
  Season once;
  WriteFile(once.dir / "game.log", log + MatchText("late", 2));
  ASSERT_EQ(once.Run({"game.log"}), 0);
  for (const char* name : {"index.html", "archive-0001.html", "archive-0002.html"}) {
    EXPECT_EQ(grown.File(name), once.File(name)) << name;
  }
}

// Pages are written on the run's threads; one that cannot be written fails the run, which
// leaves the state as it was, and the next run writes them all.
TEST(Archive, APageThatCannotBeWrittenOnAWorkerFailsTheRun) {
  std::string log;
  for (int m = 1; m <= 120; ++m) log += MatchText("p" + std::to_string(m % 5), 1);
  Season s;
  WriteFile(s.dir / "game.log", log);
  auto threads = [](site::SiteSettings& settings) { settings.threads = 4; };
  ASSERT_EQ(s.Run({"game.log"}, "01-02-2026", threads), 0);
  const std::string state = s.File(".hexstat-site");
  fs::remove(s.dir / "site/match-0077.html");
  fs::create_directory(s.dir / "site/match-0077.html");
  WriteFile(s.dir / "names.dat", "NOBODY\nnobody\nP1\n<b>P1</b>\n");  // every page anew
  try {
    s.Run({"game.log"}, "01-02-2026", threads);
    ADD_FAILURE() << "a page in a directory's place was written";
  } catch (const RunFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("match-0077.html"), std::string::npos);
  }
  EXPECT_EQ(s.File(".hexstat-site"), state);
  fs::remove(s.dir / "site/match-0077.html");
  ASSERT_EQ(s.Run({"game.log"}, "01-02-2026", threads), 0);
  Season once;
  WriteFile(once.dir / "names.dat", "NOBODY\nnobody\nP1\n<b>P1</b>\n");
  WriteFile(once.dir / "game.log", log);
  ASSERT_EQ(once.Run({"game.log"}), 0);
  EXPECT_EQ(Pages(s), Pages(once));
}

// A directory that refuses new files is refused before anything is written (only a user
// without the right to pass over file modes can see it).
TEST(Archive, ADirectoryThatRefusesNewFilesIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
  Season s;
  WriteFile(s.dir / "game.log", MatchText("m1", 2));
  ASSERT_EQ(s.Run({"game.log"}), 0);
  WriteFile(s.dir / "game.log", MatchText("m1", 2) + MatchText("m2", 2));
  const std::map<std::string, std::string> pages = Pages(s);
  const std::string state = s.File(".hexstat-site");
  ASSERT_EQ(::chmod((s.dir / "site").c_str(), 0555), 0);
  EXPECT_THROW(s.Run({"game.log"}), RunFailure);
  ::chmod((s.dir / "site").c_str(), 0755);
  EXPECT_EQ(Pages(s), pages);
  EXPECT_EQ(s.File(".hexstat-site"), state);
}

}  // namespace
}  // namespace hexstat

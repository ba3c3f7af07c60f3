// Lines kept by an examiner with what they gave (ChunkExaminer::KeepLines) against the
// examination of every line: the same chunk, event for event, name for name, sum for sum,
// whether a line is met again in its chunk, in a later one, after its slot went to another
// line, or is too long to keep.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/logchunk.h"
#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "base/textfile.h"
#include "testutil.h"

namespace hexstat {
namespace {

void ExpectSame(const ExaminedChunk& want, const ExaminedChunk& got, const std::string& where) {
  ASSERT_EQ(got.names.size(), want.names.size()) << where;
  for (std::size_t i = 0; i < want.names.size(); ++i) {
    ASSERT_EQ(got.names[i], want.names[i]) << where << ", name " << i;
  }
  ASSERT_EQ(got.events.size(), want.events.size()) << where;
  for (std::size_t i = 0; i < want.events.size(); ++i) {
    const ChunkEvent& w = want.events[i];
    const ChunkEvent& g = got.events[i];
    ASSERT_TRUE(g.name1 == w.name1 && g.name2 == w.name2 && g.record == w.record &&
                g.flagName == w.flagName && g.at == w.at)
        << where << ", event " << i;
  }
  ASSERT_EQ(got.sums.size(), want.sums.size()) << where;
  for (std::size_t i = 0; i < want.sums.size(); ++i) {
    const NameSums& w = want.sums[i];
    const NameSums& g = got.sums[i];
    ASSERT_TRUE(g.kills == w.kills && g.deaths == w.deaths && g.grabs == w.grabs &&
                g.caps == w.caps && g.carrierKills == w.carrierKills && g.team == w.team)
        << where << ", sums of " << want.names[i];
  }
  ASSERT_EQ(got.openKills.size(), want.openKills.size()) << where;
  for (std::size_t i = 0; i < want.openKills.size(); ++i) {
    const OpenKill& w = want.openKills[i];
    const OpenKill& g = got.openKills[i];
    ASSERT_TRUE(g.first == w.first && g.second == w.second && g.colours == w.colours) << where;
  }
  EXPECT_EQ(got.carrier, want.carrier) << where;
  EXPECT_EQ(got.returnedAsBefore, want.returnedAsBefore) << where;
}

// Examines each chunk twice, by an examiner of every line and by one that keeps lines in
// `keptBytes`, each on its own copy (the examination normalises in place).
void ExpectChunksSame(const LineMatcher& matcher, const std::vector<std::string>& chunks,
                      std::size_t keptBytes, const std::string& where) {
  ChunkExaminer plain(matcher);
  ChunkExaminer kept(matcher);
  kept.KeepLines(keptBytes);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    std::string a = chunks[c];
    std::string b = chunks[c];
    ExaminedChunk want;
    ExaminedChunk got;
    plain.Examine(a.data(), a.size(), want);
    kept.Examine(b.data(), b.size(), got);
    ExpectSame(want, got, where + ", chunk " + std::to_string(c));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

const char kPatterns[] =
    "(start),\" gunned down teammate \",\"teammate \",(end),teamkill\n"
    "(start),\" gunned down \",\"down \",(end),kill\n"
    "(start),\" shredded \",\"shredded \",\" with the chaingun\",kill\n"
    "\"caught \",\" grenade\",(start),\" caught \",kill\n"
    "(start),\" blew up on their own grenade\",(start),\" blew up on their own grenade\",suicide\n"
    "(start),\" grabbed the blue flag\",(start),\" grabbed the blue flag\",redflag\n"
    "(start),\" grabbed the red flag\",(start),\" grabbed the red flag\",blueflag\n"
    "(start),\" captured the \",(start),\" captured the \",flagreturn\n"
    "(start),\" dropped the \",(start),\" dropped the \",flagdrop\n"
    "(start),\" returned the \",(start),\" returned the \",flagback\n"
    "(start),\" joined the red team\",(start),\" joined the red team\",redjoin\n"
    "(start),\" joined the blue team\",(start),\" joined the blue team\",bluejoin\n"
    "(start),\" yelled \",\"at \",(end),kill\n";

PatternTable ReadPatterns(const std::string& text) {
  const testing::TempDir dir;
  testing::WriteFile(dir / "between.dat", text);
  InputFile file(dir / "between.dat");
  return readdeaths(file);
}

// Names with the fix-ups' edges: "null", "team's", a trailing "'s", ",", "." or a quote, team
// prefixes, blanks, capitals, 8-bit bytes, an empty name, and one of over 300 bytes.
const std::vector<std::string> kNames = {"Ace",
                                         "null",
                                         "NULL",
                                         "team's",
                                         "Nyx's",
                                         "Kestrel,",
                                         "Lark.",
                                         "Mira\"",
                                         "[RX]Vortex",
                                         "{BL}Kestrel",
                                         "  Old Tom  ",
                                         "\xC4\xE4rt",
                                         "\xD6"
                                         "DE",
                                         "",
                                         "O'Reilly",
                                         "ACE",
                                         std::string(300, 'w'),
                                         "Pilgrim12",
                                         "ZeroCool99",
                                         "a"};

std::vector<std::string> EventLines(std::mt19937& rnd) {
  const std::vector<std::string> shapes = {"{1} gunned down teammate {2}",
                                           "{1} gunned down {2}",
                                           "{1} shredded {2} with the chaingun",
                                           "{2} caught {1}'s grenade",
                                           "{1} blew up on their own grenade",
                                           "{1} grabbed the blue flag",
                                           "{1} grabbed the red flag",
                                           "{1} captured the {2} flag",
                                           "the {1} dropped the flag",
                                           "{1} dropped the red flag",
                                           "{1} returned the blue flag",
                                           "{1} joined the red team",
                                           "{1} joined the blue team",
                                           "{1} yelled \"off my field!!!\" at {2}",
                                           "{1}: not an event",
                                           "]console {1}",
                                           "{1} said nothing at all"};
  std::vector<std::string> lines;
  for (int i = 0; i < 120; ++i) {
    std::string line = shapes[rnd() % shapes.size()];
    for (const char* hole : {"{1}", "{2}"}) {
      const auto at = line.find(hole);
      if (at != std::string::npos) line.replace(at, 3, kNames[rnd() % kNames.size()]);
    }
    if (rnd() % 5 == 0) {  // capitals: the same normalised line
      for (char& ch : line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ChunksOf(std::mt19937& rnd, const std::vector<std::string>& pool,
                                  int chunks, int lines) {
  const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
  std::vector<std::string> out;
  for (int c = 0; c < chunks; ++c) {
    std::string chunk;
    for (int i = 0; i < lines; ++i) {
      chunk += pool[rnd() % pool.size()];
      if (i + 1 < lines || rnd() % 2) chunk += ends[rnd() % ends.size()];
    }
    out.push_back(chunk);
  }
  return out;
}

// Kills, flags, team joins and the fix-ups of names, in a room of 64 lines (slots taken over
// all the time) and in one of a thousand.
TEST(KeptLines, EventsOfTheGameAsEveryLineGivesThem) {
  const LineMatcher matcher(ReadPatterns(kPatterns));
  ASSERT_TRUE(matcher.WalksChunks());
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rnd(seed);
    const std::vector<std::string> pool = EventLines(rnd);
    const std::vector<std::string> chunks = ChunksOf(rnd, pool, 6, 400);
    for (std::size_t room : {64 * 64, 1000 * 64}) {
      ExpectChunksSame(matcher, chunks, room, "seed " + std::to_string(seed));
      if (HasFatalFailure()) return;
    }
  }
}

// Random tables over a short alphabet, as the matcher's own tests make them: texts overlapping,
// starts and ends, quotes, lines of a few bytes to a few thousand.
TEST(KeptLines, RandomTablesAsEveryLineGivesThem) {
  const std::vector<std::string> pieces = {"a", "b", " ",  "ab",  "a ",       " b", "A", "\xC4",
                                           ":", "]", "\"", "off", "my field", "'s", ",", "."};
  auto text = [&](std::mt19937& rnd, int most) {
    std::string s;
    const int n = std::uniform_int_distribution<int>(0, most)(rnd);
    for (int i = 0; i < n; ++i) s += pieces[rnd() % pieces.size()];
    return s;
  };
  const std::vector<std::string> types = {"kill",     "teamkill",   "suicide",  "redflag",
                                          "blueflag", "flagreturn", "flagdrop", "redjoin"};
  int walked = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::mt19937 rnd(seed * 7919);
    std::string patterns;
    const int records = 1 + static_cast<int>(rnd() % 12);
    std::vector<std::string> texts;
    for (int r = 0; r < records; ++r) {
      for (int k = 0; k < 4; ++k) {
        const unsigned pick = rnd() % 8;
        std::string t = pick == 0 ? "(start)" : pick == 1 ? "(end)" : text(rnd, 3);
        if (t.empty() || t.find('"') != std::string::npos) t = "ab";
        texts.push_back(t);
        patterns += (t[0] == '(' ? t : "\"" + t + "\"") + ",";
      }
      patterns += types[rnd() % types.size()] + "\n";
    }
    const LineMatcher matcher(ReadPatterns(patterns));
    if (!matcher.WalksChunks()) continue;
    ++walked;
    std::vector<std::string> pool;
    for (int i = 0; i < 60; ++i) {
      std::string line = text(rnd, i % 20 == 0 ? 200 : 12);
      for (int k = 0; k < 3; ++k) line += texts[rnd() % texts.size()] + text(rnd, 2);
      if (rnd() % 6 == 0) line += "\"off my field!!!\"";
      pool.push_back(line);
    }
    ExpectChunksSame(matcher, ChunksOf(rnd, pool, 4, 300), 64 * 64, "seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(walked, 100);
}

// A log of ever new names: the examiner's dictionary of names starts again between chunks,
// and every chunk still gives what it gives alone.
TEST(KeptLines, ADictionaryOfManyNamesStartsAgain) {
  const LineMatcher matcher(ReadPatterns(kPatterns));
  std::vector<std::string> chunks;
  int n = 0;
  for (int c = 0; c < 25; ++c) {
    std::string chunk;
    for (int i = 0; i < 3000; ++i, ++n) {
      chunk += "p" + std::to_string(n) + " gunned down q" + std::to_string(n % 5000) + "\n";
      if (i % 10 == 0) chunk += "Ace gunned down Nyx\n";  // a line kept through it all
    }
    chunks.push_back(chunk);
  }
  ExpectChunksSame(matcher, chunks, 4096 * 64, "many names");
}

// Long new names, 100 KB each: the dictionary starts again by the bytes of its names too.
TEST(KeptLines, ADictionaryOfLongNamesStartsAgain) {
  const LineMatcher matcher(ReadPatterns(kPatterns));
  std::vector<std::string> chunks;
  for (int c = 0; c < 50; ++c) {
    std::string chunk = "Ace gunned down Nyx\n";
    chunk += std::string(100000, static_cast<char>('a' + c % 26)) + std::to_string(c) +
             " gunned down Nyx\nNyx gunned down Ace\n";
    chunks.push_back(chunk);
  }
  ExpectChunksSame(matcher, chunks, 4096 * 64, "long names");
}

}  // namespace
}  // namespace hexstat

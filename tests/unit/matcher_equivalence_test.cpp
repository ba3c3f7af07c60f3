// The matcher against the plain model of its rules (tests/model/rules.h): four searches per
// record, the blank search after fields 1 and 3, markers, and the first matching record.
// Random pattern tables and lines over a short alphabet make hits, overlaps, blanks, empty
// patterns and markers common; fixed seeds keep every run the same.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/logchunk.h"
#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "base/textfile.h"
#include "tests/model/linebyline.h"
#include "tests/model/rules.h"
#include "testutil.h"

namespace hexstat {
namespace {

using linebyline::MatchedEvent;

// --- Random tables and lines ---

// Short pieces over a small alphabet, so that texts hit each other often.
const std::vector<std::string> kPieces = {"a",    "b",    " ", "ab", "ba", "a ", " b",  "A",
                                          "\xC4", "\xE4", ":", "]",  "\"", "!",  "off", "my field"};

std::string RandomText(std::mt19937& rnd, int maxPieces) {
  std::string s;
  const int n = std::uniform_int_distribution<int>(0, maxPieces)(rnd);
  for (int i = 0; i < n; ++i) s += kPieces[rnd() % kPieces.size()];
  return s;
}

std::string RandomPattern(std::mt19937& rnd, const std::vector<std::string>& pool) {
  switch (rnd() % 10) {
    case 0:
      return "(start)";
    case 1:
      return "(end)";
    case 2:
      return "";
    case 3:
    case 4:  // a text shared with other fields of the table
      if (!pool.empty()) return pool[rnd() % pool.size()];
      [[fallthrough]];
    default:
      return RandomText(rnd, 3);
  }
}

PatternTable RandomTable(std::mt19937& rnd) {
  PatternTable table;
  table.wordon = std::uniform_int_distribution<int>(1, kMaxPatternRecords)(rnd);
  std::vector<std::string> pool;
  for (int i = 0; i < table.wordon; ++i) {
    for (int k = 0; k < 4; ++k) {
      table.deathz[i].field[k] = RandomPattern(rnd, pool);
      pool.push_back(table.deathz[i].field[k]);
    }
    table.deathz[i].field[4] = "type" + std::to_string(i + 1);
  }
  return table;
}

std::string Visible(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

std::string Describe(const PatternTable& table) {
  std::string out;
  for (int i = 0; i < table.wordon; ++i) {
    for (int k = 0; k < 5; ++k) out += Visible(table.deathz[i].field[k]) + (k < 4 ? "," : "\n");
  }
  return out;
}

// --- Tests ---

TEST(MatcherEquivalence, ExamineAgreesWithTheModel) {
  int matched = 0;
  int examined = 0;
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    std::mt19937 rnd(seed);
    const PatternTable table = RandomTable(rnd);
    const LineMatcher matcher(table);
    ASSERT_EQ(matcher.search(), LineMatcher::Search::kAutomaton16);
    for (int n = 0; n < 60; ++n) {
      std::string word = RandomText(rnd, 12);
      if (n % 20 == 19) word = RandomText(rnd, 4000);  // long lines too
      MatchedEvent got;
      MatchedEvent want;
      got.howdie = want.howdie = "earlier";
      const bool gotHit = linebyline::Examine(matcher, word, got);
      const bool wantHit = model::Examine(table, word, want);
      ++examined;
      matched += wantHit;
      if (gotHit != wantHit || got.howdie != want.howdie || got.name1 != want.name1 ||
          got.name2 != want.name2 || got.found != want.found) {
        ADD_FAILURE() << "seed " << seed << ", line " << Visible(word) << "\n"
                      << "want " << wantHit << " " << Visible(want.howdie) << " "
                      << Visible(want.name1) << " " << Visible(want.name2) << "\n"
                      << "got  " << gotHit << " " << Visible(got.howdie) << " "
                      << Visible(got.name1) << " " << Visible(got.name2) << "\n"
                      << "table:\n"
                      << Describe(table);
        return;
      }
    }
  }
  // The generator must make both outcomes common, or the comparison proves little.
  EXPECT_GT(matched, examined / 10);
  EXPECT_LT(matched, examined - examined / 10);
}

// Long texts make the automaton's table outgrow two-byte entries, and longer ones still make
// it too large, so that the texts are searched one by one. Lines are built from the table's
// own texts so that long texts are found too.
struct LargeCase {
  const char* name;
  int pieces;  // most pieces in one text
  LineMatcher::Search search;
};

class LargeTables : public ::testing::TestWithParam<LargeCase> {};

// Examines `word` with the matcher and the model; any difference is a test failure.
// Returns whether the model matched.
bool ExamineBoth(const LineMatcher& matcher, const PatternTable& table, const std::string& word) {
  MatchedEvent got;
  MatchedEvent want;
  const bool gotHit = linebyline::Examine(matcher, word, got);
  const bool wantHit = model::Examine(table, word, want);
  EXPECT_EQ(gotHit, wantHit);
  EXPECT_EQ(got.howdie, want.howdie);
  EXPECT_EQ(got.name1, want.name1);
  EXPECT_EQ(got.name2, want.name2);
  return wantHit;
}

TEST_P(LargeTables, ExamineAgreesWithTheModel) {
  const LargeCase& c = GetParam();
  int matched = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rnd(seed);
    PatternTable table;
    table.wordon = kMaxPatternRecords;
    std::vector<std::string> texts;
    for (int i = 0; i < table.wordon; ++i) {
      for (int k = 0; k < 4; ++k) {
        std::string f = rnd() % 3 == 0 ? RandomPattern(rnd, texts) : RandomText(rnd, c.pieces);
        table.deathz[i].field[k] = f;
        texts.push_back(f);
      }
      table.deathz[i].field[4] = "type" + std::to_string(i + 1);
    }
    const LineMatcher matcher(table);
    ASSERT_EQ(matcher.search(), c.search) << c.name;
    for (int n = 0; n < 40; ++n) {
      std::string word;
      if (n % 2 == 0) {  // one record's texts in field order, with blanks and names between
        const PatternRecord& r = table.deathz[rnd() % table.wordon];
        for (int k = 0; k < 4; ++k) {
          if (r.field[k] != "(start)" && r.field[k] != "(end)") word += r.field[k];
          word += " " + RandomText(rnd, 2) + " ";
        }
      } else {
        for (int part = rnd() % 5; part > 0; --part) {
          word += rnd() % 2 ? texts[rnd() % texts.size()] : RandomText(rnd, 3);
        }
      }
      const bool hit = ExamineBoth(matcher, table, word);
      if (::testing::Test::HasFailure()) FAIL() << "seed " << seed << ", line " << n;
      matched += hit;
    }
  }
  EXPECT_GT(matched, 100);
}

INSTANTIATE_TEST_SUITE_P(
    MatcherEquivalence, LargeTables,
    ::testing::Values(LargeCase{"four-byte table", 40, LineMatcher::Search::kAutomaton32},
                      LargeCase{"texts one by one", 2000, LineMatcher::Search::kOneByOne}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == ' ' || ch == '-') ch = '_';
      }
      return name;
    });

// Patterns and lines over all 256 codes: one text holds every code, so that no byte falls in
// a shared class of "other" bytes.
TEST(MatcherEquivalence, EveryCodeInThePatterns) {
  std::string codes;
  for (int c = 0; c < 256; ++c) codes += static_cast<char>(c);
  auto randomBytes = [](std::mt19937& rnd, int most) {
    std::string s(rnd() % (most + 1), '\0');
    for (char& c : s) c = static_cast<char>(rnd() % 256);
    return s;
  };
  int matched = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rnd(seed);
    PatternTable table = RandomTable(rnd);
    for (int i = 0; i < table.wordon; ++i) {
      for (int k = 0; k < 4; ++k) {
        if (rnd() % 3 == 0) table.deathz[i].field[k] = randomBytes(rnd, 2);
      }
    }
    table.deathz[0].field[1] = codes;
    const LineMatcher matcher(table);
    for (int n = 0; n < 50; ++n) {
      std::string word = randomBytes(rnd, 6);
      const PatternRecord& r = table.deathz[rnd() % table.wordon];
      for (int k = 0; k < 4; ++k) word += r.field[k] + " " + randomBytes(rnd, 3);
      const bool hit = ExamineBoth(matcher, table, word);
      if (::testing::Test::HasFailure()) FAIL() << "seed " << seed << ", line " << n;
      matched += hit;
    }
  }
  EXPECT_GT(matched, 1000);
}

// Every code through every lane of the lowering and its tail: lines cut from every rotation
// of the 256 codes, so that lines too short for a block start at every code too, each with
// and without the field phrase after it.
TEST(MatcherEquivalence, NormaliseAgreesWithTheModel) {
  std::string codes;
  for (int c = 0; c < 256; ++c) codes += static_cast<char>(c);
  for (std::size_t shift = 0; shift < 256; ++shift) {
    const std::string rotated = codes.substr(shift) + codes.substr(0, shift);
    for (const std::string& tail : {std::string(), std::string("\"Off My FIELD!!!\"x!")}) {
      for (std::size_t n = 0; n <= rotated.size(); n += n < 40 ? 1 : 37) {
        std::string got = rotated.substr(0, n) + tail;
        std::string want = got;
        got.resize(NormaliseLine(got.data(), got.size()));
        model::Normalise(want);
        ASSERT_EQ(got, want) << "shift " << shift << ", length " << n;
      }
    }
  }
}

// Whole matcher calls over random logs: reading (every line end, lines across the reader's
// blocks), the skip rules, normalisation and the record test, call for call.
TEST(MatcherEquivalence, GetnamesAgreesWithTheModel) {
  const std::vector<std::string> ends = {"\n", "\r", "\r\n"};
  const testing::TempDir dir;
  const std::string path = dir / "match.log";
  int matched = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rnd(seed * 7919);
    const PatternTable table = RandomTable(rnd);
    const LineMatcher matcher(table);
    // A few logs run past the reader's block size, so that line ends fall on its edges.
    const int lines = seed % 8 == 0 ? 40000 : 300;
    std::string data;
    for (int i = 0; i < lines; ++i) {
      std::string line = RandomText(rnd, i % 3 == 0 ? 20 : 8);  // some past 16 bytes
      if (rnd() % 6 == 0) line += rnd() % 2 ? "\"OFF my Field!!!\"" : "\"off my field!!!\"a";
      data += line;
      if (i + 1 < lines || rnd() % 2) data += ends[rnd() % ends.size()];
    }
    testing::WriteFile(path, data);
    model::Reader model{data};
    InputFile log(path);
    MatchedEvent got;
    MatchedEvent want;
    for (int call = 0;; ++call) {
      linebyline::getnames(log, matcher, got);
      model::Call(model, table, want);
      matched += want.found;
      if (got.found != want.found || got.howdie != want.howdie || got.name1 != want.name1 ||
          got.name2 != want.name2 || got.word != want.word || log.AtEnd() != model.AtEnd()) {
        ADD_FAILURE() << "seed " << seed << ", call " << call << "\n"
                      << "want " << want.found << " " << Visible(want.howdie) << " "
                      << Visible(want.name1) << " " << Visible(want.name2) << " "
                      << Visible(want.word) << " at end " << model.AtEnd() << "\n"
                      << "got  " << got.found << " " << Visible(got.howdie) << " "
                      << Visible(got.name1) << " " << Visible(got.name2) << " " << Visible(got.word)
                      << " at end " << log.AtEnd() << "\n"
                      << "table:\n"
                      << Describe(table);
        return;
      }
      if (model.AtEnd()) break;
    }
  }
  EXPECT_GT(matched, 1000);
}

// An event as the log pass records it, in words: the record's type and the tidied names
// (tidied here unless they are already).
std::string EventWords(std::string_view howdie, std::string_view name1, std::string_view name2,
                       bool tidy) {
  if (tidy) TidyNames(name1, name2);
  const std::string second = HasSecondPlayer(name2) ? Visible(name2) : "<none>";
  return std::string(howdie) + " " + Visible(name1) + " " + second;
}

// A chunk examined at once, its lines walked side by side through the automaton, against
// the model read line by line: the same events in the same order. Tables with long texts take
// the four-byte walk; a text that holds a line end takes the walk line by line instead.
TEST(MatcherEquivalence, ChunksAgreeWithTheModel) {
  const std::vector<std::string> ends = {"\n", "\r", "\r\n"};
  std::map<std::string, int> kinds;  // the roads taken
  int events = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rnd(seed * 104729);
    PatternTable table = RandomTable(rnd);
    if (seed % 10 == 3) table.deathz[0].field[1] = "a\nb";  // a quoted field may hold one
    if (seed % 10 == 7) {                                   // texts too long for two-byte entries
      for (int i = 0; i < table.wordon; ++i) table.deathz[i].field[3] = RandomText(rnd, 400);
    }
    const LineMatcher matcher(table);
    const std::string kind =
        std::string(matcher.WalksChunks() ? "walked" : "line by line") +
        (matcher.search() == LineMatcher::Search::kAutomaton32 ? ", four-byte" : "");
    ++kinds[kind];
    // From empty chunks to some hundred kilobytes, lines from none to a few thousand bytes.
    const int lines = seed % 25 == 0 ? 20000 : static_cast<int>(rnd() % 400);
    std::string data;
    for (int i = 0; i < lines; ++i) {
      std::string line = RandomText(rnd, i % 97 == 0 ? 1500 : i % 3 == 0 ? 20 : 8);
      if (rnd() % 6 == 0) line += rnd() % 2 ? "\"OFF my Field!!!\"" : "\"off my field!!!\"a";
      if (rnd() % 4 == 0) {  // a record's own texts, so that records match
        const PatternRecord& r = table.deathz[rnd() % table.wordon];
        for (int k = 0; k < 4; ++k) line += r.field[k] + " " + RandomText(rnd, 2);
      }
      data += line;
      if (i + 1 < lines || rnd() % 2) data += ends[rnd() % ends.size()];
    }

    std::vector<std::string> want;
    model::Reader reader{data};
    MatchedEvent event;
    do {
      model::Call(reader, table, event);
      if (event.found == 1)
        want.push_back(EventWords(event.howdie, event.name1, event.name2, true));
    } while (!reader.AtEnd());

    ChunkExaminer examiner(matcher);
    ExaminedChunk chunk;
    std::string text = data;
    examiner.Examine(text.data(), text.size(), chunk);
    std::vector<std::string> got;
    for (const ChunkEvent& e : chunk.events) {
      auto name = [&](std::uint32_t n) -> std::string {
        return n == ChunkEvent::kNull ? "null" : std::string(chunk.names.at(n));
      };
      const std::string second = e.name2 == ChunkEvent::kNoName ? "team's" : name(e.name2);
      got.push_back(EventWords(matcher.howdie(e.record), name(e.name1), second, false));
    }
    events += static_cast<int>(want.size());
    ASSERT_EQ(got.size(), want.size()) << "seed " << seed << " (" << kind << "), table:\n"
                                       << Describe(table);
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << "seed " << seed << " (" << kind << "), event " << i
                                 << ", table:\n"
                                 << Describe(table);
    }
  }
  EXPECT_GT(kinds["walked"], 100);
  EXPECT_GT(kinds["walked, four-byte"], 10);
  EXPECT_GT(kinds["line by line"], 10);
  EXPECT_GT(events, 20000);
}

}  // namespace
}  // namespace hexstat

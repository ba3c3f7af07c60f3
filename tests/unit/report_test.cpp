/*
 * Checks how player names are cleaned, replaced from a names file and escaped, and then how whole
 * pages are written. Page turns a player table into ranked rows, looks up each listed name and
 * writes the page to a temporary directory; it does no cleaning, so a test gives it names as they
 * should be looked up. Split cuts the result into lines, which the page test finds by their place
 * within the head, match block, rows and footer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "report/cleaning.h"
#include "report/namemap.h"
#include "report/writer.h"
#include "testutil.h"

namespace hexstat {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::string Clean(const std::string& name) { return CleanName(name); }

// Each byte gives one character. The last case shows that upper-casing does not turn 0x9E into
// 0x8E, or both would come out alike. "\x01" and "abc" are separate literals because a, b and c
// are hex digits and would be taken into the escape, and the zero byte needs its explicit length
// to get into the string at all.
TEST(CleanName, Names) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"o'neil", "O]NEIL"},
      {"\xE1\xE2\xE3", "ABC"},
      {"\xC1\xC2\xC3", "ABC"},
      {"\x12\xB0\x1B\xB9", "0099"},
      {"\xA2\xA0\xA1", "\"  "},
      {"{|}~\x7F", "[ ]  "},
      {"\xDC\xDE\xDF\xE0", "    "},
      {std::string("\0", 1), " "},
      {"\x01"
       "abc\x02",
       " ABC "},
      {"Z[_z", "Z[_Z"},
      {"", ""},
      // Upper-casing first: 254 becomes 222 (no entry), 247 and 255 have no capital.
      {"\xFE\xF7\xFF", " W "},
      {"\x9E\x8E", "- "},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.out) << c.in;
}

TEST(CleanName, EveryCodeGivesOnePlainCharacter) {
  int entries = 0;
  for (int c = 0; c < 256; ++c) {
    if (ConsoleCharTable()[c] != 0) ++entries;
    const std::string out = Clean(std::string(1, static_cast<char>(c)));
    ASSERT_EQ(out.size(), 1u);
    // Unsigned, so that a byte above 127 would compare as a large value and not as a negative one.
    const unsigned char o = static_cast<unsigned char>(out[0]);
    EXPECT_TRUE(o >= 32 && o <= 96 && o != '\'') << c;
  }
  // Pins the number of nonzero entries, so that one lost from or added to the table is noticed
  // even where the output would still be a plain character.
  EXPECT_EQ(entries, 108);
}

// The file is closed and its directory removed on return, so the map has to stand on its own by
// then.
NameMap Load(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "names.dat", bytes);
  InputFile in(dir / "names.dat");
  return LoadNameMap(in);
}

TEST(NameMap, LoadAndLookup) {
  // Lines are taken in pairs, a key and then its replacement. A key without a second line still
  // counts, with an empty replacement; in the fourth case the blank third line is such a key,
  // which makes two pairs.
  EXPECT_EQ(Load("A").count, 1);
  EXPECT_EQ(Load("A\r\nB").count, 1);
  EXPECT_EQ(Load("A\r\nB\r\n").count, 1);
  EXPECT_EQ(Load("A\r\nB\r\n\r\n").count, 2);

  // Pairs apply in file order to the name as it stands: A becomes B and then C. D becomes X at its
  // first pair, so the later pair for D no longer fits. Case and trailing blanks count, which is
  // why "E" is not "E ".
  const NameMap chain = Load("A\r\nB\r\nB\r\nC\r\nD\r\nX\r\nD\r\nY\r\nE \r\nwith blank\r\n");
  const struct {
    const char* name;
    const char* shown;
    bool replaced;
  } cases[] = {
      {"A", "C", true},  {"B", "C", true},           {"D", "X", true},
      {"E", "E", false}, {"E ", "with blank", true}, {"a", "a", false},
  };
  for (const auto& c : cases) {
    const DisplayName d = LookupDisplayName(chain, c.name);
    EXPECT_EQ(d.text, c.shown) << c.name;
    EXPECT_EQ(d.replaced, c.replaced) << c.name;
  }
  // A pair whose replacement is its own key lets a later pair with that key apply.
  EXPECT_EQ(LookupDisplayName(Load("A\nA\nA\nY\n"), "A").text, "Y");
  EXPECT_EQ(LookupDisplayName(Load("K"), "K").text, "");
}

TEST(NameMap, CapacityAndEmptyFile) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) {
    hundred += "l";
    hundred += std::to_string(i);
    hundred += "\n";
  }
  // A hundred lines fill all 50 pairs. A 101st line is refused even when it is blank, as the "\n"
  // case shows.
  EXPECT_EQ(Load(hundred).count, 50);
  EXPECT_THROW(Load(hundred + "one more"), RunFailure);
  EXPECT_THROW(Load(hundred + "\n"), RunFailure);
  EXPECT_THROW(Load(""), RunFailure);
}

TEST(EscapeHtml, FourCharacters) {
  // The apostrophe passes unchanged, and the ampersands that the escapes themselves bring in are
  // not escaped again.
  EXPECT_EQ(EscapeHtml("<SCRIPT>\"&'"), "&lt;SCRIPT&gt;&quot;&amp;'");
}

// The page for the rows of one table in table order, rows with kills -1 left out, with the
// date 01-02-2003.
std::string Page(const PlayerTable& t, const std::string& names, const std::string& head) {
  TempDir dir;
  WriteFile(dir / "header.htm", head);
  WriteFile(dir / "names.dat", names);
  InputFile namesFile(dir / "names.dat");
  const NameMap map = LoadNameMap(namesFile);
  {
    OutputFile page = OutputFile::Create(dir / "page");
    InputFile headFile(dir / "header.htm");
    std::vector<ListedRow> rows;
    // Table rows count from 1; index 0 is not a player.
    for (int i = 1; i <= t.Maxim; ++i) {
      const auto& s = t.stats[i];
      if (s[col::kKills] == -1) continue;
      ListedRow r;
      // Counted from the rows kept so far, not from i, so a row left out makes no gap in the
      // ranks.
      r.rank = static_cast<long long>(rows.size()) + 1;
      r.counts = {s[col::kKills], s[col::kDeaths], s[col::kGrabs], s[col::kCaps],
                  s[col::kCarrierKills]};
      r.team = s[col::kTeam];
      r.name = t.Names[i];
      r.shown = LookupDisplayName(map, r.name);
      rows.push_back(std::move(r));
    }
    WritePage(page, headFile, "A&B<i>", "Blue", rows, "01-02-2003");
    // Closed before the file is read back below, so that the whole page is in it.
    page.Close();
  }
  return testing::ReadFile(dir / "page");
}

std::vector<std::string> Split(const std::string& page) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = page.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(page.substr(from, at - from));
  }
  // Text after the last CR LF would not be among the lines returned, so it is reported here
  // instead of being lost unnoticed.
  EXPECT_EQ(from, page.size()) << "page does not end in CR LF";
  return lines;
}

TEST(WritePage, HeadMatchBlockRowsAndFooter) {
  PlayerTable t;
  t.Maxim = 4;
  const char* names[] = {"", "REX", "GONE", "<B>", "IMG"};
  // Index 0 is unused in the rows and in the columns. The last column is the team: 5 gives the
  // first team name in red, 2 the second in blue and 0 the grey Observer.
  const std::array<long long, 7> stats[] = {{},
                                            {0, 3, 0, 1, 0, 2, 5},
                                            {0, -1, 4, 0, 0, 0, 0},
                                            {0, 12, 1, 0, 0, 0, 2},
                                            {0, 1, 0, 0, 0, 0, 0}};
  for (int i = 1; i <= 4; ++i) {
    t.Names[i] = names[i];
    t.stats[i] = stats[i];
  }
  const auto lines =
      Split(Page(t, "IMG\r\n<img src=\"x.png\">\r\n", "  <HTML>, <BODY>\r\n\r\n<TABLE>\r\n"));
  // A comma ends a line of the head just as a line break does, and the blanks before a piece are
  // dropped, so "  <HTML>, <BODY>" gives two lines. The empty line is kept.
  const std::vector<std::string> head = {"<HTML>", "<BODY>", "", "<TABLE>"};
  // The page's shape (docs/page.md): the head's lines, the match block, 16 lines per row
  // written (three here), the footer; row(r) is where page row r starts.
  constexpr std::size_t kMatchLines = 7;
  constexpr std::size_t kRowLines = 16;
  constexpr std::size_t kFooterLines = 18;
  const std::size_t matchBlock = head.size();
  auto row = [&](std::size_t r) { return matchBlock + kMatchLines + (r - 1) * kRowLines; };
  // Three rows are written, so the footer stands where a fourth would start: 4 + 7 + 3 * 16 = 59.
  const std::size_t footer = row(4);
  auto line = [&](std::size_t first, std::size_t k) -> const std::string& {
    return lines.at(first + k - 1);  // line k of the block that starts at `first`
  };
  // Must come before the ranges below, which are built from iterators without a bounds check. The
  // exact count is tested further down.
  ASSERT_GE(lines.size(), footer + kFooterLines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + matchBlock), head);
  // The team names go out as given, "<i>" included, whereas a player's own name is escaped.
  const std::vector<std::string> match = {"<CENTER><FONT SIZE = 2><B>Match between ",
                                          "A&B<i>",
                                          " and ",
                                          "Blue",
                                          "<BR>Stats compiled: ",
                                          "01-02-2003",
                                          "</B></FONT></CENTER>"};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + matchBlock,
                                     lines.begin() + matchBlock + kMatchLines),
            match);

  // Table row 2 is marked: it is left out, and table rows 3 and 4 become page rows 2 and 3,
  // numbered on.
  const std::vector<std::string> row1 = {"<TR><TD><CENTER>",
                                         "1",
                                         "</CENTER></TD><TD><CENTER>",
                                         "3",
                                         "</CENTER></TD><TD><CENTER>",
                                         "0",
                                         "</CENTER></TD><TD><CENTER>",
                                         "1",
                                         "</CENTER></TD><TD><CENTER>",
                                         "0",
                                         "</CENTER></TD><TD><CENTER>",
                                         "2",
                                         "</CENTER></TD><TD><CENTER>",
                                         "<FONT COLOR=\"#FF0000\">A&B<i>",
                                         "</FONT></CENTER></TD><TD><CENTER>",
                                         "<FONT COLOR=\"#FF0000\">REX</FONT></TD></TR>"};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + row(1), lines.begin() + row(1) + kRowLines),
            row1);
  EXPECT_EQ(line(row(2), 2), "2");   // the rank
  EXPECT_EQ(line(row(2), 4), "12");  // kills
  EXPECT_EQ(line(row(2), 14), "<FONT COLOR=\"#0000FF\">Blue");
  EXPECT_EQ(line(row(2), 16), "<FONT COLOR=\"#0000FF\">&lt;B&gt;</FONT></TD></TR>");
  // An unmarked row without a team is written grey, its replacement unescaped.
  EXPECT_EQ(line(row(3), 2), "3");
  EXPECT_EQ(line(row(3), 14), "<FONT COLOR=\"#888888\">Observer");
  EXPECT_EQ(line(row(3), 16), "<FONT COLOR=\"#888888\"><img src=\"x.png\"></FONT></TD></TR>");

  ASSERT_EQ(lines.size(), footer + kFooterLines);
  // rfind with position 0 tests only whether the line starts with this text.
  EXPECT_EQ(line(footer, 1).rfind("</TABLE><BR>If you wish", 0), 0u);
  EXPECT_EQ(line(footer, 2), "\"");
  EXPECT_EQ(line(footer, 8), "<CENTER><HR WIDTH= 100 ><FONT COLOR=");
  EXPECT_EQ(line(footer, 10), "#808080");
  EXPECT_EQ(line(footer, 12), "<FONT SIZE = -1> Hexlar stat maker by <a href=");
  // The two places are compared with each other, so the contact can change without changing this
  // test, provided both change together.
  EXPECT_EQ(line(footer, 3), line(footer, 14));  // the contact address, twice
  EXPECT_EQ(line(footer, 5), line(footer, 16));  // the contact name, twice
  EXPECT_EQ(line(footer, 18), "</BODY></HTML>");
}

TEST(WritePage, EmptyHeadFails) {
  PlayerTable t;
  // The names file holds "K" because an empty one would throw the same failure and hide whether
  // the empty head was refused.
  EXPECT_THROW(Page(t, "K", ""), RunFailure);
}

}  // namespace
}  // namespace hexstat

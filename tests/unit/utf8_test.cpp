// Text as UTF-8 (base/utf8.h) and the site's texts and charts made of it (site/html.h): the
// one rule that turns bytes into UTF-8, the one JSON escaper, markup shown as text.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "site/html.h"

namespace hexstat {
namespace {

// Each row feeds two tests: bytes goes into Utf8Text and must give text, and the same raw bytes go
// into JsonString and must give json, with its enclosing quotes. The strings are std::string, not
// const char*, because a row may hold a NUL that would end a C string.
struct TextCase {
  const char* what;
  std::string bytes;
  std::string text;  // Utf8Text
  std::string json;  // JsonString
};

// Literals are split after a hex escape when the next letter is itself a hex digit: "\xa5b" would
// be read as one escape. In the Windows-1252 row, E5 is followed by the letter b and not by a
// continuation byte, so the text is not UTF-8 and E5 becomes U+00E5, written C3 A5. Malformed rows
// go the same way, byte by byte: E0 80 AF gives U+00E0, U+20AC, U+00AF.
const TextCase kTexts[] = {
    {"ASCII", "Ann", "Ann", "\"Ann\""},
    {"empty", "", "", "\"\""},
    {"quote and backslash", "a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"markup kept in JSON", "</script>", "</script>", "\"</script>\""},
    {"two-byte UTF-8 kept",
     "Bl\xc3\xa5"
     "b\xc3\xa6r",
     "Bl\xc3\xa5"
     "b\xc3\xa6r",
     "\"Bl\xc3\xa5"
     "b\xc3\xa6r\""},
    {"three-byte UTF-8 kept",
     "\xe2\x82\xac"
     "5",
     "\xe2\x82\xac"
     "5",
     "\"\xe2\x82\xac"
     "5\""},
    {"four-byte UTF-8 kept", "\xf0\x9f\x8e\xaf", "\xf0\x9f\x8e\xaf", "\"\xf0\x9f\x8e\xaf\""},
    {"highest code point kept", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
    {"byte order mark kept", "\xef\xbb\xbfX", "\xef\xbb\xbfX", "\"\xef\xbb\xbfX\""},
    {"Windows-1252 letters",
     "Bl\xe5"
     "b\xe6r",
     "Bl\xc3\xa5"
     "b\xc3\xa6r",
     "\"Bl\xc3\xa5"
     "b\xc3\xa6r\""},
    {"Windows-1252 punctuation", "\x80\x93x\x94\x9f",
     "\xe2\x82\xac\xe2\x80\x9cx\xe2\x80\x9d\xc5\xb8",
     "\"\xe2\x82\xac\xe2\x80\x9cx\xe2\x80\x9d\xc5\xb8\""},
    {"unassigned codes as C1 controls", "\x81\x8d\x8f\x90\x9d",
     "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d", "\"\\u0081\\u008d\\u008f\\u0090\\u009d\""},
    {"overlong two bytes", "\xc0\xaf", "\xc3\x80\xc2\xaf", "\"\xc3\x80\xc2\xaf\""},
    {"overlong three bytes", "\xe0\x80\xaf", "\xc3\xa0\xe2\x82\xac\xc2\xaf",
     "\"\xc3\xa0\xe2\x82\xac\xc2\xaf\""},
    {"overlong four bytes", "\xf0\x8f\xbf\xbf", "\xc3\xb0\xc2\x8f\xc2\xbf\xc2\xbf",
     "\"\xc3\xb0\\u008f\xc2\xbf\xc2\xbf\""},
    {"encoded surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac",
     "\"\xc3\xad\xc2\xa0\xe2\x82\xac\""},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac",
     "\"\xc3\xb4\\u0090\xe2\x82\xac\xe2\x82\xac\""},
    {"sequence cut short at the end", "ab\xc3", "ab\xc3\x83", "\"ab\xc3\x83\""},
    {"lone continuation byte", "\xa9x", "\xc2\xa9x", "\"\xc2\xa9x\""},
    // A text is read as a whole: one stray byte sends every byte the Windows-1252 way.
    {"valid pair beside a stray byte", "\xc3\xa9\xe9", "\xc3\x83\xc2\xa9\xc3\xa9",
     "\"\xc3\x83\xc2\xa9\xc3\xa9\""},
    {"control bytes", std::string("\x01\n\x1b\x7f", 4), std::string("\x01\n\x1b\x7f", 4),
     "\"\\u0001\\u000a\\u001b\\u007f\""},
    {"NUL", std::string("a\0b", 3), std::string("a\0b", 3), "\"a\\u0000b\""},
    {"line separators", "\xe2\x80\xa8\xe2\x80\xa9", "\xe2\x80\xa8\xe2\x80\xa9",
     "\"\\u2028\\u2029\""},
};

TEST(Utf8Text, ValidUtf8AsItIsOtherTextsAsWindows1252) {
  for (const TextCase& c : kTexts) {
    EXPECT_EQ(Utf8Text(c.bytes), c.text) << c.what;
    // The result has to be valid UTF-8 for the malformed rows too, so callers need not check it
    // again.
    EXPECT_TRUE(IsUtf8(Utf8Text(c.bytes))) << c.what;
  }
}

TEST(JsonString, OneEscaperForEveryText) {
  for (const TextCase& c : kTexts) EXPECT_EQ(JsonString(c.bytes), c.json) << c.what;
}

TEST(Utf8Text, EveryByteAloneHasItsWindows1252Character) {
  // One byte from 0x80 up is never valid UTF-8 by itself, so each of these takes the Windows-1252
  // way. The counter is an int because an unsigned char would wrap at 0xFF and the loop would not
  // end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string text = Utf8Text(std::string(1, static_cast<char>(b)));
    std::string want;
    AppendUtf8(want, Cp1252Character(static_cast<unsigned char>(b)));
    EXPECT_EQ(text, want) << b;
    // Compares two truths, so it fails in both directions: a byte keeps its own number exactly
    // when it is 0xA0 or above or one of the five unassigned codes. 0x80 becomes U+20AC, so both
    // sides are false there.
    EXPECT_EQ(Cp1252Character(static_cast<unsigned char>(b)) == static_cast<char32_t>(b),
              b >= 0xA0 || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
        << b;
  }
}

TEST(SiteText, MarkupShownAsText) {
  // References that name no usable character (a surrogate, zero, a number past 10FFFF, an unknown
  // name) stay as they were written. A "<" that is never closed drops the rest, so "a<b" gives
  // "a", while a lone ">" is kept.
  struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<b>Ann</b>", "Ann"},
      {"<a href=\"p.html\"><img src=\"a.png\" alt=\"\">Ann</a>", "Ann"},
      {"Cats &amp; Dogs", "Cats & Dogs"},
      {"&lt;/svg&gt;", "</svg>"},
      {"&quot;&apos;&nbsp;", "\"'\xc2\xa0"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#xD800;&#0;&#x110000;", "&#xD800;&#0;&#x110000;"},
      {"&unknown; & alone", "&unknown; & alone"},
      {"&#233;", "\xc3\xa9"},
      {"a<b", "a"},
      {"1 > 0", "1 > 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(site::MarkupText(c.html), c.text) << c.html;
}

TEST(SiteText, DisplayNamesAsHtmlAndAsText) {
  // The flag beside the name says whether it is markup. Without it the tags are escaped for HTML
  // and kept literally in plain text; with it the HTML keeps its tags and only the bytes are
  // converted, E5 to C3 A5.
  struct {
    DisplayName shown;
    const char* html;
    const char* plain;
  } cases[] = {
      {{"<B>KIM</B>", false}, "&lt;B&gt;KIM&lt;/B&gt;", "<B>KIM</B>"},
      {{"<i>Bl\xe5</i>", true}, "<i>Bl\xc3\xa5</i>", "Bl\xc3\xa5"},
      {{"<a href=\"x\">Ann &amp; Bo</a>", true}, "<a href=\"x\">Ann &amp; Bo</a>", "Ann & Bo"},
      {{"<img src=\"ann.png\">", true}, "<img src=\"ann.png\">", "ANN"},
      {{"\xc3\xa9"
        "ric",
        false},
       "\xc3\xa9"
       "ric",
       "\xc3\xa9"
       "ric"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site::ShownHtml(c.shown), c.html) << c.shown.text;
    // "ANN" is the fallback for a name with no text left once its tags are gone, as with the lone
    // image.
    EXPECT_EQ(site::ShownPlain(c.shown, "ANN"), c.plain) << c.shown.text;
  }
}

// Only a chart's own elements: a label holding markup stays text in the SVG.
TEST(SiteCharts, LabelsAreTextAndLongOnesNarrowed) {
  const std::string name = "</svg><script>alert(1)</script>";
  const std::string chart = site::BarChart("c", "k & d", {{"<b>kills</b>", "kills"}},
                                           {{name, name + " tip", {5}}}, "total");
  EXPECT_EQ(chart.find("<script"), std::string::npos);
  // The first and the last closing tag are the same one, so the "</svg>" inside the name did not
  // end the chart early.
  EXPECT_EQ(chart.find("</svg>"), chart.rfind("</svg>"));
  // The escaped name must be present, otherwise a chart that simply dropped the label would pass
  // the checks above.
  EXPECT_NE(chart.find("&lt;/svg&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_NE(chart.find("aria-label=\"k &amp; d\""), std::string::npos);
  // A name of 31 characters fits and keeps its natural width; the 120 wide letters below do not,
  // and are squeezed to a fixed length.
  EXPECT_EQ(chart.find("textLength"), std::string::npos);
  const std::string longName(120, 'W');
  const std::string wide =
      site::BarChart("c", "c", {{"kills", "kills"}}, {{longName, "", {1}}}, "t");
  EXPECT_NE(wide.find("textLength=\"344.0\""), std::string::npos);
}

TEST(SiteCharts, MovingAverageOverAWindow) {
  // A series of n values and a window of w give n - w + 1 averages, here 5 - 2 + 1 = 4, beginning
  // with (2 + 4) / 2 = 3. A window longer than the series gives none.
  EXPECT_EQ(site::MovingAverage({2, 4, 6, 8, 10}, 2), (std::vector<double>{3, 5, 7, 9}));
  EXPECT_EQ(site::MovingAverage({3, 3, 9}, 3), (std::vector<double>{5}));
  EXPECT_TRUE(site::MovingAverage({3, 3, 9}, 5).empty());
  EXPECT_TRUE(site::MovingAverage({}, 3).empty());
}

}  // namespace
}  // namespace hexstat

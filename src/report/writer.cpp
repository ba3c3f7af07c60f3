/*
 * Formats ranked rows into a finished HTML page, strictly from top to bottom. WritePage copies the
 * head template, then adds the match block, the rows and the footer, mixing fixed text from
 * page_text.h with the caller's values. Write leaves a line open and WriteLine ends it, so the
 * choice between them fixes the page's line layout. The date is passed in, which keeps the clock
 * out of the page writing.
 */
#include "report/writer.h"

#include <ctime>

#include "base/failure.h"
#include "report/page_text.h"

namespace hexstat {
namespace {

void WriteCount(OutputFile& page, long long n) { page.WriteLine(TrimBlanks(NumberText(n))); }

}  // namespace

// Works in one pass over the input, so the ampersand of an entity just added is not escaped again.
// Text that is already escaped does change: &lt; becomes &amp;lt;.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// Address and name fall back independently, so a page may pair a given address with the built-in
// link text. Only given values are escaped; the built-in ones go out as they stand.
void WriteContactLink(OutputFile& page, const PageContact& contact) {
  page.WriteLine(page::kQuote);
  page.Write(page::kMailto);
  page.WriteLine(contact.address ? EscapeHtml(*contact.address)
                                 : std::string(page::kContactAddress));
  page.WriteLine(page::kQuote);
  page.Write(page::kLinkTextOpen);
  page.Write(contact.name ? EscapeHtml(*contact.name) : std::string(page::kContactName));
  page.WriteLine(page::kLinkClose);
}

}  // namespace

std::string TodayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // MM-DD-YYYY takes 10 characters and the terminating null, so 16 leaves some slack.
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  return text;
}

void WritePage(OutputFile& page, InputFile& head, std::string_view redTeamName,
               std::string_view blueTeamName, const std::vector<ListedRow>& rows,
               std::string_view date, const PageContact& contact) {
  // The loop below reads before it tests for the end, so an empty template has to be refused here,
  // before anything is written.
  if (head.AtEnd()) FailFile("cannot read", head.path(), "the head template is empty");
  do {
    page.WriteLine(head.ReadField());
  } while (!head.AtEnd());
  head.Close();

  page.WriteLine(page::kMatchOpen);
  page.WriteLine(redTeamName);
  page.WriteLine(page::kMatchAnd);
  page.WriteLine(blueTeamName);
  page.WriteLine(page::kMatchDate);
  page.WriteLine(date);
  page.WriteLine(page::kMatchClose);

  for (const ListedRow& row : rows) {
    // These defaults stay for any team code other than red or blue.
    std::string_view colour = page::kNoTeamColour;
    std::string_view teamText = page::kNoTeamText;
    if (row.team == team::kRed) {
      colour = page::kRedColour;
      teamText = redTeamName;
    } else if (row.team == team::kBlue) {
      colour = page::kBlueColour;
      teamText = blueTeamName;
    }
    page.WriteLine(page::kRowOpen);
    WriteCount(page, row.rank);
    // The rank has already filled the first cell, so a break goes before each count, not after it.
    for (const long long count : row.counts.Columns()) {
      page.WriteLine(page::kCellBreak);
      WriteCount(page, count);
    }
    page.WriteLine(page::kCellBreak);
    // Colour and team text are pieces of one output line, hence Write up to the last piece. The
    // name cell repeats the same colour.
    page.Write(page::kFontOpen);
    page.Write(colour);
    page.Write(page::kFontOpenEnd);
    page.WriteLine(teamText);
    page.WriteLine(page::kTeamCellClose);
    page.Write(page::kFontOpen);
    page.Write(colour);
    page.Write(page::kFontOpenEnd);
    page.Write(row.shown.replaced ? row.shown.text : EscapeHtml(row.shown.text));
    page.WriteLine(page::kNameCellClose);
  }

  page.Write(page::kFooterTableEnd);
  page.EndLine();
  WriteContactLink(page, contact);
  page.WriteLine(page::kFooterAsk);
  page.WriteLine(page::kFooterAskClan);
  page.Write(page::kRuleOpen);
  // Unlike the counts in the rows, this number is written without TrimBlanks.
  page.Write(NumberText(page::kRuleWidth));
  page.Write(" ");
  page.WriteLine(page::kRuleClose);
  page.WriteLine(page::kQuote);
  page.WriteLine(page::kFooterColour);
  page.WriteLine(page::kQuote);
  page.WriteLine(page::kMakerLine);
  // The footer shows the contact twice; passing the same one keeps both links alike.
  WriteContactLink(page, contact);
  page.Write(page::kRightsNotice);
  page.WriteLine(page::kFooterFontsClose);
  page.WriteLine(page::kPageEnd);
}

}  // namespace hexstat

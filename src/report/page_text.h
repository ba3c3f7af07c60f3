// The fixed wording of the page, in one place: the match block, the pieces of a player row
// and the footer. The writer (report/writer.h) only puts values between them. docs/page.md
// lists the page line by line.
#pragma once

#include <string_view>

namespace hexstat::page {

inline constexpr std::string_view kContactAddress = "stats@hexstat.invalid";
inline constexpr std::string_view kContactName = "the hexstat team";
inline constexpr std::string_view kRightsNotice =
    "Made with hexstat, free software; the statistics belong to the players.";

// The match block; the team names and the date go between these lines.
inline constexpr std::string_view kMatchOpen = "<CENTER><FONT SIZE = 2><B>Match between ";
inline constexpr std::string_view kMatchAnd = " and ";
inline constexpr std::string_view kMatchDate = "<BR>Stats compiled: ";
inline constexpr std::string_view kMatchClose = "</B></FONT></CENTER>";

// A player row: these lines alternate with the rank and the five counts.
inline constexpr std::string_view kRowOpen = "<TR><TD><CENTER>";
inline constexpr std::string_view kCellBreak = "</CENTER></TD><TD><CENTER>";
inline constexpr std::string_view kFontOpen = "<FONT COLOR=\"";
inline constexpr std::string_view kFontOpenEnd = "\">";
inline constexpr std::string_view kTeamCellClose = "</FONT></CENTER></TD><TD><CENTER>";
inline constexpr std::string_view kNameCellClose = "</FONT></TD></TR>";

// Team colours and the text of a team cell without a team.
inline constexpr std::string_view kRedColour = "#FF0000";
inline constexpr std::string_view kBlueColour = "#0000FF";
inline constexpr std::string_view kNoTeamColour = "#888888";
inline constexpr std::string_view kNoTeamText = "Observer";

// The footer; the two contact links and the rights notice come from the constants above.
inline constexpr std::string_view kFooterTableEnd =
    "</TABLE><BR>If you wish to have your image/link appear in this stats screen email the "
    "folowing to <a href=";
inline constexpr std::string_view kQuote = "\"";
inline constexpr std::string_view kMailto = "mailto:";
inline constexpr std::string_view kLinkTextOpen = ">";
inline constexpr std::string_view kLinkClose = "</a>";
inline constexpr std::string_view kFooterAsk =
    "<BR>1: A text file containing your name in varnok ascii<BR>2: An unbroken link to an "
    "image that is no taller than 50 pixels<BR>";
inline constexpr std::string_view kFooterAskClan =
    "3: A link to a page conaining info about your membership in your clan</CENTER>";
inline constexpr std::string_view kRuleOpen = "<CENTER><HR WIDTH=";
inline constexpr long long kRuleWidth = 100;
inline constexpr std::string_view kRuleClose = "><FONT COLOR=";
inline constexpr std::string_view kFooterColour = "#808080";
inline constexpr std::string_view kMakerLine = "<FONT SIZE = -1> Hexlar stat maker by <a href=";
inline constexpr std::string_view kFooterFontsClose = "</FONT></FONT></CENTER>";
inline constexpr std::string_view kPageEnd = "</BODY></HTML>";

}  // namespace hexstat::page

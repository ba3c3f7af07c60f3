// The page writer: copies the head template, then writes the match block, one 16-line row
// per listed player and the footer, every line ended by CR LF. It only formats the rows the
// ranking (report/ranking.h) returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/textfile.h"
#include "report/ranking.h"

namespace hexstat {

// & < > and the double quote as HTML entities; every other byte unchanged.
std::string EscapeHtml(std::string_view text);

// The page owner's address and link text in the footer: each escaped as a name is; none
// keeps the page's own.
struct PageContact {
  std::optional<std::string> address;
  std::optional<std::string> name;
};

// Writes the whole page to `page` and closes `head`: the head template, the match block with
// `date` on its date line, one row per listed row and the footer (docs/page.md lists the page
// line by line). A display name that no key of names.dat replaced is escaped; a replacement
// and the team names go in unchanged.
void WritePage(OutputFile& page, InputFile& head, std::string_view redTeamName,
               std::string_view blueTeamName, const std::vector<ListedRow>& rows,
               std::string_view date, const PageContact& contact = {});

// Today's date as the page shows it: MM-DD-YYYY.
std::string TodayText();

}  // namespace hexstat

// The page writer: copies the head template, then writes the match block, one 16-line row
// per listed player and the footer, every line ended by CR LF. It only formats what the
// ranking and the name cleaning left in the table.
#pragma once

#include <string>
#include <string_view>

#include "analysis/players.h"
#include "base/textfile.h"
#include "report/namemap.h"

namespace hexstat {

// & < > and the double quote as HTML entities; every other byte unchanged.
std::string EscapeHtml(std::string_view text);

// Writes the whole page to `page` and closes `head`. Rows marked excluded are left out and
// the written rows are numbered 1, 2, 3 ... A cleaned name that no key of `names` replaced
// is escaped; a replacement and the team names go in unchanged. `date` goes on the
// date line, M6; docs/page.md lists the page line by line.
void WriteReport(OutputFile& page, InputFile& head, std::string_view redTeamName,
                 std::string_view blueTeamName, const PlayerTable& table, const NameMap& names,
                 std::string_view date);

// Today's date as the page shows it: MM-DD-YYYY.
std::string TodayText();

}  // namespace hexstat

// The page name suggested for a log (the window's ">" and the command line's default):
// the log's name up to and with its first ".", then "html". game.log gives game.html,
// a.b.log gives a.html, a name without "." gives just "html".
#pragma once

#include <string>
#include <string_view>

namespace hexstat {

std::string SuggestPageName(std::string_view logFileName);

}  // namespace hexstat

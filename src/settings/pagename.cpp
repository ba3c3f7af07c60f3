/*
 * Keeps a log name through its first dot, whose position counted from 1 serves as the length, and
 * appends the page's extension.
 */
#include "settings/pagename.h"

#include "base/textfile.h"

namespace hexstat {

std::string SuggestPageName(std::string_view logFileName) {
  const std::size_t n = FindText(logFileName, ".", 1);
  return std::string(FirstChars(logFileName, n)) + "html";
}

}  // namespace hexstat

// Name cleaning: turns every player name from the game's console characters into plain
// upper-case text of the same length, before the display-name lookup and the page see it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace hexstat {

// The plain look-alike of each console code outside 32 to 122; 0 where a code has none (such
// a code becomes a blank).
const std::array<char, 256>& ConsoleCharTable();

// The cleaned form of one character code, after upper-casing: "'" gives "]", 32 to 122
// stay, a ConsoleCharTable entry replaces, anything else is a blank.
char CleanCode(unsigned char c);

// cleannames for one name: upper-cased and cleaned, byte for byte.
std::string CleanName(std::string_view name);

}  // namespace hexstat

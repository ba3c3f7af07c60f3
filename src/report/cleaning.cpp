/*
 * Builds the look-alike table at compile time, then cleans names byte by byte: a code is
 * upper-cased first, and CleanCode consults the table only when the result lies outside 32 to 122.
 */
#include "report/cleaning.h"

#include "base/textfile.h"

namespace hexstat {
namespace {

struct Console {
  std::array<char, 256> table{};
  constexpr Console() {
    auto set = [this](int code, char c) { table[code] = c; };
    auto run = [this](int from, int to, char first) {
      for (int c = from; c <= to; ++c) table[c] = static_cast<char>(first + (c - from));
    };
    for (int c : {5, 14, 15, 28, 170}) set(c, '*');
    for (int c : {16, 29, 123, 128, 144, 157, 168, 188, 219, 251}) set(c, '[');
    for (int c : {17, 31, 125, 130, 145, 159, 167, 169, 190, 221, 253}) set(c, ']');
    for (int c : {30, 129, 158, 173}) set(c, '-');
    // Each run counts up from its first character: 18 gives '0' and 27 gives '9', as 193 to 218
    // give 'A' to 'Z'.
    run(18, 27, '0');
    run(176, 185, '0');
    run(193, 218, 'A');
    run(225, 250, 'A');
    set(160, ' ');
    set(161, ' ');
    set(162, '"');
    set(174, '.');
    set(189, '=');
    set(191, '?');
  }
};
constexpr Console kConsole;

}  // namespace

const std::array<char, 256>& ConsoleCharTable() { return kConsole.table; }

char CleanCode(unsigned char c) {
  // Has to come before the range test, since the apostrophe is 39.
  if (c == '\'') return ']';
  if (c >= 32 && c <= 122) return static_cast<char>(c);
  const char r = kConsole.table[c];
  return r != 0 ? r : ' ';
}

std::string CleanName(std::string_view name) {
  static const std::array<char, 256> clean = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = CleanCode(UpperCode(static_cast<unsigned char>(c)));
    return t;
  }();
  std::string out(name);
  for (char& c : out) c = clean[static_cast<unsigned char>(c)];
  return out;
}

}  // namespace hexstat

// Text as UTF-8: the one rule by which the core's 8-bit texts are shown wherever UTF-8 is
// written (the site's pages other than the match pages, stats.json, the pattern report's
// JSON) and the window shows them. The match pages keep their bytes as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hexstat {

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0: overlong forms,
// encoded surrogates, code points past U+10FFFF and a sequence cut short are not valid.
std::size_t Utf8SequenceLength(std::string_view bytes);

bool IsUtf8(std::string_view bytes);

// The Windows-1252 character of a byte; the five codes that set leaves unassigned (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value.
char32_t Cp1252Character(unsigned char byte);

void AppendUtf8(std::string& out, char32_t code);

// `bytes` as UTF-8: a text that is valid UTF-8 as it is, any other byte by byte as its
// Windows-1252 character. A text is read as a whole, so a name in Windows-1252 that happens
// to hold a valid pair (as "Ã©" does) is not half read the other way.
std::string Utf8Text(std::string_view bytes);

// A JSON string of `bytes` read by Utf8Text: the quote and the backslash escaped, control
// characters (C0, DEL, C1) and the two line separators as \uXXXX, everything else as UTF-8.
std::string JsonString(std::string_view bytes);
// The same, appended to `out`.
void AppendJsonString(std::string& out, std::string_view bytes);

}  // namespace hexstat

// A plain model of the reading and matching rules, one byte and one search at a time over
// text held in memory, for the unit tests and the fuzz targets to hold the core against. It
// shares no code with the core (its own search, trim and letter case), so that a fault in a
// core helper shows up as a disagreement instead of being copied into the model; only the
// event it fills is the line-by-line reference's (linebyline.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/patterns.h"
#include "tests/model/linebyline.h"

namespace hexstat::model {

// Letter case by the three letter ranges of the code page.
inline char Lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 192 && u <= 214) || (u >= 216 && u <= 222)) {
    return static_cast<char>(u + 32);
  }
  return c;
}

// 1-based position of `pattern` in `text` at or after `start`, 0 when absent; nothing is
// found in an empty text, and an empty pattern is found at `start`.
inline std::size_t Find(std::string_view text, std::string_view pattern, std::size_t start) {
  if (text.empty() || start == 0 || start > text.size()) return 0;
  const std::size_t at = text.find(pattern, start - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

// `n` characters from 1-based position `p`, fewer at the end of the text.
inline std::string Mid(std::string_view text, std::size_t p, std::size_t n) {
  if (p == 0 || p > text.size()) return {};
  return std::string(text.substr(p - 1, n));
}

// Without the blanks at either end.
inline std::string Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The reading rules over a whole file in memory.
struct Reader {
  std::string_view data;
  std::size_t pos = 0;

  bool AtEnd() const { return pos >= data.size(); }
  int Peek() const { return AtEnd() ? -1 : static_cast<unsigned char>(data[pos]); }

  // CR, CR LF or LF: consumed as one line end. Returns false when none stands here.
  bool TakeLineEnd() {
    if (Peek() == '\r') {
      ++pos;
      if (Peek() == '\n') ++pos;
      return true;
    }
    if (Peek() == '\n') {
      ++pos;
      return true;
    }
    return false;
  }

  std::string ReadLine() {
    const std::size_t end = std::min(data.find_first_of("\r\n", pos), data.size());
    std::string line(data.substr(pos, end - pos));
    pos = end;
    TakeLineEnd();
    return line;
  }

  std::string ReadField() {
    while (Peek() == ' ') ++pos;
    std::string field;
    if (Peek() == '"') {
      ++pos;
      while (!AtEnd() && Peek() != '"') field += data[pos++];
      if (Peek() == '"') ++pos;
      while (!AtEnd() && Peek() != ',' && Peek() != '\r' && Peek() != '\n') ++pos;
    } else {
      while (!AtEnd() && Peek() != ',' && Peek() != '\r' && Peek() != '\n') field += data[pos++];
    }
    if (Peek() == ',') {
      ++pos;
    } else {
      TakeLineEnd();
    }
    return field;
  }
};

// A line the matcher passes over: it starts with "]", or its first ":" comes before its
// first blank.
inline bool Skipped(std::string_view line) {
  if (!line.empty() && line[0] == ']') return true;
  const std::size_t colon = Find(line, ":", 1);
  return colon != 0 && colon < Find(line, " ", 1);
}

// Lower case; then the first quoted "off my field!!!" loses its quotes.
inline void Normalise(std::string& word) {
  for (char& c : word) c = Lower(c);
  if (const std::size_t p = Find(word, "\"off my field!!!\"", 1); p != 0) {
    word.replace(p - 1, 15, "off my field!!!");
    word.resize(word.size() - 2);
  }
}

// The record test: records in file order, four searches each from the start of the line,
// the first blank at or after the hit of fields 1 and 3, "(start)" and "(end)". On a match
// sets howdie, name1, name2 and found = 1 and returns true; otherwise changes nothing.
inline bool Examine(const PatternTable& table, std::string_view word,
                    linebyline::MatchedEvent& event) {
  for (int i = 0; i < table.wordon; ++i) {
    const auto& f = table.deathz[i].field;
    std::array<std::size_t, 4> location{};
    for (int k = 0; k < 4; ++k) {
      std::size_t pos = Find(word, f[k], 1);
      if (k % 2 == 0 && pos != 0) pos = Find(word, " ", pos);
      if (f[k] == "(start)") pos = 1;
      if (f[k] == "(end)") pos = word.size() + 1;
      location[k] = pos;
    }
    if (location[0] != 0 && location[1] > location[0] && location[2] > 0 &&
        location[3] > location[2]) {
      event.howdie = f[4];
      event.name1 = Trim(Mid(word, location[0], location[1] - location[0]));
      event.name2 = Trim(Mid(word, location[2], location[3] - location[2]));
      event.found = 1;
      return true;
    }
  }
  return false;
}

// One linebyline::getnames call: clears the names, the flag and the line, reads on to the next line
// that is not skipped, normalises it and tests it. At the end of the log the last line read stays
// in `word`, unchanged.
inline void Call(Reader& log, const PatternTable& table, linebyline::MatchedEvent& event) {
  event.name1.clear();
  event.name2.clear();
  event.found = 0;
  event.word.clear();
  for (;;) {
    if (log.AtEnd()) return;
    event.word = log.ReadLine();
    if (!Skipped(event.word)) break;
  }
  Normalise(event.word);
  Examine(table, event.word, event);
}

}  // namespace hexstat::model

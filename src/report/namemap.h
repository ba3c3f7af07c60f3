// The display-name map from "names.dat": pairs of lines, a cleaned player name and the text
// the page shows in its place (often an image or a link: the page owner's own markup).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/textfile.h"

namespace hexstat {

inline constexpr int kMaxNamePairs = 50;

struct NameMap {
  std::array<std::string, kMaxNamePairs + 1> key;          // pair k at [k], 1 to count
  std::array<std::string, kMaxNamePairs + 1> replacement;  // "" for a last key without one
  int count = 0;
};

// Reads the open names file to its end: a key line, then a replacement line unless the file
// has ended. The first line is read before any end test, so an empty file throws; so does a
// line after the 50th pair.
NameMap LoadNameMap(InputFile& file);

struct DisplayName {
  std::string text;
  bool replaced = false;  // some key matched on the way
};

// Passes the name through the pairs in file order; each key that equals the text so far
// replaces it, so substitutions chain.
DisplayName LookupDisplayName(const NameMap& map, std::string_view name);

}  // namespace hexstat

/*
 * Loads pairs of lines into a fixed table counted from 1 and runs a name through them.
 */
#include "report/namemap.h"

#include "base/failure.h"

namespace hexstat {

NameMap LoadNameMap(InputFile& file) {
  NameMap map;
  if (file.AtEnd()) FailFile("cannot read", file.path(), "the names file is empty");
  for (;;) {
    // Tested before count grows, so the index stays within the arrays; a file ending with pair 50
    // leaves the loop first.
    if (map.count == kMaxNamePairs) {
      FailFile("cannot load", file.path(),
               "more than " + std::to_string(kMaxNamePairs) + " name pairs (the map holds " +
                   std::to_string(kMaxNamePairs) + ")");
    }
    ++map.count;
    file.ReadLine(map.key[map.count]);
    if (!file.AtEnd()) file.ReadLine(map.replacement[map.count]);
    if (file.AtEnd()) break;
  }
  return map;
}

DisplayName LookupDisplayName(const NameMap& map, std::string_view name) {
  DisplayName out{std::string(name), false};
  // No break on a match: with A to B and then B to C, A comes out as C.
  for (int k = 1; k <= map.count; ++k) {
    if (map.key[k] == out.text) {
      out.text = map.replacement[k];
      out.replaced = true;
    }
  }
  return out;
}

}  // namespace hexstat

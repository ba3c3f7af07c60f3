#include "analysis/patterns.h"

#include "base/failure.h"

namespace hexstat {

PatternTable readdeaths(InputFile& file) {
  const std::string& path = file.path();
  PatternTable table;
  if (file.AtEnd()) FailFile("cannot read", path, "the pattern file is empty");
  for (int record = 1;; ++record) {
    if (record > kMaxPatternRecords) {
      FailFile("cannot load", path,
               "more than " + std::to_string(kMaxPatternRecords) +
                   " pattern records (the table holds " + std::to_string(kMaxPatternRecords) + ")");
    }
    PatternRecord& r = table.deathz[record - 1];
    for (int k = 0; k < 5; ++k) {
      if (file.AtEnd()) {
        FailFile("cannot read", path,
                 "record " + std::to_string(record) + " ends after " + std::to_string(k) +
                     " of its 5 fields");
      }
      r.field[k] = ToLower(file.ReadField());
    }
    if (file.AtEnd()) {
      table.wordon = record;
      return table;
    }
  }
}

}  // namespace hexstat

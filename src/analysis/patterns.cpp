/*
 * Reads five fields at a time into the fixed table until the input ends right after a fifth field.
 * Every other ending throws through FailFile, so a caller gets a complete table or none, though
 * `origins` keeps the entries appended before the failure.
 */
#include "analysis/patterns.h"

#include "base/failure.h"

namespace hexstat {

PatternTable readdeaths(InputFile& file, std::vector<PatternOrigin>* origins) {
  const std::string& path = file.path();
  PatternTable table;
  if (file.AtEnd()) FailFile("cannot read", path, "the pattern file is empty");
  for (int record = 1;; ++record) {
    // Checked before the table is indexed: with 50 records read and input left, record 51 throws
    // instead of touching deathz[50].
    if (record > kMaxPatternRecords) {
      FailFile("cannot load", path,
               "more than " + std::to_string(kMaxPatternRecords) +
                   " pattern records (the table holds " + std::to_string(kMaxPatternRecords) + ")");
    }
    PatternRecord& r = table.deathz[record - 1];
    PatternOrigin origin;
    origin.offset = file.BytesRead();
    for (int k = 0; k < 5; ++k) {
      if (file.AtEnd()) {
        FailFile("cannot read", path,
                 "record " + std::to_string(record) + " ends after " + std::to_string(k) +
                     " of its 5 fields");
      }
      std::string field = file.ReadField();
      r.field[k] = ToLower(field);
      if (origins) origin.written[k] = std::move(field);
    }
    if (origins) origins->push_back(std::move(origin));
    if (file.AtEnd()) {
      table.wordon = record;
      return table;
    }
  }
}

}  // namespace hexstat

/*
 * Loads the pattern file into the table as lowercased records of five fields each, until the input
 * ends right after a fifth field.
 */
#include "run/patterns.h"

#include "run/failure.h"

namespace hexstat {

void readdeaths(PatternTable& table, const std::string& path, OutputFile& trace,
                RunObserver& ui) {
  ui.ShowStatus(status::kBetween);
  InputFile file(path);
  trace.WriteLine("between.dat");
  trace.Flush();
  table.wordon = 0;
  if (file.AtEnd()) FailFile("cannot read", path, "the pattern file is empty");
  for (int record = 1;; ++record) {
    // Reached only while input remains, so a file of exactly kMaxPatternRecords records loads and
    // one more fails before it is stored.
    if (record > kMaxPatternRecords) {
      FailFile("cannot load", path,
               "more than " + std::to_string(kMaxPatternRecords) +
                   " pattern records (the table holds " +
                   std::to_string(kMaxPatternRecords) + ")");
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
    // The count is set only here, so a failed load leaves wordon at 0 although earlier rows are
    // already overwritten.
    if (file.AtEnd()) {
      table.wordon = record;
      break;
    }
  }
  file.Close();
}

}  // namespace hexstat

// The event pattern table loaded from "between.dat". The matcher (analysis/matcher.h) reads
// it; nothing else does.
//
// A record is five fields, read with ReadField and stored lower-cased:
//   field 1, 2  the texts just before and just after the first name
//   field 3, 4  the same for the second name
//   field 5     the event type that the accounting acts on (analysis/players.h)
// "(start)" and "(end)" stand for the start and the end of the line. Records may spread
// over lines or share one: the loader takes the next five fields wherever they stand.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/textfile.h"

namespace hexstat {

inline constexpr int kMaxPatternRecords = 50;

struct PatternRecord {
  std::array<std::string, 5> field;  // field[0] is field 1
};

struct PatternTable {
  // deathz, the pattern records (named after the kill messages most of them match):
  // records 1 to wordon, at [0, wordon).
  std::array<PatternRecord, kMaxPatternRecords> deathz;
  int wordon = 0;  // wordon, the record count: how many records are loaded
};

// Where a record stands in the pattern file, for reports on it: the byte offset its first
// field is read from (on the line the record starts on) and its fields as written.
struct PatternOrigin {
  std::uint64_t offset = 0;
  std::array<std::string, 5> written;
};

// readdeaths ("read the death patterns"): loads every record of the open pattern file. An
// empty file, a last record short of five fields and a record after the 50th throw. With
// `origins`, one entry per record loaded is appended there; the table is the same either way.
PatternTable readdeaths(InputFile& file, std::vector<PatternOrigin>* origins = nullptr);

}  // namespace hexstat

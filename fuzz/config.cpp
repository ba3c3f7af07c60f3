// ReadConfiguration over arbitrary bytes, held against the prefix rules applied to the lines
// of the model's plain reader: exact prefixes, untrimmed values, the last line of a key wins.
#include "settings/config.h"

#include <cstdint>
#include <string>

#include "base/failure.h"
#include "fuzz/support.h"
#include "tests/model/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hexstat;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static fuzz::MemFile file;
  file.Set(bytes);

  ConfigValues got;
  bool failed = false;
  try {
    got = ReadConfiguration(file.path());
  } catch (const RunFailure&) {
    failed = true;
  }
  // Empty input is the one case that must fail; a single byte, even a lone line end, must be read
  // without failure.
  HEXSTAT_FUZZ_CHECK(failed == bytes.empty());
  if (failed) return 0;

  ConfigValues want;
  model::Reader ref{bytes};
  // The input has at least one byte here, so a line can be read before the end is tested.
  do {
    const std::string line = ref.ReadLine();
    auto take = [&](std::string_view prefix, std::string& value) {
      if (line.size() >= prefix.size() && line.compare(0, prefix.size(), prefix) == 0) {
        // "TeamRed =  Foxes" gives " Foxes" with its blank, and a later bare "TeamRed = " empties
        // the value again.
        value = line.substr(prefix.size());
      }
    };
    take("ProgramDir = ", want.ProgramDir);
    take("InputFileDir = ", want.InputFileDir);
    take("OutputFileDir = ", want.OutputFileDir);
    take("TeamRed = ", want.TeamRed);
    take("TeamBlue = ", want.TeamBlue);
  } while (!ref.AtEnd());

  // A key that no line sets keeps its ConfigValues default in want, so these checks also catch a
  // value that the reader set without cause.
  HEXSTAT_FUZZ_CHECK(got.ProgramDir == want.ProgramDir);
  HEXSTAT_FUZZ_CHECK(got.InputFileDir == want.InputFileDir);
  HEXSTAT_FUZZ_CHECK(got.OutputFileDir == want.OutputFileDir);
  HEXSTAT_FUZZ_CHECK(got.TeamRed == want.TeamRed);
  HEXSTAT_FUZZ_CHECK(got.TeamBlue == want.TeamBlue);
  return 0;
}

// Faults that hostile input found in the core, one test each, named after the fault.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/hostile/scene.h"

namespace hexstat::hostile {
namespace {

struct NotAFile {
  const char* name;
  File file;
  Outcome want;
};

const NotAFile kInputs[] = {
    {"names_dat", File::kNames, {1, "Done", 0, File::kNames, "not a regular file"}},
    {"between_dat", File::kBetween, {1, "Between", 1, File::kBetween, "not a regular file"}},
    {"log", File::kLog, {1, "Fname", 2, File::kLog, "not a regular file"}},
    {"header_htm", File::kHeader, {1, "Header", 5, File::kHeader, "not a regular file"}},
    {"hexstat_ini", File::kConfig, {2, "", 0, File::kConfig, "not a regular file"}},
};

// A named pipe in place of an input file blocked the run in open() for good, and /dev/zero
// there read on without end (the line growing until memory ran out).
TEST(Regression, InputThatIsNoRegularFileHungTheRun) {
  for (const NotAFile& input : kInputs) {
    for (const bool pipe : {true, false}) {
      SCOPED_TRACE(std::string(input.name) + (pipe ? " as a named pipe" : " as /dev/zero"));
      Scene s;
      s.runLimitSeconds = 20;
      const fs::path path = s.PathOf(input.file);
      fs::remove(path);
      if (pipe) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      } else {
        fs::create_symlink("/dev/zero", path);
      }
      s.RunAndCheck(input.want);
    }
  }
}

// A path holding CR or LF went raw into the description, and the one error line became two.
TEST(Regression, LineEndInAPathSplitTheErrorLine) {
  Scene s;
  s.logArg = (s.root / "logs" / "no\r\nsuch.log").string();
  s.RunAndCheck({1, "Fname", 2, File::kLog, "/no\\r\\nsuch.log\": No such file or directory"});
}

}  // namespace
}  // namespace hexstat::hostile

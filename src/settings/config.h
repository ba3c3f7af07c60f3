// The configuration file "hexstat.ini": five settings, each set by a line that begins with
// its exact prefix ("ProgramDir = " and so on; case and blanks count). The value is the
// rest of the line, untrimmed; every other line is ignored; the last line of a key wins.
// Builds and runs without the window toolkit; the window and the command line both use it.
#pragma once

#include <string>

namespace hexstat {

struct ConfigValues {
  std::string ProgramDir;           // "" leaves the current directory as it is
  std::string InputFileDir = ".";   // the directory whose logs the window lists
  std::string OutputFileDir = ".";  // the directory that receives the page
  std::string TeamRed = "Red";
  std::string TeamBlue = "Blue";
};

// Reads the file at `path`. A file that cannot be opened or holds no character at all
// throws RunFailure naming it.
ConfigValues ReadConfiguration(const std::string& path);

}  // namespace hexstat

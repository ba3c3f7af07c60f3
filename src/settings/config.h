// The configuration file "hexstat.ini": five settings, each set by a line that begins with
// its exact prefix ("ProgramDir = " and so on; case and blanks count). The value is the
// rest of the line, untrimmed; every other line is ignored; the last line of a key wins.
// Builds and runs without the window toolkit; the window and the command line both use it.
#pragma once

#include <string>
#include <string_view>

namespace hexstat {

struct ConfigValues {
  ConfigValues();             // every value its key's default (kConfigKeys)
  std::string ProgramDir;     // "" leaves the current directory as it is
  std::string InputFileDir;   // the directory whose logs the window lists
  std::string OutputFileDir;  // the directory that receives the page
  std::string TeamRed;
  std::string TeamBlue;
};

// One key of the file: the prefix that sets it, its default, and what it is in a line a
// user reads (the window writes it as a comment above the key in a new file).
struct ConfigKey {
  std::string_view prefix;
  std::string ConfigValues::*value;
  std::string_view defaultValue;
  std::string_view meaning;
};

// The five keys, in the order a new file lists them.
inline constexpr ConfigKey kConfigKeys[] = {
    {"ProgramDir = ", &ConfigValues::ProgramDir, "",
     "the program directory, holding names.dat, between.dat and header.htm (empty: the "
     "directory hexstat is started in)"},
    {"InputFileDir = ", &ConfigValues::InputFileDir, ".",
     "the directory whose *.log files the window lists (relative to ProgramDir)"},
    {"OutputFileDir = ", &ConfigValues::OutputFileDir, ".",
     "the directory that receives the page (relative to ProgramDir)"},
    {"TeamRed = ", &ConfigValues::TeamRed, "Red", "the red team's name on the page"},
    {"TeamBlue = ", &ConfigValues::TeamBlue, "Blue", "the blue team's name on the page"},
};

// Reads the file at `path`. A file that cannot be opened or holds no character at all
// throws RunFailure naming it.
ConfigValues ReadConfiguration(const std::string& path);

}  // namespace hexstat

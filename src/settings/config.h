// The configuration file "hexstat.ini": five settings, each set by a line that begins with
// its exact prefix ("ProgramDir = " and so on; case and blanks count), and the page owner's
// contact the same way. The value is the rest of the line, untrimmed; every other line is
// ignored; the last line of a key wins.
// Builds and runs without the window toolkit; the window and the command line both use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hexstat {

struct ConfigValues {
  ConfigValues();             // every value its key's default (kConfigKeys)
  std::string ProgramDir;     // "" leaves the current directory as it is
  std::string InputFileDir;   // the directory whose logs the window lists
  std::string OutputFileDir;  // the directory that receives the page
  std::string TeamRed;
  std::string TeamBlue;
  // The page footer's mail address and link text; none keeps the page's own.
  std::optional<std::string> ContactAddress;
  std::optional<std::string> ContactName;
  // Bit i stands for a line of the file that set kConfigKeys[i].
  unsigned written = 0;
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

// The two contact keys, read as the five are; the window's new file does not list them.
struct ContactKey {
  std::string_view prefix;
  std::optional<std::string> ConfigValues::*value;
};
inline constexpr ContactKey kContactKeys[] = {
    {"ContactAddress = ", &ConfigValues::ContactAddress},
    {"ContactName = ", &ConfigValues::ContactName},
};

// Reads the file at `path`. A file that cannot be opened or holds no character at all
// throws RunFailure naming it. A line that would set a key but for letter case or the
// blanks around "=" sets nothing; when `warnings` is given, each such line adds one text
// there naming the file, the line and the exact form.
ConfigValues ReadConfiguration(const std::string& path,
                               std::vector<std::string>* warnings = nullptr);

}  // namespace hexstat

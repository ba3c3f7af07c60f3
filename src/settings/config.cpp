#include "settings/config.h"

#include <string_view>

#include "base/failure.h"
#include "base/textfile.h"

namespace hexstat {

ConfigValues ReadConfiguration(const std::string& path) {
  ConfigValues values;
  const struct {
    std::string_view prefix;
    std::string ConfigValues::*value;
  } keys[] = {
      {"ProgramDir = ", &ConfigValues::ProgramDir},
      {"InputFileDir = ", &ConfigValues::InputFileDir},
      {"OutputFileDir = ", &ConfigValues::OutputFileDir},
      {"TeamRed = ", &ConfigValues::TeamRed},
      {"TeamBlue = ", &ConfigValues::TeamBlue},
  };
  InputFile file(path);
  if (file.AtEnd()) FailFile("cannot read", path, "the configuration file is empty");
  std::string line;
  do {
    file.ReadLine(line);
    for (const auto& key : keys) {
      if (std::string_view(line).substr(0, key.prefix.size()) == key.prefix) {
        values.*key.value = line.substr(key.prefix.size());
      }
    }
  } while (!file.AtEnd());
  return values;
}

}  // namespace hexstat

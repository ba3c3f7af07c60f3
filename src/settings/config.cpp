#include "settings/config.h"

#include "base/failure.h"
#include "base/textfile.h"

namespace hexstat {

ConfigValues::ConfigValues() {
  for (const ConfigKey& key : kConfigKeys) this->*key.value = key.defaultValue;
}

ConfigValues ReadConfiguration(const std::string& path) {
  ConfigValues values;
  InputFile file(path);
  if (file.AtEnd()) FailFile("cannot read", path, "the configuration file is empty");
  std::string line;
  do {
    file.ReadLine(line);
    for (const ConfigKey& key : kConfigKeys) {
      if (std::string_view(line).substr(0, key.prefix.size()) == key.prefix) {
        values.*key.value = line.substr(key.prefix.size());
      }
    }
  } while (!file.AtEnd());
  return values;
}

}  // namespace hexstat

/*
 * Starts from the defaults and overwrites them line by line, so a key the file leaves out keeps
 * its default. Each line is tried against both key tables, and one that misses a prefix only by
 * case or blanks is reported through NearPrefix instead of being applied.
 */
#include "settings/config.h"

#include <iterator>
#include <string_view>

#include "base/failure.h"
#include "base/textfile.h"

namespace hexstat {

ConfigValues::ConfigValues() {
  for (const ConfigKey& key : kConfigKeys) this->*key.value = key.defaultValue;
}

namespace {

bool Starts(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// The exact prefix that `line` nearly begins with: its text before "=", blanks trimmed,
// is a key's name in another case, or the blanks around "=" differ. "" when none.
std::string_view NearPrefix(std::string_view line, std::string_view prefix) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  // Every prefix in the key tables must end in exactly these three characters, or the name
  // compared below is cut wrongly.
  const std::string_view name = prefix.substr(0, prefix.size() - 3);  // without " = "
  if (ToLower(TrimBlanks(line.substr(0, eq))) != ToLower(name)) return {};
  return Starts(line, prefix) ? std::string_view{} : prefix;
}

}  // namespace

ConfigValues ReadConfiguration(const std::string& path, std::vector<std::string>* warnings) {
  ConfigValues values;
  InputFile file(path);
  if (file.AtEnd()) FailFile("cannot read", path, "the configuration file is empty");
  std::string line;
  int number = 0;
  // For "teamred=Foxes" the text suggests "TeamRed = Foxes"; a line that does set its key gets an
  // empty prefix back and adds nothing.
  auto nearly = [&](std::string_view prefix) {
    const std::string_view exact = NearPrefix(line, prefix);
    if (exact.empty() || warnings == nullptr) return;
    const std::string_view value = TrimBlanks(std::string_view(line).substr(line.find('=') + 1));
    warnings->push_back(QuotePath(path) + " line " + std::to_string(number) +
                        " sets nothing; the exact form is " +
                        QuotePath(std::string(exact) + std::string(value)));
  };
  do {
    file.ReadLine(line);
    ++number;
    for (std::size_t i = 0; i < std::size(kConfigKeys); ++i) {
      const ConfigKey& key = kConfigKeys[i];
      if (Starts(line, key.prefix)) {
        values.*key.value = line.substr(key.prefix.size());
        // The bit follows the key's place in kConfigKeys: TeamRed, at index 3, sets 8.
        values.written |= 1u << i;
      }
      nearly(key.prefix);
    }
    for (const ContactKey& key : kContactKeys) {
      if (Starts(line, key.prefix)) values.*key.value = line.substr(key.prefix.size());
      nearly(key.prefix);
    }
  } while (!file.AtEnd());
  return values;
}

}  // namespace hexstat

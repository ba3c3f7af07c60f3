// The command line of hexstat-cli, parsed into what the runs need. Parsing touches no file;
// main() reads the configuration and starts one run per log.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "run/run.h"
#include "settings/config.h"

namespace hexstat::cli {

struct Options {
  std::optional<std::string> config;      // --config FILE
  std::optional<std::string> programDir;  // --program-dir DIR
  std::optional<std::string> out;         // --out PAGE, one log only
  std::optional<std::string> outDir;      // --out-dir DIR
  std::optional<std::string> red;         // --red NAME
  std::optional<std::string> blue;        // --blue NAME
  std::optional<int> sortChoice = 0;      // --sort KEY; none for "none"
  std::optional<std::string> date;        // --date MM-DD-YYYY, checked
  int threads = 0;     // --threads N, 1 to kMaxThreadOption; 0: one per processor
  bool quiet = false;  // --quiet: no progress line
  std::vector<std::string> logs;
  std::optional<std::string> site;    // --site DIR (cli/site.h)
  bool noWait = false;                // --no-wait, with --site
  bool verbose = false;               // --verbose, with --site
  bool explain = false;               // --explain: the pattern report, no page
  std::optional<std::string> format;  // --format text|json, with --explain
  std::optional<std::size_t> top;     // --top N, with --explain; 0 for every shape
  bool help = false;
  bool version = false;
};

struct ParseResult {
  Options options;
  std::string error;  // a usage error, or "" when the line is sound
};

ParseResult ParseArguments(const std::vector<std::string>& args);

// True for MM-DD-YYYY naming a real day (leap years included, year 0001 to 9999).
bool ValidDate(const std::string& text);

// The most threads --threads may ask for (the default takes at most kDefaultThreadsCap).
inline constexpr int kMaxThreadOption = 256;

// The job's settings from the options, or else from hexstat.ini: the one place they are filled.
JobSettings JobFrom(const Options& options, const ConfigValues& config);

extern const char* const kUsage;
extern const char* const kVersion;

}  // namespace hexstat::cli

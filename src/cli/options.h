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
  std::optional<std::string> config;       // --config FILE
  std::optional<std::string> programDir;   // --program-dir DIR
  std::optional<std::string> out;          // --out PAGE, one log only
  std::optional<std::string> outDir;       // --out-dir DIR
  std::optional<std::string> red;          // --red NAME
  std::optional<std::string> blue;         // --blue NAME
  std::optional<int> sortChoice = 0;       // --sort KEY; none for "none"
  std::optional<std::string> date;         // --date, checked, as MM-DD-YYYY
  std::optional<std::string> trace;        // --trace FILE: clean.lst there
  std::optional<std::string> contact;      // --contact ADDRESS, the footer's address
  std::optional<std::string> contactName;  // --contact-name NAME, its link text
  int threads = 0;     // --threads N, 1 to kMaxThreadOption; 0: one per processor
  bool quiet = false;  // --quiet: no progress line, no notice
  std::vector<std::string> logs;
  std::optional<std::string> site;    // --site DIR (cli/site.h)
  bool noWait = false;                // --no-wait, with --site
  bool verbose = false;               // --verbose, with --site
  bool recover = false;               // --recover, with --site
  bool force = false;                 // --force, with --site
  std::optional<std::string> state;   // --state FILE, with --site
  bool follow = false;                // --follow, with --site (cli/follow.h)
  std::optional<int> interval;        // --interval SECONDS, with --follow
  std::optional<int> minMatches;      // --min-matches N, with --site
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

// A --date value as the page writes it: MM-DD-YYYY as it is, YYYY-MM-DD (what `date +%F`
// prints) turned round; "" for anything that names no real day.
std::string PageDate(const std::string& text);

// The longest --interval, in seconds, and the one without it.
inline constexpr int kMaxInterval = 3600;
inline constexpr int kDefaultInterval = 2;

// The most threads --threads may ask for (the default takes at most kDefaultThreadsCap).
inline constexpr int kMaxThreadOption = 256;

// The job's settings from the options, or else from hexstat.ini: the one place they are filled.
JobSettings JobFrom(const Options& options, const ConfigValues& config);

// A relative ProgramDir or OutputFileDir of a configuration file at `configPath`, taken from
// that file's directory; absolute or empty values, and a file in the current directory, keep
// theirs.
void ResolveFromConfigDirectory(ConfigValues& config, const std::string& configPath);

// The line after a usage error.
extern const char* const kTryHelp;

extern const char* const kUsage;
extern const char* const kInstalledExamples;  // where the package puts the examples
extern const char* const kVersion;

}  // namespace hexstat::cli

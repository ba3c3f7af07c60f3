/*
 * Turns the command line's words into Options or an error text, and merges the options with the
 * configuration values. ParseArguments takes the words from left to right, checks numbers, dates
 * and key words as it meets them, and tests how options combine only after the last word, so it
 * does not matter which of two options comes first. The number and date helpers report bad input
 * by their return value, which the parser turns into a message. ResolveFromConfigDirectory edits
 * the configuration in place and JobFrom copies from it, so paths have to be resolved first for
 * the job to get them.
 */
#include "cli/options.h"

#include <cctype>
#include <iterator>
#include <string>
#include <string_view>

#include "analysis/sortkeys.h"
#include "base/paths.h"

namespace hexstat::cli {

namespace {

// "formula, kills, ... or none", from the table of sort keys.
std::string SortWords() {
  std::string words;
  for (const SortKey& key : kSortKeys) {
    words += key.word;
    words += ", ";
  }
  // Each key adds a trailing ", ", so the last two characters go before " or " is added. The table
  // needs at least one key, or size() - 2 would wrap round.
  words.resize(words.size() - 2);
  return words + " or " + std::string(kNoSortWord);
}

// The string is a function-local static because kUsage points into it: the storage has to outlive
// the call. It is built at run time, during this file's static initialization, so no static
// initializer elsewhere may count on kUsage being set.
const std::string& UsageText() {
  static const std::string text =
      "usage: hexstat-cli [--config FILE] [--program-dir DIR] [--out PAGE | --out-dir DIR]\n"
      "                   [--red NAME] [--blue NAME] [--sort KEY] [--date MM-DD-YYYY]\n"
      "                   [--trace FILE] [--contact ADDRESS] [--contact-name NAME]\n"
      "                   [--threads N] [--quiet] LOG...\n"
      "       hexstat-cli --explain [--format text|json] [--top N] [--config FILE]\n"
      "                   [--program-dir DIR] [--threads N] [--quiet] LOG\n"
      "       hexstat-cli --site DIR [--config FILE] [--program-dir DIR] [--red NAME]\n"
      "                   [--blue NAME] [--sort KEY] [--date MM-DD-YYYY] [--threads N]\n"
      "                   [--quiet] [--no-wait] [--verbose] [--recover] [--force]\n"
      "                   [--state FILE] [--follow [--interval SECONDS]] [--min-matches N]\n"
      "                   [LOG...]\n"
      "\n"
      "Turns each LOG into a ranked HTML statistics page. A LOG may be - (standard input), a\n"
      "pipe, or a file ending in .gz.\n"
      "  --config FILE       settings file (default: ./hexstat.ini if present)\n"
      "  --program-dir DIR   where names.dat, between.dat and header.htm live\n"
      "  --out PAGE          the page to write (one LOG only)\n"
      "  --out-dir DIR       directory for the pages, named after each log\n"
      "  --red NAME          red team name       --blue NAME   blue team name\n"
      "  --sort KEY          " +
      SortWords() +
      "\n"
      "  --date MM-DD-YYYY   date shown on the page, also as YYYY-MM-DD (default: today)\n"
      "  --trace FILE        write the trace list there instead of PROGRAM_DIR/clean.lst\n"
      "  --contact ADDRESS   the page owner's mail address in the footer\n"
      "  --contact-name NAME the text of that link\n"
      "  --site DIR          keep a season site in DIR instead: a page per match, index.html,\n"
      "                      season.html, stats.json, season.csv; --no-wait, --verbose,\n"
      "                      --recover (from the previous state), --force (a directory in use)\n"
      "  --state FILE        keep the site's state in FILE (and its lock in FILE.lock), not DIR\n"
      "  --follow            with --site: stay, and update the site as the logs grow\n"
      "  --interval SECONDS  with --follow: at most one update per SECONDS (default 2)\n"
      "  --min-matches N     the matches a player needs to be ranked in the season (default 3)\n"
      "  --threads N         threads matching the log (default: one per processor, at most 16)\n"
      "  --quiet             no progress line on a terminal, no notices; failures still print\n"
      "  --explain           report what each pattern record matched in LOG; no page\n"
      "  --format FORMAT     the report as text (default) or json\n"
      "  --top N             the report's N most frequent line shapes (default 20; 0: all)\n"
      "  --help, --version\n"
      "\n"
      "Manual pages: hexstat-cli(1), hexstat(1), between.dat(5). The installed "
      "example: " HEXSTAT_EXAMPLES_DIR "\n";
  return text;
}

// The key a --sort word names; false for a word that names none.
bool SortChoiceOfWord(std::string_view word, std::optional<int>& choice) {
  // An empty optional is a valid choice here, which is why failure is told by the return value; on
  // false, choice keeps what it held.
  if (word == kNoSortWord) {
    choice = std::nullopt;
    return true;
  }
  for (const SortKey& key : kSortKeys) {
    if (key.word == word) {
      choice = key.choice;
      return true;
    }
  }
  return false;
}

// A count of 1 to kMaxThreadOption written in decimal digits, or 0.
int ThreadCount(const std::string& text) {
  // Three digits at most keep n far from overflow. 0 can stand for failure because it is no valid
  // count: "256" gives 256, while "257", "0" and "1x" all give 0.
  if (text.empty() || text.size() > 3) return 0;
  int n = 0;
  for (char c : text) {
    // isdigit needs a value in the range of unsigned char, and a plain char may be negative.
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    n = n * 10 + (c - '0');
  }
  return n <= kMaxThreadOption ? n : 0;
}

// A whole number of up to 9 digits, or nullopt.
std::optional<std::size_t> ShapeCountOption(const std::string& text) {
  // Nine digits end at 999999999, which fits an int, so callers may narrow the result. 0 is a
  // valid number here, hence nullopt for bad input.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

const char* const kUsage = UsageText().c_str();

const char* const kVersion = "hexstat-cli " HEXSTAT_VERSION "\n";

const char* const kInstalledExamples = HEXSTAT_EXAMPLES_DIR;

const char* const kTryHelp = "Try 'hexstat-cli --help' for more information.\n";

bool ValidDate(const std::string& text) {
  if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
  // The length test above makes these indexes valid, and digits in all eight places mean that
  // std::stoi below can't throw.
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  const int month = std::stoi(text.substr(0, 2));
  const int day = std::stoi(text.substr(3, 2));
  const int year = std::stoi(text.substr(6, 4));
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years divisible by 100 are leap only if 400 divides them too: 02-29-2000 gets last = 29 and
  // passes, 02-29-1900 gets 28 and fails.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

std::string PageDate(const std::string& text) {
  if (ValidDate(text)) return text;
  // 2024-02-29 is cut into "02", "29" and "2024" and joined as 02-29-2024. Only the length and the
  // dashes are tested here; ValidDate on the turned text checks the digits and the calendar.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    const std::string turned =
        text.substr(5, 2) + "-" + text.substr(8, 2) + "-" + text.substr(0, 4);
    if (ValidDate(turned)) return turned;
  }
  return "";
}

ParseResult ParseArguments(const std::vector<std::string>& args) {
  ParseResult result;
  Options& o = result.options;
  // Returns a copy of the result with the options read so far, so a caller must look at error
  // before it uses them.
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two characters and so counts as a log, as does an empty word.
    // After "--" everything is a log, even a second "--".
    if (optionsDone || arg.size() < 2 || arg[0] != '-') {
      o.logs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    if (arg == "--explain") {
      o.explain = true;
      continue;
    }
    if (arg == "--follow") {
      o.follow = true;
      continue;
    }
    if (arg == "--recover" || arg == "--force") {
      (arg == "--recover" ? o.recover : o.force) = true;
      continue;
    }
    if (arg == "--no-wait" || arg == "--verbose" || arg == "--quiet") {
      (arg == "--no-wait" ? o.noWait : arg == "--verbose" ? o.verbose : o.quiet) = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Splits at the first '=' only, so --red=a=b gives the value "a=b". Switches were matched
    // whole above; --quiet=1 gets here as --quiet, isn't in the list below, and is refused as
    // unknown.
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // A new option with a value needs an entry here and an assignment below: without the first it
    // is refused, without the second its value is dropped without a word.
    static const std::string_view kWithValue[] = {
        "--config",  "--program-dir",  "--out",     "--out-dir", "--red",      "--blue",
        "--sort",    "--date",         "--threads", "--site",    "--format",   "--trace",
        "--contact", "--contact-name", "--top",     "--state",   "--interval", "--min-matches"};
    bool known = false;
    for (std::string_view k : kWithValue) known = known || k == name;
    if (!known) return fail("unknown option " + name);
    // --out= has a value, the empty one, and takes no further word. Otherwise the next word is
    // taken as it is, even with a leading dash, and ++i keeps the loop from reading it again.
    if (!value) {
      if (i + 1 >= args.size()) return fail("option " + name + " needs a value");
      value = args[++i];
    }
    if (name == "--config") o.config = *value;
    if (name == "--program-dir") o.programDir = *value;
    if (name == "--out") o.out = *value;
    if (name == "--out-dir") o.outDir = *value;
    if (name == "--site") o.site = *value;
    if (name == "--state") o.state = *value;
    if (name == "--interval") {
      const std::optional<std::size_t> n = ShapeCountOption(*value);
      if (!n || *n < 1 || *n > static_cast<std::size_t>(kMaxInterval)) {
        return fail("--interval takes a number of seconds from 1 to " +
                    std::to_string(kMaxInterval) + ", not " + *value);
      }
      o.interval = static_cast<int>(*n);
    }
    if (name == "--trace") o.trace = *value;
    if (name == "--contact") o.contact = *value;
    if (name == "--contact-name") o.contactName = *value;
    if (name == "--red") o.red = *value;
    if (name == "--blue") o.blue = *value;
    if (name == "--sort") {
      if (!SortChoiceOfWord(*value, o.sortChoice)) {
        return fail("unknown sort key " + *value + "; the keys are " + SortWords());
      }
    }
    if (name == "--format") {
      if (*value != "text" && *value != "json") {
        return fail("--format takes text or json, not " + *value);
      }
      o.format = *value;
    }
    if (name == "--top") {
      // --top 0 leaves an optional that holds 0, so the later test for --explain still sees that
      // the option was given.
      o.top = ShapeCountOption(*value);
      if (!o.top) return fail("--top takes a number of shapes (0 for all), not " + *value);
    }
    if (name == "--min-matches") {
      const std::optional<std::size_t> n = ShapeCountOption(*value);
      if (!n || *n > 1000000) {
        return fail("--min-matches takes a number of matches from 0 to 1000000, not " + *value);
      }
      o.minMatches = static_cast<int>(*n);
    }
    if (name == "--threads") {
      const int n = ThreadCount(*value);
      if (n == 0) {
        return fail("--threads takes a number from 1 to " + std::to_string(kMaxThreadOption) +
                    ", not " + *value);
      }
      o.threads = n;
    }
    if (name == "--date") {
      o.date = PageDate(*value);
      if (o.date->empty()) {
        return fail("--date takes a real date as MM-DD-YYYY or YYYY-MM-DD, not " + *value);
      }
    }
  }
  // Help and version skip the checks below, so --help alone doesn't fail for want of a log.
  if (o.help || o.version) return result;
  // A site is made anew from its state alone when no log is given.
  if (o.logs.empty() && !o.site) return fail("no LOG given");
  if (o.out && o.outDir) return fail("--out and --out-dir exclude each other");
  if (o.site && (o.out || o.outDir)) return fail("--site excludes --out and --out-dir");
  if (!o.site && (o.noWait || o.verbose)) return fail("--no-wait and --verbose go with --site");
  if (!o.site && (o.recover || o.force)) return fail("--recover and --force go with --site");
  if (!o.site && (o.state || o.follow)) return fail("--state and --follow go with --site");
  if (o.interval && !o.follow) return fail("--interval goes with --follow");
  if (o.follow && o.logs.empty()) return fail("--follow needs a LOG to follow");
  if (o.follow && o.recover) return fail("--follow and --recover exclude each other");
  if (o.follow) {
    for (const std::string& log : o.logs) {
      if (log == "-") return fail("--follow follows files by name, not - (standard input)");
    }
  }
  // RunSite passes "" when --state is absent, so an empty name would be taken for no option at
  // all.
  if (o.state && o.state->empty()) return fail("--state takes a file name");
  if (!o.site && o.minMatches) return fail("--min-matches goes with --site");
  if (o.out && o.logs.size() > 1) return fail("--out takes one LOG only");
  if (o.format && !o.explain) return fail("--format goes with --explain");
  if (o.top && !o.explain) return fail("--top goes with --explain");
  if (o.explain && (o.out || o.outDir))
    return fail("--explain writes no page: drop --out/--out-dir");
  if (o.explain && o.logs.size() > 1) return fail("--explain takes one LOG only");
  if (o.explain && o.site) return fail("--explain and --site exclude each other");
  if (o.trace && (o.site || o.explain)) return fail("--trace goes with single runs only");
  if ((o.contact || o.contactName) && (o.site || o.explain)) {
    return fail("--contact and --contact-name go with single runs only");
  }
  return result;
}

JobSettings JobFrom(const Options& o, const ConfigValues& config) {
  JobSettings job;
  // An option counts as given when it is present, not when it has text: --red= sets an empty name
  // and still beats the configuration.
  job.dataDirectory = o.programDir.value_or(config.ProgramDir);
  job.redTeamName = o.red.value_or(config.TeamRed);
  job.blueTeamName = o.blue.value_or(config.TeamBlue);
  job.sortChoice = o.sortChoice;
  job.matchDate = o.date.value_or("");
  job.threads = o.threads;
  job.contactAddress = o.contact ? o.contact : config.ContactAddress;
  job.contactName = o.contactName ? o.contactName : config.ContactName;
  return job;
}

// Rewrites config in place. Call it once: with conf/hexstat.ini a ProgramDir of data becomes
// conf/data, which is still relative and would be joined again.
void ResolveFromConfigDirectory(ConfigValues& config, const std::string& configPath) {
  if (configPath.find('/') == std::string::npos) return;
  const std::string dir = DirName(configPath);
  if (dir == ".") return;
  for (std::size_t i = 0; i < std::size(kConfigKeys); ++i) {
    std::string& value = config.*kConfigKeys[i].value;
    const bool place = kConfigKeys[i].value == &ConfigValues::ProgramDir ||
                       kConfigKeys[i].value == &ConfigValues::OutputFileDir;
    // Bit i of written belongs to entry i of kConfigKeys, so only entries marked there are changed
    // and the others keep their value. An empty value stays empty instead of turning into the
    // directory.
    if (place && (config.written & (1u << i)) != 0 && !value.empty() && value[0] != '/') {
      value = value == "." ? dir : JoinPath(dir, value);
    }
  }
}

}  // namespace hexstat::cli

/*
 * Checks three pieces that need no window: the settings file reader, small text helpers for dates
 * and page names, and the command-line parser. The settings tests push bytes through a temporary
 * hexstat.ini and compare the fields that come back, and the resolving test then changes such a
 * result in place as if the file had lain elsewhere. The date, page name and argument tests work
 * on strings alone. No test shares state with another, so they can run in any order.
 */
#include "settings/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/options.h"
#include "settings/pagename.h"
#include "testutil.h"

namespace hexstat {
namespace {

// Values are returned whole, so the temporary directory can go when this returns. A failure thrown
// by the reader passes straight to the caller, which MissingOrEmptyFails relies on. No warnings
// are collected here.
ConfigValues Read(const std::string& bytes) {
  testing::TempDir dir;
  testing::WriteFile(dir / "hexstat.ini", bytes);
  return ReadConfiguration(dir / "hexstat.ini");
}

TEST(ReadConfiguration, ExactPrefixes) {
  // A key counts only as name, blank, equals sign, blank. Keys the file leaves out keep the
  // defaults checked below.
  ConfigValues v = Read("TeamRed = Reds\n");
  EXPECT_EQ(v.TeamRed, "Reds");
  EXPECT_EQ(v.TeamBlue, "Blue");
  EXPECT_EQ(v.InputFileDir, ".");
  EXPECT_EQ(v.OutputFileDir, ".");
  EXPECT_EQ(v.ProgramDir, "");

  // Each of these lines misses the exact form: no blank after the equals sign, wrong case, a
  // leading semicolon or bracket, or no blanks at all. The defaults must therefore survive.
  v = Read("TeamRed =Reds\r\nteamred = x\r\n;TeamRed = y\r\n[TeamRed = z]\r\nProgramDir=/p\r\n");
  EXPECT_EQ(v.TeamRed, "Red");
  EXPECT_EQ(v.ProgramDir, "");

  // The value is everything after the one blank that follows the equals sign, so two blanks there
  // leave one in " /logs ". An empty value still replaces the default "Blue". Section lines do not
  // scope keys: the later TeamRed wins, even without a line end.
  v = Read("TeamBlue = \r\nInputFileDir =  /logs \r\nTeamRed = A\r\n[section]\r\nTeamRed = B");
  EXPECT_EQ(v.TeamBlue, "");
  EXPECT_EQ(v.InputFileDir, " /logs ");
  EXPECT_EQ(v.TeamRed, "B");

  // A lone line end is enough content to read as all defaults, whereas a file of zero bytes
  // throws.
  v = Read("\r\n");
  EXPECT_EQ(v.TeamRed, "Red");
}

// A line that nearly sets a key sets nothing and is named in a warning with its exact form;
// a line that sets one, or is no key at all, is not.
TEST(ReadConfiguration, NearMissesWarnedAndIgnored) {
  // The suggested form trims blanks around the value but keeps those inside it, so "  TeamRed  =
  // A B " is answered with "TeamRed = A B". A longer name such as TeamRedish or a split one such
  // as "Program Dir" is no near miss and stays silent.
  const struct {
    const char* line;
    const char* warning;  // after the file's name; "" for none
  } cases[] = {
      {"ProgramDir=/srv/hexstat",
       " line 1 sets nothing; the exact form is \"ProgramDir = /srv/hexstat\""},
      {"programdir = x", " line 1 sets nothing; the exact form is \"ProgramDir = x\""},
      {"  TeamRed  =  A B ", " line 1 sets nothing; the exact form is \"TeamRed = A B\""},
      {"OUTPUTFILEDIR=", " line 1 sets nothing; the exact form is \"OutputFileDir = \""},
      {"contactname=Me", " line 1 sets nothing; the exact form is \"ContactName = Me\""},
      {"TeamRed = A=B", ""},
      {"ProgramDir = ", ""},
      {"; ProgramDir=x", ""},
      {"Program Dir = x", ""},
      {"TeamRedish = x", ""},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const std::string path = dir / "hexstat.ini";
    testing::WriteFile(path, std::string(c.line) + "\r\n");
    std::vector<std::string> warnings;
    const ConfigValues v = ReadConfiguration(path, &warnings);
    if (*c.warning == '\0') {
      // The streamed message is evaluated only when the expectation fails, so front() is never
      // called on an empty vector.
      EXPECT_TRUE(warnings.empty()) << c.line << ": " << warnings.front();
      // Some of these lines do set a key, so the checks against the defaults below must not run
      // for them.
      continue;
    }
    // An assertion rather than an expectation, because the next line indexes the first warning.
    ASSERT_EQ(warnings.size(), 1u) << c.line;
    EXPECT_EQ(warnings[0], QuotePath(path) + c.warning) << c.line;
    const ConfigValues defaults;
    EXPECT_EQ(v.ProgramDir, defaults.ProgramDir) << c.line;
    EXPECT_EQ(v.TeamRed, defaults.TeamRed) << c.line;
    EXPECT_EQ(v.OutputFileDir, defaults.OutputFileDir) << c.line;
    EXPECT_FALSE(v.ContactName.has_value()) << c.line;
    EXPECT_EQ(v.written, 0u) << c.line;
  }
}

// Contact keys have no default text: a key written with an empty value holds "", while one not
// written holds nothing. Callers can tell the two apart.
TEST(ReadConfiguration, ContactKeys) {
  ConfigValues v = Read("ContactAddress = me@x\r\nContactName = \r\n");
  EXPECT_EQ(v.ContactAddress, std::optional<std::string>("me@x"));
  EXPECT_EQ(v.ContactName, std::optional<std::string>(""));
  v = Read("TeamRed = R\r\n");
  EXPECT_FALSE(v.ContactAddress.has_value());
  EXPECT_FALSE(v.ContactName.has_value());
}

// Relative places written in a --config file are taken from its directory; what the file
// does not write, absolute paths and a file in the current directory keep theirs.
TEST(ResolveFromConfigDirectory, RelativeToTheFile) {
  // A written "." becomes "../conf" while an unwritten output directory stays ".", so the outcome
  // depends on whether the key was written, not on its value. Joining is textual: "../www" beside
  // "c/h.ini" gives "c/../www", not folded. A written empty value stays empty.
  const struct {
    const char* file;
    const char* configPath;
    const char* programDir;
    const char* outputDir;
  } cases[] = {
      {"ProgramDir = prog\nOutputFileDir = out\n", "/etc/hexstat/hexstat.ini", "/etc/hexstat/prog",
       "/etc/hexstat/out"},
      {"ProgramDir = .\n", "../conf/hexstat.ini", "../conf", "."},
      {"ProgramDir = /srv/p\nOutputFileDir = ../www\n", "c/h.ini", "/srv/p", "c/../www"},
      {"ProgramDir = prog\nOutputFileDir = out\n", "hexstat.ini", "prog", "out"},
      {"ProgramDir = prog\n", "./hexstat.ini", "prog", "."},
      {"ProgramDir = \nInputFileDir = logs\n", "/etc/h.ini", "", "."},
  };
  for (const auto& c : cases) {
    // The bytes are read from a temporary file; configPath only names the place they are resolved
    // against.
    ConfigValues v = Read(c.file);
    cli::ResolveFromConfigDirectory(v, c.configPath);
    EXPECT_EQ(v.ProgramDir, c.programDir) << c.file << " in " << c.configPath;
    EXPECT_EQ(v.OutputFileDir, c.outputDir) << c.file << " in " << c.configPath;
  }
  // InputFileDir is left as written, unlike the two directories in the table.
  ConfigValues v = Read("InputFileDir = logs\n");
  cli::ResolveFromConfigDirectory(v, "/etc/h.ini");
  EXPECT_EQ(v.InputFileDir, "logs") << "the window's key is the window's";
}

TEST(PageDate, BothOrdersOneText) {
  // Month-first and year-first dates both come out month first. Digit counts and hyphens are
  // fixed, the day must exist in that year (29 February passes in 2024, not in 2023), and year 0
  // is refused.
  const struct {
    const char* given;
    const char* page;  // "" refused
  } cases[] = {
      {"01-02-2024", "01-02-2024"},
      {"2024-01-02", "01-02-2024"},
      {"2024-02-29", "02-29-2024"},
      {"2023-02-29", ""},
      {"2024-13-01", ""},
      {"0000-01-01", ""},
      {"24-01-02", ""},
      {"2024/01/02", ""},
      {"2024-1-02", ""},
      {"12-31-9999", "12-31-9999"},
      {"9999-12-31", "12-31-9999"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::PageDate(c.given), c.page) << c.given;
}

TEST(ReadConfiguration, MissingOrEmptyFails) {
  EXPECT_THROW(Read(""), RunFailure);
  // Called directly, since Read would create the file first.
  EXPECT_THROW(ReadConfiguration("/nonexistent/hexstat.ini"), RunFailure);
}

// The name is cut at its first dot, not its last, so "a.b.log" loses "b" too. With no dot nothing
// of the name remains.
TEST(SuggestPageName, FirstDotCounts) {
  EXPECT_EQ(SuggestPageName("game.log"), "game.html");
  EXPECT_EQ(SuggestPageName("a.b.log"), "a.html");
  EXPECT_EQ(SuggestPageName("noext"), "html");
  EXPECT_EQ(SuggestPageName(""), "html");
}

TEST(ParseArguments, GoodLines) {
  using cli::ParseArguments;
  // Covers both ways to give a value, as the next word and after an equals sign.
  auto ok =
      ParseArguments({"--sort", "kills", "--date=02-29-2024", "--red", "R", "a.log", "b.log"});
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.options.sortChoice, 1);
  EXPECT_EQ(ok.options.date, "02-29-2024");
  EXPECT_EQ(ok.options.red, "R");
  EXPECT_EQ(ok.options.logs.size(), 2u);
  // "none" yields an empty choice, which differs from leaving --sort out: that gives 0, the same
  // as "formula".
  EXPECT_EQ(ParseArguments({"--sort", "none", "a"}).options.sortChoice, std::nullopt);
  EXPECT_EQ(ParseArguments({"a"}).options.sortChoice, 0);
  // After "--" even a word that looks like an option is a log name.
  EXPECT_EQ(ParseArguments({"--", "--red"}).options.logs, std::vector<std::string>{"--red"});
  // 3600 is the largest interval accepted; BadLines refuses 3601.
  const auto follow =
      ParseArguments({"--site", "d", "--state=/var/s", "--follow", "--interval", "3600", "a.log"});
  EXPECT_EQ(follow.error, "");
  EXPECT_TRUE(follow.options.follow);
  EXPECT_EQ(follow.options.interval, 3600);
  EXPECT_EQ(follow.options.state, "/var/s");
}

// The words are the command line's interface: scripts that call hexstat-cli depend on them,
// and the window numbers its options the same way.
TEST(ParseArguments, SortWordsAndTheirKeys) {
  const struct {
    const char* word;
    std::optional<int> choice;
  } words[] = {{"formula", 0}, {"kills", 1},   {"deaths", 2},         {"grabs", 3},
               {"caps", 4},    {"carrier", 5}, {"none", std::nullopt}};
  for (const auto& w : words) {
    const auto parsed = cli::ParseArguments({"--sort", w.word, "a"});
    EXPECT_EQ(parsed.error, "") << w.word;
    EXPECT_EQ(parsed.options.sortChoice, w.choice) << w.word;
  }
  // Matches the whole usage line up to the start of the next option, so a word added to or dropped
  // from the help fails here.
  EXPECT_NE(std::string(cli::kUsage)
                .find("\n  --sort KEY          formula, kills, deaths, grabs, caps, carrier or "
                      "none\n  --date"),
            std::string::npos)
      << cli::kUsage;
}

// Each bad line fails with its own error, which names the fault and the word at fault.
TEST(ParseArguments, BadLines) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> error;  // texts the error must hold
  } cases[] = {
      {"no log", {}, {"no LOG given"}},
      {"unknown sort key", {"--sort", "best", "a"}, {"unknown sort key", "best"}},
      {"sort key in another case", {"--sort", "Kills", "a"}, {"unknown sort key", "Kills"}},
      {"no 29 February in 2023", {"--date", "02-29-2023", "a"}, {"--date", "02-29-2023"}},
      {"month 13", {"--date", "13-01-2024", "a"}, {"--date", "13-01-2024"}},
      {"one-digit month and day", {"--date", "1-1-2024", "a"}, {"--date", "1-1-2024"}},
      {"--out with two logs", {"--out", "p.html", "a", "b"}, {"--out takes one LOG only"}},
      {"--out with --out-dir",
       {"--out", "p", "--out-dir", "d", "a"},
       {"--out and --out-dir exclude each other"}},
      {"unknown option", {"--colour", "a"}, {"unknown option", "--colour"}},
      {"option without its value", {"a", "--red"}, {"needs a value", "--red"}},
      {"--follow without --site", {"--follow", "a"}, {"--follow", "--site"}},
      {"--state without --site", {"--state", "s", "a"}, {"--state", "--site"}},
      {"--interval without --follow",
       {"--site", "d", "--interval", "2", "a"},
       {"--interval goes with --follow"}},
      {"--follow without a log", {"--site", "d", "--follow"}, {"--follow needs a LOG"}},
      {"--follow of standard input", {"--site", "d", "--follow", "-"}, {"--follow", "-"}},
      {"--follow with --recover",
       {"--site", "d", "--follow", "--recover", "a"},
       {"--follow and --recover"}},
      {"no interval", {"--site", "d", "--follow", "--interval", "0", "a"}, {"--interval", "0"}},
      {"an interval past an hour",
       {"--site", "d", "--follow", "--interval", "3601", "a"},
       {"--interval", "3601"}},
      {"an interval in parts",
       {"--site", "d", "--follow", "--interval", "1.5", "a"},
       {"--interval", "1.5"}},
      {"an empty state file name", {"--site", "d", "--state", "", "a"}, {"--state"}},
  };
  for (const auto& c : cases) {
    // Bad input is reported through the error text, not thrown. Only fragments are compared, so
    // wording around them may change.
    const std::string error = cli::ParseArguments(c.args).error;
    for (const std::string& part : c.error) {
      EXPECT_NE(error.find(part), std::string::npos)
          << c.name << ": the error \"" << error << "\" does not say \"" << part << "\"";
    }
  }
}

}  // namespace
}  // namespace hexstat

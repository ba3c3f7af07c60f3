#include "settings/config.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "cli/options.h"
#include "settings/pagename.h"
#include "testutil.h"

namespace hexstat {
namespace {

ConfigValues Read(const std::string& bytes) {
  testing::TempDir dir;
  testing::WriteFile(dir / "hexstat.ini", bytes);
  return ReadConfiguration(dir / "hexstat.ini");
}

TEST(ReadConfiguration, ExactPrefixes) {
  ConfigValues v = Read("TeamRed = Reds\n");
  EXPECT_EQ(v.TeamRed, "Reds");
  EXPECT_EQ(v.TeamBlue, "Blue");
  EXPECT_EQ(v.InputFileDir, ".");
  EXPECT_EQ(v.OutputFileDir, ".");
  EXPECT_EQ(v.ProgramDir, "");

  v = Read("TeamRed =Reds\r\nteamred = x\r\n;TeamRed = y\r\n[TeamRed = z]\r\nProgramDir=/p\r\n");
  EXPECT_EQ(v.TeamRed, "Red");
  EXPECT_EQ(v.ProgramDir, "");

  v = Read("TeamBlue = \r\nInputFileDir =  /logs \r\nTeamRed = A\r\n[section]\r\nTeamRed = B");
  EXPECT_EQ(v.TeamBlue, "");
  EXPECT_EQ(v.InputFileDir, " /logs ");
  EXPECT_EQ(v.TeamRed, "B");

  v = Read("\r\n");
  EXPECT_EQ(v.TeamRed, "Red");
}

TEST(ReadConfiguration, MissingOrEmptyFails) {
  EXPECT_THROW(Read(""), RunFailure);
  EXPECT_THROW(ReadConfiguration("/nonexistent/hexstat.ini"), RunFailure);
}

TEST(SuggestPageName, FirstDotCounts) {
  EXPECT_EQ(SuggestPageName("game.log"), "game.html");
  EXPECT_EQ(SuggestPageName("a.b.log"), "a.html");
  EXPECT_EQ(SuggestPageName("noext"), "html");
  EXPECT_EQ(SuggestPageName(""), "html");
}

TEST(ParseArguments, GoodLines) {
  using cli::ParseArguments;
  auto ok =
      ParseArguments({"--sort", "kills", "--date=02-29-2024", "--red", "R", "a.log", "b.log"});
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.options.sortChoice, 1);
  EXPECT_EQ(ok.options.date, "02-29-2024");
  EXPECT_EQ(ok.options.red, "R");
  EXPECT_EQ(ok.options.logs.size(), 2u);
  EXPECT_EQ(ParseArguments({"--sort", "none", "a"}).options.sortChoice, std::nullopt);
  EXPECT_EQ(ParseArguments({"a"}).options.sortChoice, 0);
  EXPECT_EQ(ParseArguments({"--", "--red"}).options.logs, std::vector<std::string>{"--red"});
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
  };
  for (const auto& c : cases) {
    const std::string error = cli::ParseArguments(c.args).error;
    for (const std::string& part : c.error) {
      EXPECT_NE(error.find(part), std::string::npos)
          << c.name << ": the error \"" << error << "\" does not say \"" << part << "\"";
    }
  }
}

}  // namespace
}  // namespace hexstat

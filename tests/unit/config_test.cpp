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

TEST(ParseArguments, GoodAndBadLines) {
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

  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--sort", "best", "a"},
      {"--date", "02-29-2023", "a"},
      {"--date", "13-01-2024", "a"},
      {"--date", "1-1-2024", "a"},
      {"--out", "p.html", "a", "b"},
      {"--out", "p", "--out-dir", "d", "a"},
      {"--colour", "a"},
      {"a", "--red"},
  };
  for (const auto& args : bad) EXPECT_NE(ParseArguments(args).error, "") << args.size();
}

}  // namespace
}  // namespace hexstat

/*
 * Exercises FileWatch on real files in temporary directories. A test lays out the files, builds
 * the watch, changes something and then asks Changed, which waits on the watch's descriptor before
 * it calls Take. The watch has to exist before the change, since it reports what happens after it
 * was built. A watch on a missing directory must throw from its constructor.
 */
#include "base/watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "testutil.h"

namespace hexstat {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Creates the file if it is missing, and closes it so that the bytes have reached the file before
// the caller polls.
void Append(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Whether the watch became readable and Take() said a watched file changed.
bool Changed(FileWatch& watch) {
  pollfd fd{watch.fd(), POLLIN, 0};
  // A timeout or a poll error counts as no change, so a case in which nothing arrives costs the
  // full 200 ms.
  if (::poll(&fd, 1, 200) <= 0) return false;
  // Being readable is not enough: Take decides whether the event concerns a watched file.
  return watch.Take();
}

TEST(FileWatch, SeesWhatMakesALogWorthReadingAgainAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(TempDir&)> act;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"a line appended", [](TempDir& d) { Append(d / "game.log", "a line\n"); }, true},
      {"the log cut short",
       [](TempDir& d) { ASSERT_EQ(::truncate((d / "game.log").c_str(), 1), 0); }, true},
      {"another file of its directory", [](TempDir& d) { Append(d / "other.txt", "x\n"); }, false},
      {"the log only read", [](TempDir& d) { testing::ReadFile(d / "game.log"); }, false},
      {"renamed away",
       [](TempDir& d) {
         ASSERT_EQ(std::rename((d / "game.log").c_str(), (d / "game.log.1").c_str()), 0);
       },
       true},
      {"removed", [](TempDir& d) { ASSERT_EQ(::unlink((d / "game.log").c_str()), 0); }, true},
      {"the target of a link grown", [](TempDir& d) { Append(d / "real/target.log", "x\n"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new directory because the acts rename, cut or remove its files.
    TempDir dir;
    WriteFile(dir / "game.log", "first line\n");
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0777), 0);
    WriteFile(dir / "real/target.log", "first line\n");
    // The link and its target lie in different directories, so watching only the link's own
    // directory would miss the target's growth.
    ASSERT_EQ(::symlink((dir / "real/target.log").c_str(), (dir / "link.log").c_str()), 0);
    FileWatch watch({dir / "game.log", dir / "link.log"});
    // Take is called here without a poll, so it has to return false when nothing is waiting.
    EXPECT_FALSE(watch.Take()) << "nothing happened yet";
    c.act(dir);
    EXPECT_EQ(Changed(watch), c.changed);
  }
}

TEST(FileWatch, FollowsALogMadeAnewUnderItsName) {
  TempDir dir;
  WriteFile(dir / "game.log", "first line\n");
  // later.log does not exist yet, which is allowed as long as its directory does.
  FileWatch watch({dir / "game.log", dir / "later.log"});
  ASSERT_EQ(std::rename((dir / "game.log").c_str(), (dir / "game.log.1").c_str()), 0);
  WriteFile(dir / "game.log", "new generation\n");
  EXPECT_TRUE(Changed(watch));
  // The new file is the one watched: it grows, and the old one no longer counts.
  Append(dir / "game.log", "a line\n");
  EXPECT_TRUE(Changed(watch));
  // The renamed file is still the one first watched; a watch tied to it rather than to the name
  // would report this line.
  Append(dir / "game.log.1", "late line\n");
  EXPECT_FALSE(Changed(watch));
  // A log that was not there at the start is seen once it is made.
  WriteFile(dir / "later.log", "first line\n");
  EXPECT_TRUE(Changed(watch));
  Append(dir / "later.log", "a line\n");
  EXPECT_TRUE(Changed(watch));
}

TEST(FileWatch, ADirectoryThatIsNotThereFailsNamingIt) {
  TempDir dir;
  try {
    FileWatch watch({dir / "gone/game.log"});
    // Reached only if the constructor did not throw.
    FAIL() << "no failure";
  } catch (const RunFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("gone"), std::string::npos) << failure.what();
  }
}

}  // namespace
}  // namespace hexstat

// A disk that fills while the page or the trace list is written: the run fails naming the
// file, and the old page stays as it was with no temporary file beside it. On a small tmpfs
// where this process may mount one (in a mount namespace of its own, gone when it ends), and
// through /dev/full, which every such write meets as a full disk, everywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/hostile/scene.h"

namespace hexstat::hostile {
namespace {

// A tmpfs of 256 KiB over `dir`, filled to the last byte; unmounted when it goes.
class FullTmpfs {
 public:
  explicit FullTmpfs(const fs::path& dir) : dir_(dir) {
    static const std::string unshared = [] {
      if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("making mounts private: ") + std::strerror(errno);
      }
      return std::string();
    }();
    why = unshared;
    if (!why.empty()) return;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
      why = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~FullTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }

  // Writes until the file system has no byte left.
  void Fill() {
    const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
  }

  std::string why;  // why there is no tmpfs, or ""

 private:
  fs::path dir_;
  bool mounted_ = false;
};

TEST(FullDisk, PageOnAFullTmpfsKeepsTheOldPage) {
  Scene s;
  const fs::path out = s.root / "out";
  const std::string old = ReadBytes(s.pagePath);
  FullTmpfs disk(out);
  if (!disk.why.empty()) GTEST_SKIP() << "no tmpfs to fill: " << disk.why;
  WriteBytes(s.pagePath, old);
  disk.Fill();
  s.RunAndCheck({1, "Header", 6, File::kPage, "No space left on device"});
  EXPECT_EQ(ReadBytes(s.pagePath), old);
}

TEST(FullDisk, TraceListOnAFullTmpfs) {
  Scene s;
  FullTmpfs disk(s.prog);
  if (!disk.why.empty()) GTEST_SKIP() << "no tmpfs to fill: " << disk.why;
  const fs::path fixture = HEXSTAT_FIXTURE;
  for (const char* name : {"names.dat", "between.dat", "header.htm"}) {
    fs::copy_file(fixture / name, s.prog / name);
  }
  disk.Fill();
  s.RunAndCheck({1, "Working", 0, File::kTrace, "No space left on device"});
}

TEST(FullDisk, PageOnDevFull) {
  Scene s;
  s.pageArg = s.pagePath = "/dev/full";
  s.RunAndCheck({1, "Header", 6, File::kPage, "No space left on device"});
}

TEST(FullDisk, TraceListOnDevFull) {
  Scene s;
  fs::create_symlink("/dev/full", s.Data("clean.lst"));
  s.RunAndCheck({1, "Working", 0, File::kTrace, "No space left on device"});
}

}  // namespace
}  // namespace hexstat::hostile

#include "base/watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/failure.h"
#include "base/paths.h"

namespace hexstat {
namespace {

// What makes a log worth reading again: it grew or was cut, or its name now names another.
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr std::uint32_t kDirEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

FileWatch::FileWatch(const std::vector<std::string>& paths) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) FailFileErrno("cannot watch", paths.empty() ? "" : paths.front(), errno);
  for (const std::string& path : paths) {
    Watched w;
    w.path = AbsoluteNormalPath(path);
    w.dir = DirName(w.path);
    w.name = BaseName(w.path);
    // Watches of one directory share a descriptor: inotify gives the same one again.
    w.dirWd = ::inotify_add_watch(fd_, w.dir.c_str(), kDirEvents | IN_ONLYDIR);
    if (w.dirWd < 0) {
      const int err = errno;
      ::close(fd_);
      fd_ = -1;
      FailFileErrno("cannot watch", w.dir, err);
    }
    WatchFile(w);
    files_.push_back(std::move(w));
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void FileWatch::WatchFile(Watched& w) {
  const int wd = ::inotify_add_watch(fd_, w.path.c_str(), kFileEvents);
  // The file that stood there before (rotated away) is left to its directory's watch.
  if (w.fileWd >= 0 && w.fileWd != wd && w.fileWd != w.dirWd) {
    bool shared = false;
    for (const Watched& other : files_)
      shared = shared || (&other != &w && other.fileWd == w.fileWd);
    if (!shared) ::inotify_rm_watch(fd_, w.fileWd);
  }
  w.fileWd = wd;  // -1 while there is no such file
}

bool FileWatch::Take() {
  bool seen = false;
  bool renamed = false;
  alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more waiting
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        seen = renamed = true;
        continue;
      }
      const std::string name = e->len > 0 ? std::string(e->name) : std::string();
      for (Watched& w : files_) {
        if (e->wd == w.fileWd && e->len == 0) {
          seen = true;
          if (e->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) renamed = true;
        } else if (e->wd == w.dirWd && name == w.name) {
          seen = true;
          if (e->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) renamed = true;
        }
      }
    }
  }
  // A name that now stands for another file: that file is the one to watch.
  if (renamed) {
    for (Watched& w : files_) WatchFile(w);
  }
  return seen;
}

}  // namespace hexstat

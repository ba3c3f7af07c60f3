// Waiting for files to change without looking at them again and again: inotify on each file
// and on its directory, so that a file renamed away, removed or made anew under its name is
// seen as well as one that grows.
#pragma once

#include <string>
#include <vector>

namespace hexstat {

class FileWatch {
 public:
  // Watches `paths`; a file that is not there yet is seen when it is made. Throws RunFailure
  // naming a directory that cannot be watched.
  explicit FileWatch(const std::vector<std::string>& paths);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Readable when something happened to a watched file or its directory.
  int fd() const { return fd_; }

  // Reads every event waiting, without blocking; true when one concerns a watched file (not
  // only another file of its directory). A file made anew under its name is watched from now.
  bool Take();

 private:
  struct Watched {
    std::string path;
    std::string dir;
    std::string name;  // in `dir`
    int dirWd = -1;
    int fileWd = -1;  // the file as it stands now (the target, through a link)
  };
  void WatchFile(Watched& w);

  int fd_ = -1;
  std::vector<Watched> files_;
};

}  // namespace hexstat

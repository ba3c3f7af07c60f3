// The page is saved the way a careful editor saves: written into a new file beside the
// target and renamed over it at the end, so an existing page is never emptied or left
// half-written and a failed run leaves no page behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/textfile.h"

namespace hexstat {

class PageFile {
 public:
  // Checks that `path` can be written (not a directory, writable, its directory there, none
  // of `ownFiles`) and opens the file to write into. Throws RunFailure naming `path`.
  // Where the directory refuses new files but the page itself is writable, the page is
  // emptied and written in place.
  PageFile(const std::string& path, const std::vector<std::string>& ownFiles);
  // Removes the unfinished file unless Commit() has run.
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  OutputFile& out() { return *out_; }

  // Flushes, syncs and closes the file and puts it in the page's place. Without `sync` the
  // caller syncs the file system itself before it depends on the file (one sync for many).
  void Commit(bool sync = true);

 private:
  std::string path_;    // as given: what failures name
  std::string target_;  // the file the page ends up in (a symbolic link followed)
  std::string temp_;    // the file written into, "" when writing in place
  std::optional<OutputFile> out_;
  bool committed_ = false;
};

}  // namespace hexstat

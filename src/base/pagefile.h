// The page is saved the way a careful editor saves: written into a new file beside the
// target and renamed over it at the end, so an existing page is never emptied or left
// half-written and a failed run leaves no page behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/textfile.h"

namespace hexstat {

class PageFile {
 public:
  // Where the file system offers unnamed files, the new page has no name until it is whole,
  // so not even a killed run leaves one behind; kNamed takes the way of file systems that
  // do not, a hidden file beside the page.
  enum class Temp { kUnnamedWhereOffered, kNamed };
  // kReplace: the file of a directory the program keeps as its own (a season site). Whatever
  // stands at the path (a link, a pipe) is replaced by the new file, never followed or written
  // to, and a directory that refuses new files fails instead of having the file written in
  // place.
  enum class Links { kFollow, kReplace };

  // Checks that `path` can be written (not a directory, writable, its directory there, none
  // of `ownFiles`, not a link someone else planted in a shared directory) and opens the
  // file to write into. Throws RunFailure naming `path`. With kReplace and an unnamed file,
  // what stands at `path` is looked at only when Commit() finds the name taken, and a fault
  // of it is thrown there.
  // Where the directory refuses new files but the page itself is writable, the page is
  // written in place: its bytes are held until Commit(), which empties and writes it.
  // A named pipe or a device is written to as it goes; a pipe no program reads fails here.
  PageFile(const std::string& path, const std::vector<std::string>& ownFiles,
           Temp temp = Temp::kUnnamedWhereOffered, Links links = Links::kFollow);
  // Removes the unfinished file unless Commit() has run.
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  OutputFile& out() { return *out_; }

  // Flushes, syncs and closes the file and puts it in the page's place. Without `sync` the
  // caller syncs the file system itself before it depends on the file (one sync for many).
  void Commit(bool sync = true);

 private:
  enum class Mode { kUnnamed, kNamed, kHeld, kStream };

  void Open(const std::vector<std::string>& ownFiles, Temp temp, Links links);
  // For a file written before its name was looked at: what Open checks of a file that stands
  // at the name, and the old page's owner and mode given to the new one.
  void CheckReplaced();
  void LinkUnnamed();
  void WriteHeld();
  void Discard() noexcept;

  std::string path_;    // as given: what failures name
  std::string target_;  // the file the page ends up in (a symbolic link followed)
  std::string temp_;    // the named file written into or linked at the commit, or ""
  int slot_ = -1;       // where the signal handler finds temp_
  Mode mode_ = Mode::kStream;
  int pageFd_ = -1;  // the page itself, held open for writing it in place at the commit
  // Opened unnamed without looking at the name first: a site's new pages are most of its
  // files, and a name not there costs a slow lookup in a directory of thousands.
  bool unchecked_ = false;
  std::vector<std::string> ownFiles_;  // kept for CheckReplaced
  std::optional<OutputFile> out_;
  bool committed_ = false;
};

// True for the name (the last part of a path) of a file that a PageFile writes into before
// its rename: what a killed run leaves behind, and only that.
bool IsPageFileLeftover(std::string_view name);

// Removes the pages' temporary files that have a name at this moment (pages may be written
// on several threads at once). Safe to call from a signal handler.
void RemoveTemporaryPage() noexcept;

// Has SIGINT, SIGTERM and SIGHUP remove the page's temporary file before they end the
// process as they would have. A signal the process was started ignoring stays ignored.
void RemoveTemporaryPageOnSignals();

}  // namespace hexstat

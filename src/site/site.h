// A season site: one run brings a site directory up to date with its logs. It reads the
// program files, the site's state and the logs where they grew (site/reader.h), keeps
// what it found in the state (site/state.h) and writes the files (site/render.h), each one
// beside itself and renamed into place, the state last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"

namespace hexstat::site {

// The job's settings as for a single run; matchDate goes on the pages this run writes.
struct SiteSettings : JobSettings {
  std::string siteDirectory;
  std::vector<std::string> logs;  // as given
  bool recover = false;           // start from the previous state: the state itself is damaged
  bool force = false;             // make a site in a directory that holds other files
  // Where the state and the lock are kept instead of the site directory ("": there); a
  // state still in the site directory is moved there by the first run (StatePaths).
  std::string stateFile;
  // Seconds after which the pages of matches still played (StillPlayed) and the index reload
  // themselves in a browser (--follow); 0 for none, the single run's pages.
  int refresh = 0;
  // The pages as written carry another refresh than `refresh`: those of the matches in
  // progress and the index are written again.
  bool refreshChanged = false;
  int minMatches = 3;  // the matches a player needs to be ranked in the season
};

// The files a site keeps out of its pages: the state, the one before it and the lock runs
// take turns by. In the site directory by default (.hexstat-site, .hexstat-site-previous,
// .hexstat-lock); with a state file FILE given, beside it: FILE, FILE-previous, FILE.lock.
struct StatePaths {
  std::string state;
  std::string previous;
  std::string lock;
};
StatePaths StatePathsOf(const std::string& siteDirectory, const std::string& stateFile);

// What a site run tells the front end as it goes.
class SiteObserver {
 public:
  virtual ~SiteObserver() = default;
  // A log could not be read; the others are still done and the log keeps its state.
  virtual void LogFailed(std::string_view description) = 0;
  // Something the admin should know that is no failure (a log read anew from its start).
  virtual void Notice(std::string_view text) = 0;
  // A file of the site was written.
  virtual void Wrote(std::string_view path) { static_cast<void>(path); }
  // `done` of `total` bytes of `log` read.
  virtual void Progress(std::string_view log, std::uint64_t done, std::uint64_t total) {
    static_cast<void>(log);
    static_cast<void>(done);
    static_cast<void>(total);
  }
};

// Holds the site's lock file (StatePaths) for as long as it lives: a second run waits for
// the first, or with `wait` false fails at once. The lock goes with the process that holds
// it, so a killed run leaves none behind. A holder's `mark` ("" for none) stands in the
// lock file while it holds it, for a refused run to name who holds the site.
class SiteLock {
 public:
  SiteLock(const std::string& siteDirectory, bool wait, const std::string& stateFile = "",
           std::string_view mark = "");
  ~SiteLock();
  SiteLock(const SiteLock&) = delete;
  SiteLock& operator=(const SiteLock&) = delete;

 private:
  int fd_ = -1;
  bool marked_ = false;
};

// The mark of a follower (hexstat-cli --follow) in the lock it holds: it names the process.
std::string FollowerMark();

// Brings the site up to date; the caller holds its SiteLock. Returns the number of logs and
// matches that failed. Throws RunFailure when the site itself cannot be made (a program
// file, the state, a file of the site, a directory that refuses new files or holds files of
// another's without `force`), leaving the files of the last whole run in place.
int UpdateSite(const SiteSettings& settings, SiteObserver& observer);

// The absolute, lexically normal form of a log path, by which the site knows a log.
std::string LogKey(const std::string& path);

}  // namespace hexstat::site

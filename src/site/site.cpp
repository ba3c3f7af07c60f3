#include "site/site.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "base/failure.h"
#include "base/pagefile.h"
#include "base/paths.h"
#include "report/namemap.h"
#include "report/writer.h"
#include "run/run.h"
#include "site/reader.h"
#include "site/render.h"
#include "site/state.h"

namespace hexstat::site {
namespace {

constexpr std::string_view kLockFile = ".hexstat-lock";

std::string FileBytes(const std::string& path) {
  std::string bytes;
  if (!ReadWhole(path, bytes)) FailFileErrno("cannot open", path, ENOENT);
  return bytes;
}

std::uint64_t HashParts(std::initializer_list<std::string_view> parts) {
  std::uint64_t h = kHashSeed;
  for (const std::string_view part : parts) {
    h = Hash(std::to_string(part.size()) + ":", h);
    h = Hash(part, h);
  }
  return h;
}

// Files a run that was killed while writing left behind; only site runs write here, and this
// one holds the lock.
void RemoveTemporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) FailFileErrno("cannot read", dir, errno);
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (IsPageFileLeftover(name)) stale.emplace_back(name);
  }
  ::closedir(d);
  for (const std::string& name : stale) ::unlink((dir + "/" + name).c_str());
}

class SiteWriter {
 public:
  SiteWriter(std::string dir, std::vector<std::string> own, SiteObserver& observer)
      : dir_(std::move(dir)), own_(std::move(own)), observer_(observer) {}

  // Each file goes into place whole; their data reach the disk together at Sync().
  template <typename Fill>
  void Write(const std::string& name, Fill fill, bool sync = false) {
    const std::string path = dir_ + "/" + name;
    PageFile file(path, own_);
    fill(file.out());
    file.Commit(sync);
    observer_.Wrote(path);
  }
  void WriteText(const std::string& name, const std::string& text, bool sync = false) {
    Write(
        name, [&](OutputFile& out) { out.Write(text); }, sync);
  }
  // One sync for every file written so far: thousands of pages cost one wait, not one each.
  void Sync() {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailFileErrno("cannot open", dir_, errno);
    const int r = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (r != 0) FailFileErrno("cannot write", dir_, err);
  }
  void SyncDirectory() {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailFileErrno("cannot open", dir_, errno);
    ::fsync(fd);  // the renames; a file system that cannot sync a directory has none to lose
    ::close(fd);
  }
  void Remove(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) FailFileErrno("cannot remove", path, errno);
  }

 private:
  std::string dir_;
  std::vector<std::string> own_;
  SiteObserver& observer_;
};

}  // namespace

std::string LogKey(const std::string& path) { return AbsoluteNormalPath(path); }

SiteLock::SiteLock(const std::string& siteDirectory, bool wait) {
  if (siteDirectory.find('\0') != std::string::npos) {
    FailFile("cannot open", siteDirectory, "the path holds a NUL byte");
  }
  if (::mkdir(siteDirectory.c_str(), 0777) != 0 && errno != EEXIST) {
    FailFileErrno("cannot create", siteDirectory, errno);
  }
  const std::string path = siteDirectory + "/" + std::string(kLockFile);
  fd_ = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) FailFileErrno("cannot open", path, errno);
  int r;
  do {
    r = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
      FailFile("cannot update", siteDirectory, "another run is updating this site");
    }
    FailFileErrno("cannot lock", path, err);
  }
}

SiteLock::~SiteLock() {
  if (fd_ >= 0) ::close(fd_);
}

int UpdateSite(const SiteSettings& settings, SiteObserver& observer) {
  const std::string& dir = settings.siteDirectory;
  RemoveTemporaries(dir);
  const std::string date = settings.matchDate.empty() ? TodayText() : settings.matchDate;

  QuietObserver quiet;
  const ProgramFiles files = LoadProgramFiles(settings, nullptr, quiet);
  const std::string& namesPath = files.namesPath;
  const std::string& patternPath = files.patternPath;
  const std::string& headPath = files.headPath;
  const NameMap& names = files.names;
  {
    InputFile head(headPath);
    if (head.AtEnd()) FailFile("cannot read", headPath, "the head template is empty");
  }
  const std::uint64_t patternHash = HashParts({FileBytes(patternPath)});
  const std::string sortText = settings.sortChoice ? std::to_string(*settings.sortChoice) : "none";
  const std::uint64_t renderHash = HashParts({FileBytes(namesPath), FileBytes(headPath), sortText,
                                              settings.redTeamName, settings.blueTeamName});
  const LineMatcher matcher(files.patterns);
  const bool split = HasMatchStarts(matcher);
  const LogPassOptions pass = settings.PassOptions();

  const std::string statePath = dir + "/" + std::string(kStateFile);
  SiteState state = LoadState(statePath);
  const bool rerender = state.fresh || state.render != renderHash;
  const bool reread = !state.fresh && state.patterns != patternHash;
  bool stateChanged = state.fresh || rerender || reread;
  state.patterns = patternHash;
  state.render = renderHash;

  // The logs to read: those given, and on a new pattern file every known log still there.
  std::vector<std::string> order;
  auto add = [&](const std::string& key) {
    if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
  };
  // What a re-read log had, put back if the re-read fails.
  struct Earlier {
    LogState log;
    std::vector<Match> matches;
  };
  std::map<std::string, Earlier> earlier;
  if (reread) {
    for (LogState& log : state.logs) {
      if (!Exists(log.path)) continue;
      add(log.path);
      Earlier& e = earlier[log.path];
      e.log = log;
      for (auto it = state.matches.begin(); it != state.matches.end();) {
        if (it->second.log == log.path) {
          e.matches.push_back(std::move(it->second));
          it = state.matches.erase(it);
        } else {
          ++it;
        }
      }
      const std::string path = log.path;
      log = LogState{};
      log.path = path;
    }
  }
  for (const std::string& log : settings.logs) add(LogKey(log));

  std::set<int> changed;
  std::set<int> removed;
  int failures = 0;
  for (const std::string& key : order) {
    auto it = std::find_if(state.logs.begin(), state.logs.end(),
                           [&](const LogState& l) { return l.path == key; });
    const bool known = it != state.logs.end();
    LogState fresh;
    fresh.path = key;
    const LogState& before = known ? *it : fresh;
    NumberSource numbers;
    numbers.next = &state.next;
    std::set<int> provisional;
    if (const auto e = earlier.find(key); e != earlier.end()) {
      for (const Match& m : e->second.matches) numbers.reuse.push_back(m.number);
    } else {
      // A boundary on the last line, unended, started a match that the next read of that
      // line starts again under its number, or takes back when the line became another.
      for (const auto& [number, m] : state.matches) {
        if (m.log == key && m.status == MatchStatus::kInProgress && number != before.open) {
          numbers.reuse.push_back(number);
          provisional.insert(number);
        }
      }
    }
    const int nextBefore = state.next;
    LogRead read;
    try {
      read = ReadLog(
          before, matcher, split, date, numbers, pass,
          [&](std::uint64_t done, std::uint64_t total) { observer.Progress(key, done, total); });
    } catch (const RunFailure& failure) {
      state.next = nextBefore;
      if (const auto e = earlier.find(key); e != earlier.end()) {
        *it = e->second.log;
        for (Match& m : e->second.matches) state.matches[m.number] = std::move(m);
      }
      observer.LogFailed(failure.what());
      ++failures;
      continue;
    }
    if (!read.restarted.empty()) {
      observer.Notice(QuotePath(key) + ": " + read.restarted +
                      "; read from its start as a new log");
    }
    if (read.abandoned != 0) {
      const auto m = state.matches.find(read.abandoned);
      if (m != state.matches.end() && m->second.status == MatchStatus::kInProgress) {
        m->second.status = MatchStatus::kUnfinished;
        m->second.date = date;
        changed.insert(read.abandoned);
      }
    }
    for (Match& m : read.matches) {
      const auto old = state.matches.find(m.number);
      if (old == state.matches.end() || old->second.rows != m.rows ||
          old->second.status != m.status) {
        changed.insert(m.number);
        state.matches[m.number] = std::move(m);
      }
    }
    for (const int n : numbers.reuse) {
      removed.insert(n);
      state.matches.erase(n);
    }
    // A number taken back that no later match holds yet is the next one again, as a site
    // made at once from the log as it now stands would number its next match.
    while (provisional.count(state.next - 1) != 0 && removed.count(state.next - 1) != 0) {
      --state.next;
    }
    if (read.bytes > 0 || !read.restarted.empty() || !known || read.state.read != before.read ||
        read.state.open != before.open) {
      stateChanged = true;
    }
    if (known) {
      *it = std::move(read.state);
    } else {
      state.logs.push_back(std::move(read.state));
    }
  }

  // A number given back and taken again by a later log's match keeps its page.
  for (auto n = removed.begin(); n != removed.end();) {
    n = state.matches.count(*n) != 0 ? removed.erase(n) : std::next(n);
  }
  const bool pagesChanged = rerender || !changed.empty() || !removed.empty();
  if (!pagesChanged && !stateChanged) return failures;

  // No file of the site may take the place of a file the run reads.
  std::vector<std::string> own = {namesPath, patternPath, headPath,
                                  dir + "/" + std::string(kLockFile)};
  for (const LogState& log : state.logs) own.push_back(log.path);
  SiteWriter writer(dir, own, observer);
  if (pagesChanged) {
    const RenderSettings render{headPath, &names, settings.redTeamName, settings.blueTeamName,
                                settings.sortChoice};
    std::vector<RankedMatch> ranked;
    ranked.reserve(state.matches.size());
    for (const auto& entry : state.matches) {
      const int number = entry.first;
      const Match& match = entry.second;  // named: clang 14 lambdas cannot capture a binding
      ranked.push_back(RankMatch(match, render));
      const RankedMatch& page = ranked.back();
      if (rerender || changed.count(number) != 0) {
        writer.Write(PageName(number), [&](OutputFile& out) { WritePage(out, render, page); });
      }
    }
    const std::vector<SeasonRow> season = BuildSeason(ranked, names);
    writer.WriteText("season.html", SeasonHtml(season, ranked, render));
    writer.Write("stats.json",
                 [&](OutputFile& out) { WriteStatsJson(out, season, ranked, render); });
    writer.WriteText("season.csv", SeasonCsv(season));
    writer.WriteText("index.html", IndexHtml(ranked, render));
    for (const int n : removed) writer.Remove(PageName(n));
  }
  // Last, once the files it describes are on disk: until the state is in place, the next
  // run redoes this one's work.
  writer.Sync();
  writer.WriteText(std::string(kStateFile), StateText(state), true);
  writer.SyncDirectory();
  return failures;
}

}  // namespace hexstat::site

#include "site/site.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "base/failure.h"
#include "base/pagefile.h"
#include "base/paths.h"
#include "report/namemap.h"
#include "report/writer.h"
#include "run/logpass.h"
#include "run/run.h"
#include "site/player.h"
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
    PageFile file(path, own_, PageFile::Temp::kUnnamedWhereOffered, PageFile::Links::kReplace);
    fill(file.out());
    file.Commit(sync);
    observer_.Wrote(path);
  }
  // The files of `names` on up to `threads` threads, each filled by fill(index, out); their
  // data reach the disk at Sync(). The first failure stops the others and is thrown here.
  void WriteMany(const std::vector<std::string>& names,
                 const std::function<void(std::size_t, OutputFile&)>& fill, int threads) {
    WriteChanged(
        names,
        [&](std::size_t i, OutputFile& out) {
          fill(i, out);
          return true;
        },
        threads);
  }
  // The same, but a file whose fill returns false is left as it was; a thread for every `per`
  // files.
  void WriteChanged(const std::vector<std::string>& names,
                    const std::function<bool(std::size_t, OutputFile&)>& fill, int threads,
                    std::size_t per = 16) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    std::vector<char> done(names.size(), 0);
    auto work = [&] {
      try {
        for (std::size_t i; !stop.load() && (i = next.fetch_add(1)) < names.size();) {
          PageFile file(dir_ + "/" + names[i], own_, PageFile::Temp::kUnnamedWhereOffered,
                        PageFile::Links::kReplace);
          if (!fill(i, file.out())) continue;
          file.Commit(false);
          done[i] = 1;
        }
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failureLock);
        if (!failure) failure = std::current_exception();
        stop.store(true);
      }
    };
    std::vector<std::thread> workers;
    const std::size_t wanted =
        std::min<std::size_t>(names.size() / per, static_cast<std::size_t>(std::max(threads, 1)));
    for (std::size_t t = 1; t < wanted; ++t) {
      try {
        workers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // the threads that started, and this one, do the rest
      }
    }
    work();
    for (std::thread& w : workers) w.join();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (done[i] != 0) observer_.Wrote(dir_ + "/" + names[i]);
    }
    if (failure) std::rethrow_exception(failure);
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
  // A second name for the file `name`, replacing `previous`: the state before this run's
  // stays when this run's goes into place.
  void KeepPrevious(const std::string& name, const std::string& previous) {
    const std::string from = dir_ + "/" + name;
    const std::string to = dir_ + "/" + previous;
    const std::string temp = to + ".new";
    ::unlink(temp.c_str());
    if (::link(from.c_str(), temp.c_str()) != 0) {
      if (errno == ENOENT) return;
      FailFileErrno("cannot create", temp, errno);
    }
    if (::rename(temp.c_str(), to.c_str()) != 0) FailFileErrno("cannot create", to, errno);
    observer_.Wrote(to);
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
  // Never through a link, never blocking on a pipe or a device: only a file of its own.
  fd_ = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd_ < 0 && errno == ELOOP) {
    FailFile("cannot lock", path,
             "the lock is a symbolic link; the site keeps it as a file of its own");
  }
  if (fd_ < 0) FailFileErrno("cannot open", path, errno);
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    FailFile("cannot lock", path,
             "the lock is not a regular file (a pipe, a device or a directory)");
  }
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

namespace {

// A log as this run finds it: open for the few bytes that tell which log it is.
struct Found {
  std::string key;
  int fd = -1;  // -1: it could not be opened, and its read says why
  std::uint64_t size = 0;
  std::uint64_t head = 0;  // HeadHash at kCheckBytes
  bool inflated = false;   // fd is a private file of the .gz log's inflated bytes
  std::string failure;     // why a .gz log could not be inflated, or ""
  ~Found() {
    if (fd >= 0) ::close(fd);
  }
  Found() = default;
  Found(const Found&) = delete;
  Found& operator=(const Found&) = delete;
  Found(Found&& o) noexcept
      : key(std::move(o.key)),
        fd(o.fd),
        size(o.size),
        head(o.head),
        inflated(o.inflated),
        failure(std::move(o.failure)) {
    o.fd = -1;
  }
};

// The inflated bytes of the gzip file `path` in a private file that is gone when its
// descriptor closes: a rotated log compressed, known by its bytes like any other.
int Inflate(const std::string& path) {
  InputFile in(path, InputFile::Gzip{});
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = OpenRetrying(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::memfd_create("hexstat-log", MFD_CLOEXEC);
  if (fd < 0) FailFileErrno("cannot read", path, errno);
  try {
    std::vector<char> block(std::size_t{1} << 18);
    for (std::size_t n; (n = in.ReadBlock(block.data(), block.size())) > 0;) {
      for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, block.data() + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0)
          FailFile("cannot read", path,
                   std::string("cannot keep its inflated bytes: ") + std::strerror(errno));
        done += static_cast<std::size_t>(w);
      }
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

Found Open(const std::string& key) {
  Found f;
  f.key = key;
  if (key.size() > 3 && key.ends_with(".gz")) {
    try {
      f.fd = Inflate(key);
      f.inflated = true;
    } catch (const RunFailure& failure) {
      f.failure = failure.what();
      return f;
    }
  } else {
    f.fd = OpenRetrying(key.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  struct stat st;
  if (f.fd >= 0 && (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(f.fd);
    f.fd = -1;
  }
  if (f.fd < 0) return f;
  f.size = static_cast<std::uint64_t>(st.st_size);
  try {
    f.head = HeadHash(f.fd, key, std::min<std::uint64_t>(f.size, kCheckBytes));
  } catch (const RunFailure&) {
    ::close(f.fd);
    f.fd = -1;
  }
  return f;
}

// True when the file holds every byte the site read of `log`, and maybe more.
bool Continues(const Found& f, const LogState& log) {
  if (f.fd < 0 || f.size < log.read) return false;
  if (log.read == 0) return true;
  try {
    const std::uint64_t head = log.read >= kCheckBytes ? f.head : HeadHash(f.fd, f.key, log.read);
    return head == log.head && CheckHash(f.fd, f.key, log.read) == log.check;
  } catch (const RunFailure&) {
    return false;
  }
}

// A file beside the log whose name begins with the log's (console.log.1, console.log-20260101)
// and that holds every byte the site read of it; none of `found`.
std::optional<Found> Sibling(const LogState& log, const std::vector<Found>& found) {
  if (log.read == 0) return std::nullopt;
  const std::string dir = DirName(log.path);
  const std::string base = BaseName(log.path);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() > base.size() && name.starts_with(base)) names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i < names.size() && i < 64; ++i) {
    const std::string key = LogKey(dir + "/" + names[i]);
    bool listed = false;
    for (const Found& f : found) listed = listed || f.key == key;
    if (listed) continue;
    Found f = Open(key);
    if (Continues(f, log)) return f;
  }
  return std::nullopt;
}

// Fails unless a new file can be made in `dir`: the site replaces its files by rename, never
// writes them in place.
void CheckNewFilesAllowed(const std::string& dir) {
  int fd = OpenRetrying(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  int err = errno;
  if (fd < 0 && err != EACCES && err != EPERM && err != EROFS) {
    const std::string probe = dir + "/.hexstat-probe";
    fd = OpenRetrying(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    err = errno;
    if (fd >= 0) ::unlink(probe.c_str());
    if (fd < 0 && err == EEXIST) return;  // someone's file of that name: not ours to remove
  }
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  FailFile("cannot update", dir,
           std::string("the directory refuses new files (") + std::strerror(err) +
               "); the site puts each file in place whole by renaming a new one over it");
}

// The names in `dir` that are no file a site run makes or keeps.
std::vector<std::string> ForeignFiles(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) FailFileErrno("cannot read", dir, errno);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || name == kLockFile || IsPageFileLeftover(name)) continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int UpdateSite(const SiteSettings& settings, SiteObserver& observer) {
  const std::string& dir = settings.siteDirectory;
  CheckNewFilesAllowed(dir);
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
  const std::uint64_t renderHash =
      HashParts({FileBytes(namesPath), FileBytes(headPath), sortText, settings.redTeamName,
                 settings.blueTeamName, std::to_string(settings.minMatches)});
  const LineMatcher matcher(files.patterns);
  const bool split = HasMatchStarts(matcher);
  const LogPassOptions pass = settings.PassOptions();

  const std::string statePath = dir + "/" + std::string(kStateFile);
  const std::string previousPath = dir + "/" + std::string(kPreviousStateFile);
  SiteState state;
  bool recovered = false;
  if (settings.recover) {
    state = LoadState(previousPath);
    if (state.fresh) FailFile("cannot recover", dir, "there is no previous state to recover from");
    recovered = true;
  } else {
    state = LoadState(statePath);
  }
  if (state.fresh && !settings.force) {
    const std::vector<std::string> foreign = ForeignFiles(dir);
    if (!foreign.empty()) {
      std::string list;
      for (std::size_t i = 0; i < foreign.size() && i < 5; ++i) {
        list += (i == 0 ? "" : ", ") + QuotePath(foreign[i]);
      }
      if (foreign.size() > 5) list += " and " + std::to_string(foreign.size() - 5) + " more";
      FailFile("cannot update", dir,
               "it holds files of no site (" + list + "); name an empty directory, or give " +
                   (Exists(previousPath) ? "--recover to rebuild the site from its previous state"
                                         : "--force to make the site here"));
    }
  }
  if (state.fresh) {
    // An empty state before any page: a first run killed half way leaves a site that the
    // next run takes for its own and makes whole, not a directory of strangers' files.
    SiteState empty;
    empty.fresh = false;
    PageFile file(statePath, {}, PageFile::Temp::kUnnamedWhereOffered, PageFile::Links::kReplace);
    file.out().Write(StateText(empty));
    file.Commit(true);
  }
  std::set<int> removed;
  std::set<int> stale;  // pages of a recovered site that its state does not hold
  if (recovered) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) FailFileErrno("cannot read", dir, errno);
    while (const dirent* e = ::readdir(d)) {
      int number = 0;
      char tail = 0;
      if (std::sscanf(e->d_name, "match-%d.htm%c", &number, &tail) == 2 && tail == 'l' &&
          number > 0 && number < kMaxMatches && PageName(number) == e->d_name &&
          state.matches.count(number) == 0) {
        stale.insert(number);
      }
    }
    ::closedir(d);
  }
  const int nextAtStart = state.next;
  const bool rerender = state.fresh || recovered || state.upgraded || state.render != renderHash;
  const bool newPatterns = state.patterns != patternHash;  // the index marks change
  bool stateChanged = state.fresh || recovered || rerender || state.patterns != patternHash;
  state.patterns = patternHash;
  state.render = renderHash;

  // The logs to look at: those given, and every known log read with another pattern file
  // that is still where it was found last.
  std::vector<Found> found;
  auto add = [&](const std::string& key) {
    for (const Found& f : found) {
      if (f.key == key) return;
    }
    found.push_back(Open(key));
  };
  for (const std::string& log : settings.logs) add(LogKey(log));
  for (const LogState& log : state.logs) {
    if (log.patterns != patternHash && log.read > 0 && Exists(log.path)) add(log.path);
  }

  // Which known log each file holds: the log last read under its name when it still holds
  // what was read; else any other known log whose bytes it holds (a renamed, rotated or
  // linked log). A file holding the bytes of a log another file holds adds nothing.
  std::vector<int> claim(found.size(), -1);  // index into state.logs
  std::vector<bool> taken(state.logs.size(), false);
  std::vector<bool> same(found.size(), false);
  auto owner = [&](const std::string& key) {
    int best = -1;
    for (std::size_t i = 0; i < state.logs.size(); ++i) {
      if (state.logs[i].path == key && (best < 0 || state.logs[i].id > state.logs[best].id)) {
        best = static_cast<int>(i);
      }
    }
    return best;
  };
  const std::size_t given = found.size();
  for (std::size_t k = 0; k < given; ++k) {
    const int o = owner(found[k].key);
    if (o < 0 || taken[o]) continue;
    const LogState& log = state.logs[static_cast<std::size_t>(o)];
    if (found[k].fd >= 0 && Continues(found[k], log)) {
      claim[k] = o;
      taken[o] = true;
      continue;
    }
    // Renamed away by a rotation, the log's bytes lie beside the new one: they are read first,
    // so that what was written before the move is not lost.
    if (std::optional<Found> moved = Sibling(log, found); moved) {
      found.push_back(std::move(*moved));
      claim.push_back(o);
      same.push_back(false);
      taken[o] = true;
      continue;
    }
    if (found[k].fd < 0) {  // its read says why
      claim[k] = o;
      taken[o] = true;
    }
  }
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (claim[k] >= 0 || found[k].fd < 0) continue;
    for (std::size_t i = 0; i < state.logs.size(); ++i) {
      if (state.logs[i].read == 0 || !Continues(found[k], state.logs[i])) continue;
      if (!taken[i]) {
        claim[k] = static_cast<int>(i);
        taken[i] = true;
      } else {
        same[k] = true;
      }
      break;
    }
  }

  // A shorter file that holds a known log's bytes up to a point the site read it to is an
  // older copy of it (a backup, a copy taken earlier): every match in it is counted already.
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (claim[k] >= 0 || same[k] || found[k].fd < 0) continue;
    for (const LogState& log : state.logs) {
      // Under its own name a shorter log is a new generation (a game that rewrites it).
      if (found[k].size >= log.read || log.path == found[k].key) continue;
      const auto mark = std::find_if(log.marks.rbegin(), log.marks.rend(),
                                     [&](const auto& m) { return m.first <= found[k].size; });
      if (mark == log.marks.rend()) continue;
      try {
        if (CheckHash(found[k].fd, found[k].key, mark->first) == mark->second) {
          same[k] = true;
          break;
        }
      } catch (const RunFailure&) {
      }
    }
  }

  // Known logs first: an older generation's matches come before a new log's, as in a site
  // made at once from the generations one after the other.
  std::vector<std::size_t> order;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < found.size(); ++k) {
      if ((claim[k] >= 0) == (pass == 0)) order.push_back(k);
    }
  }
  std::set<int> changed;
  int failures = 0;
  for (const std::size_t k : order) {
    if (same[k]) continue;
    if (!found[k].failure.empty()) {
      observer.LogFailed(found[k].failure);
      ++failures;
      continue;
    }
    const std::string& key = found[k].key;
    LogState fresh;
    fresh.path = key;
    const bool known = claim[k] >= 0;
    if (!known) {
      const int o = owner(key);
      if (o >= 0 && found[k].fd >= 0) {
        // Another log took this one's name: its open match ends here unless its bytes turn
        // up under another name.
        observer.Notice(QuotePath(key) + ": " +
                        (found[k].size < state.logs[o].read
                             ? "it is shorter than when it was read last"
                             : "its bytes before the point read last have changed") +
                        "; read from its start as a new log");
        const auto m = state.matches.find(state.logs[o].open);
        if (m != state.matches.end() && m->second.status == MatchStatus::kInProgress) {
          m->second.status = MatchStatus::kUnfinished;
          m->second.date = date;
          changed.insert(m->first);
        }
      }
      fresh.id = state.nextLog;
    }
    LogState& log = known ? state.logs[static_cast<std::size_t>(claim[k])] : fresh;
    if (log.path != key) {
      log.path = key;
      stateChanged = true;
    }
    // A log read with another pattern file is read again from its start: its matches keep
    // their numbers where they start at the same place.
    const bool reread = known && log.read > 0 && log.patterns != patternHash;
    LogState start;
    start.id = log.id;
    start.path = log.path;
    start.marks = log.marks;  // the bytes are the same: only the patterns changed
    const LogState& before = reread ? start : log;
    NumberSource numbers;
    numbers.next = &state.next;
    std::set<int> provisional;
    std::map<int, const Match*> earlier;
    for (const auto& [number, m] : state.matches) {
      if (m.logId != log.id || !known) continue;
      if (reread) {
        numbers.starts.emplace(m.start, number);
        earlier.emplace(number, &m);
      } else if (m.status == MatchStatus::kInProgress && number != before.open) {
        // A boundary on the last line, unended, started a match that the next read of that
        // line starts again under its number, or takes back when the line became another.
        numbers.reuse.push_back(number);
        provisional.insert(number);
      }
    }
    const int nextBefore = state.next;
    LogRead read;
    try {
      read = ReadLog(
          before, matcher, split, patternHash, date, numbers, pass,
          [&](std::uint64_t done, std::uint64_t total) { observer.Progress(key, done, total); },
          found[k].inflated ? found[k].fd : -1);
    } catch (const RunFailure& failure) {
      state.next = nextBefore;
      observer.LogFailed(failure.what());
      ++failures;
      continue;
    }
    if (!known) ++state.nextLog;
    if (!read.restarted.empty()) {
      observer.Notice(QuotePath(key) + ": " + read.restarted +
                      "; read from its start as a new log");
    }
    for (const std::string& line : read.failures) {
      observer.LogFailed(line);
      ++failures;
    }
    if (read.abandoned != 0) {
      const auto m = state.matches.find(read.abandoned);
      if (m != state.matches.end() && m->second.status == MatchStatus::kInProgress) {
        m->second.status = MatchStatus::kUnfinished;
        m->second.date = date;
        changed.insert(read.abandoned);
      }
    }
    auto ended = [](MatchStatus s) {
      return s == MatchStatus::kFinished || s == MatchStatus::kUnfinished;
    };
    for (Match& m : read.matches) {
      const auto old = state.matches.find(m.number);
      if (old != state.matches.end() && reread && ended(old->second.status) && ended(m.status)) {
        m.date = old->second.date;  // first seen ended
      }
      if (old == state.matches.end() || old->second.rows != m.rows ||
          old->second.status != m.status || old->second.date != m.date ||
          old->second.patterns != m.patterns || old->second.reason != m.reason ||
          old->second.split != m.split || old->second.duels != m.duels) {
        if (old == state.matches.end() || old->second.rows != m.rows ||
            old->second.status != m.status || old->second.date != m.date ||
            old->second.split != m.split || old->second.duels != m.duels) {
          changed.insert(m.number);
        }
        stateChanged = true;
        state.matches[m.number] = std::move(m);
      }
      earlier.erase(m.number);
    }
    // A stored match the new patterns do not start again is gone; its number stays given.
    for (const auto& entry : earlier) {
      removed.insert(entry.first);
      state.matches.erase(entry.first);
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
        read.state.open != before.open || reread) {
      stateChanged = true;
    }
    log = std::move(read.state);
    if (!known) state.logs.push_back(std::move(fresh));
  }

  // A number given back and taken again by a later log's match keeps its page.
  for (auto n = removed.begin(); n != removed.end();) {
    n = state.matches.count(*n) != 0 ? removed.erase(n) : std::next(n);
  }
  if (recovered) {
    // The logs read on from the previous state number their matches as the run after it
    // did; a page no match takes again is of a match whose log is gone.
    std::size_t lost = 0;
    for (const int n : stale) {
      if (state.matches.count(n) == 0) {
        removed.insert(n);
        ++lost;
      }
    }
    observer.Notice("recovered " + QuotePath(dir) + " from its previous state: " +
                    std::to_string(state.matches.size()) + " matches; " + std::to_string(lost) +
                    " match pages of later matches whose logs are gone could not be recovered");
  }
  const bool pagesChanged = rerender || newPatterns || !changed.empty() || !removed.empty();
  if (!pagesChanged && !stateChanged) return failures;

  // No file of the site may take the place of a file the run reads.
  std::vector<std::string> own = {namesPath, patternPath, headPath,
                                  dir + "/" + std::string(kLockFile)};
  for (const LogState& log : state.logs) own.push_back(log.path);
  SiteWriter writer(dir, own, observer);
  if (pagesChanged) {
    RenderSettings render{headPath,
                          &names,
                          settings.redTeamName,
                          settings.blueTeamName,
                          settings.sortChoice,
                          patternHash,
                          settings.minMatches};
    std::vector<RankedMatch> ranked;  // the matches counted
    std::vector<const Match*> failed;
    std::vector<std::size_t> pages;  // those whose page this run writes
    std::vector<std::string> pageNames;
    ranked.reserve(state.matches.size());
    for (const auto& entry : state.matches) {
      const int number = entry.first;
      const Match& match = entry.second;  // named: clang 14 lambdas cannot capture a binding
      if (match.status == MatchStatus::kFailed) {
        if (changed.count(number) != 0) removed.insert(number);
        failed.push_back(&match);
        continue;
      }
      ranked.push_back(RankMatch(match, render));
      if (rerender || changed.count(number) != 0) {
        pages.push_back(ranked.size() - 1);
        pageNames.push_back(PageName(number));
      }
    }
    // The season is summed on a thread of its own while the pages are written: their writing
    // is mostly the kernel's, the head-to-head of a long season the processor's.
    std::vector<SeasonRow> season;
    std::exception_ptr seasonFailure;
    auto buildSeason = [&] {
      try {
        season = BuildSeason(ranked, names, settings.minMatches,
                             pass.threads > 0 ? pass.threads : DefaultThreads());
      } catch (...) {
        seasonFailure = std::current_exception();
      }
    };
    struct Joined {
      std::thread thread;
      ~Joined() {
        if (thread.joinable()) thread.join();
      }
    } seasonThread;
    try {
      seasonThread.thread = std::thread(buildSeason);
    } catch (const std::system_error&) {
      buildSeason();  // no thread to spare: summed here, before the pages
    }
    // The pages on the run's threads: thousands of small files are the kernel's work.
    writer.WriteMany(
        pageNames,
        [&](std::size_t i, OutputFile& out) { WritePage(out, render, ranked[pages[i]]); },
        pass.threads > 0 ? pass.threads : DefaultThreads());
    if (seasonThread.thread.joinable()) seasonThread.thread.join();
    if (seasonFailure) std::rethrow_exception(seasonFailure);
    // In an order that keeps every link valid for a visitor at any moment: the pages first,
    // then the archive pages and the index that link them, the season, its data, and only
    // then away with the pages no file links any more.
    GivePlayerKeys(season, ranked, state.players);
    std::unordered_map<std::string, std::string> keys;
    for (const SeasonRow& row : season) keys.emplace(row.name, row.key);
    render.keys = &keys;
    // A player's page is written when its text changed, and goes when he left the season.
    std::vector<std::string> playerNames;
    std::vector<SiteState::PlayerPage*> playerPages;
    std::set<std::string> inSeason;
    for (const SeasonRow& row : season) {
      inSeason.insert(row.name);
      playerNames.push_back(PlayerPageName(row.key));
      playerPages.push_back(&state.players[row.name]);
    }
    std::vector<std::uint64_t> playerHashes(season.size(), 0);
    writer.WriteChanged(
        playerNames,
        [&](std::size_t i, OutputFile& out) {
          const std::string text = PlayerHtml(season[i], ranked, render);
          const std::uint64_t hash = Hash(text) | 1;  // never 0, which means no page
          playerHashes[i] = hash;
          if (!rerender && hash == playerPages[i]->hash && Exists(dir + "/" + playerNames[i])) {
            return false;
          }
          out.Write(text);
          return true;
        },
        pass.threads > 0 ? pass.threads : DefaultThreads(), 2);
    for (std::size_t i = 0; i < season.size(); ++i) {
      if (playerPages[i]->hash == playerHashes[i]) continue;
      playerPages[i]->hash = playerHashes[i];
      stateChanged = true;
    }
    std::vector<std::string> goneKeys;
    for (auto& [name, page] : state.players) {
      if (page.hash == 0 || inSeason.count(name) != 0) continue;
      goneKeys.push_back(page.key);
      page.hash = 0;
      stateChanged = true;
    }
    // An archive page is written when it became full, or one of its matches changed.
    std::set<int> blocks;
    for (const std::set<int>* numbers : {&changed, &removed}) {
      for (const int n : *numbers) blocks.insert((n - 1) / kMatchesPerPage + 1);
    }
    const int full = (state.next - 1) / kMatchesPerPage;
    const int fullBefore = (nextAtStart - 1) / kMatchesPerPage;
    for (int b = 1; b <= full; ++b) {
      if (rerender || newPatterns || b > fullBefore || blocks.count(b) != 0 ||
          !Exists(dir + "/" + ArchiveName(b))) {
        writer.WriteText(ArchiveName(b), ArchiveHtml(ranked, failed, render, b));
      }
    }
    writer.WriteText("index.html", IndexHtml(ranked, failed, render, state.next));
    writer.WriteText("season.html", SeasonHtml(season, ranked, render));
    writer.Write("stats.json",
                 [&](OutputFile& out) { WriteStatsJson(out, season, ranked, render); });
    writer.WriteText("season.csv", SeasonCsv(season));
    for (const int n : removed) writer.Remove(PageName(n));
    for (const std::string& key : goneKeys) writer.Remove(PlayerPageName(key));
    for (int b = full + 1; b <= fullBefore; ++b) writer.Remove(ArchiveName(b));
  }
  // Last, once the files it describes are on disk: until the state is in place, the next
  // run redoes this one's work. The state it replaces is kept as the previous one.
  writer.Sync();
  writer.KeepPrevious(std::string(kStateFile), std::string(kPreviousStateFile));
  writer.WriteText(std::string(kStateFile), StateText(state), true);
  writer.SyncDirectory();
  return failures;
}

}  // namespace hexstat::site

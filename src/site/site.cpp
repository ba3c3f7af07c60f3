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
#include <climits>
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
#include <unordered_set>
#include <utility>

#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "base/failure.h"
#include "base/pagefile.h"
#include "base/paths.h"
#include "report/cleaning.h"
#include "report/namemap.h"
#include "report/writer.h"
#include "run/logpass.h"
#include "run/run.h"
#include "site/feed.h"
#include "site/player.h"
#include "site/reader.h"
#include "site/render.h"
#include "site/state.h"

namespace hexstat::site {
namespace {

constexpr std::string_view kLockFile = ".hexstat-lock";

// Work done beside the calling thread, or at once on it when the system gives no thread; the
// work keeps its own failure. Joined by Join or at the end of its scope.
class Beside {
 public:
  explicit Beside(const std::function<void()>& work) {
    try {
      thread_ = std::thread(work);
    } catch (const std::system_error&) {
      work();  // no thread to spare: done here
    }
  }
  ~Beside() { Join(); }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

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

// What tells a file from another and from its own earlier bytes without reading it.
SiteState::FileMark MarkOf(const struct stat& st) {
  auto ns = [](const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
  };
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// Whether `fd` is still a stats.json whose first reuse.bytes hold the sealed matches' part:
// the file the last run left, by its mark, is not read again (24 MB at 48,000 matches); any
// other is read and hashed whole. Fills reuse.hash.
bool HoldsStatsPrefix(int fd, const SiteState::FileMark& mark, std::uint64_t words,
                      StatsPrefix& reuse) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_size) >= reuse.bytes &&
         ((mark.changed != 0 && MarkOf(st) == mark && ResumesPrefix(fd, reuse, words)) ||
          HoldsPrefix(fd, reuse));
}

// fn(0) to fn(n - 1) on up to `threads` threads, this one among them; the first failure
// stops the others and is thrown here.
void ParallelFor(std::size_t n, int threads, const std::function<void(std::size_t)>& fn) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&] {
    try {
      for (std::size_t i; !stop.load() && (i = next.fetch_add(1)) < n;) fn(i);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      stop.store(true);
    }
  };
  std::vector<std::thread> workers;
  const std::size_t wanted =
      std::min<std::size_t>(n, static_cast<std::size_t>(std::max(threads, 1)));
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads that started, and this one, do the rest
    }
  }
  work();
  for (std::thread& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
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

// The state's block and summary files beside the state file `state` (site/state.h names
// them), found in its directory.
std::vector<std::string> StateFilesOf(const std::string& state) {
  const std::string dir = DirName(AbsoluteNormalPath(state));
  const std::string base = BaseName(AbsoluteNormalPath(state));
  std::vector<std::string> files;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with(base)) continue;
    const std::string_view rest = name.substr(base.size());
    const auto digits = [](std::string_view t) {
      return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::size_t g = rest.find(".g");
    const bool block = rest.starts_with(".b") && g != std::string_view::npos &&
                       digits(rest.substr(2, g - 2)) && digits(rest.substr(g + 2));
    if (block || rest == ".summary" || rest == ".players")
      files.push_back(dir + "/" + std::string(name));
  }
  ::closedir(d);
  return files;
}

// Copies the block and summary files of the state `from` to the names they have beside the
// state `to`, each whole by rename, replacing what a killed move left.
void CopyStateFiles(const std::string& from, const std::string& to,
                    const std::vector<std::string>& own) {
  const std::string fromBase = BaseName(AbsoluteNormalPath(from));
  for (const std::string& file : StateFilesOf(from)) {
    std::string bytes;
    if (!ReadWhole(file, bytes)) continue;
    const std::string target = to + BaseName(file).substr(fromBase.size());
    PageFile copy(target, own, PageFile::Temp::kUnnamedWhereOffered, PageFile::Links::kReplace);
    copy.out().Write(bytes);
    copy.Commit(false);
  }
}

// The lock file holds two marks: from its start, the holder's (a follower names itself there
// for the runs it refuses), and from kRunMarkAt, "run" while a run writes. Only a run that
// did not end (killed, failed) can have left named temporary files, so only then is the
// directory, which holds two files per match, read for them.
constexpr off_t kRunMarkAt = 64;
constexpr std::string_view kRunMark = "run\n";

class RunMark {
 public:
  explicit RunMark(std::string lock) : path_(std::move(lock)) {
    fd_ = OpenRetrying(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd_ < 0) FailFileErrno("cannot open", path_, errno);
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      FailFile("cannot lock", path_, "the lock is not a regular file");
    }
    char seen[kRunMark.size()];
    unfinished_ =
        ::pread(fd_, seen, sizeof seen, kRunMarkAt) == static_cast<ssize_t>(sizeof seen) &&
        std::string_view(seen, sizeof seen) == kRunMark;
    if (!unfinished_ && ::pwrite(fd_, kRunMark.data(), kRunMark.size(), kRunMarkAt) !=
                            static_cast<ssize_t>(kRunMark.size())) {
      const int err = errno;
      ::close(fd_);
      FailFileErrno("cannot write", path_, err);
    }
  }
  ~RunMark() { ::close(fd_); }
  RunMark(const RunMark&) = delete;
  RunMark& operator=(const RunMark&) = delete;
  bool unfinished() const { return unfinished_; }
  void Done() {
    if (::ftruncate(fd_, kRunMarkAt) != 0) FailFileErrno("cannot write", path_, errno);
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool unfinished_ = false;
};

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
    file.Commit(sync || each_);
    observer_.Wrote(path);
  }
  // The files of `names` on up to `threads` threads, each filled by fill(index, out); their
  // data reach the disk at Sync(). The first failure stops the others and is thrown here.
  void WriteMany(const std::vector<std::string>& names,
                 const std::function<void(std::size_t, OutputFile&)>& fill, int threads) {
    std::vector<char> done(names.size(), 0);
    auto told = [&] {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (done[i] != 0) observer_.Wrote(dir_ + "/" + names[i]);
      }
    };
    // Files synced one by one wait on the disk, not the processor: more of them at once.
    const std::size_t wanted = std::min<std::size_t>(
        names.size() / (each_ ? 2 : 16), static_cast<std::size_t>(std::max(threads, 1)));
    try {
      ParallelFor(names.size(), static_cast<int>(wanted), [&](std::size_t i) {
        PageFile file(dir_ + "/" + names[i], own_, PageFile::Temp::kUnnamedWhereOffered,
                      PageFile::Links::kReplace);
        fill(i, file.out());
        file.Commit(each_);
        done[i] = 1;
      });
    } catch (...) {
      told();
      throw;
    }
    told();
  }
  // A file of the state written as it is made, into place whole at CommitStateFile.
  void OpenStateFile(std::optional<PageFile>& file, const std::string& path) {
    file.emplace(path, own_, PageFile::Temp::kUnnamedWhereOffered, PageFile::Links::kReplace);
  }
  void CommitStateFile(PageFile& file, const std::string& path) {
    file.Commit(each_);
    observer_.Wrote(path);
  }
  // A file of the site made apart (PrefixCopy), into place as Write() puts one.
  void Commit(PageFile& file, const std::string& name) {
    file.Commit(each_);
    observer_.Wrote(dir_ + "/" + name);
  }
  // A file of the state, wherever the state lives: whole, by rename.
  void WritePath(const std::string& path, const std::string& text) {
    PageFile file(path, own_, PageFile::Temp::kUnnamedWhereOffered, PageFile::Links::kReplace);
    file.out().Write(text);
    file.Commit(each_);
    observer_.Wrote(path);
  }
  // Appends `text` to the state's file `path` at `at`, its length as the head knows it: bytes
  // a killed run appended past it go first. Data reach the disk at Sync(), or at once after
  // SyncEach().
  void Append(const std::string& path, std::uint64_t at, const std::string& text) {
    const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) {
        FailFile("cannot update", path,
                 "a file of the site's state is missing or a link; the state is damaged "
                 "(--recover rebuilds the site from the previous state and the logs still "
                 "there)");
      }
      FailFileErrno("cannot open", path, errno);
    }
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) FailFileErrno("cannot read", path, errno);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < at) {
      FailFile("cannot update", path,
               "a file of the site's state is shorter than its head says or no regular file; "
               "the state is damaged (--recover rebuilds the site from the previous state and "
               "the logs still there)");
    }
    if (::ftruncate(fd, static_cast<off_t>(at)) != 0) FailFileErrno("cannot write", path, errno);
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n =
          ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailFileErrno("cannot write", path, errno);
      done += static_cast<std::size_t>(n);
    }
    if (each_ && ::fdatasync(fd) != 0) FailFileErrno("cannot write", path, errno);
    observer_.Wrote(path);
  }
  void WriteText(const std::string& name, const std::string& text, bool sync = false) {
    Write(
        name, [&](OutputFile& out) { out.Write(text); }, sync);
  }
  // Each file synced as it is written: a rerun's few files wait for themselves, not for all
  // that the file system holds unwritten.
  void SyncEach() { each_ = true; }
  // The disk set to work on the files written so far while the run goes on: nothing else
  // writes a first run's pages back before the sync. Its failure is met again at Sync().
  void BeginSync() {
    if (each_ || early_.joinable()) return;
    try {
      early_ = std::thread([dir = dir_] {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::syncfs(fd);
        ::close(fd);
      });
    } catch (const std::system_error&) {
      // the sync at the end does it all
    }
  }
  ~SiteWriter() {
    if (early_.joinable()) early_.join();
  }
  SiteWriter(const SiteWriter&) = delete;
  SiteWriter& operator=(const SiteWriter&) = delete;
  // One sync for every file written so far: thousands of pages cost one wait, not one each.
  void Sync() {
    if (early_.joinable()) early_.join();
    SyncFileSystemOf(dir_);
  }
  // The same for the file system of `dir`, where the state may be kept apart from the site.
  void SyncFileSystemOf(const std::string& dir) {
    if (each_) return;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailFileErrno("cannot open", dir, errno);
    const int r = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (r != 0) FailFileErrno("cannot write", dir, err);
  }
  void SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailFileErrno("cannot open", dir, errno);
    ::fsync(fd);  // the renames; a file system that cannot sync a directory has none to lose
    ::close(fd);
  }
  // A second name for the file `from`, replacing `previous`: the state before this run's
  // stays when this run's goes into place. A state moved from another file system is copied.
  void KeepPrevious(const std::string& from, const std::string& previous) {
    const std::string temp = previous + ".new";
    ::unlink(temp.c_str());
    if (::link(from.c_str(), temp.c_str()) != 0) {
      if (errno == ENOENT) return;
      if (errno != EXDEV) FailFileErrno("cannot create", temp, errno);
      std::string bytes;
      if (!ReadWhole(from, bytes)) return;
      PageFile file(previous, own_, PageFile::Temp::kUnnamedWhereOffered,
                    PageFile::Links::kReplace);
      file.out().Write(bytes);
      file.Commit(true);
    } else if (::rename(temp.c_str(), previous.c_str()) != 0) {
      FailFileErrno("cannot create", previous, errno);
    }
    observer_.Wrote(previous);
  }
  // The state, whole and synced, wherever it is kept.
  void WriteState(const std::string& path, const std::string& text) {
    PageFile file(path, own_, PageFile::Temp::kUnnamedWhereOffered, PageFile::Links::kReplace);
    file.out().Write(text);
    file.Commit(true);
    observer_.Wrote(path);
  }
  void RemovePath(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) FailFileErrno("cannot remove", path, errno);
  }
  void Remove(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) FailFileErrno("cannot remove", path, errno);
  }

 private:
  std::string dir_;
  std::vector<std::string> own_;
  SiteObserver& observer_;
  bool each_ = false;
  std::thread early_;  // BeginSync's
};

// The sealed matches' part of the last stats.json (24 MB at 48,000 matches), checked and
// copied into the new file on a thread of its own from the start of a rerun, its writeback
// begun there: the rest of the run does not wait for it.
class PrefixCopy {
 public:
  PrefixCopy(const std::string& dir, const std::vector<std::string>& own, const SiteState& state)
      : path_(dir + "/stats.json"),
        reuse_{state.statsBytes, state.statsLast, state.statsCount, state.statsSum, {}},
        mark_(state.statsFile),
        words_(state.statsWords) {
    file_.emplace(path_, own, PageFile::Temp::kUnnamedWhereOffered, PageFile::Links::kReplace);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      Run();  // no thread to spare: copied here
    }
  }
  ~PrefixCopy() {
    Join();
    if (closer_.joinable()) closer_.join();
    if (old_ >= 0) ::close(old_);
  }
  PrefixCopy(const PrefixCopy&) = delete;
  PrefixCopy& operator=(const PrefixCopy&) = delete;
  // True once the new file holds the prefix that reuse() describes.
  bool Ready() {
    Join();
    return ok_;
  }
  // Once the new file is in place: the last close of the old one frees its blocks and pages,
  // on another thread.
  void LetGo() {
    if (old_ < 0) return;
    const int fd = std::exchange(old_, -1);
    try {
      closer_ = std::thread([fd] { ::close(fd); });
    } catch (const std::system_error&) {
      ::close(fd);
    }
  }
  PageFile& file() { return *file_; }
  const StatsPrefix& reuse() const { return reuse_; }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Run() noexcept {
    try {
      const int fd = OpenRetrying(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) return;
      old_ = fd;
      if (!HoldsStatsPrefix(fd, mark_, words_, reuse_)) return;
      OutputFile& out = file_->out();
      CopyStatsPrefix(out, fd, reuse_.bytes);
      out.Flush();
      if (out.fd() >= 0) ::sync_file_range(out.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
      ok_ = true;
    } catch (...) {
      ok_ = false;  // the run writes the file whole, and meets the failure again there
    }
  }

  std::string path_;
  StatsPrefix reuse_;
  SiteState::FileMark mark_;
  std::uint64_t words_;
  std::optional<PageFile> file_;
  std::thread thread_;
  bool ok_ = false;
  int old_ = -1;  // the last stats.json, held open until LetGo()
  std::thread closer_;
};

// The summary file's lines (one a sealed match: 48,000 of them, 18 ms) parsed on a thread of
// their own while the logs are read and the pages made; the file is read and checked first.
class SummaryParse {
 public:
  SummaryParse(const std::string& text, std::uint64_t count, std::size_t room)
      : text_(text), count_(count), room_(room) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      Run();  // no thread to spare: parsed here
    }
  }
  ~SummaryParse() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  SummaryParse(const SummaryParse&) = delete;
  SummaryParse& operator=(const SummaryParse&) = delete;
  // The summaries; false for a file whose lines do not parse.
  bool Take(std::vector<MatchSummary>& out) {
    if (thread_.joinable()) thread_.join();
    out = std::move(out_);
    return ok_;
  }

 private:
  void Run() noexcept {
    try {
      ok_ = ParseSummaries(text_, count_, room_, out_, &stop_);
    } catch (...) {
      ok_ = false;
    }
  }

  const std::string& text_;  // the state's, left alone until Take()
  std::uint64_t count_;
  std::size_t room_;
  std::vector<MatchSummary> out_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  bool ok_ = false;
};

}  // namespace

std::string LogKey(const std::string& path) { return AbsoluteNormalPath(path); }

StatePaths StatePathsOf(const std::string& siteDirectory, const std::string& stateFile) {
  // The site's own state named as a file is the site's own state, with the lock of every run.
  if (stateFile.empty() || AbsoluteNormalPath(stateFile) ==
                               AbsoluteNormalPath(siteDirectory + "/" + std::string(kStateFile))) {
    return {siteDirectory + "/" + std::string(kStateFile),
            siteDirectory + "/" + std::string(kPreviousStateFile),
            siteDirectory + "/" + std::string(kLockFile)};
  }
  return {stateFile, stateFile + "-previous", stateFile + ".lock"};
}

namespace {

constexpr std::string_view kFollowerMark = "follow ";
constexpr off_t kHolderMarkBytes = 64;  // the lock's first bytes; the run mark follows

// Blanks the holder's mark, leaving the run mark after it.
void ClearHolder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return;
  const std::string zeros(static_cast<std::size_t>(std::min<off_t>(st.st_size, kHolderMarkBytes)),
                          '\0');
  static_cast<void>(::pwrite(fd, zeros.data(), zeros.size(), 0));
}

// Who the mark in a held lock file names, for the run it refuses.
std::string Holder(int fd) {
  char text[64];
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  const std::string mark(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!mark.starts_with(kFollowerMark)) return "";
  std::string pid = mark.substr(kFollowerMark.size());
  pid = pid.substr(0, pid.find_first_not_of("0123456789"));
  return pid;
}

}  // namespace

std::string FollowerMark() { return std::string(kFollowerMark) + std::to_string(::getpid()); }

SiteLock::SiteLock(const std::string& siteDirectory, bool wait, const std::string& stateFile,
                   std::string_view mark) {
  if (siteDirectory.find('\0') != std::string::npos) {
    FailFile("cannot open", siteDirectory, "the path holds a NUL byte");
  }
  if (stateFile.find('\0') != std::string::npos) {
    FailFile("cannot open", stateFile, "the path holds a NUL byte");
  }
  if (::mkdir(siteDirectory.c_str(), 0777) != 0 && errno != EEXIST) {
    FailFileErrno("cannot create", siteDirectory, errno);
  }
  const std::string path = StatePathsOf(siteDirectory, stateFile).lock;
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
    r = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0 && errno == EWOULDBLOCK) {
    // A follower keeps the lock for as long as it runs: waiting for it would be for ever.
    const std::string follower = Holder(fd_);
    if (!follower.empty()) {
      ::close(fd_);
      fd_ = -1;
      FailFile("cannot update", siteDirectory,
               "a follower (hexstat-cli --follow, process " + follower +
                   ") holds this site and keeps it up to date");
    }
    if (wait) {
      do {
        r = ::flock(fd_, LOCK_EX);
      } while (r != 0 && errno == EINTR);
    } else {
      errno = EWOULDBLOCK;
    }
  }
  if (r != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
      FailFile("cannot update", siteDirectory, "another run is updating this site");
    }
    FailFileErrno("cannot lock", path, err);
  }
  // The mark of a holder that was killed goes; this holder's own takes its place. The run
  // mark after it stays: it tells the next run that one did not end.
  std::string holder(static_cast<std::size_t>(kHolderMarkBytes), '\0');
  holder.replace(0, std::min(mark.size(), holder.size() - 1), mark.substr(0, holder.size() - 1));
  marked_ = !mark.empty() &&
            ::pwrite(fd_, holder.data(), holder.size(), 0) == static_cast<ssize_t>(holder.size());
  if (mark.empty()) ClearHolder(fd_);
}

SiteLock::~SiteLock() {
  if (fd_ < 0) return;
  if (marked_) ClearHolder(fd_);
  ::close(fd_);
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

// True when something, even a dangling link, stands at `path`.
bool Present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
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

// fn(0) to fn(count - 1) on up to `threads` threads, at least four calls a thread.
void OnThreads(std::size_t count, int threads, const std::function<void(std::size_t)>& fn) {
  ParallelFor(count,
              static_cast<int>(
                  std::min<std::size_t>(count / 4, static_cast<std::size_t>(std::max(threads, 1)))),
              fn);
}

// Rows of the matches loaded, by player, in number order.
using PlayerRows =
    std::unordered_map<std::string_view, std::vector<std::pair<const RankedMatch*, std::size_t>>>;

PlayerRows RowsOfAll(const std::map<int, const RankedMatch*>& loaded) {
  PlayerRows plays;
  for (const auto& [number, r] : loaded) {
    for (std::size_t i = 0; i < r->rows.size(); ++i) plays[r->rows[i].name].emplace_back(r, i);
  }
  return plays;
}

// The pages of the season's players whose figures may have changed: all of them when every
// match is loaded (`full`), else those listed in a match this run loaded, whose newest sealed
// matches before this run are read back from the appearance file, as many as the page lists
// and the archive pages that became full hold. A page whose text is the one written last is
// left as it is; an archive page is written when it became full (all of them when every match
// is loaded), before the pages that link it. With every match loaded, `sealedTails` holds each
// player's tail over his sealed matches, made as the appearance file was. Returns the archive
// pages no longer there, to remove once nothing links them.
std::vector<std::string> WritePlayerPages(
    SiteWriter& writer, const std::string& dir, const std::string& statePath, SiteState& state,
    const std::vector<SeasonRow>& season, const std::map<int, const RankedMatch*>& loaded,
    const std::set<int>& openAfter, const std::vector<SeasonTotal>& sealedNow,
    const std::set<std::string>& atStart, bool full, bool rerender, const RenderSettings& render,
    int threads, const std::unordered_map<std::string_view, AppearanceTail>& sealedTails,
    PlayerRows& allRows) {
  constexpr long long kPer = static_cast<long long>(kPlayerMatches);
  std::unordered_set<std::string_view> affected(atStart.begin(), atStart.end());
  for (const auto& entry : loaded) {
    if (full) break;  // all of them
    for (const ListedRow& row : entry.second->rows) affected.insert(row.name);
  }
  std::unordered_map<std::string_view, const SeasonTotal*> before;  // the head's, at the start
  for (const SeasonTotal& t : state.season) before.emplace(t.name, &t);
  std::unordered_map<std::string_view, long long> sealedCount;
  for (const SeasonTotal& t : sealedNow) sealedCount.emplace(t.name, t.matches);
  // The rows of the matches loaded, by player, in number order (with every match loaded, made
  // before as `allRows`).
  PlayerRows plays;
  if (full) {
    plays = std::move(allRows);
  } else {
    for (const auto& [number, r] : loaded) {
      for (std::size_t i = 0; i < r->rows.size(); ++i) {
        if (affected.count(r->rows[i].name) != 0) plays[r->rows[i].name].emplace_back(r, i);
      }
    }
  }
  struct Plan {
    const SeasonRow* row = nullptr;
    SiteState::PlayerPage* page = nullptr;
    std::vector<Appearance> sealed;  // his newest sealed matches in number order
    // With every match loaded, the rows of all his sealed matches instead, in number order:
    // a long season's appearances are made a page at a time, not held all at once.
    std::vector<std::pair<const RankedMatch*, std::size_t>> sealedRows;
    long long sealedFrom = 1;        // the place of his first sealed match listed here, from 1
    std::vector<Appearance> newest;  // what his page lists
    BestMatch best;
    int archives = 0;      // full archive pages after this run
    int firstArchive = 1;  // the first this run writes
  };
  std::vector<Plan> plans;
  for (const SeasonRow& row : season) {
    if (!full && affected.count(row.name) == 0) continue;
    Plan plan;
    plan.row = &row;
    plan.page = &state.players.at(row.name);
    plans.push_back(std::move(plan));
  }
  std::optional<AppearanceReader> reader;
  if (!full) reader.emplace(state, statePath);
  auto byNumber = [](const Appearance& a, const Appearance& b) { return a.number < b.number; };
  auto make = [&](std::size_t i) {
    Plan& plan = plans[i];
    const SeasonRow& row = *plan.row;
    const auto count = sealedCount.find(row.name);
    const long long sealed = count == sealedCount.end() ? 0 : count->second;
    plan.archives = static_cast<int>(sealed / kPer);
    std::vector<Appearance> open;
    if (const auto more = plays.find(row.name); more != plays.end()) {
      for (const auto& [r, k] : more->second) {
        if (openAfter.count(r->match->number) != 0) {
          open.push_back(AppearanceOf(*r, k));
        } else if (full) {
          plan.sealedRows.emplace_back(r, k);
        } else {
          plan.sealed.push_back(AppearanceOf(*r, k));
        }
      }
    }
    const auto start = before.find(row.name);
    const long long sealedBefore = full || start == before.end() ? 0 : start->second->matches;
    const std::uint64_t last = full || start == before.end() ? 0 : start->second->last;
    AppearanceTail tail;
    if (last != 0) {
      // As many as his page lists and the archive pages that became full hold.
      const long long listed = std::max<long long>(
          kPer, sealed + static_cast<long long>(open.size()) - plan.archives * kPer);
      const long long most = std::max(listed, sealed - (sealedBefore / kPer) * kPer);
      Career career = ReadCareer(*reader, row.name, last, static_cast<std::size_t>(most));
      plan.firstArchive = static_cast<int>(sealedBefore / kPer) + 1;
      // A match sealed now that is older than one sealed before (an open match of another
      // log): every archive page from his first may have moved.
      if (std::any_of(plan.sealed.begin(), plan.sealed.end(),
                      [&](const Appearance& a) { return a.number < career.tail.high; })) {
        career = ReadCareer(*reader, row.name, last, SIZE_MAX);
        plan.firstArchive = 1;
      }
      tail = career.tail;
      const auto middle = static_cast<std::ptrdiff_t>(career.newest.size());
      career.newest.insert(career.newest.end(), std::make_move_iterator(plan.sealed.begin()),
                           std::make_move_iterator(plan.sealed.end()));
      std::inplace_merge(career.newest.begin(), career.newest.begin() + middle, career.newest.end(),
                         byNumber);
      plan.sealed = std::move(career.newest);
    }
    const std::size_t held = full ? plan.sealedRows.size() : plan.sealed.size();
    plan.sealedFrom = sealed - static_cast<long long>(held) + 1;
    if (plan.sealedFrom < 1 || plan.sealedFrom > (plan.firstArchive - 1) * kPer + 1) {
      FailFile("cannot read", AppearancePath(statePath),
               "it holds other matches of " + row.name +
                   " than the head counts; the state is damaged (--recover rebuilds the site "
                   "from the previous state and the logs still there)");
    }
    for (const Appearance& a : plan.sealed) AddToTail(tail, a);
    if (full) {
      // Not made again from his rows: scattered over the season, they cost a cache miss each.
      const auto made = sealedTails.find(row.name);
      if (made != sealedTails.end()) tail = made->second;
    }
    for (const Appearance& a : open) AddToTail(tail, a);
    plan.best = tail.best;
    // His page lists the newest matches, and all those after his last full archive page:
    // the newest of either kind.
    const auto listed = static_cast<std::size_t>(std::max<long long>(
        kPer, sealed + static_cast<long long>(open.size()) - plan.archives * kPer));
    plan.newest.assign(
        plan.sealed.end() - static_cast<std::ptrdiff_t>(std::min(plan.sealed.size(), listed)),
        plan.sealed.end());
    for (std::size_t j = held - std::min(held, listed); full && j < held; ++j) {
      plan.newest.push_back(AppearanceOf(*plan.sealedRows[j].first, plan.sealedRows[j].second));
    }
    const auto middle = static_cast<std::ptrdiff_t>(plan.newest.size());
    plan.newest.insert(plan.newest.end(), open.begin(), open.end());
    std::inplace_merge(plan.newest.begin(), plan.newest.begin() + middle, plan.newest.end(),
                       byNumber);
    if (plan.newest.size() > listed) {
      plan.newest.erase(plan.newest.begin(),
                        plan.newest.end() - static_cast<std::ptrdiff_t>(listed));
    }
  };
  // The appearance file is read on one thread; a run with every match loaded reads none.
  OnThreads(plans.size(), full ? threads : 1, make);

  // The archive pages first: the player pages link them.
  std::vector<std::pair<std::size_t, int>> archiveOf;  // plan, page
  for (std::size_t i = 0; i < plans.size(); ++i) {
    for (int k = plans[i].firstArchive; k <= plans[i].archives; ++k) archiveOf.emplace_back(i, k);
  }
  // Made in the order of their first matches, not player by player: the pages made at once
  // then read the rows of the same matches, which stay in the cache (at 60 players a match,
  // rows read one player at a time missed it 300,000 times, a fifth of the pages' samples).
  auto firstMatch = [&](const std::pair<std::size_t, int>& entry) {
    const Plan& plan = plans[entry.first];
    const auto from = static_cast<std::size_t>((entry.second - 1) * kPer + 1 - plan.sealedFrom);
    return full ? plan.sealedRows[from].first->match->number : plan.sealed[from].number;
  };
  std::stable_sort(archiveOf.begin(), archiveOf.end(),
                   [&](const auto& a, const auto& b) { return firstMatch(a) < firstMatch(b); });
  std::vector<std::string> archiveNames;
  for (const auto& [i, k] : archiveOf)
    archiveNames.push_back(PlayerArchiveName(plans[i].row->key, k));
  writer.WriteMany(
      archiveNames,
      [&](std::size_t i, OutputFile& out) {
        const Plan& plan = plans[archiveOf[i].first];
        const int k = archiveOf[i].second;
        const auto from = static_cast<std::size_t>((k - 1) * kPer + 1 - plan.sealedFrom);
        std::vector<Appearance> matches;
        if (full) {
          for (std::size_t j = from; j < from + kPlayerMatches; ++j) {
            matches.push_back(AppearanceOf(*plan.sealedRows[j].first, plan.sealedRows[j].second));
          }
        } else {
          const auto at = plan.sealed.begin() + static_cast<std::ptrdiff_t>(from);
          matches.assign(at, at + kPer);
        }
        out.Write(PlayerArchiveHtml(*plan.row, matches, k));
      },
      threads);

  std::vector<std::string> names;
  for (const Plan& plan : plans) names.push_back(PlayerPageName(plan.row->key));
  auto text = [&](std::size_t i) {
    const Plan& plan = plans[i];
    return PlayerHtml(*plan.row, plan.newest, plan.best, plan.archives, render);
  };
  std::vector<std::uint64_t> hashes(plans.size(), 0);
  if (rerender) {
    writer.WriteMany(
        names,
        [&](std::size_t i, OutputFile& out) {
          const std::string page = text(i);
          hashes[i] = HashWords(page) | 1;  // never 0, which means no page
          out.Write(page);
        },
        threads);
  } else {
    // Made on the run's threads, then compared: the pages of one match's players are as many
    // as its rows.
    std::vector<std::string> texts(plans.size());
    OnThreads(plans.size(), threads, [&](std::size_t i) {
      texts[i] = text(i);
      hashes[i] = HashWords(texts[i]) | 1;
    });
    std::vector<std::string> changedNames;
    std::vector<std::string> changedTexts;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (hashes[i] == plans[i].page->hash && Exists(dir + "/" + names[i])) continue;
      changedNames.push_back(names[i]);
      changedTexts.push_back(std::move(texts[i]));
    }
    writer.WriteMany(
        changedNames, [&](std::size_t i, OutputFile& out) { out.Write(changedTexts[i]); }, threads);
  }
  for (std::size_t i = 0; i < plans.size(); ++i) plans[i].page->hash = hashes[i];

  // The archive pages of a player who has fewer now (a match given back, a pattern edit).
  std::vector<std::string> gone;
  for (const SeasonTotal& t : state.season) {
    const auto count = sealedCount.find(t.name);
    const long long now = count == sealedCount.end() ? 0 : count->second / kPer;
    const auto page = state.players.find(t.name);
    if (page == state.players.end()) continue;
    for (long long k = now + 1; k <= t.matches / kPer; ++k) {
      gone.push_back(PlayerArchiveName(page->second.key, static_cast<int>(k)));
    }
  }
  return gone;
}

}  // namespace

int UpdateSite(const SiteSettings& settings, SiteObserver& observer) {
  const std::string& dir = settings.siteDirectory;
  CheckNewFilesAllowed(dir);
  RunMark mark(StatePathsOf(dir, settings.stateFile).lock);
  if (mark.unfinished()) {
    RemoveTemporaries(dir);
    // The state's own files may be kept apart from the site.
    const std::string stateDir =
        DirName(AbsoluteNormalPath(StatePathsOf(dir, settings.stateFile).state));
    if (stateDir != AbsoluteNormalPath(dir)) RemoveTemporaries(stateDir);
  }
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

  const StatePaths paths = StatePathsOf(dir, settings.stateFile);
  const std::string& statePath = paths.state;
  const std::string& previousPath = paths.previous;
  // A state given elsewhere while the site directory still holds one: this run reads that
  // one, writes the state in its new place, and then takes the old files out of the site.
  const StatePaths inSite = StatePathsOf(dir, "");
  const bool elsewhere = AbsoluteNormalPath(statePath) != AbsoluteNormalPath(inSite.state);
  const bool moving =
      elsewhere && !Present(statePath) && (Present(inSite.state) || Present(inSite.previous));
  // A move killed after the new state was in place leaves the old one, which is the state
  // before the new one: kept as FILE-previous, byte for byte.
  bool leftover = false;
  if (elsewhere && !moving && Present(inSite.state)) {
    try {
      std::string old;
      std::string kept;
      leftover = ReadWhole(inSite.state, old) && ReadWhole(previousPath, kept) && old == kept;
    } catch (const RunFailure&) {
      // not a state of ours to remove
    }
  }
  std::optional<SiteLock> oldLock;  // a run that still keeps the state in the site waits
  if (moving) oldLock.emplace(dir, true);
  if (statePath != inSite.state) CheckNewFilesAllowed(DirName(AbsoluteNormalPath(statePath)));
  SiteState state;
  bool recovered = false;
  int lostInBlocks = 0;  // matches of damaged block files that --recover could not read
  // A moved state takes its block and summary files along, under the names of its new place.
  if (moving)
    CopyStateFiles(inSite.state, statePath, {namesPath, patternPath, headPath, paths.lock});
  if (settings.recover) {
    state = LoadHead(moving ? inSite.previous : previousPath);
    if (state.fresh) FailFile("cannot recover", dir, "there is no previous state to recover from");
    recovered = true;
    // The blocks are shared with the state after it, named after the state's path.
    lostInBlocks = LoadBlocks(state, statePath, true);
  } else {
    state = LoadHead(moving ? inSite.state : statePath);
  }
  const std::vector<std::pair<int, int>> retiredAtStart = state.retired;
  const std::map<int, BlockFile> blocksAtStart = state.blocks;
  // A state of the layout before is made anew from every match; a rerun reads its players'
  // sealed matches from the appearance file, and one that is not what the head says (a killed
  // run's) is made again from the blocks.
  // An appearance file of a layout before, or a killed run's, has every player page made again.
  const bool appearancesLost = !state.complete && !AppearancesReadable(state, statePath);
  if (!state.complete && (state.render != renderHash || state.upgraded || appearancesLost)) {
    LoadBlocks(state, statePath);
  }
  // A rerun reads the finished matches' summaries, not their tables; a summary file that does
  // not hold what the head says (a killed run's) is made again from the blocks.
  std::optional<SummaryParse> parsing;
  if (!state.complete) {
    if (ReadSummaryFile(state, statePath)) {
      parsing.emplace(state.summaryText, state.summaryCount, state.matches.size() + 64);
    } else {
      LoadBlocks(state, statePath);
    }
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
  std::set<int> stale;                  // pages of a recovered site that its state does not hold
  std::vector<std::string> staleFiles;  // and its player pages, kept when the state has them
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
      if (IsPlayerFileName(e->d_name)) staleFiles.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  const int nextAtStart = state.next;
  // The players of the matches loaded at the start: a rerun makes their pages again, since a
  // match of theirs may change or go.
  std::set<std::string> playersAtStart;
  if (!state.complete) {
    for (const auto& entry : state.matches) {
      for (const MatchRow& row : entry.second.rows) playersAtStart.insert(CleanName(row.name));
    }
  }
  const bool rerender = state.fresh || recovered || state.upgraded || state.render != renderHash;
  const bool newPatterns = state.patterns != patternHash;  // the index marks change
  bool stateChanged = state.fresh || recovered || rerender || moving || leftover ||
                      state.patterns != patternHash || appearancesLost;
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
    if (reread && !state.complete) LoadBlocks(state, statePath);  // its matches may change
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
  if (lostInBlocks > 0) {
    observer.Notice(std::to_string(lostInBlocks) +
                    " matches of damaged block files of the state could not be recovered");
  }
  const bool pagesChanged = rerender || newPatterns || !changed.empty() || !removed.empty() ||
                            settings.refreshChanged || appearancesLost;
  // A match is sealed, written into its block once, when it ended and no log holds it open.
  std::set<int> openNumbers;
  for (const LogState& log : state.logs) {
    if (log.open != 0) openNumbers.insert(log.open);
  }
  auto sealable = [&](const Match& m) {
    return (m.status == MatchStatus::kFinished || m.status == MatchStatus::kUnfinished ||
            m.status == MatchStatus::kFailed) &&
           openNumbers.count(m.number) == 0;
  };
  bool sealing = false;
  for (const auto& entry : state.matches)
    sealing = sealing || (!entry.second.sealed && sealable(entry.second));
  if (!pagesChanged && !stateChanged && !sealing) {
    mark.Done();
    return failures;
  }

  // No file of the site may take the place of a file the run reads.
  std::vector<std::string> own = {namesPath, patternPath, headPath, paths.lock};
  for (const LogState& log : state.logs) own.push_back(log.path);
  SiteWriter writer(dir, own, observer);
  // A rerun's stats.json begins with the last one's sealed part, copied while the pages are
  // made.
  std::optional<PrefixCopy> statsCopy;
  if (pagesChanged && !state.complete && !newPatterns && !moving && !recovered &&
      state.statsBytes > 0) {
    try {
      statsCopy.emplace(dir, own, state);
    } catch (const RunFailure&) {
      // written whole below, where the failure is met again
    }
  }
  RenderSettings render{headPath,
                        &names,
                        settings.redTeamName,
                        settings.blueTeamName,
                        settings.sortChoice,
                        patternHash,
                        settings.refresh,
                        settings.minMatches};
  // Every match loaded is ranked: all of them when the state is complete (a first run, a
  // re-render, a re-read), else only those no block holds.
  const bool full = state.complete;
  std::vector<RankedMatch> ranked;  // the matches loaded that are counted
  ranked.reserve(state.matches.size());
  std::vector<MatchSummary> loaded;  // the summaries of the matches loaded, by number
  std::vector<const Match*> toSeal;  // the matches that go into blocks (full: all of them)
  SeasonSums sealedSums(full ? std::vector<SeasonTotal>{} : state.season,
                        full ? std::vector<VersusTotal>{} : state.versus);
  std::map<int, const RankedMatch*> rankedByNumber;
  std::vector<const RankedMatch*> toSum;       // the matches sealedSums adds
  std::vector<const RankedMatch*> openRanked;  // counted and not sealed after this run
  int lowestOpen = INT_MAX;                    // the first match not sealed after this run
  std::vector<std::size_t> pages;              // those whose page this run writes
  std::vector<std::string> pageNames;          // each page and its JSON file
  for (const auto& entry : state.matches) {
    const int number = entry.first;
    const Match& match = entry.second;  // named: clang 14 lambdas cannot capture a binding
    const bool willSeal = match.sealed || sealable(match);
    if (!willSeal) lowestOpen = std::min(lowestOpen, number);
    if (match.status == MatchStatus::kFailed) {
      if (changed.count(number) != 0) removed.insert(number);
      loaded.push_back(SummariseFailed(match));
    } else {
      ranked.push_back(RankMatch(match, render));
      loaded.push_back(Summarise(ranked.back()));
      rankedByNumber.emplace(number, &ranked.back());
      if (rerender || changed.count(number) != 0 ||
          (settings.refreshChanged && StillPlayed(match.status))) {
        pages.push_back(ranked.size() - 1);
        pageNames.push_back(PageName(number));
        pageNames.push_back(JsonName(number));
      }
      if (!willSeal) {
        openRanked.push_back(&ranked.back());
      } else if (full || !match.sealed) {
        toSum.push_back(&ranked.back());
      }
    }
    if (willSeal && (full || !match.sealed)) toSeal.push_back(&match);
  }
  if (full && parsing) parsing.reset();  // every summary is made from its match
  // Every match's summary, by number: the sealed ones read from the summary file, once the
  // pages that do not list matches are made.
  std::vector<MatchSummary> summaries;
  bool merged = false;
  auto merge = [&] {
    if (merged) return;
    merged = true;
    if (full) {
      summaries = std::move(loaded);
      return;
    }
    if (parsing && !parsing->Take(state.summaries)) {
      FailFile("cannot read", SummaryPath(statePath),
               "its lines do not read as the state's summaries; the state is damaged "
               "(--recover rebuilds the site from the previous state and the logs still there)");
    }
    parsing.reset();
    summaries = std::move(state.summaries);
    const auto middle = static_cast<std::ptrdiff_t>(summaries.size());
    const bool after =
        loaded.empty() || summaries.empty() || summaries.back().number < loaded.front().number;
    summaries.insert(summaries.end(), std::make_move_iterator(loaded.begin()),
                     std::make_move_iterator(loaded.end()));
    // Mostly the open matches are the newest; an older one open in another log is merged in.
    if (!after) {
      std::inplace_merge(
          summaries.begin(), summaries.begin() + middle, summaries.end(),
          [](const MatchSummary& a, const MatchSummary& b) { return a.number < b.number; });
    }
  };

  // The summaries read in brief, made whole where a page of this run lists them.
  auto complete = [&](std::vector<MatchSummary>::iterator from,
                      std::vector<MatchSummary>::iterator to) {
    for (; from != to; ++from) CompleteSummary(state, *from);
  };
  auto numbered = [&](int number) {
    return std::lower_bound(summaries.begin(), summaries.end(), number,
                            [](const MatchSummary& m, int n) { return m.number < n; });
  };
  if (!full && !newPatterns && pageNames.size() <= 64) writer.SyncEach();  // a few files
  // The season's sums on a thread of their own while the pages are written: the writing is
  // mostly the kernel's, the head-to-head of a long season the processor's.
  std::exception_ptr sumFailure;
  std::uint64_t appearSize = 0;  // the length of a file written by putAppearances
  // Each player's tail over the sealed matches, kept from putAppearances when every match is
  // loaded: his page's best match starts from it.
  std::unordered_map<std::string_view, AppearanceTail> sealedTails;
  // With every match loaded, the keys of their names are given, and their rows listed by
  // player, on the summing thread.
  PlayerRows allRows;
  // The listed players of the matches sealed, a line each in the appearance file, appended
  // to `text` whose first byte lies at `base` of the file; each line names the player's one
  // before, `last` his line before this run's (where he has one) and then his newest. With
  // `file`, each MiB made is written there and `text` emptied: a first run's file holds a line
  // per player and match. Returns how many.
  auto putAppearances = [&](std::string& text, std::uint64_t base, OutputFile* file,
                            std::unordered_map<std::string_view, std::uint64_t>& last) {
    // Each player's career up to his newest line, read from it once.
    std::unordered_map<std::string_view, AppearanceTail> tails;
    std::optional<AppearanceReader> reader;
    std::uint64_t n = 0;
    for (const Match* m : toSeal) {
      const auto r = rankedByNumber.find(m->number);
      if (r == rankedByNumber.end()) continue;  // failed: nobody listed
      for (std::size_t i = 0; i < r->second->rows.size(); ++i) {
        const std::string& name = r->second->rows[i].name;
        std::uint64_t& newest = last.try_emplace(name, 0).first->second;
        auto tail = tails.find(name);
        if (tail == tails.end()) {
          AppearanceTail before;
          if (newest != 0) {
            if (!reader) reader.emplace(state, statePath);
            before = ReadCareer(*reader, name, newest, 0).tail;
          }
          tail = tails.emplace(name, before).first;
        }
        const Appearance a = AppearanceOf(*r->second, i);
        AddToTail(tail->second, a);
        const std::uint64_t at = base + text.size();
        PutAppearance(text, name, a, newest, tail->second);
        newest = at;
        ++n;
      }
      if (file != nullptr && text.size() >= (std::size_t{1} << 20)) {
        file->Write(text);
        base += text.size();
        text.clear();
      }
    }
    if (file != nullptr) {
      file->Write(text);
      appearSize = base + text.size();
      text.clear();
    }
    if (full) sealedTails = std::move(tails);
    return n;
  };
  // A run with every match loaded writes the file anew under the next generation.
  std::string appearText = full ? AppearanceHeader(state.nextGen) : std::string();
  std::uint64_t appearCount = 0;
  const std::uint64_t appearBase = full ? 0 : state.appearBytes;
  std::optional<PageFile> appearFile;  // the new file of a run with every match loaded
  if (full) writer.OpenStateFile(appearFile, AppearancePath(statePath));
  auto sum = [&] {
    try {
      // The appearance lines need of the totals only each player's last line: made beside
      // the sums (each about a tenth of a second on a long first run), not after them.
      std::unordered_map<std::string_view, std::uint64_t> last;
      std::vector<std::pair<std::string, std::uint64_t>> lastBefore;
      for (const SeasonTotal& t : sealedSums.totals()) lastBefore.emplace_back(t.name, t.last);
      for (const auto& [name, at] : lastBefore) last.emplace(name, at);
      std::exception_ptr putFailure;
      auto put = [&] {
        try {
          OutputFile* file = full ? &appearFile->out() : nullptr;
          appearCount = putAppearances(appearText, appearBase, file, last);
        } catch (...) {
          putFailure = std::current_exception();
        }
      };
      Beside putting(put);
      for (const RankedMatch* r : toSum) sealedSums.Add(*r);
      if (full && pagesChanged) {
        GiveLoadedKeys(state.players, rankedByNumber);
        allRows = RowsOfAll(rankedByNumber);
      }
      putting.Join();
      if (putFailure) std::rethrow_exception(putFailure);
      for (SeasonTotal& t : sealedSums.totals()) {
        const auto newest = last.find(t.name);
        if (newest != last.end()) t.last = newest->second;
      }
    } catch (...) {
      sumFailure = std::current_exception();
    }
  };
  Beside summing(sum);
  auto summed = [&] {
    summing.Join();
    if (sumFailure) std::rethrow_exception(sumFailure);
  };
  if (pagesChanged) {
    // The pages and their JSON files on the run's threads: thousands of small files are the
    // kernel's work.
    writer.WriteMany(
        pageNames,
        [&](std::size_t i, OutputFile& out) {
          const RankedMatch& r = ranked[pages[i / 2]];
          if (i % 2 == 0) {
            WritePage(out, render, r);
          } else {
            WriteMatchJson(out, r);
          }
        },
        pass.threads > 0 ? pass.threads : DefaultThreads());
    writer.BeginSync();
    // In an order that keeps every link valid for a visitor at any moment: the pages first,
    // then the archive pages and the index that link them, the season, its data, and only
    // then away with the pages no file links any more.
    summed();
    SeasonSums seasonSums(sealedSums.totals(), sealedSums.versus());
    for (const RankedMatch* r : openRanked) seasonSums.Add(*r);
    std::vector<SeasonRow> season =
        RankSeason(seasonSums.totals(), seasonSums.versus(), names, settings.minMatches);
    // A name that got a page now or lost it is linked, or no longer, on its opponents' pages.
    std::set<std::string> relinked;
    const std::map<int, const RankedMatch*> keyedBefore;  // by the summing thread
    GivePlayerKeys(season, state.players, full ? keyedBefore : rankedByNumber);
    std::unordered_map<std::string, std::string> keys;
    for (const SeasonRow& row : season) {
      keys.emplace(row.name, row.key);
      if (state.players.at(row.name).hash == 0) relinked.insert(row.name);
    }
    for (const auto& [name, page] : state.players) {
      if (page.hash != 0 && keys.count(name) == 0) relinked.insert(name);
    }
    if (!relinked.empty()) {
      for (const SeasonRow& row : season) {
        for (const Opponent& o : row.opponents) {
          if (relinked.count(o.name) != 0) playersAtStart.insert(row.name);
        }
      }
    }
    render.keys = &keys;
    std::set<int> openAfter;
    for (const RankedMatch* r : openRanked) openAfter.insert(r->match->number);
    const std::vector<std::string> playerArchivesGone =
        WritePlayerPages(writer, dir, statePath, state, season, rankedByNumber, openAfter,
                         sealedSums.totals(), playersAtStart, full, rerender, render,
                         pass.threads > 0 ? pass.threads : DefaultThreads(), sealedTails, allRows);
    stateChanged = true;
    merge();
    // An archive page is written when it became full, or one of its matches changed.
    std::set<int> blocks;
    for (const std::set<int>* numbers : {&changed, &removed}) {
      for (const int n : *numbers) blocks.insert((n - 1) / kMatchesPerPage + 1);
    }
    const int fullPages = (state.next - 1) / kMatchesPerPage;
    const int fullBefore = (nextAtStart - 1) / kMatchesPerPage;
    for (int b = 1; b <= fullPages; ++b) {
      // A missing one is looked for when every match is loaded: the rerun's cost stays flat.
      if (rerender || newPatterns || b > fullBefore || blocks.count(b) != 0 ||
          (full && !Exists(dir + "/" + ArchiveName(b)))) {
        complete(numbered((b - 1) * kMatchesPerPage + 1), numbered(b * kMatchesPerPage + 1));
        writer.WriteText(ArchiveName(b), ArchiveHtml(summaries, render, b));
      }
    }
    complete(summaries.end() - static_cast<std::ptrdiff_t>(
                                   std::min<std::size_t>(summaries.size(), kMatchesPerPage)),
             summaries.end());
    // The feed's entries, the newest finished matches, may reach past the index's.
    std::size_t finished = 0;
    for (auto it = summaries.rbegin(); it != summaries.rend() && finished < kFeedEntries; ++it) {
      if (it->status != MatchStatus::kFinished) continue;
      ++finished;
      CompleteSummary(state, *it);
    }
    writer.WriteText(std::string(kFeedName), FeedXml(summaries, render));
    writer.WriteText("index.html", IndexHtml(summaries, render, state.next));
    writer.WriteText("season.html", SeasonHtml(season, summaries, render));
    // A rerun copies the sealed matches' part of the last stats.json, when it is still what
    // that run wrote.
    StatsPrefix reuse{state.statsBytes, state.statsLast, state.statsCount, state.statsSum, {}};
    int statsFd = -1;
    const bool copied = !full && !newPatterns && statsCopy && statsCopy->Ready();
    if (copied) reuse = statsCopy->reuse();
    if (!full && !newPatterns && state.statsBytes > 0 && !statsCopy) {
      statsFd = OpenRetrying((dir + "/stats.json").c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (statsFd >= 0 && !HoldsStatsPrefix(statsFd, state.statsFile, state.statsWords, reuse)) {
        ::close(statsFd);
        statsFd = -1;
      }
    }
    const bool reused = copied || statsFd >= 0;
    for (MatchSummary& m : summaries) {
      if (m.brief && (!reused || m.number > reuse.last || m.status == MatchStatus::kFailed)) {
        CompleteSummary(state, m);
      }
    }
    StatsPrefix written;
    if (copied) {
      written = WriteStatsJson(statsCopy->file().out(), season, summaries, render, &reuse, -1,
                               lowestOpen - 1);
      writer.Commit(statsCopy->file(), "stats.json");
      statsCopy->LetGo();
    } else {
      try {
        writer.Write("stats.json", [&](OutputFile& out) {
          written = WriteStatsJson(out, season, summaries, render, statsFd >= 0 ? &reuse : nullptr,
                                   statsFd, lowestOpen - 1);
        });
      } catch (...) {
        if (statsFd >= 0) ::close(statsFd);
        throw;
      }
      if (statsFd >= 0) ::close(statsFd);
    }
    state.statsBytes = written.bytes;
    state.statsLast = written.last;
    state.statsCount = written.count;
    state.statsSum = written.sum;
    state.statsWords = written.hash.Words();
    struct stat now;
    state.statsFile = ::lstat((dir + "/stats.json").c_str(), &now) == 0 && S_ISREG(now.st_mode)
                          ? MarkOf(now)
                          : SiteState::FileMark{};
    writer.WriteText("season.csv", SeasonCsv(season));
    for (const int n : removed) {
      writer.Remove(PageName(n));
      writer.Remove(JsonName(n));
    }
    for (int b = fullPages + 1; b <= fullBefore; ++b) writer.Remove(ArchiveName(b));
    // The pages of players no longer in the season, once nothing links them.
    std::set<std::string_view> inSeason;
    for (const SeasonRow& row : season) inSeason.insert(row.name);
    // The archive pages first: they link the player page.
    for (const std::string& name : playerArchivesGone) writer.Remove(name);
    for (auto& [name, page] : state.players) {
      if (page.hash == 0 || inSeason.count(name) != 0) continue;
      writer.Remove(PlayerPageName(page.key));
      page.hash = 0;
    }
    if (recovered) {
      // Pages of players that only the state after the one recovered knew.
      std::set<std::string> kept;
      std::unordered_map<std::string_view, long long> sealedCount;
      for (const SeasonTotal& t : sealedSums.totals()) sealedCount.emplace(t.name, t.matches);
      for (const SeasonRow& row : season) {
        kept.insert(PlayerPageName(row.key));
        const auto count = sealedCount.find(row.name);
        const long long pages =
            count == sealedCount.end() ? 0 : count->second / static_cast<long long>(kPlayerMatches);
        for (long long k = 1; k <= pages; ++k) {
          kept.insert(PlayerArchiveName(row.key, static_cast<int>(k)));
        }
      }
      for (const std::string& name : staleFiles) {
        if (kept.count(name) == 0) writer.Remove(name);
      }
    }
  }

  // The state's own files before its head: the finished matches into their blocks, their
  // summaries, the season's totals.
  summed();
  merge();
  std::map<int, std::vector<const Match*>> byBlock;
  std::set<int> sealNumbers;
  for (const Match* m : toSeal) {
    byBlock[BlockOf(m->number)].push_back(m);
    sealNumbers.insert(m->number);
  }
  // Their summaries in number order, appended to `text`; returns how many.
  auto putSealed = [&](std::string& text) {
    std::size_t n = 0;
    if (sealNumbers.empty()) return n;
    const auto from =
        std::lower_bound(summaries.begin(), summaries.end(), *sealNumbers.begin(),
                         [](const MatchSummary& m, int number) { return m.number < number; });
    for (auto it = from; it != summaries.end(); ++it) {
      if (sealNumbers.count(it->number) != 0) {
        PutSummary(text, *it);
        ++n;
      }
    }
    return n;
  };
  bool newGen = false;
  if (full) {
    // Each block as it now stands; one whose records are those of its file stays as it is,
    // the others go to files of a new generation, the old ones kept for the previous state.
    // The blocks' texts made on the run's threads: at 5,000 matches of 60 players, a quarter
    // of a second on this one. A few blocks a thread at a time, each written and let go
    // before the next batch: a long season's records are never all held as text at once.
    std::vector<std::pair<int, const std::vector<const Match*>*>> toPut;
    for (const auto& [index, matches] : byBlock) toPut.emplace_back(index, &matches);
    const int threads = pass.threads > 0 ? pass.threads : DefaultThreads();
    const std::size_t batch = 4 * static_cast<std::size_t>(std::max(threads, 1));
    std::vector<std::string> texts(std::min(batch, toPut.size()));
    std::vector<BlockFile> made(toPut.size());
    std::map<int, BlockFile> blocks;
    for (std::size_t from = 0; from < toPut.size(); from += batch) {
      const std::size_t count = std::min(batch, toPut.size() - from);
      ParallelFor(count, threads, [&](std::size_t j) {
        const auto& [index, matches] = toPut[from + j];
        BlockFile& block = made[from + j];
        std::string& text = texts[j];
        block.index = index;
        text = BlockHeader(index);
        for (const Match* m : *matches) {
          block.records.emplace(m->number, PutMatchRecord(text, *m));
        }
        block.count = static_cast<int>(matches->size());
        block.bytes = text.size();
      });
      for (std::size_t j = 0; j < count; ++j) {
        const int index = toPut[from + j].first;
        BlockFile& block = made[from + j];
        const auto old = state.blocks.find(index);
        if (old != state.blocks.end() && old->second.records == block.records) {
          block.gen = old->second.gen;
          block.bytes = old->second.bytes;
        } else {
          block.gen = state.nextGen;
          newGen = true;
          writer.WritePath(BlockPath(statePath, index, block.gen), texts[j]);
        }
        std::string().swap(texts[j]);
        blocks.emplace(index, std::move(block));
      }
    }
    state.blocks = std::move(blocks);
    std::string text = SummaryHeader();
    state.summaryCount = putSealed(text);
    state.summaryBytes = text.size();
    state.summarySum = HashWords(text);
    writer.WritePath(SummaryPath(statePath), text);
    state.appearCount = appearCount;
    state.appearGen = state.nextGen;
    state.appearBytes = appearSize;
    newGen = true;
    writer.CommitStateFile(*appearFile, AppearancePath(statePath));
  } else if (!toSeal.empty()) {
    for (const auto& [index, matches] : byBlock) {
      std::string text;
      const auto old = state.blocks.find(index);
      if (old == state.blocks.end()) text = BlockHeader(index);
      for (const Match* m : matches) PutMatchRecord(text, *m);
      if (old == state.blocks.end()) {
        BlockFile block;
        block.index = index;
        block.gen = state.nextGen;
        newGen = true;
        block.count = static_cast<int>(matches.size());
        block.bytes = text.size();
        writer.WritePath(BlockPath(statePath, index, block.gen), text);
        state.blocks.emplace(index, std::move(block));
      } else {
        BlockFile& block = old->second;
        writer.Append(BlockPath(statePath, index, block.gen), block.bytes, text);
        block.count += static_cast<int>(matches.size());
        block.bytes += text.size();
      }
    }
    std::string text;
    state.summaryCount += putSealed(text);
    writer.Append(SummaryPath(statePath), state.summaryBytes, text);
    // The file's hash goes on from its whole words as loaded, not over all of it again.
    const std::size_t whole = state.summaryText.size() / 8 * 8;
    WordHash hash = whole == 0 ? WordHash() : WordHash::Resume(state.summaryWords, whole);
    state.summaryText += text;
    hash.Add(std::string_view(state.summaryText).substr(whole));
    state.summaryWords = hash.Words();
    state.summaryBytes += text.size();
    state.summarySum = hash.Value();
    const std::string& players = appearText;
    state.appearCount += appearCount;
    writer.Append(AppearancePath(statePath), state.appearBytes, players);
    state.appearBytes += players.size();
  }
  if (newGen) ++state.nextGen;
  for (const Match* m : toSeal) state.matches.at(m->number).sealed = true;
  state.season = sealedSums.totals();
  state.versus = sealedSums.versus();
  // The block files the state at the start named and this one does not: the next run
  // removes them, once the previous state no longer names them either.
  state.retired.clear();
  for (const auto& [index, block] : blocksAtStart) {
    const auto now = state.blocks.find(index);
    if (now == state.blocks.end() || now->second.gen != block.gen) {
      state.retired.emplace_back(index, block.gen);
    }
  }

  // Last, once the files it describes are on disk: until the state is in place, the next
  // run redoes this one's work. The state it replaces is kept as the previous one.
  writer.Sync();
  if (elsewhere) writer.SyncFileSystemOf(DirName(AbsoluteNormalPath(statePath)));
  writer.KeepPrevious(moving ? inSite.state : statePath, previousPath);
  writer.WriteState(statePath, StateText(state));
  writer.SyncDirectory(DirName(AbsoluteNormalPath(statePath)));
  for (const auto& [index, gen] : retiredAtStart) {
    const auto now = state.blocks.find(index);
    if (now != state.blocks.end() && now->second.gen == gen) continue;
    ::unlink(BlockPath(statePath, index, gen).c_str());
  }
  if (moving || leftover) {
    // Only now that the state is whole in its new place: a run killed before this point
    // leaves the old state, which the next run moves again or finds kept and removes.
    for (const std::string* old : {&inSite.state, &inSite.previous, &inSite.lock}) {
      writer.RemovePath(*old);
    }
    for (const std::string& old : StateFilesOf(inSite.state)) writer.RemovePath(old);
  }
  writer.SyncDirectory(dir);
  mark.Done();
  return failures;
}

}  // namespace hexstat::site

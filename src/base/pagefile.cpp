#include "base/pagefile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/failure.h"
#include "base/paths.h"

namespace hexstat {
namespace {

// The temporary pages of the process that have a name, for the signal handler: pages may be
// written on several threads at once (a season site's). A slot's path is written before it is
// marked named, and the mark goes before the slot is given back.
struct TempSlot {
  std::atomic<int> state{0};  // 0 free, 1 taken, 2 named
  char path[PATH_MAX];
};
constexpr int kTempSlots = 64;
TempSlot g_temps[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// The slot now naming `path`, or -1 when none is free (the next site run removes what a
// killed run left, all the same).
int NameTemp(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;  // no call would take it either
  for (int i = 0; i < kTempSlots; ++i) {
    int free = 0;
    if (!g_temps[i].state.compare_exchange_strong(free, 1)) continue;
    std::memcpy(g_temps[i].path, path.c_str(), path.size() + 1);
    g_temps[i].state.store(2);
    return i;
  }
  return -1;
}

void ForgetTemp(int& slot) {
  if (slot >= 0) g_temps[slot].state.store(0);
  slot = -1;
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaryPageAndDie(int sig) {
  RemoveTemporaryPage();
  // SA_RESETHAND has put the default action back: the signal now ends the process.
  ::raise(sig);
}

// Holds the cleanup signals off while a temporary file is created and its name recorded,
// so that no signal falls between the two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// A link in a sticky directory that everyone may write to is followed only when it belongs
// to us or to the directory's owner, as the kernel's protected-symlinks rule has it: anyone
// else could have planted it to have the page replace a file of ours.
void CheckLinkOwner(const std::string& link, const struct stat& linkStat,
                    const std::string& given) {
  struct stat dir;
  if (::stat(DirName(link).c_str(), &dir) != 0) FailFileErrno("cannot create", given, errno);
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  if (!shared || linkStat.st_uid == ::geteuid() || linkStat.st_uid == dir.st_uid) return;
  FailFile("cannot create", given,
           "not following the symbolic link " + QuotePath(link) +
               ": it lies in a sticky directory that everyone may write to and belongs to "
               "neither this user nor the directory's owner");
}

// Follows symbolic links from `path` to the file they end at, which need not exist yet.
std::string FollowLinks(const std::string& given) {
  std::string path = given;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    CheckLinkOwner(path, st, given);
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) FailFileErrno("cannot create", given, errno);
    link.resize(static_cast<std::size_t>(n));
    path = (!link.empty() && link.front() == '/') ? link : DirName(path) + "/" + link;
  }
  FailFileErrno("cannot create", given, ELOOP);
}

// Read once, without setting it where the kernel tells it: umask(2) reads it only by setting
// it, and pages written on several threads at once would see (and keep) the 0 set between.
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, status) != nullptr) {
        found = std::sscanf(line, "Umask: %o", &value) == 1;
      }
      std::fclose(status);
      if (found) return static_cast<mode_t>(value & 0777);
    }
    const mode_t old = ::umask(0);
    ::umask(old);
    return old;
  }();
  return mask;
}

// The directory, not the file system, said no: the page may still be written in place.
bool Refused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The suffix keeps a name of the admin's own such as ".hexstat-backup" out of the pattern.
constexpr std::string_view kTempPrefix = ".hexstat-";
constexpr std::size_t kTempLetters = 6;
constexpr std::string_view kTempSuffix = ".part";
constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// dir + "/.hexstat-" and six letters or digits that no one can guess.
std::string TempName(const std::string& dir) {
  unsigned char bytes[kTempLetters];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long v = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(::getpid()) << 32) ^ ++counter;
    for (unsigned char& b : bytes) {
      v = v * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<unsigned char>(v >> 56);
    }
  }
  std::string name = dir + "/" + std::string(kTempPrefix);
  for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
  name += kTempSuffix;
  return name;
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in `dir` that can be given a name at the commit, or -1 with errno set.
int OpenUnnamed(const std::string& dir) {
  const int fd = OpenRetrying(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // Naming it goes through /proc for a user without the right to link any descriptor; once
  // /proc has shown one, it shows the others (a site writes thousands).
  static std::atomic<bool> procShows{false};
  if (!procShows.load(std::memory_order_relaxed)) {
    if (::access(ProcFdPath(fd).c_str(), F_OK) != 0) {
      ::close(fd);
      errno = EOPNOTSUPP;
      return -1;
    }
    procShows.store(true, std::memory_order_relaxed);
  }
  return fd;
}

// A new hidden file in `dir`, its name recorded for the signal handler in `slot`, or -1
// with errno.
int CreateNamed(const std::string& dir, std::string& name, int& slot) {
  for (int tries = 0; tries < 100; ++tries) {
    const SignalsHeld held;
    name = TempName(dir);
    const int fd = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      slot = NameTemp(name);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

[[noreturn]] void FailAttribute(const std::string& path, const char* what, int err) {
  FailFile("cannot create", path,
           std::string("cannot give the new page ") + what + ": " + std::strerror(err));
}

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailFileErrno("cannot write", path, errno);
    done += static_cast<std::size_t>(n);
  }
}

// A file `st` standing at `target` that a new file may take the place of: none of the run's
// own files, and one its user may write.
void CheckMayReplace(const std::string& path, const std::string& target, const struct stat& st,
                     const std::vector<std::string>& ownFiles) {
  for (const std::string& own : ownFiles) {
    struct stat other;
    if (::stat(own.c_str(), &other) == 0 && other.st_dev == st.st_dev &&
        other.st_ino == st.st_ino) {
      FailFile("cannot create", path,
               "it is " + QuotePath(own) + ", which the run reads or writes");
    }
  }
  if (::access(target.c_str(), W_OK) != 0) FailFileErrno("cannot create", path, errno);
}

// The new file `fd` given the owner and mode of the old page `st`. The owner first: changing
// it clears the set-user-ID and set-group-ID bits, which the mode then puts back.
void TakeOwnerAndMode(int fd, const std::string& path, const struct stat& st) {
  struct stat now;
  if (::fstat(fd, &now) != 0) FailAttribute(path, "the old page's owner", errno);
  if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    FailAttribute(path, "the old page's owner", errno);
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) FailAttribute(path, "the old page's mode", errno);
}

}  // namespace

void RemoveTemporaryPage() noexcept {
  const int saved = errno;
  for (TempSlot& slot : g_temps) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  errno = saved;
}

void RemoveTemporaryPageOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryPageAndDie;
  sigemptyset(&action.sa_mask);
  for (int sig : kCleanupSignals) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESETHAND;
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

PageFile::PageFile(const std::string& path, const std::vector<std::string>& ownFiles, Temp temp,
                   Links links)
    : path_(path) {
  try {
    Open(ownFiles, temp, links);
  } catch (...) {
    Discard();
    throw;
  }
}

void PageFile::Open(const std::vector<std::string>& ownFiles, Temp temp, Links links) {
  const std::string& path = path_;
  if (path.find('\0') != std::string::npos) {
    FailFile("cannot create", path, "the path holds a NUL byte");
  }
  if (path.empty()) FailFileErrno("cannot create", path, ENOENT);
  const bool replace = links == Links::kReplace;
  if (replace && temp == Temp::kUnnamedWhereOffered) {
    // Whatever stands at the name is looked at only when the new file cannot take it: a
    // failure here is met again below, and told there.
    target_ = path;
    const int fd = OpenUnnamed(DirName(target_));
    if (fd >= 0) {
      mode_ = Mode::kUnnamed;
      out_.emplace(fd, path_);
      if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) FailAttribute(path, "its mode", errno);
      unchecked_ = true;
      ownFiles_ = ownFiles;
      return;
    }
  }
  target_ = replace ? path : FollowLinks(path);

  struct stat st;
  bool exists = (replace ? ::lstat(target_.c_str(), &st) : ::stat(target_.c_str(), &st)) == 0;
  if (!exists && errno != ENOENT) FailFileErrno("cannot create", path, errno);
  if (exists && replace && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    exists = false;  // a link, a pipe or a device in the file's place: the new file replaces it
  }
  if (exists) {
    if (S_ISDIR(st.st_mode)) FailFileErrno("cannot create", path, EISDIR);
    CheckMayReplace(path, target_, st, ownFiles);
  }
  const std::string dir = DirName(target_);
  if (!exists) {
    struct stat d;
    if (::stat(dir.c_str(), &d) != 0) FailFileErrno("cannot create", path, errno);
    if (!S_ISDIR(d.st_mode)) FailFileErrno("cannot create", path, ENOTDIR);
  }

  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe is written to, never replaced; a pipe no one reads fails at once.
    const int fd = OpenRetrying(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) FailCreateErrno(path, errno);
    mode_ = Mode::kStream;
    out_.emplace(fd, path_);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      FailFileErrno("cannot create", path, errno);
    }
    return;
  }

  int fd = -1;
  int err = EOPNOTSUPP;
  if (temp == Temp::kUnnamedWhereOffered) {
    fd = OpenUnnamed(dir);
    if (fd < 0) err = errno;
    mode_ = Mode::kUnnamed;
  }
  if (fd < 0 && !Refused(err)) {
    fd = CreateNamed(dir, temp_, slot_);
    if (fd < 0) err = errno;
    mode_ = Mode::kNamed;
  }
  if (fd < 0) {
    if (!exists || !Refused(err) || replace) FailFileErrno("cannot create", path, err);
    // No new file can go beside the page: keep its bytes until the page is whole.
    pageFd_ = OpenRetrying(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (pageFd_ < 0) FailCreateErrno(path, errno);
    mode_ = Mode::kHeld;
    out_.emplace(OutputFile::Held(path_));
    return;
  }
  out_.emplace(fd, path_);

  if (exists) {
    TakeOwnerAndMode(fd, path, st);
  } else if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
    FailAttribute(path, "its mode", errno);
  }
}

PageFile::~PageFile() {
  if (!committed_) Discard();
}

void PageFile::Discard() noexcept {
  out_.reset();
  if (pageFd_ >= 0) ::close(pageFd_);
  pageFd_ = -1;
  if (!temp_.empty()) {
    ForgetTemp(slot_);
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void PageFile::CheckReplaced() {
  const std::string& path = path_;
  struct stat st;
  if (::lstat(target_.c_str(), &st) != 0) {
    if (errno != ENOENT) FailFileErrno("cannot create", path, errno);
    return;
  }
  if (S_ISDIR(st.st_mode)) FailFileErrno("cannot create", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return;  // a link, a pipe or a device: the new file replaces it
  CheckMayReplace(path, target_, st, ownFiles_);
  TakeOwnerAndMode(out_->fd(), path, st);
}

// Gives the whole unnamed file a hidden name for the instant before the rename.
void PageFile::LinkUnnamed() {
  const std::string dir = DirName(target_);
  const std::string proc = ProcFdPath(out_->fd());
  for (int tries = 0; tries < 100; ++tries) {
    const SignalsHeld held;
    const std::string name = TempName(dir);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = name;
      slot_ = NameTemp(name);
      return;
    }
    if (errno != EEXIST) FailFileErrno("cannot create", path_, errno);
  }
  FailFileErrno("cannot create", path_, EEXIST);
}

void PageFile::WriteHeld() {
  const std::string bytes = out_->TakeHeld();
  // Room for the new page before the old one goes: a full disk leaves it whole.
  if (!bytes.empty() &&
      ::fallocate(pageFd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      (errno == ENOSPC || errno == EDQUOT)) {
    FailFileErrno("cannot write", path_, errno);
  }
  if (::ftruncate(pageFd_, 0) != 0) FailFileErrno("cannot write", path_, errno);
  WriteAll(pageFd_, bytes, path_);
  if (::fsync(pageFd_) != 0 && errno != EINVAL) FailFileErrno("cannot write", path_, errno);
  const int fd = pageFd_;
  pageFd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) FailFileErrno("cannot write", path_, errno);
}

void PageFile::Commit(bool sync) {
  switch (mode_) {
    case Mode::kStream:
      out_->Close();
      break;
    case Mode::kHeld:
      WriteHeld();
      break;
    case Mode::kUnnamed:
    case Mode::kNamed:
      out_->Flush();
      if (sync && ::fsync(out_->fd()) != 0 && errno != EINVAL) {
        FailFileErrno("cannot write", path_, errno);
      }
      // A new page takes its name at once: nothing stands there to be replaced.
      if (mode_ == Mode::kUnnamed && ::linkat(AT_FDCWD, ProcFdPath(out_->fd()).c_str(), AT_FDCWD,
                                              target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        out_->Close();
        break;
      }
      if (unchecked_) CheckReplaced();
      if (mode_ == Mode::kUnnamed) LinkUnnamed();
      out_->Close();
      if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        FailFileErrno("cannot create", path_, errno);
      }
      ForgetTemp(slot_);
      temp_.clear();
      break;
  }
  committed_ = true;
}

bool IsPageFileLeftover(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempLetters + kTempSuffix.size() ||
      !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) {
    return false;
  }
  const std::string_view letters(kChars, sizeof kChars - 1);
  return name.substr(kTempPrefix.size(), kTempLetters).find_first_not_of(letters) ==
         std::string_view::npos;
}

}  // namespace hexstat

#include "base/pagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"

namespace hexstat {
namespace {

std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links from `path` to the file they end at, which need not exist yet.
std::string FollowLinks(const std::string& given) {
  std::string path = given;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) FailFileErrno("cannot create", given, errno);
    link.resize(static_cast<std::size_t>(n));
    path = (!link.empty() && link.front() == '/') ? link : DirName(path) + "/" + link;
  }
  FailFileErrno("cannot create", given, ELOOP);
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

PageFile::PageFile(const std::string& path, const std::vector<std::string>& ownFiles)
    : path_(path) {
  if (path.find('\0') != std::string::npos) {
    FailFile("cannot create", path, "the path holds a NUL byte");
  }
  if (path.empty()) FailFileErrno("cannot create", path, ENOENT);
  target_ = FollowLinks(path);

  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) FailFileErrno("cannot create", path, errno);
  if (exists) {
    if (S_ISDIR(st.st_mode)) FailFileErrno("cannot create", path, EISDIR);
    for (const std::string& own : ownFiles) {
      struct stat other;
      if (::stat(own.c_str(), &other) == 0 && other.st_dev == st.st_dev &&
          other.st_ino == st.st_ino) {
        FailFile("cannot create", path,
                 "it is " + QuotePath(own) + ", which the run reads or writes");
      }
    }
    if (::access(target_.c_str(), W_OK) != 0) FailFileErrno("cannot create", path, errno);
  }
  const std::string dir = DirName(target_);
  if (!exists) {
    struct stat d;
    if (::stat(dir.c_str(), &d) != 0) FailFileErrno("cannot create", path, errno);
    if (!S_ISDIR(d.st_mode)) FailFileErrno("cannot create", path, ENOTDIR);
  }

  int fd = -1;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe is written to, never replaced.
  } else {
    std::string temp = dir + "/.hexstat-XXXXXX";
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) {
      temp_ = temp;
      if (exists) {
        ::fchmod(fd, st.st_mode & 07777);
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
          // Not the owner's to give away: the page keeps its mode but becomes ours.
        }
      } else {
        ::fchmod(fd, 0666 & ~CurrentUmask());
      }
    } else if (!exists || (errno != EACCES && errno != EPERM)) {
      FailFileErrno("cannot create", path, errno);
    }
  }
  if (fd < 0) {
    do {
      fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) FailFileErrno("cannot create", path, errno);
  }
  out_.emplace(fd, path_);
}

PageFile::~PageFile() {
  if (committed_) return;
  out_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void PageFile::Commit(bool sync) {
  if (temp_.empty()) {
    out_->Close();
    committed_ = true;
    return;
  }
  out_->Flush();
  if (sync && ::fsync(out_->fd()) != 0 && errno != EINVAL) {
    FailFileErrno("cannot write", path_, errno);
  }
  out_->Close();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) FailFileErrno("cannot create", path_, errno);
  committed_ = true;
}

}  // namespace hexstat

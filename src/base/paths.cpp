/*
 * Path helpers over a few system calls and plain string work; DirName, BaseName and
 * AbsoluteNormalPath cut or join text without asking whether the path exists.
 */
#include "base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/failure.h"

namespace hexstat {

std::string CurrentDirectory() {
  std::string dir(4096, '\0');
  // ERANGE means the buffer is too small, so it doubles and the call is repeated; another error
  // ends in a throw.
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) {
      throw RunFailure(std::string("cannot find the current directory: ") + std::strerror(errno));
    }
    dir.resize(dir.size() * 2);
  }
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  return dir;
}

std::string AbsoluteNormalPath(const std::string& path) {
  std::string absolute = path;
  if (path.empty() || path[0] != '/') absolute = CurrentDirectory() + "/" + path;
  // Works on the text alone: "/a/b/../c/" becomes "/a/c/" and then "/a/c", even where b is a
  // symbolic link.
  std::string normal = std::filesystem::path(absolute).lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat st;
  // Any failure of stat reads as false, so a dangling link counts as nothing there.
  return ::stat(path.c_str(), &st) == 0;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace hexstat

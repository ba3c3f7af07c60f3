// What the fuzz targets share: bytes put where the core can open them by path, one input cut
// into several files and a front end that ignores the run. The plain model of the reading
// and matching rules that the core is held against is tests/model/rules.h, shared with the
// unit tests.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run/observer.h"

namespace hexstat::fuzz {

// A fault the sanitizers cannot see (two readers disagree, a rule broken): print and abort, so
// that libFuzzer keeps the input and the replay program fails.
[[noreturn]] inline void Fault(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
#define HEXSTAT_FUZZ_CHECK(cond)                \
  do {                                          \
    if (!(cond)) ::hexstat::fuzz::Fault(#cond); \
  } while (0)

// A file in memory with a path: every open of path() starts at its first byte, as the core's
// readers expect, and nothing touches the disk.
class MemFile {
 public:
  MemFile() : fd_(::memfd_create("hexstat-fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) Fault("memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  void Set(std::string_view bytes) {
    if (::ftruncate(fd_, 0) != 0) Fault("ftruncate");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) Fault("pwrite");
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// Cuts an input into at most `parts` pieces at each "\n%%\n"; the last piece keeps the rest.
// Fewer separators give fewer pieces, which the targets read as files that are missing.
inline std::vector<std::string_view> Split(std::string_view data, std::size_t parts) {
  static constexpr std::string_view kSeparator = "\n%%\n";
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const std::size_t at = data.find(kSeparator);
    if (at == std::string_view::npos) break;
    out.push_back(data.substr(0, at));
    data.remove_prefix(at + kSeparator.size());
  }
  out.push_back(data);
  return out;
}

class QuietObserver : public RunObserver {
 public:
  void ShowStatus(std::string_view text) override {
    if (text != last) last.assign(text);
  }
  void SetCreateEnabled(bool) override {}
  std::string last{status::kDone};
};

}  // namespace hexstat::fuzz

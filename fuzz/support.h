// What the fuzz targets share: bytes put where the core can open them by path, one input cut
// into several files, a front end that ignores the run, and plain in-memory readers of the
// line and field rules that the block-buffered readers are held against.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

// The reading rules, one byte at a time over the whole input in memory.
struct ReferenceReader {
  std::string_view data;
  std::size_t pos = 0;

  bool AtEnd() const { return pos >= data.size(); }
  int Peek() const { return AtEnd() ? -1 : static_cast<unsigned char>(data[pos]); }

  // CR, CR LF or LF: consumed as one line end. Returns false when none stands here.
  bool TakeLineEnd() {
    if (Peek() == '\r') {
      ++pos;
      if (Peek() == '\n') ++pos;
      return true;
    }
    if (Peek() == '\n') {
      ++pos;
      return true;
    }
    return false;
  }

  std::string ReadLine() {
    const std::size_t end = std::min(data.find_first_of("\r\n", pos), data.size());
    std::string line(data.substr(pos, end - pos));
    pos = end;
    TakeLineEnd();
    return line;
  }

  std::string ReadField() {
    while (Peek() == ' ') ++pos;
    std::string field;
    if (Peek() == '"') {
      ++pos;
      while (!AtEnd() && Peek() != '"') field += data[pos++];
      if (Peek() == '"') ++pos;
      while (!AtEnd() && Peek() != ',' && Peek() != '\r' && Peek() != '\n') ++pos;
    } else {
      while (!AtEnd() && Peek() != ',' && Peek() != '\r' && Peek() != '\n') field += data[pos++];
    }
    if (Peek() == ',') {
      ++pos;
    } else {
      TakeLineEnd();
    }
    return field;
  }
};

// Letter case by the three letter ranges of the code page, written out again here so that
// a change to the core's tables shows up as a disagreement.
inline char ReferenceLower(char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 192 && u <= 214) || (u >= 216 && u <= 222)) {
    return static_cast<char>(u + 32);
  }
  return c;
}

}  // namespace hexstat::fuzz

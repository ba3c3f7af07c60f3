#include "base/textfile.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/bytes16.h"
#include "base/failure.h"
#include "base/paths.h"

namespace hexstat {
namespace {

constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kWriteBuffer = 64 * 1024;

bool HoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

struct CaseTables {
  std::array<unsigned char, 256> lower{};
  std::array<unsigned char, 256> upper{};
  constexpr CaseTables() {
    for (int c = 0; c < 256; ++c) {
      lower[c] = static_cast<unsigned char>(c);
      upper[c] = static_cast<unsigned char>(c);
    }
    auto pair = [this](int capital, int small, int count) {
      for (int i = 0; i < count; ++i) {
        lower[capital + i] = static_cast<unsigned char>(small + i);
        upper[small + i] = static_cast<unsigned char>(capital + i);
      }
    };
    pair('A', 'a', 26);
    pair(192, 224, 23);  // 192-214 with 224-246
    pair(216, 248, 7);   // 216-222 with 248-254
  }
};
constexpr CaseTables kCase;

}  // namespace

// One pass over 16 bytes at a time: searching for LF and then for a CR before it would rescan
// a whole block per line of a CR-only file.
const char* FindLineEnd(const char* p, const char* end) {
  for (; end - p >= 16; p += 16) {
    const Bytes16 v = Load16(p);
    const unsigned at = FirstSet(AsBytes((v == '\r') | (v == '\n')));
    if (at < 16) return p + at;
  }
  while (p < end && !IsLineEnd(*p)) ++p;
  return p;
}

const char* FindLastLineEnd(const char* p, const char* end) {
  const auto size = static_cast<std::size_t>(end - p);
  const auto* lf = static_cast<const char*>(::memrchr(p, '\n', size));
  const char* from = lf ? lf + 1 : p;
  const auto* cr =
      static_cast<const char*>(::memrchr(from, '\r', static_cast<std::size_t>(end - from)));
  return cr ? cr : lf;
}

// --- Inflater ---

// Gzip data read from a descriptor and inflated as asked; members one after another, as gzip
// writes them for a file appended to, are read on as one stream.
class Inflater {
 public:
  explicit Inflater(const std::string& path) : path_(path), in_(new unsigned char[kIn]) {
    if (::inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) Broken("cannot start zlib");
  }
  ~Inflater() { ::inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Up to `size` inflated bytes into `to`; 0 only at the end of the data.
  std::size_t Read(int fd, char* to, std::size_t size) {
    z_.next_out = reinterpret_cast<unsigned char*>(to);
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    const uInt room = z_.avail_out;
    while (z_.avail_out == room) {
      if (z_.avail_in == 0 && !inputEnded_) Refill(fd);
      if (memberEnded_) {
        if (z_.avail_in == 0 && inputEnded_) break;  // the end of the last member
        ::inflateReset(&z_);
        memberEnded_ = false;
      }
      if (z_.avail_in == 0 && inputEnded_) {
        if (!anyInput_) break;  // an empty file holds no data at all
        Broken("unexpected end of file");
      }
      const int ret = ::inflate(&z_, Z_NO_FLUSH);
      if (ret == Z_STREAM_END) {
        memberEnded_ = true;
      } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
        Broken(z_.msg != nullptr ? z_.msg : ::zError(ret));
      }
    }
    return room - z_.avail_out;
  }

 private:
  static constexpr std::size_t kIn = 64 * 1024;

  void Refill(int fd) {
    ssize_t n;
    do {
      n = ::read(fd, in_.get(), kIn);
    } while (n < 0 && errno == EINTR);
    if (n < 0) FailFileErrno("cannot read", path_, errno);
    z_.next_in = in_.get();
    z_.avail_in = static_cast<uInt>(n);
    if (n == 0) inputEnded_ = true;
    anyInput_ = anyInput_ || n > 0;
  }
  [[noreturn]] void Broken(const char* why) {
    FailFile("cannot read", path_, std::string("not whole gzip data: ") + why);
  }

  std::string path_;
  std::unique_ptr<unsigned char[]> in_;
  z_stream z_{};
  bool inputEnded_ = false;
  bool anyInput_ = false;
  bool memberEnded_ = false;
};

// --- InputFile ---

InputFile::InputFile(std::string path, Gzip) : InputFile(std::move(path)) {
  inflater_ = std::make_unique<Inflater>(path_);
}

InputFile::InputFile(std::string path, int fd) : path_(std::move(path)) {
  fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) FailFileErrno("cannot open", path_, errno);
  buf_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
}

InputFile::InputFile(std::string path) : path_(std::move(path)) {
  if (HoldsNul(path_)) FailFile("cannot open", path_, "the path holds a NUL byte");
  // O_NONBLOCK: a named pipe opens at once, to be refused below, instead of waiting for a
  // writer; reads of a regular file ignore it.
  fd_ = OpenRetrying(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) FailFileErrno("cannot open", path_, errno);
  struct stat st;
  const bool known = ::fstat(fd_, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    const int err = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    ::close(fd_);
    fd_ = -1;
    if (err != 0) FailFileErrno("cannot open", path_, err);
    // A pipe or a device may never end (/dev/zero) and cannot be read twice like the log.
    FailFile("cannot open", path_, "not a regular file");
  }
  buf_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  inflater_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::size_t InputFile::RawRead(char* to, std::size_t size) {
  if (inflater_) return inflater_->Read(fd_, to, size);
  ssize_t n;
  do {
    n = ::read(fd_, to, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) FailFileErrno("cannot read", path_, errno);
  return static_cast<std::size_t>(n);
}

std::size_t InputFile::ReadAt(char* to, std::size_t size, std::uint64_t offset) const {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, to + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailFileErrno("cannot read", path_, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::uint64_t InputFile::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) FailFileErrno("cannot read", path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

bool InputFile::Fill() {
  if (eof_ || fd_ < 0) return false;
  const std::size_t n = RawRead(buf_.get(), kBlockSize);
  pos_ = 0;
  end_ = n;
  filled_ += end_;
  if (n == 0) eof_ = true;
  return n > 0;
}

void InputFile::Seek(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    FailFileErrno("cannot read", path_, errno);
  }
  pos_ = 0;
  end_ = 0;
  eof_ = false;
  filled_ = offset;
}

bool InputFile::AtEnd() { return pos_ >= end_ && !Fill(); }

int InputFile::Peek() {
  if (AtEnd()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

// The LF of a CR LF that a block boundary split, read from the next block.
void InputFile::ConsumeLineEndAfterCR() {
  if (AtEnd()) return;
  pos_ += carried_.Take(buf_.get() + pos_, end_ - pos_);
}

void InputFile::ReadLine(std::string& line) {
  if (AtEnd()) FailFile("cannot read", path_, "read past the end of the file");
  line.clear();
  for (;;) {
    const char* from = buf_.get() + pos_;
    const char* end = buf_.get() + end_;
    const char* stop = FindLineEnd(from, end);
    line.append(from, static_cast<std::size_t>(stop - from));
    pos_ = static_cast<std::size_t>(stop - buf_.get());
    if (stop != end) {
      pos_ = static_cast<std::size_t>(PastLineEnd(stop, end) - buf_.get());
      if (*stop == '\r' && stop + 1 == end) {
        carried_.Ended('\r');
        ConsumeLineEndAfterCR();
      }
      return;
    }
    if (!Fill()) return;  // a last line without a line end
  }
}

std::string InputFile::ReadLine() {
  std::string line;
  ReadLine(line);
  return line;
}

std::string InputFile::ReadField() {
  if (AtEnd()) FailFile("cannot read", path_, "read past the end of the file");
  while (Peek() == ' ') ++pos_;
  std::string field;
  int c = Peek();
  if (c == '"') {
    ++pos_;
    while ((c = Peek()) >= 0 && c != '"') {
      field += static_cast<char>(c);
      ++pos_;
    }
    if (c == '"') ++pos_;
    // What follows the closing quote up to the delimiter is not part of the field.
    while ((c = Peek()) >= 0 && c != ',' && !IsLineEnd(static_cast<char>(c))) ++pos_;
  } else {
    while ((c = Peek()) >= 0 && c != ',' && !IsLineEnd(static_cast<char>(c))) {
      field += static_cast<char>(c);
      ++pos_;
    }
  }
  if (c == ',' || c == '\n') {
    ++pos_;
  } else if (c == '\r') {
    ++pos_;
    carried_.Ended('\r');
    ConsumeLineEndAfterCR();
  }
  return field;
}

std::size_t InputFile::ReadBlock(char* to, std::size_t size) {
  if (pos_ < end_) {  // what the buffer holds comes first
    const std::size_t n = std::min(size, end_ - pos_);
    std::memcpy(to, buf_.get() + pos_, n);
    pos_ += n;
    return n;
  }
  if (eof_ || fd_ < 0) return 0;
  const std::size_t n = RawRead(to, size);
  filled_ += n;
  if (n == 0) eof_ = true;
  return n;
}

std::size_t InputFile::SkipToEnd(const PassStep& step) {
  struct stat st;
  // Gzip data tells no inflated size before it is read.
  const std::uint64_t size = !inflater_ && fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)
                                 ? static_cast<std::uint64_t>(st.st_size)
                                 : 0;
  std::size_t total = end_ - pos_;
  pos_ = end_;
  total += PassOver(step, size);
  while (Fill()) {
    total += end_;
    pos_ = end_;
    if (step) step(filled_, size);
  }
  return total;
}

namespace {

// cachestat(2), Linux 6.5 on: how many of a range's pages the page cache holds. Its number is
// 451 on these machines; elsewhere, and where the kernel refuses it, every piece is passed.
#if defined(__NR_cachestat)
constexpr long kCachestat = __NR_cachestat;
#elif (defined(__x86_64__) && !defined(__ILP32__)) || defined(__aarch64__) || defined(__i386__) || \
    defined(__arm__) || defined(__riscv)
constexpr long kCachestat = 451;
#else
constexpr long kCachestat = -1;
#endif

// True when the page cache holds every page of bytes [offset, offset + length) of `fd`, which
// a read then copies from memory, with no device to fail; false when it does not, or cannot
// tell (`usable` turns false for the rest of the pass).
bool HeldInPageCache(int fd, std::uint64_t offset, std::uint64_t length, bool& usable) {
  if (!usable || length == 0) return false;
  struct Range {
    std::uint64_t off;
    std::uint64_t len;
  } range{offset, length};
  struct Counts {
    std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
  } counts{};
  if (::syscall(kCachestat, fd, &range, &counts, 0) != 0) {
    usable = false;  // ENOSYS, or EPERM on a file this user may not write
    return false;
  }
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return counts.cached == (offset + length - 1) / page - offset / page + 1;
}

}  // namespace

// A run in 0.96x (short lines) and 0.95x (long lines) the time with the reads alone (scripts/bench
// 1 GiB logs, default threads); on one thread, and on 256 MiB logs, it is within 2 %.
// A piece the page cache holds whole is only counted: the file position steps over it, as the
// reads that follow the pass expect. The pass over a cached 256 MiB log takes 0.3 ms instead
// of 10 ms; a log read from a disk (or holes never read, as in a sparse file) is passed as
// before, so the pass still takes the time that its reads take there.
std::size_t InputFile::PassOver(const PassStep& step, std::uint64_t size) {
  struct stat st;
  if (eof_ || fd_ < 0 || inflater_ || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) return 0;
  // 8 MiB a call: about 0.5 ms from the page cache, under 0.1 s from a disk of 100 MB/s, so
  // a stop asked for in `step` is not kept waiting. The pieces cost 0.3 ms a GiB: 1 GiB from
  // the page cache took 0.0616 s against 0.0613 s in one call (median of 7, paired).
  constexpr std::size_t kPiece = std::size_t{8} << 20;
  std::size_t total = 0;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{sink};
  bool askCache = kCachestat >= 0;
  for (;;) {
    std::size_t n = 0;
    const std::uint64_t held = filled_ < size ? std::min<std::uint64_t>(kPiece, size - filled_) : 0;
    if (HeldInPageCache(fd_, filled_, held, askCache) &&
        ::lseek(fd_, static_cast<off_t>(held), SEEK_CUR) >= 0) {
      n = static_cast<std::size_t>(held);
    } else {
      const ssize_t sent = ::sendfile(sink, fd_, nullptr, kPiece);
      if (sent <= 0) break;  // the end, or a failure that the reads after it meet again
      n = static_cast<std::size_t>(sent);
    }
    total += n;
    filled_ += n;
    if (step) step(filled_, size);
  }
  return total;
}

// --- SpooledStream ---

namespace {

// An unnamed file, where the file system makes one (O_TMPFILE); else a named one, unlinked
// at once.
int PrivateTemporaryFile(std::string& dir) {
  const char* tmp = std::getenv("TMPDIR");
  dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const int fd = OpenRetrying(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + "/hexstat-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

}  // namespace

SpooledStream::SpooledStream(int from, const std::string& path) {
  std::string dir;
  fd_ = PrivateTemporaryFile(dir);
  if (fd_ < 0) {
    FailFile("cannot read", path,
             "no temporary file for a copy in " + QuotePath(dir) + ": " + std::strerror(errno));
  }
  try {
    Copy(from, path, dir);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

void SpooledStream::Copy(int from, const std::string& path, const std::string& dir) {
  const auto buf = std::make_unique_for_overwrite<char[]>(kBlockSize);
  for (;;) {
    ssize_t n;
    do {
      n = ::read(from, buf.get(), kBlockSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) FailFileErrno("cannot read", path, errno);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd_, buf.get() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        FailFile("cannot read", path,
                 "cannot keep a copy in " + QuotePath(dir) + ": " + std::strerror(errno));
      }
      done += w;
    }
  }
}

SpooledStream::~SpooledStream() {
  if (fd_ >= 0) ::close(fd_);
}

// --- OutputFile ---

OutputFile OutputFile::Create(const std::string& path) {
  if (HoldsNul(path)) FailFile("cannot create", path, "the path holds a NUL byte");
  const int fd =
      OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) FailCreateErrno(path, errno);
  // Blocking again: a pipe with a slow reader is waited for, not a failed write.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    FailFileErrno("cannot create", path, err);
  }
  return OutputFile(fd, path);
}

OutputFile::OutputFile(int fd, std::string path) : path_(std::move(path)), fd_(fd) {
  buf_.reserve(kWriteBuffer);
}

OutputFile OutputFile::Held(std::string path) {
  OutputFile file(-1, std::move(path));
  file.held_ = true;
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(other.fd_),
      held_(other.held_),
      buf_(std::move(other.buf_)) {
  other.fd_ = -1;
}

std::string OutputFile::TakeHeld() {
  std::string bytes;
  bytes.swap(buf_);
  return bytes;
}

OutputFile::~OutputFile() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (const RunFailure&) {
    // Already failing: the first failure is the one reported.
  }
  ::close(fd_);
}

void OutputFile::Write(std::string_view text) {
  buf_.append(text);
  if (buf_.size() >= kWriteBuffer && !held_) Flush();
}

void OutputFile::EndLine() { Write("\r\n"); }

void OutputFile::Flush() {
  if (held_) return;
  std::size_t done = 0;
  while (done < buf_.size()) {
    ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      buf_.clear();
      FailFileErrno("cannot write", path_, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) FailFileErrno("cannot write", path_, errno);
}

// --- Text operations ---

std::size_t FindText(std::string_view text, std::string_view pattern, std::size_t start) {
  if (text.empty() || start == 0 || start > text.size()) return 0;
  if (pattern.empty()) return start;
  const std::size_t at = text.find(pattern, start - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view FirstChars(std::string_view text, std::size_t n) { return text.substr(0, n); }

void OverwriteText(std::string& text, std::size_t p, std::size_t count,
                   std::string_view replacement) {
  if (p == 0 || p > text.size()) return;
  std::size_t n = std::min({count, replacement.size(), text.size() - (p - 1)});
  text.replace(p - 1, n, replacement.substr(0, n));
}

unsigned char LowerCode(unsigned char c) { return kCase.lower[c]; }
unsigned char UpperCode(unsigned char c) { return kCase.upper[c]; }

void LowerInPlace(std::string& text) {
  for (char& c : text) c = static_cast<char>(kCase.lower[static_cast<unsigned char>(c)]);
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  LowerInPlace(out);
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(kCase.upper[static_cast<unsigned char>(c)]);
  return out;
}

std::string NumberText(long long n) {
  std::string digits = std::to_string(n);
  return n < 0 ? digits : " " + digits;
}

}  // namespace hexstat

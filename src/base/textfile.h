// Text files and text operations shared by every stage of a run. Text is bytes: every code
// 0 to 255 is one character, read and written unchanged except for line ends.
// Positions count from 1 and 0 means "not found", as the pattern and report code expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/lineends.h"

namespace hexstat {

class Inflater;  // zlib's inflate over a descriptor (textfile.cpp)

// A file open for reading, strictly front to back, through a block buffer.
//
// Line ends on reading: CR LF, a lone CR and a lone LF each end a line; CR LF counts once.
// A last line without a line end is still a line. Reading when AtEnd() is true is a read
// past the end of the file: it throws RunFailure naming the file.
class InputFile {
 public:
  // Opens `path` for reading; a missing file, a directory, anything else that is not a
  // regular file (a pipe, a device) or a path the system refuses (a NUL byte in it
  // included) throws RunFailure.
  explicit InputFile(std::string path);
  // Opens the regular file `path` as gzip data, decompressed as it is read: a member after
  // another is read on; broken data, or data cut short, throws RunFailure with zlib's words.
  struct Gzip {};
  InputFile(std::string path, Gzip);
  // Reads the regular file open at `fd` from its start, through a descriptor of its own;
  // `path` is what failures name.
  InputFile(std::string path, int fd);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // True when not one byte is left to read, not even a line end or a blank.
  bool AtEnd();

  // The characters up to the next line end, which is consumed and not returned.
  void ReadLine(std::string& line);
  std::string ReadLine();

  // One comma- or line-separated field:
  // - blanks (code 32 only) before it are skipped; a line end right there gives "";
  // - a field opening with a double quote runs to the next double quote, across commas and
  //   line ends (to the end of the file when none follows); whatever stands between the
  //   closing quote and the next comma or line end is dropped;
  // - otherwise it runs to the next comma or line end; trailing blanks and double quotes
  //   inside belong to it;
  // - the delimiter after it is consumed; the data may end instead.
  std::string ReadField();

  // Up to `size` bytes as they stand in the file, line ends included, into `to`: what the
  // buffer holds first, then straight from the file. 0 only at the end of the file.
  std::size_t ReadBlock(char* to, std::size_t size);

  // Called by SkipToEnd after each piece of its pass with the position reached in the file
  // (BytesRead) and the file's size as it stood at the start (0 when the system tells
  // none); whatever it throws ends the pass there.
  using PassStep = std::function<void(std::uint64_t position, std::uint64_t size)>;

  // Reads to the end without keeping anything; returns the number of bytes read. A regular
  // file's bytes are passed to /dev/null by the kernel (sendfile), with no copy into this
  // process, a bounded piece per call so that `step` comes often; a piece that the page cache
  // holds whole, which no read could fail, is only counted; reads take over at the first
  // failure, and meet it again.
  std::size_t SkipToEnd(const PassStep& step = {});

  // True when ReadAt and Size may be used: a file read as it stands, not gzip data.
  bool Positional() const { return !inflater_ && fd_ >= 0; }
  // Up to `size` bytes from byte `offset` of the file as it stands, short only at its end;
  // leaves the reading position alone and may be called from several threads at once.
  std::size_t ReadAt(char* to, std::size_t size, std::uint64_t offset) const;
  // The file's size as it stands now.
  std::uint64_t Size() const;

  // Bytes consumed so far: the position of the next byte to be read.
  std::uint64_t BytesRead() const { return filled_ - (end_ - pos_); }

  // Goes on reading at byte `offset` of the file, as if the bytes before it had been read.
  void Seek(std::uint64_t offset);

  const std::string& path() const { return path_; }
  void Close();

 private:
  bool Fill();                                      // false at the end of the file
  std::size_t RawRead(char* to, std::size_t size);  // read(2), or through the inflater
  std::unique_ptr<Inflater> inflater_;              // gzip data, or null
  // SkipToEnd's sendfile to /dev/null: the bytes passed.
  std::size_t PassOver(const PassStep& step, std::uint64_t size);
  int Peek();  // next byte, or -1 at the end
  void ConsumeLineEndAfterCR();
  CarriedCR carried_;  // a CR that ended a block

  std::string path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::uint64_t filled_ = 0;  // bytes handed over by read(2) so far
};

// A file open for writing: created, or emptied when it exists. Every line ends in CR LF.
// Write failures (a full disk included) throw RunFailure naming the file.
class OutputFile {
 public:
  // Creates or empties `path`. A named pipe that no program reads fails at once instead of
  // waiting for a reader.
  static OutputFile Create(const std::string& path);
  // Takes over an open descriptor; `path` is what failures name.
  OutputFile(int fd, std::string path);
  // Keeps every byte in memory until TakeHeld(); nothing reaches a file.
  static OutputFile Held(std::string path);
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;

  // Appends text to the current line, code for code.
  void Write(std::string_view text);
  // Ends the current line with CR LF.
  void EndLine();
  void WriteLine(std::string_view text) {
    Write(text);
    EndLine();
  }
  // Hands buffered bytes to the system.
  void Flush();
  // Flushes and closes; a failure of either throws.
  void Close();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The bytes written so far, of a Held() file; it is empty afterwards.
  std::string TakeHeld();

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
  std::string buf_;
};

// A private copy of what a stream holds (standard input, a pipe): a file no other process can
// open, in $TMPDIR or /tmp, that is gone when the descriptor closes or the process dies.
// Reads `from` to its end; a failure throws RunFailure naming `path`, the stream's name.
class SpooledStream {
 public:
  SpooledStream(int from, const std::string& path);
  ~SpooledStream();
  SpooledStream(const SpooledStream&) = delete;
  SpooledStream& operator=(const SpooledStream&) = delete;
  int fd() const { return fd_; }

 private:
  void Copy(int from, const std::string& path, const std::string& dir);
  int fd_ = -1;
};

// --- Text operations ---

// Position of the first occurrence of `pattern` at or after `start`, or 0. An empty text
// gives 0; an empty pattern in a non-empty text is found at `start`.
std::size_t FindText(std::string_view text, std::string_view pattern, std::size_t start);

// The characters from position `p` on, at most `n` of them.
inline std::string_view MidText(std::string_view text, std::size_t p, std::size_t n) {
  if (p == 0 || p > text.size()) return {};
  return text.substr(p - 1, n);
}

// The first / last n characters (the whole text when it is shorter).
std::string_view FirstChars(std::string_view text, std::size_t n);
inline std::string_view LastChars(std::string_view text, std::size_t n) {
  return n >= text.size() ? text : text.substr(text.size() - n);
}

// Replaces characters from position `p` by the start of `replacement`; the number replaced
// is the smallest of count, the replacement's length and what is left of the text, so the
// text keeps its length.
void OverwriteText(std::string& text, std::size_t p, std::size_t count,
                   std::string_view replacement);

// Without leading and trailing blanks (code 32); tabs and other codes stay. Loops of its own:
// a name has a blank or two at its ends, and find_first_not_of calls a search for each byte.
inline std::string_view TrimBlanks(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  while (first != last && *first == ' ') ++first;
  if (first == last) return {};
  while (last[-1] == ' ') --last;
  return {first, static_cast<std::size_t>(last - first)};
}

// Letter case of the single-byte code page: A-Z with a-z, 192-214 with 224-246 and 216-222
// with 248-254. No other code changes.
unsigned char LowerCode(unsigned char c);
unsigned char UpperCode(unsigned char c);
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
void LowerInPlace(std::string& text);

// Decimal digits, after "-" for a negative number and after one blank otherwise.
std::string NumberText(long long n);

}  // namespace hexstat

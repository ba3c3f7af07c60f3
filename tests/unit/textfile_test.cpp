#include "base/textfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "testutil.h"

namespace hexstat {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Lines(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "f", bytes);
  InputFile in(dir / "f");
  std::vector<std::string> lines;
  while (!in.AtEnd()) lines.push_back(in.ReadLine());
  return lines;
}

std::vector<std::string> Fields(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "f", bytes);
  InputFile in(dir / "f");
  std::vector<std::string> fields;
  while (!in.AtEnd()) fields.push_back(in.ReadField());
  return fields;
}

using V = std::vector<std::string>;

TEST(ReadLine, LineEnds) {
  const struct {
    const char* name;
    std::string bytes;
    V lines;
  } cases[] = {
      {"crlf", "a\r\nb", {"a", "b"}},
      {"crlf then empty line", "a\r\n\r\n", {"a", ""}},
      {"lone lf ends a line", "a\nb\r\n", {"a", "b"}},
      {"lone cr ends a line", "a\rb", {"a", "b"}},
      {"lf cr is two line ends", "a\n\rb", {"a", "", "b"}},
      {"last line without end", "x y", {"x y"}},
      {"nul and code 26 are characters", std::string("a\0b\x1a", 4), {std::string("a\0b\x1a", 4)}},
      {"blank line only", "\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.name;
}

TEST(ReadLine, CrLfSplitAcrossBlocksIsOneLineEnd) {
  // The read buffer holds 256 KiB: put the CR as its last byte and the LF as the next one.
  const std::string first(256 * 1024 - 1, 'x');
  const V lines = Lines(first + "\r\nsecond");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], "second");
}

TEST(ReadLine, PastTheEndFailsNamingTheFile) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  InputFile in(dir / "empty");
  EXPECT_TRUE(in.AtEnd());
  try {
    in.ReadLine();
    FAIL() << "no failure";
  } catch (const RunFailure& f) {
    EXPECT_NE(std::string(f.what()).find(dir / "empty"), std::string::npos) << f.what();
  }
}

TEST(ReadField, Fields) {
  const struct {
    const char* name;
    std::string bytes;
    V fields;
  } cases[] = {
      {"quoted field keeps comma and blanks", "\"(start)\",  kill", {"(start)", "kill"}},
      {"quoted comma", "\" a, b \",c", {" a, b ", "c"}},
      {"blank line gives one empty field", "a\r\n\r\nb", {"a", "", "b"}},
      {"blanks before are skipped, after kept", "  a  ,b", {"a  ", "b"}},
      {"tab is not skipped", "\ta,b", {"\ta", "b"}},
      {"two commas give an empty field", "a,,b", {"a", "", "b"}},
      {"text after closing quote dropped", "\"a\"xyz,b", {"a", "b"}},
      {"quote inside unquoted field kept", "a\"b,c", {"a\"b", "c"}},
      {"quoted field runs across lines", "\"a\r\nb\",c", {"a\r\nb", "c"}},
      {"unclosed quote runs to the end", "\"abc", {"abc"}},
      {"lone lf separates", "a\nb", {"a", "b"}},
      {"trailing line end adds nothing", "a,b\r\n", {"a", "b"}},
      {"ten fields on one line",
       "1,2,3,4,5,6,7,8,9,10",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"blanks to the end give an empty field", "a,   ", {"a", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(c.bytes), c.fields) << c.name;
}

TEST(TextOps, FindMidOverwriteTrim) {
  EXPECT_EQ(FindText("abcabc", "c", 1), 3u);
  EXPECT_EQ(FindText("abcabc", "c", 4), 6u);
  EXPECT_EQ(FindText("abcabc", "d", 1), 0u);
  EXPECT_EQ(FindText("abc", "", 1), 1u);
  EXPECT_EQ(FindText("", "", 1), 0u);
  EXPECT_EQ(FindText("", "a", 1), 0u);

  EXPECT_EQ(MidText("abcdef", 5, 10), "ef");
  EXPECT_EQ(MidText("abc", 4, 1), "");
  EXPECT_EQ(LastChars("ab", 5), "ab");
  EXPECT_EQ(FirstChars("ab", 0), "");

  std::string t = "abcdef";
  OverwriteText(t, 2, 10, "XY");
  EXPECT_EQ(t, "aXYdef");
  t = "abc";
  OverwriteText(t, 3, 5, "XYZ");
  EXPECT_EQ(t, "abX");

  EXPECT_EQ(TrimBlanks("  a b \t "), "a b \t");
  EXPECT_EQ(TrimBlanks("   "), "");
}

TEST(TextOps, CaseUsesOnlyTheNamedLetterPairs) {
  EXPECT_EQ(ToLower("AZ\xC0\xD6\xD8\xDE"), "az\xE0\xF6\xF8\xFE");
  EXPECT_EQ(ToUpper("az\xE0\xF6\xF8\xFE"), "AZ\xC0\xD6\xD8\xDE");
  // 215/247 (multiply, divide), 138/154, 255 and 223 have no partner.
  EXPECT_EQ(ToLower("\xD7\x8A\x9F\xDF"), "\xD7\x8A\x9F\xDF");
  EXPECT_EQ(ToUpper("\xF7\x9A\xFF\xDF"), "\xF7\x9A\xFF\xDF");
  EXPECT_NE(std::string("A"), ToLower("A"));
}

TEST(TextOps, NumberText) {
  EXPECT_EQ(NumberText(100), " 100");
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(-3), "-3");
}

TEST(OutputFile, LinesEndInCrLf) {
  TempDir dir;
  {
    OutputFile out = OutputFile::Create(dir / "o");
    out.Write("a");
    out.Write(NumberText(100));
    out.WriteLine(" b");
    out.WriteLine("");
    out.Close();
  }
  EXPECT_EQ(testing::ReadFile(dir / "o"), "a 100 b\r\n\r\n");
}

TEST(Files, OpenFailuresNameTheFile) {
  TempDir dir;
  const struct {
    const char* name;
    std::string path;
    bool write;
    const char* cause;
  } cases[] = {
      {"missing", dir / "nope", false, "No such file or directory"},
      {"directory", dir.path(), false, "Is a directory"},
      {"through a missing directory", dir / "no/where", true, "No such file or directory"},
      {"nul byte", dir / std::string("a\0b", 3), false, "NUL byte"},
      {"nul byte for writing", dir / std::string("a\0b", 3), true, "NUL byte"},
  };
  for (const auto& c : cases) {
    try {
      if (c.write) {
        OutputFile::Create(c.path);
      } else {
        InputFile in(c.path);
      }
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const RunFailure& f) {
      const std::string what = f.what();
      EXPECT_NE(what.find(c.cause), std::string::npos) << c.name << ": " << what;
      EXPECT_NE(what.find(dir.path()), std::string::npos) << c.name << ": " << what;
    }
  }
  // The path with a NUL byte must not have been cut short into "a".
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

// SkipToEnd counts the bytes from where the reading stands to the end, whether the kernel
// passes them over (a regular file) or they are read (a file it cannot pass over).
TEST(Files, SkipToEndCountsTheRestOfTheFile) {
  TempDir dir;
  constexpr std::size_t kBlock = 256 * 1024;  // the reader's block
  for (std::size_t size :
       {std::size_t{1}, std::size_t{5000}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 17}) {
    std::string bytes(size, 'x');
    for (std::size_t i = 0; i < size; i += 61) bytes[i] = '\n';
    WriteFile(dir / "f", bytes);
    {
      InputFile in(dir / "f");
      EXPECT_EQ(in.SkipToEnd(), size) << size;
      EXPECT_TRUE(in.AtEnd()) << size;
    }
    InputFile in(dir / "f");
    const std::string first = in.ReadLine();  // the rest of a block in the buffer, then on
    const std::size_t consumed = first.size() + (size > first.size() ? 1 : 0);
    EXPECT_EQ(in.SkipToEnd(), size - consumed) << size;
    EXPECT_EQ(in.BytesRead(), size) << size;
  }
  // /proc files tell a size of 0 and are read instead.
  if (std::filesystem::exists("/proc/self/cmdline")) {
    InputFile whole("/proc/self/cmdline");
    std::size_t read = 0;
    std::string block(4096, '\0');
    for (std::size_t n; (n = whole.ReadBlock(block.data(), block.size())) > 0;) read += n;
    ASSERT_GT(read, 0U);
    InputFile in("/proc/self/cmdline");
    EXPECT_EQ(in.SkipToEnd(), read);
  }
}

// SkipToEnd reports each piece of its pass (a regular file in pieces of 8 MiB, read blocks
// otherwise): positions rising to the size, and a throw from the report ends the pass there.
TEST(Files, SkipToEndReportsEachPieceAndStopsOnAThrow) {
  TempDir dir;
  constexpr std::uint64_t kSize = (std::uint64_t{8} << 20) * 3 + 5;  // three pieces and a bit
  {
    std::ofstream out(dir / "sparse", std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kSize - 1));
    out.put('\n');
  }
  std::vector<std::uint64_t> seen;
  std::uint64_t told = 0;
  {
    InputFile in(dir / "sparse");
    EXPECT_EQ(in.SkipToEnd([&](std::uint64_t at, std::uint64_t size) {
      seen.push_back(at);
      told = size;
    }),
              kSize);
  }
  ASSERT_GE(seen.size(), 4U);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), kSize);
  EXPECT_EQ(told, kSize);
  EXPECT_EQ(seen.front(), std::uint64_t{8} << 20);

  struct Stop {};
  InputFile in(dir / "sparse");
  int calls = 0;
  EXPECT_THROW(in.SkipToEnd([&](std::uint64_t, std::uint64_t) {
    if (++calls == 2) throw Stop{};
  }),
               Stop);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(in.BytesRead(), std::uint64_t{16} << 20);  // stopped after the second piece

  // A file the kernel cannot pass over is read, and each block is reported.
  if (std::filesystem::exists("/proc/self/status")) {
    InputFile proc("/proc/self/status");
    std::vector<std::uint64_t> blocks;
    const std::size_t n =
        proc.SkipToEnd([&](std::uint64_t at, std::uint64_t) { blocks.push_back(at); });
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back(), n);
  }
}

// A log's pieces may stand in the page cache or not, each on its own (a piece read before, a
// piece the system has let go): the pass reports the same positions and ends at the same place,
// whichever way each piece is passed, and reading on after a stopped pass starts where it
// stopped.
TEST(Files, SkipToEndIsTheSameWhateverTheCacheHolds) {
  TempDir dir;
  constexpr std::uint64_t kPiece = std::uint64_t{8} << 20;
  constexpr std::uint64_t kSize = kPiece * 3 + 5;
  std::string bytes(kSize, '\0');
  for (std::uint64_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  WriteFile(dir / "f", bytes);
  const std::string path = dir / "f";
  // Drops the given pieces from the page cache, as far as the system lets it.
  auto evict = [&](std::initializer_list<std::uint64_t> pieces) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    for (std::uint64_t piece : pieces) {
      ::posix_fadvise(fd, static_cast<off_t>(piece * kPiece), static_cast<off_t>(kPiece),
                      POSIX_FADV_DONTNEED);
    }
    ::close(fd);
  };
  const struct {
    const char* name;
    std::initializer_list<std::uint64_t> evicted;
  } cases[] = {{"all held", {}},
               {"the middle piece let go", {1}},
               {"the first and last let go", {0, 3}},
               {"all let go", {0, 1, 2, 3}}};
  for (const auto& c : cases) {
    evict(c.evicted);
    std::vector<std::uint64_t> seen;
    {
      InputFile in(path);
      EXPECT_EQ(in.SkipToEnd([&](std::uint64_t at, std::uint64_t) { seen.push_back(at); }), kSize)
          << c.name;
      EXPECT_TRUE(in.AtEnd()) << c.name;
      EXPECT_EQ(in.BytesRead(), kSize) << c.name;
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{kPiece, 2 * kPiece, 3 * kPiece, kSize})) << c.name;

    evict(c.evicted);
    struct Stop {};
    InputFile in(path);
    in.ReadLine();  // a block in the buffer first
    int calls = 0;
    EXPECT_THROW(in.SkipToEnd([&](std::uint64_t, std::uint64_t) {
      if (++calls == 2) throw Stop{};
    }),
                 Stop)
        << c.name;
    ASSERT_EQ(in.BytesRead(), 2 * kPiece + 256 * 1024) << c.name;
    std::string next(64, '\0');
    ASSERT_EQ(in.ReadBlock(next.data(), next.size()), next.size()) << c.name;
    EXPECT_EQ(next, bytes.substr(2 * kPiece + 256 * 1024, next.size())) << c.name;
  }
}

// Bytes as gzip writes them: one member of deflate data.
std::string Gzipped(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(::deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(::deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  ::deflateEnd(&z);
  return out;
}

// What InputFile(path, Gzip) reads, line by line, or the failure it throws.
std::string GzipLines(const std::string& fileBytes) {
  TempDir dir;
  WriteFile(dir / "f.gz", fileBytes);
  try {
    InputFile in(dir / "f.gz", InputFile::Gzip{});
    std::string text;
    while (!in.AtEnd()) text += in.ReadLine() + "|";
    return text;
  } catch (const RunFailure& failure) {
    return std::string("failed: ") + failure.what();
  }
}

TEST(InputFile, GzipDataInflatedMemberAfterMember) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "line " + std::to_string(i) + "\r\n";
  const std::string whole = Gzipped("a\r\nb\nc");
  const struct {
    std::string name;
    std::string file;
    std::string want;  // the lines joined by "|", or zlib's reason for a failure
    bool fails = false;
  } cases[] = {
      {"one member", whole, "a|b|c|"},
      {"two members, a line across them", Gzipped("a\r\nb") + Gzipped("\nc\n"), "a|b|c|"},
      {"an empty member", Gzipped(""), ""},
      {"an empty file", "", ""},
      {"cut short", whole.substr(0, whole.size() - 4), "unexpected end of file", true},
      {"plain text", "a\r\nb\r\n", "incorrect header check", true},
      {"a broken check sum",
       whole.substr(0, whole.size() - 8) + "\x01\x02\x03\x04" + whole.substr(whole.size() - 4),
       "incorrect data check", true},
  };
  for (const auto& c : cases) {
    const std::string got = GzipLines(c.file);
    if (c.fails) {
      EXPECT_EQ(got.rfind("failed: cannot read \"", 0), 0u) << c.name << ": " << got;
      EXPECT_NE(got.find("f.gz\": not whole gzip data: " + c.want), std::string::npos)
          << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
  // Past the block buffer, and the first pass's count is the inflated size.
  TempDir dir;
  WriteFile(dir / "big.gz", Gzipped(big));
  InputFile in(dir / "big.gz", InputFile::Gzip{});
  EXPECT_EQ(in.SkipToEnd(), big.size());
  InputFile again(dir / "big.gz", InputFile::Gzip{});
  std::string read(big.size() + 10, '\0');
  std::size_t got = 0;
  for (std::size_t n; (n = again.ReadBlock(read.data() + got, read.size() - got)) > 0;) got += n;
  read.resize(got);
  EXPECT_EQ(read, big);
}

// A stream copied once: each InputFile on the copy reads it whole from its start, and the copy
// has no name in the directory it lives in.
TEST(SpooledStream, CopyReadTwiceAndUnnamed) {
  TempDir tmp;
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  std::string bytes;
  for (int i = 0; i < 30000; ++i) bytes += "kill " + std::to_string(i) + "\n";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n =
          ::write(fds[1], bytes.data() + at, std::min<std::size_t>(7000, bytes.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  {
    const SpooledStream spool(fds[0], "-");
    writer.join();
    ::close(fds[0]);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    for (int pass = 0; pass < 2; ++pass) {
      InputFile in("-", spool.fd());
      EXPECT_EQ(in.path(), "-");
      EXPECT_EQ(in.SkipToEnd(), bytes.size()) << "pass " << pass;
    }
    InputFile in("-", spool.fd());
    EXPECT_EQ(in.ReadLine(), "kill 0");
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  if (saved) {
    ::setenv("TMPDIR", keep.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace hexstat

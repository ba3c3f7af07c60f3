// ReadLine, ReadField, AtEnd and SkipToEnd over arbitrary bytes, each step held against the
// model's plain reader (tests/model/rules.h). The first byte picks the mix of reads and
// whether a filler pushes the input across the end of the first read block.
#include "base/textfile.h"

#include <cstdint>
#include <string>

#include "base/failure.h"
#include "fuzz/support.h"
#include "tests/model/rules.h"

namespace {

using hexstat::InputFile;
using hexstat::RunFailure;
using hexstat::fuzz::MemFile;

// The readers fill a 256 KiB buffer. A filler line just short of it, read first with one
// ReadLine, puts the fuzzed bytes (line ends and quotes included) on both sides of a refill.
constexpr std::size_t kBlock = 256 * 1024;

std::string Filler(std::size_t length) { return std::string(length - 1, 'x') + '\n'; }

template <typename Read>
bool Throws(Read read) {
  try {
    read();
  } catch (const RunFailure&) {
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  std::string bytes;
  if (mode & 0x80) bytes = Filler(kBlock - (mode & 0x1F));
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);

  static MemFile file;
  file.Set(bytes);
  InputFile in(file.path());
  hexstat::model::Reader ref{bytes};

  // Low two bits: lines only, fields only, or alternating by the bits of the data itself.
  const unsigned mix = mode & 3;
  std::size_t step = 0;
  const bool skipLate = (mode & 0x40) != 0;
  if (mode & 0x80) HEXSTAT_FUZZ_CHECK(in.ReadLine() == ref.ReadLine());
  while (!ref.AtEnd()) {
    HEXSTAT_FUZZ_CHECK(!in.AtEnd());
    if (skipLate && step == 3) {
      HEXSTAT_FUZZ_CHECK(in.SkipToEnd() == bytes.size() - ref.pos);
      ref.pos = bytes.size();
      break;
    }
    bool line = mix == 0;
    if (mix == 2) line = (bytes[ref.pos] & 1) != 0;
    if (mix == 3) line = (step & 1) != 0;
    if (line) {
      HEXSTAT_FUZZ_CHECK(in.ReadLine() == ref.ReadLine());
    } else {
      HEXSTAT_FUZZ_CHECK(in.ReadField() == ref.ReadField());
    }
    ++step;
  }
  HEXSTAT_FUZZ_CHECK(in.AtEnd());
  HEXSTAT_FUZZ_CHECK(Throws([&] { in.ReadLine(); }));
  HEXSTAT_FUZZ_CHECK(Throws([&] { in.ReadField(); }));
  HEXSTAT_FUZZ_CHECK(in.SkipToEnd() == 0);
  return 0;
}

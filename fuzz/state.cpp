// LoadState over arbitrary bytes: a damaged state file either fails as a RunFailure or loads
// a state whose tables fit a PlayerTable and which writes back to text that loads the same.
// The bytes are tried as they are and with their checksum line added, so that mutations reach
// the parser behind the checksum.
#include "site/state.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <string>

#include "analysis/players.h"
#include "base/failure.h"
#include "fuzz/support.h"
#include "site/reader.h"

namespace {

void Check(std::string_view bytes) {
  using namespace hexstat;
  using fuzz::Fault;
  static fuzz::MemFile file;
  file.Set(bytes);

  // Through a descriptor: the memory file's path is a link, which LoadState refuses.
  auto load = [&] {
    const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fault("open");
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    return site::ReadState(fd, file.path());
  };
  site::SiteState state;
  try {
    state = load();
  } catch (const RunFailure&) {
    return;
  }
  HEXSTAT_FUZZ_CHECK(!state.fresh);
  static PlayerTable table;
  for (const auto& [number, match] : state.matches) {
    HEXSTAT_FUZZ_CHECK(match.number == number && number >= 1 && number < state.next);
    HEXSTAT_FUZZ_CHECK(match.rows.size() <= static_cast<std::size_t>(kMaxPlayers));
    site::FillTable(table, match.rows);
  }
  for (const site::LogState& log : state.logs) {
    HEXSTAT_FUZZ_CHECK(log.openRows.size() <= static_cast<std::size_t>(kMaxPlayers));
    HEXSTAT_FUZZ_CHECK(log.redcarrier <= static_cast<int>(log.openRows.size()));
    HEXSTAT_FUZZ_CHECK(log.bluecarrier <= static_cast<int>(log.openRows.size()));
    site::FillTable(table, log.openRows);
  }
  const std::string text = site::StateText(state);
  file.Set(text);
  HEXSTAT_FUZZ_CHECK(site::StateText(load()) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  char hex[17];
  const auto end = std::to_chars(hex, hex + 16, hexstat::site::Hash(bytes), 16).ptr;
  std::string summed(bytes);
  summed += "sum ";
  summed.append(hex, end);
  summed += '\n';
  Check(summed);
  return 0;
}

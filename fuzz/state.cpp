// LoadState over arbitrary bytes: a damaged state file either fails as a RunFailure or loads
// a state whose tables fit a PlayerTable and which writes back to text that loads the same.
#include "site/state.h"

#include <cstdint>
#include <string>

#include "analysis/players.h"
#include "base/failure.h"
#include "fuzz/support.h"
#include "site/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hexstat;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static fuzz::MemFile file;
  file.Set(bytes);

  site::SiteState state;
  try {
    state = site::LoadState(file.path());
  } catch (const RunFailure&) {
    return 0;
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
  HEXSTAT_FUZZ_CHECK(site::StateText(site::LoadState(file.path())) == text);
  return 0;
}

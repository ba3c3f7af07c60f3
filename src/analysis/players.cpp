#include "analysis/players.h"

#include <cstdint>
#include <cstring>

#include "base/failure.h"

namespace hexstat {
namespace {

// Equality byte by byte: against the short constants below the compiler unrolls it, where a
// library comparison calls memcmp for every test of every event.
constexpr bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return Same(text.substr(0, prefix.size()), prefix);
}

bool LastIs(std::string_view text, char c) { return !text.empty() && text.back() == c; }

void DropTeamPrefix(std::string& name) {
  // The length and the first character rule out almost every name before a lower-cased copy.
  if (name.size() >= 7 && LowerCode(static_cast<unsigned char>(name[0])) == 't' &&
      ToLower(FirstChars(name, 7)) == "team's ") {
    name.erase(0, 7);
  }
}

// A cheap hash for picked's hint: the length and the first and last bytes, without a call or
// a loop. Names that share those only share a hint slot, which costs a search, never a result.
std::size_t HintSlot(std::string_view name, std::size_t slots) {
  const std::size_t n = name.size();
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    std::memcpy(&a, name.data(), 8);
    std::memcpy(&b, name.data() + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, name.data(), 4);
    std::memcpy(&y, name.data() + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = static_cast<unsigned char>(name[0]) | static_cast<unsigned char>(name[n / 2]) << 8 |
        static_cast<unsigned char>(name[n - 1]) << 16;
  }
  const std::uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL) ^ n;
  return static_cast<std::size_t>(h >> 40) % slots;
}

}  // namespace

void picked(PlayerTable& table, const std::string& name, int& picke, std::string_view source) {
  if (Same(name, "null")) {
    picke = kNoPlayer;
    return;
  }
  // The hint only saves the search: the row it names is checked, and a name it does not lead
  // to is looked for row by row, so the result never depends on it (rows' names are distinct).
  std::int16_t& hint = table.hint[HintSlot(name, table.hint.size())];
  if (hint >= 1 && hint <= table.Maxim && table.Names[hint] == name) {
    picke = hint;
    return;
  }
  for (int i = 1; i <= table.Maxim; ++i) {
    if (table.Names[i] == name) {
      hint = static_cast<std::int16_t>(i);
      picke = i;
      return;
    }
  }
  if (table.Maxim == kMaxPlayers) {
    FailFile("cannot count", source,
             "more than " + std::to_string(kMaxPlayers) + " distinct players (the table holds " +
                 std::to_string(kMaxPlayers) + ")");
  }
  ++table.Maxim;
  table.Names[table.Maxim] = name;
  table.stats[table.Maxim] = {};
  hint = static_cast<std::int16_t>(table.Maxim);
  picke = table.Maxim;
}

void AccountEvent(MatchedEvent& event, PlayerTable& table, FlagCarriers& carriers,
                  std::string_view source) {
  std::string& name1 = event.name1;
  std::string& name2 = event.name2;
  const std::string& howdie = event.howdie;
  // Match boundaries only split a log into matches (src/site); they count for nobody.
  if (Same(howdie, "matchstart") || Same(howdie, "matchend")) return;

  if (Same(LastChars(name1, 2), "'s")) name1.resize(name1.size() - 2);
  if (LastIs(name2, ',')) name2 = name1;
  DropTeamPrefix(name1);
  DropTeamPrefix(name2);
  if (LastIs(name2, '.')) name2 = name1;
  if (LastIs(name2, '"')) name2 = name1;

  if (StartsWith(howdie, "flag")) {
    if (Same(howdie, "flagreturn")) {
      if (Same(name1, "red")) {
        if (carriers.redcarrier != 0) ++table.stats[carriers.redcarrier][col::kCaps];
        carriers.redcarrier = 0;
      } else if (Same(name1, "blue")) {
        if (carriers.bluecarrier != 0) ++table.stats[carriers.bluecarrier][col::kCaps];
        carriers.bluecarrier = 0;
      }
    } else if (Same(howdie, "flagdrop")) {
      if (Same(name1, "red")) {
        carriers.redcarrier = 0;
      } else if (Same(name1, "blue")) {
        carriers.bluecarrier = 0;
      } else if (Same(name1, "the")) {
        carriers.redcarrier = 0;
        carriers.bluecarrier = 0;
      }
    }
    return;
  }

  int first = kNoPlayer;
  int second = kNoPlayer;
  picked(table, name1, first, source);
  if (!Same(name2, "team's")) picked(table, name2, second, source);

  if (first != kNoPlayer) {
    auto& row = table.stats[first];
    if (StartsWith(howdie, "red")) row[col::kTeam] = team::kRed;
    if (StartsWith(howdie, "blue")) row[col::kTeam] = team::kBlue;
    if (Same(LastChars(howdie, 4), "flag")) {
      ++row[col::kGrabs];
      if (StartsWith(howdie, "red")) carriers.redcarrier = first;
      if (StartsWith(howdie, "blue")) carriers.bluecarrier = first;
    }
    if (Same(howdie, "kill")) {
      if (second != kNoPlayer &&
          (second == carriers.redcarrier || second == carriers.bluecarrier)) {
        ++row[col::kCarrierKills];
      }
      ++row[col::kKills];
    }
    if (Same(howdie, "teamkill")) ++row[col::kGrabs];
  }
  if (second != kNoPlayer) {
    auto& row = table.stats[second];
    if (Same(howdie, "kill") || Same(howdie, "teamkill")) ++row[col::kDeaths];
    if (Same(howdie, "suicide")) ++row[col::kCaps];
  }
}

}  // namespace hexstat

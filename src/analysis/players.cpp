/*
 * Turns the names of a matched event into table rows and applies flag events to the carriers.
 * TidyNames trims views without copying text; picked then searches the rows in use and hands
 * unknown names to pickedNew, which is the one place here that raises Maxim. ApplyFlagEvent works
 * on rows already recorded in the carriers, so it needs no lookup.
 */
#include "analysis/players.h"

#include "base/failure.h"

namespace hexstat {
namespace {

bool LastIs(std::string_view text, char c) { return !text.empty() && text.back() == c; }

void DropTeamPrefix(std::string_view& name) {
  // "team's " in any letter case, compared a byte at a time without a lower-cased copy.
  constexpr std::string_view kPrefix = "team's ";
  // Only 'T' and 't' lower to 't': the first byte rules out almost every name without a call.
  if (name.size() < kPrefix.size() || (name[0] | 0x20) != 't') return;
  for (std::size_t i = 1; i < kPrefix.size(); ++i) {
    if (LowerCode(static_cast<unsigned char>(name[i])) != kPrefix[i]) return;
  }
  name.remove_prefix(kPrefix.size());
}

}  // namespace

void picked(PlayerTable& table, const std::string& name, int& picke, std::string_view source) {
  if (name == "null") {
    picke = kNoPlayer;
    return;
  }
  for (int i = 1; i <= table.Maxim; ++i) {
    if (table.Names[i] == name) {
      picke = i;
      return;
    }
  }
  pickedNew(table, name, picke, source);
}

void pickedNew(PlayerTable& table, const std::string& name, int& picke, std::string_view source) {
  if (name == "null") {
    picke = kNoPlayer;
    return;
  }
  // Maxim may reach 250 itself, since the arrays have one extra element for the unused row 0. The
  // throw comes before anything changes, so a full table stays intact.
  if (table.Maxim == kMaxPlayers) {
    FailFile("cannot count", source,
             "more than " + std::to_string(kMaxPlayers) + " distinct players (the table holds " +
                 std::to_string(kMaxPlayers) + ")");
  }
  ++table.Maxim;
  table.Names[table.Maxim] = name;
  table.stats[table.Maxim] = {};
  picke = table.Maxim;
}

// The order matters, because a copied name must get the same cuts as the first. With "team's
// bob's" and "himself,", the suffix cut gives "team's bob", the comma copies that to the second
// name, and the prefix cuts leave "bob" in both. The later copies take a first name that is
// already trimmed. A bare "team's" as second name lacks the trailing space, so it survives for
// HasSecondPlayer.
void TidyNames(std::string_view& name1, std::string_view& name2) {
  if (LastChars(name1, 2) == "'s") name1.remove_suffix(2);
  if (LastIs(name2, ',')) name2 = name1;
  DropTeamPrefix(name1);
  DropTeamPrefix(name2);
  if (LastIs(name2, '.')) name2 = name1;
  if (LastIs(name2, '"')) name2 = name1;
}

PlayerCounts CountsOf(const PlayerTable& table, int row) {
  const auto& s = table.stats[row];
  return {s[col::kKills], s[col::kDeaths], s[col::kGrabs], s[col::kCaps], s[col::kCarrierKills]};
}

FlagName FlagNameOf(std::string_view name1) {
  if (name1 == "red") return FlagName::kRed;
  if (name1 == "blue") return FlagName::kBlue;
  if (name1 == "the") return FlagName::kThe;
  return FlagName::kOther;
}

void ApplyFlagEvent(const EventType& type, FlagName name1, PlayerTable& table,
                    FlagCarriers& carriers) {
  if (type.flagreturn) {
    if (name1 == FlagName::kRed) {
      // The capture is credited before the carrier is cleared, and a carrier of 0 is skipped so
      // that row 0 is never counted.
      if (carriers.redcarrier != 0) ++table.stats[carriers.redcarrier][col::kCaps];
      carriers.redcarrier = 0;
    } else if (name1 == FlagName::kBlue) {
      if (carriers.bluecarrier != 0) ++table.stats[carriers.bluecarrier][col::kCaps];
      carriers.bluecarrier = 0;
    }
  } else if (type.flagdrop) {
    if (name1 == FlagName::kRed) {
      carriers.redcarrier = 0;
    } else if (name1 == FlagName::kBlue) {
      carriers.bluecarrier = 0;
    } else if (name1 == FlagName::kThe) {
      carriers.redcarrier = 0;
      carriers.bluecarrier = 0;
    }
  }
}

}  // namespace hexstat

/*
 * Turns an event type's text into flags by case-sensitive comparison, then derives effect words
 * from those flags. The typo search builds on both and compares spellings only for a type whose
 * sole word says it does nothing of its own.
 */
#include "analysis/events.h"

#include <algorithm>

namespace hexstat {

EventType ClassifyEvent(std::string_view howdie) {
  EventType t;
  t.matchStart = howdie == "matchstart";
  t.matchEnd = howdie == "matchend";
  t.boundary = t.matchStart || t.matchEnd;
  t.flag = howdie.starts_with("flag") || t.boundary;
  t.flagreturn = howdie == "flagreturn";
  t.flagdrop = howdie == "flagdrop";
  t.red = howdie.starts_with("red");
  t.blue = howdie.starts_with("blue");
  // Prefix and suffix tests overlap: "redflag" sets red and grab, while "flag" sets flag and grab
  // but EffectWords stops at "flag-nothing".
  t.grab = howdie.ends_with("flag");
  t.kill = howdie == "kill";
  t.teamkill = howdie == "teamkill";
  t.suicide = howdie == "suicide";
  return t;
}

std::vector<std::string_view> EffectWords(const EventType& t) {
  std::vector<std::string_view> words;
  if (t.boundary) {
    words.push_back(t.matchStart ? "match-start" : "match-end");
    return words;
  }
  if (t.flag) {
    words.push_back(t.flagreturn ? "capture" : t.flagdrop ? "drop" : "flag-nothing");
    return words;
  }
  if (t.kill) words.push_back("kill");
  if (t.teamkill) words.push_back("teamkill");
  if (t.suicide) words.push_back("suicide");
  if (t.red) words.push_back("team-red");
  if (t.blue) words.push_back("team-blue");
  if (t.grab) words.push_back(t.red ? "grab-red" : t.blue ? "grab-blue" : "grab");
  if (words.empty()) words.push_back("names-only");
  return words;
}

namespace {

// One edit: a byte added, dropped or changed, or two neighbouring bytes swapped.
bool OneEditApart(std::string_view a, std::string_view b) {
  // With the shorter text first, mismatch, bounded by a alone, cannot read past the end of b.
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  const auto diff = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
  const auto i = static_cast<std::size_t>(diff);
  if (i == a.size()) return a.size() != b.size();  // equal, or one byte added at the end
  // "flagdop" and "flagdrop" part at index 5, where "op" equals what follows the extra "r".
  if (a.size() < b.size()) return a.substr(i) == b.substr(i + 1);
  if (a.substr(i + 1) == b.substr(i + 1)) return true;
  // "klil" and "kill" swap indexes 1 and 2; the size test keeps the reads at i + 1 in range.
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         a.substr(i + 2) == b.substr(i + 2);
}

}  // namespace

std::optional<std::string_view> LikelyTypo(std::string_view howdie) {
  const EventType t = ClassifyEvent(howdie);
  const std::vector<std::string_view> words = EffectWords(t);
  if (words.size() != 1 || (words[0] != "names-only" && words[0] != "flag-nothing")) {
    return std::nullopt;
  }
  // The first match in array order wins, and the view returned does not depend on howdie's
  // storage.
  for (const std::string_view known : kKnownTypes) {
    if (OneEditApart(howdie, known)) return known;
  }
  return std::nullopt;
}

}  // namespace hexstat

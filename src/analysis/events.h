// What an event type, field 5 of a pattern record, means to the accounting and to the season
// site: decided once per record when the matcher is built, never per event.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace hexstat {

// Every meaning that the accounting gives an event type, decided from the type alone.
struct EventType {
  // Begins with "flag": only the flag carriers change. A match boundary takes this road too,
  // and moves no carrier: it counts for nobody.
  bool flag = false;
  bool boundary = false;    // "matchstart" or "matchend" (src/site splits a log there)
  bool matchStart = false;  // "matchstart"
  bool matchEnd = false;    // "matchend"
  bool flagreturn = false;  // "flagreturn"
  bool flagdrop = false;    // "flagdrop"
  bool red = false;         // begins with "red"
  bool blue = false;        // begins with "blue"
  bool grab = false;        // ends with "flag"
  bool kill = false;        // "kill"
  bool teamkill = false;    // "teamkill"
  bool suicide = false;     // "suicide"
};
EventType ClassifyEvent(std::string_view howdie);

// What a type does, in words, in this order: "kill", "teamkill", "suicide", "capture"
// (flagreturn), "drop" (flagdrop), "flag-nothing" (another type beginning with "flag"),
// "team-red", "team-blue", "grab-red", "grab-blue", "grab" (a grab of neither colour),
// "match-start", "match-end"; or "names-only" alone, for a type that only brings its names
// into the table. Never empty.
std::vector<std::string_view> EffectWords(const EventType& type);

// The types the accounting knows by their whole text.
inline constexpr std::string_view kKnownTypes[] = {
    "kill", "teamkill", "suicide", "flagreturn", "flagdrop", "matchstart", "matchend"};

// For a type that does nothing of its own ("names-only" or "flag-nothing") one edit away from
// a known type (a byte added, dropped, changed, or two neighbours swapped): that known type.
std::optional<std::string_view> LikelyTypo(std::string_view howdie);

}  // namespace hexstat

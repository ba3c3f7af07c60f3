// What an event type, field 5 of a pattern record, means to the accounting and to the season
// site: decided once per record when the matcher is built, never per event.
#pragma once

#include <string_view>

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

}  // namespace hexstat

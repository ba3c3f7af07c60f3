#include "analysis/events.h"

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
  t.grab = howdie.ends_with("flag");
  t.kill = howdie == "kill";
  t.teamkill = howdie == "teamkill";
  t.suicide = howdie == "suicide";
  return t;
}

}  // namespace hexstat

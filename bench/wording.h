// Event wording of the benchmark's own: the records and log lines that the log generator
// adds to the example's (or uses alone), and the tables of the matcher micro-benchmark.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace hexstat::bench {

using Record = std::array<std::string, 5>;

// One pattern record and a log line that it matches: \1 stands for the first name, \2 for
// the second.
struct Wording {
  Record record;
  std::string line;
};

// Wording of our own: the fixture when no example is given, and the extra records beyond the
// example's.
inline const std::vector<Wording>& OwnWording() {
  static const std::vector<Wording> w = [] {
    // Kills are written as the victim then the killer; the record below brackets the victim
    // first and is turned round, so that the killer is name 1 as the accounting expects.
    std::vector<Wording> list = {
      {{"(start)", " was gibbed by ", "by ", "'s rocket", "kill"}, "\2 was gibbed by \1's rocket"},
      {{"(start)", " ate ", "ate ", "'s grenade", "kill"}, "\2 ate \1's grenade"},
      {{"(start)", " was railed by ", "railed by ", "(end)", "kill"}, "\2 was railed by \1"},
      {{"(start)", " was nailed by ", "nailed by ", "(end)", "kill"}, "\2 was nailed by \1"},
      {{"(start)", " was punctured by ", "punctured by ", "(end)", "kill"},
       "\2 was punctured by \1"},
      {{"(start)", " was shafted by ", "shafted by ", "(end)", "kill"}, "\2 was shafted by \1"},
      {{"(start)", " rides ", "rides ", "'s rocket", "kill"}, "\2 rides \1's rocket"},
      {{"(start)", " chewed on ", "chewed on ", "'s boomstick", "kill"},
       "\2 chewed on \1's boomstick"},
      {{"(start)", " was lead-poisoned by ", "poisoned by ", "(end)", "kill"},
       "\2 was lead-poisoned by \1"},
      {{"(start)", " accepts ", "accepts ", "'s shaft", "kill"}, "\2 accepts \1's shaft"},
      {{"(start)", " was brutalized by ", "brutalized by ", "'s quad rocket", "kill"},
       "\2 was brutalized by \1's quad rocket"},
      {{"(start)", " was smeared by ", "smeared by ", "'s quad rocket", "kill"},
       "\2 was smeared by \1's quad rocket"},
      {{"(start)", " was telefragged by ", "telefragged by ", "(end)", "kill"},
       "\2 was telefragged by \1"},
      {{"(start)", " was hooked by ", "hooked by ", "(end)", "kill"}, "\2 was hooked by \1"},
      {{"(start)", " was ax-murdered by ", "murdered by ", "(end)", "kill"},
       "\2 was ax-murdered by \1"},
      {{"(start)", " eats ", "eats ", "'s pineapple", "kill"}, "\2 eats \1's pineapple"},
      {{"(start)", " was straw-cuttered by ", "cuttered by ", "(end)", "kill"},
       "\2 was straw-cuttered by \1"},
      {{"(start)", " gets a natural disaster from ", "from ", "(end)", "kill"},
       "\2 gets a natural disaster from \1"},
      {{"(start)", " was blasted by ", "blasted by ", "'s plasma", "kill"},
       "\2 was blasted by \1's plasma"},
      {{"(start)", " didn't see ", "see ", "'s mine", "kill"}, "\2 didn't see \1's mine"},
      {{"(start)", " mows down a teammate", "(start)", " mows down a teammate", "teamkill"},
       "\1 mows down a teammate"},
      {{"(start)", " checks his glasses", "(start)", " checks his glasses", "teamkill"},
       "\1 checks his glasses"},
      {{"(start)", " gets a frag for the other team", "(start)",
        " gets a frag for the other team", "teamkill"},
       "\1 gets a frag for the other team"},
      {{"(start)", " loses another friend", "(start)", " loses another friend", "teamkill"},
       "\1 loses another friend"},
      {{"(start)", " becomes bored with life", "(start)", " becomes bored with life",
        "suicide"},
       "\1 becomes bored with life"},
      {{"(start)", " discovers blast radius", "(start)", " discovers blast radius", "suicide"},
       "\1 discovers blast radius"},
      {{"(start)", " visits the volcano god", "(start)", " visits the volcano god", "suicide"},
       "\1 visits the volcano god"},
      {{"(start)", " sleeps with the fishes", "(start)", " sleeps with the fishes", "suicide"},
       "\1 sleeps with the fishes"},
      {{"(start)", " cratered", "(start)", " cratered", "suicide"}, "\1 cratered"},
      {{"(start)", " tries to put the pin back in", "(start)",
        " tries to put the pin back in", "suicide"},
       "\1 tries to put the pin back in"},
      {{"(start)", " electrocutes himself", "(start)", " electrocutes himself", "suicide"},
       "\1 electrocutes himself"},
      {{"(start)", " suicides", "(start)", " suicides", "suicide"}, "\1 suicides"},
      {{"(start)", " got the red flag!", "(start)", " got the red flag!", "redflag"},
       "\1 got the RED flag!"},
      {{"(start)", " got the blue flag!", "(start)", " got the blue flag!", "blueflag"},
       "\1 got the BLUE flag!"},
      {{"(start)", " captured the red flag!", "(start)", " captured the red flag!",
        "bluecapture"},
       "\1 captured the RED flag!"},
      {{"(start)", " captured the blue flag!", "(start)", " captured the blue flag!",
        "redcapture"},
       "\1 captured the BLUE flag!"},
      {{"the ", " flag has been returned", "(start)", "(end)", "flagreturn"},
       "The RED flag has been returned"},
      {{"the ", " flag was returned to base", "(start)", "(end)", "flagreturn"},
       "The BLUE flag was returned to base"},
      {{"the ", " flag has been dropped", "(start)", "(end)", "flagdrop"},
       "The BLUE flag has been dropped"},
      {{"(start)", " lost the red flag", "(start)", " lost the red flag", "flagdrop"},
       "\1 lost the RED flag"},
      {{"(start)", " lost the blue flag", "(start)", " lost the blue flag", "flagdrop"},
       "\1 lost the BLUE flag"},
      {{"(start)", " defends the red flag", "(start)", " defends the red flag", "reddefend"},
       "\1 defends the RED flag"},
      {{"(start)", " defends the blue flag", "(start)", " defends the blue flag",
        "bluedefend"},
       "\1 defends the BLUE flag"},
      {{"(start)", " fragged the red flag carrier ", "carrier ", "(end)", "kill"},
       "\1 fragged the RED flag carrier \2"},
      {{"(start)", " fragged the blue flag carrier ", "carrier ", "(end)", "kill"},
       "\1 fragged the BLUE flag carrier \2"},
      {{"(start)", " was squished by ", "squished by ", "(end)", "kill"},
       "\2 was squished by \1"},
      {{"(start)", " was perforated by ", "perforated by ", "'s super nailgun", "kill"},
       "\2 was perforated by \1's super nailgun"},
      {{"(start)", " was spiked by ", "spiked by ", "'s trap", "kill"},
       "\2 was spiked by \1's trap"},
      {{"(start)", " tried to leave", "(start)", " tried to leave", "suicide"},
       "\1 tried to leave"},
      {{"(start)", " was discharged by ", "discharged by ", "(end)", "kill"},
       "\2 was discharged by \1"},
      {{"(start)", " was electrified by ", "electrified by ", "(end)", "kill"},
       "\2 was electrified by \1"},
      {{"(start)", " was blown apart by ", "apart by ", "(end)", "kill"},
       "\2 was blown apart by \1"},
    };
    for (Wording& e : list) {
      if (e.line.front() == '\2') {
        const Record r = e.record;
        e.record = {r[2], r[3], r[0], r[1], r[4]};
      }
    }
    return list;
  }();
  return w;
}

}  // namespace hexstat::bench

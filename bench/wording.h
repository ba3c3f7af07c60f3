// Event wording of the benchmark's own: the records and log lines that the log generator
// adds to the example's (or uses alone).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace hexstat::bench {

using Record = std::array<std::string, 5>;

// One pattern record and a log line that it matches: \1 stands for the first name, \2 for
// the second.
struct Wording {
  // Fields 0 and 1 are the texts before and after name 1, fields 2 and 3 do the same for name 2,
  // and field 4 is the event type. A line with one player repeats the pair, as in "(start)", " ran
  // out of air" twice, so both names are cut from the same place. The texts are lower case even
  // where the line has capitals: " seized the blue flag!" goes with "seized the BLUE flag!", so a
  // match has to disregard case. The flag-return records take "(start)" and "(end)" as their
  // second pair, which spans the whole line.
  Record record;
  // Each mark is one character with the value 1 or 2, not a backslash and a digit, so whoever
  // fills in the names must look for '\1' and '\2'. An octal escape takes up to three octal
  // digits: a digit from 0 to 7 typed right after a mark would become part of it, and "\17" is the
  // single character 15. A line may hold no mark at all, as "The BLUE flag went home" does.
  std::string line;
};

// A record's odd fields end with the word right before a name and a blank ("by "), since the
// name starts after the first blank at or after the start of that text.
inline const std::vector<Wording>& OwnWording() {
  // The list is built on the first call and kept for the rest of the program; the language makes
  // that first call safe when several threads arrive together. As the vector is const, the records
  // have to be turned inside this initializer, before it returns.
  static const std::vector<Wording> w = [] {
    // Many kills are written victim first; their records bracket the victim first and are
    // turned round below, so that the killer is name 1 as the accounting expects.
    std::vector<Wording> list = {
        {{"(start)", " was vaporised by ", "by ", "'s ion lance", "kill"},
         "\2 was vaporised by \1's ion lance"},
        {{"(start)", " swallowed ", "swallowed ", "'s sticky bomb", "kill"},
         "\2 swallowed \1's sticky bomb"},
        {{"(start)", " was riddled by ", "by ", "'s needler", "kill"},
         "\2 was riddled by \1's needler"},
        {{"(start)", " was split in two by ", "by ", "(end)", "kill"}, "\2 was split in two by \1"},
        {{"(start)", " was frozen solid by ", "by ", "(end)", "kill"}, "\2 was frozen solid by \1"},
        {{"(start)", " was sliced by ", "by ", "'s disc", "kill"}, "\2 was sliced by \1's disc"},
        {{"(start)", " was knocked flat by ", "by ", "'s hammer", "kill"},
         "\2 was knocked flat by \1's hammer"},
        {{"(start)", " ended ", "ended ", " with a headshot", "kill"},
         "\1 ended \2 with a headshot"},
        {{"(start)", " tripped over their own charge", "(start)", " tripped over their own charge",
          "suicide"},
         "\1 tripped over their own charge"},
        {{"(start)", " shot a teammate in the back", "(start)", " shot a teammate in the back",
          "teamkill"},
         "\1 shot a teammate in the back"},
        {{"(start)", " was cooked by ", "by ", "'s plasma coil", "kill"},
         "\2 was cooked by \1's plasma coil"},
        {{"(start)", " was tagged by ", "by ", "'s homing dart", "kill"},
         "\2 was tagged by \1's homing dart"},
        {{"(start)", " seized the blue flag!", "(start)", " seized the blue flag!", "redflag"},
         "\1 seized the BLUE flag!"},
        {{"(start)", " seized the red flag!", "(start)", " seized the red flag!", "blueflag"},
         "\1 seized the RED flag!"},
        {{"(start)", " was buried by ", "by ", "'s landslide charge", "kill"},
         "\2 was buried by \1's landslide charge"},
        {{"(start)", " blasted ", "blasted ", " off the bridge", "kill"},
         "\1 blasted \2 off the bridge"},
        {{"(start)", " misjudged the jump", "(start)", " misjudged the jump", "suicide"},
         "\1 misjudged the jump"},
        {{"(start)", " was zapped by ", "by ", "(end)", "kill"}, "\2 was zapped by \1"},
        {{"(start)", " scored for red!", "(start)", " scored for red!", "redcapture"},
         "\1 scored for RED!"},
        {{"(start)", " scored for blue!", "(start)", " scored for blue!", "bluecapture"},
         "\1 scored for BLUE!"},
        {{"(start)", " was peppered by ", "by ", "'s scattergun", "kill"},
         "\2 was peppered by \1's scattergun"},
        {{"(start)", " outsmarted ", "outsmarted ", "(end)", "kill"}, "\1 outsmarted \2"},
        {{"(start)", " forgot which side they are on", "(start)", " forgot which side they are on",
          "teamkill"},
         "\1 forgot which side they are on"},
        {{"(start)", " took a swim in the coolant", "(start)", " took a swim in the coolant",
          "suicide"},
         "\1 took a swim in the coolant"},
        {{"the ", " flag is back at base", "(start)", "(end)", "flagreturn"},
         "The RED flag is back at base"},
        {{"the ", " flag went home", "(start)", "(end)", "flagreturn"}, "The BLUE flag went home"},
        {{"(start)", " humiliated ", "humiliated ", " with the wrench", "kill"},
         "\1 humiliated \2 with the wrench"},
        {{"(start)", " was sniped by ", "by ", " from the tower", "kill"},
         "\2 was sniped by \1 from the tower"},
        {{"(start)", " held the grenade too long", "(start)", " held the grenade too long",
          "suicide"},
         "\1 held the grenade too long"},
        {{"(start)", " tore through ", "through ", "'s shield", "kill"},
         "\1 tore through \2's shield"},
        {{"the ", " flag lies on the ground", "(start)", "(end)", "flagdrop"},
         "The BLUE flag lies on the ground"},
        {{"(start)", " let go of the red flag", "(start)", " let go of the red flag", "flagdrop"},
         "\1 let go of the RED flag"},
        {{"(start)", " let go of the blue flag", "(start)", " let go of the blue flag", "flagdrop"},
         "\1 let go of the BLUE flag"},
        {{"(start)", " was run over by ", "by ", "(end)", "kill"}, "\2 was run over by \1"},
        {{"(start)", " scored an own goal", "(start)", " scored an own goal", "teamkill"},
         "\1 scored an own goal"},
        {{"(start)", " stood too close to the blast", "(start)", " stood too close to the blast",
          "suicide"},
         "\1 stood too close to the blast"},
        {{"(start)", " took out the red carrier ", "carrier ", "(end)", "kill"},
         "\1 took out the RED carrier \2"},
        {{"(start)", " took out the blue carrier ", "carrier ", "(end)", "kill"},
         "\1 took out the BLUE carrier \2"},
        {{"(start)", " guards the red base", "(start)", " guards the red base", "reddefend"},
         "\1 guards the RED base"},
        {{"(start)", " guards the blue base", "(start)", " guards the blue base", "bluedefend"},
         "\1 guards the BLUE base"},
        {{"(start)", " walked into ", "into ", "'s mine", "kill"}, "\2 walked into \1's mine"},
        {{"(start)", " ran out of air", "(start)", " ran out of air", "suicide"},
         "\1 ran out of air"},
        {{"(start)", " got caught in ", "in ", "'s crossfire", "kill"},
         "\2 got caught in \1's crossfire"},
        {{"(start)", " stopped ", "stopped ", " cold", "kill"}, "\1 stopped \2 cold"},
        {{"(start)", " betrayed the team", "(start)", " betrayed the team", "teamkill"},
         "\1 betrayed the team"},
        {{"(start)", " was launched into orbit by ", "by ", "(end)", "kill"},
         "\2 was launched into orbit by \1"},
        {{"(start)", " gave up on life", "(start)", " gave up on life", "suicide"},
         "\1 gave up on life"},
        {{"(start)", " was flattened by ", "by ", "'s boulder", "kill"},
         "\2 was flattened by \1's boulder"},
        {{"(start)", " left the arena the hard way", "(start)", " left the arena the hard way",
          "suicide"},
         "\1 left the arena the hard way"},
        {{"(start)", " was out-thought by ", "by ", "(end)", "kill"}, "\2 was out-thought by \1"},
    };
    // The loop takes each entry by reference, so the turn changes the list itself and not a copy.
    // It must run exactly once over the list: turning a record a second time would put the
    // victim's pair first again.
    for (Wording& e : list) {
      // Only the first character decides, so a wording that names player 2 first must begin with
      // that mark; with a word before it, the record would stay unturned. Lines that begin with
      // '\1' or with plain text, such as "The RED flag is back at base", keep their order. front()
      // needs a line that is not empty, which holds for every entry above.
      if (e.line.front() == '\2') {
        const Record r = e.record;
        // The two pairs change places whole and the type stays last. For the hammer, {"(start)", "
        // was knocked flat by ", "by ", "'s hammer", "kill"} becomes {"by ", "'s hammer",
        // "(start)", " was knocked flat by ", "kill"}. The line needs no change, since its marks
        // already number the killer 1 and the victim 2.
        e.record = {r[2], r[3], r[0], r[1], r[4]};
      }
    }
    return list;
  }();
  // Callers share this one list and get no copy of it, so a reference to an entry stays good while
  // the program runs.
  return w;
}

}  // namespace hexstat::bench

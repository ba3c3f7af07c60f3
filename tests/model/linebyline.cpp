/*
 * Turns log lines into events one at a time and applies them to the player table and flag
 * carriers. getnames() reads on to a line that is not skipped, normalises it and has Examine()
 * match it; AccountEvent() then tidies the names and books the event. The caller owns the event
 * and passes it from one step to the next.
 */
#include "tests/model/linebyline.h"

namespace hexstat::linebyline {

bool Examine(const LineMatcher& matcher, std::string_view word, MatchScratch& scratch,
             MatchedEvent& event) {
  const RecordHit m = matcher.Match(word, scratch);
  // On a miss the event is left untouched, so getnames() resets `found` and the names beforehand.
  if (m.record < 0) return false;
  // Holds start and end offsets in pairs, hence the subtractions for the lengths.
  const auto& l = m.location;
  event.howdie = matcher.howdie(m.record);
  event.name1 = TrimBlanks(MidText(word, l[0], l[1] - l[0]));
  event.name2 = TrimBlanks(MidText(word, l[2], l[3] - l[2]));
  event.found = 1;
  return true;
}

bool Examine(const LineMatcher& matcher, std::string_view word, MatchedEvent& event) {
  MatchScratch scratch(matcher);
  return Examine(matcher, word, scratch, event);
}

void NormaliseLine(std::string& word) {
  word.resize(hexstat::NormaliseLine(word.data(), word.size()));
}

void getnames(InputFile& log, const LineMatcher& matcher, MatchScratch& scratch,
              MatchedEvent& event) {
  event.name1.clear();
  event.name2.clear();
  event.found = 0;
  event.word.clear();
  for (;;) {
    // At the end of the log `found` is still 0, as it also is for an unmatched line.
    if (log.AtEnd()) return;
    log.ReadLine(event.word);
    if (!SkippedLine(event.word)) break;
  }
  NormaliseLine(event.word);
  Examine(matcher, event.word, scratch, event);
}

void getnames(InputFile& log, const LineMatcher& matcher, MatchedEvent& event) {
  MatchScratch scratch(matcher);
  getnames(log, matcher, scratch, event);
}

void AccountEvent(MatchedEvent& event, PlayerTable& table, FlagCarriers& carriers,
                  std::string_view source) {
  // A. Name fix-ups, written back to the event.
  std::string_view name1 = event.name1;
  std::string_view name2 = event.name2;
  TidyNames(name1, name2);
  // Both copies are made before either field is assigned, as the views may still point into those
  // strings.
  std::string tidy1(name1);
  std::string tidy2(name2);
  event.name1 = std::move(tidy1);
  event.name2 = std::move(tidy2);

  // B. Flag events change the carriers only.
  const EventType type = ClassifyEvent(event.howdie);
  if (type.flag) {
    ApplyFlagEvent(type, FlagNameOf(event.name1), table, carriers);
    return;
  }

  // C. Player events: the first name gets its row before the second.
  int first = kNoPlayer;
  int second = kNoPlayer;
  picked(table, event.name1, first, source);
  if (HasSecondPlayer(event.name2)) picked(table, event.name2, second, source);
  ApplyPlayerEvent(type, first, second, table, carriers);
}

}  // namespace hexstat::linebyline

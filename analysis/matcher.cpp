/*
 * Compiles the pattern table once, then tests log lines against it one at a time. getnames reads
 * up to a line worth examining, normalises it and hands it to Examine, which fills the event from
 * the first matching record. Positions are 1-based throughout, with 0 for no hit. Examine is const
 * but writes the mutable search cache, so calls on one matcher must not overlap between threads.
 */
#include "analysis/matcher.h"

#include <cstring>

namespace hexstat {
namespace {

constexpr std::string_view kFieldPhrase = "\"off my field!!!\"";
constexpr std::string_view kFieldPhraseBare = "off my field!!!";
constexpr std::string_view kStartMarker = "(start)";
constexpr std::string_view kEndMarker = "(end)";

}  // namespace

LineMatcher::LineMatcher(const PatternTable& table) {
  for (int i = 0; i < table.wordon; ++i) {
    const PatternRecord& r = table.deathz[i];
    Record rec;
    for (int k = 0; k < 4; ++k) {
      const std::string& f = r.field[k];
      if (f == kStartMarker) {
        rec.field[k] = {Kind::kStart, -1};
      } else if (f == kEndMarker) {
        rec.field[k] = {Kind::kEnd, -1};
      } else {
        int id = -1;
        // Equal texts share one id, which lets Examine reuse a single search result for every
        // record that holds the text.
        for (std::size_t t = 0; t < texts_.size(); ++t) {
          if (texts_[t] == f) id = static_cast<int>(t);
        }
        if (id < 0) {
          id = static_cast<int>(texts_.size());
          texts_.push_back(f);
        }
        rec.field[k] = {Kind::kText, id};
      }
    }
    rec.howdie = r.field[4];
    records_.push_back(std::move(rec));
  }
  hit_.assign(texts_.size(), 0);
  // Stamp 0 means never searched; Examine raises line_ before using it, so no line carries that
  // number.
  stamp_.assign(texts_.size(), 0);
}

bool LineMatcher::Examine(std::string_view word, MatchedEvent& event) const {
  if (++line_ == 0) {  // the stamp wrapped: forget every stamp once
    stamp_.assign(stamp_.size(), 0);
    line_ = 1;
  }
  auto find = [&](int text) {
    if (stamp_[text] != line_) {
      stamp_[text] = line_;
      hit_[text] = FindText(word, texts_[text], 1);
    }
    return hit_[text];
  };
  auto locate = [&](const Field& f, bool odd) -> std::size_t {
    switch (f.kind) {
      case Kind::kStart:
        return 1;
      case Kind::kEnd:
        return word.size() + 1;
      case Kind::kText:
        break;
    }
    std::size_t pos = find(f.text);
    // The name starts at the blank: in "rook shot wisp", "shot " hits at 6 and the blank is at 10,
    // so with "(end)" at 15 the span " wisp" trims to "wisp".
    if (odd && pos != 0) pos = FindText(word, " ", pos);
    return pos;
  };
  for (const Record& rec : records_) {
    // Each location only decides whether this record matches, so stop at the first miss.
    const std::size_t l1 = locate(rec.field[0], true);
    if (l1 == 0) continue;
    const std::size_t l2 = locate(rec.field[1], false);
    // This also rejects a missing second text, since l1 is at least 1 here and a miss gives 0.
    if (l2 <= l1) continue;
    const std::size_t l3 = locate(rec.field[2], true);
    if (l3 == 0) continue;
    const std::size_t l4 = locate(rec.field[3], false);
    if (l4 <= l3) continue;
    event.howdie = rec.howdie;
    event.name1 = TrimBlanks(MidText(word, l1, l2 - l1));
    event.name2 = TrimBlanks(MidText(word, l3, l4 - l3));
    event.found = 1;
    return true;
  }
  return false;
}

bool SkippedLine(std::string_view line) {
  if (!line.empty() && line.front() == ']') return true;
  const std::size_t colon = FindText(line, ":", 1);
  const std::size_t blank = FindText(line, " ", 1);
  // "wisp: gg" gives 5 < 6 and is skipped; with no blank at all, blank is 0 and the line is
  // examined.
  return colon != 0 && colon < blank;
}

void NormaliseLine(std::string& word) {
  // Lowering must come first, because the phrase searched for is in lower case.
  LowerInPlace(word);
  const std::size_t p = FindText(word, kFieldPhrase, 1);
  if (p != 0) {
    OverwriteText(word, p, kFieldPhrase.size(), kFieldPhraseBare);
    word.resize(word.size() - 2);
  }
}

void getnames(InputFile& log, const LineMatcher& matcher, MatchedEvent& event) {
  event.name1.clear();
  event.name2.clear();
  event.found = 0;
  event.word.clear();
  for (;;) {
    if (log.AtEnd()) return;
    log.ReadLine(event.word);
    if (!SkippedLine(event.word)) break;
  }
  NormaliseLine(event.word);
  matcher.Examine(event.word, event);
}

}  // namespace hexstat

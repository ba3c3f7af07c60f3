/*
 * Turns the result of a pattern pass over a log into a report, as aligned text or as one JSON
 * object. Explain runs the pass through ExplainLog and hands the finished PatternReport to
 * TextReport or JsonReport, which only read it and build a string. PrintReport sends that string
 * to standard output as a separate step, so a pass that throws leaves no half-written report. Both
 * formats take their words for teams, skip rules and reasons from the same helpers; names and
 * lines from the log go through Visible in the text and through JsonString in the JSON.
 */
#include "cli/explain.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "base/utf8.h"
#include "run/patternreport.h"

namespace hexstat::cli {
namespace {

// Two lowercase digits, high half first: 0x1b gives "1b". The parameter is unsigned so that both
// indexes stay within 0 to 15; a negative char shifted right would index before the table.
std::string Hex2(unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[c >> 4], kDigits[c & 15]};
}

// For unsigned counts only: a negative value converted to the parameter's type would print as a
// huge number, so the signed player columns go through std::to_string instead.
std::string Number(std::uint64_t n) { return std::to_string(n); }

// Right-aligns by putting blanks in front. Text already as wide as the column is returned whole,
// so a very large count pushes its row to the right rather than losing digits.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string QuotedField(std::string_view field) {
  std::string out = "\"";
  for (const char c : Visible(field)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The flush belongs to the check: stdout is buffered, so a full disk or a closed pipe may show
// only when the buffer is written out. errno is copied before the message is built, as building it
// may allocate and change errno.
void Write(std::FILE* to, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), to) != text.size() || std::fflush(to) != 0) {
    const int err = errno;
    throw RunFailure(std::string("cannot write the report to standard output: ") +
                     std::strerror(err));
  }
}

}  // namespace

// Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. The comparison needs the
// unsigned value: where char is signed, those bytes are negative and would count as below 0x20. A
// line feed comes out as \x0a, which keeps one log line on one report line.
std::string Visible(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x" + Hex2(c);
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

// A value that is neither red nor blue reads "none", so an unexpected team number still gives a
// word.
std::string_view TeamWord(long long team) {
  return team == team::kRed ? "red" : team == team::kBlue ? "blue" : "none";
}

std::string_view RuleWord(SkipRule rule) { return rule == SkipRule::kConsole ? "console" : "chat"; }

// The words of why the page leaves a player out, in this order.
std::vector<std::string_view> Reasons(const PlayerLine& p) {
  // Both reasons can apply to one player. The views point at string literals, so they stay valid
  // after `p` is gone.
  std::vector<std::string_view> reasons;
  if (p.noTeam) reasons.push_back("no team");
  if (p.noActivity) reasons.push_back("no kill and no death");
  return reasons;
}

std::string Joined(const std::vector<std::string_view>& words, std::string_view between) {
  std::string out;
  for (const std::string_view w : words) {
    if (!out.empty()) out.append(between);
    out.append(w);
  }
  return out;
}

std::string ListingLine(const ListingSummary& l) {
  return "on the page: " + std::to_string(l.listed) + " of " + std::to_string(l.players) +
         " players (" + std::to_string(l.noTeam) + " without a team, " +
         std::to_string(l.noActivity) + " with no kill and no death)";
}

// The cut is judged on the raw bytes kept, not on Visible's output, which can be longer than the
// line itself. The 11 blanks set the example below the shape of an unmatched row: a count 9 wide,
// then two blanks.
std::string Example(const ShapeCount& s) {
  return "           line " + Number(s.exampleLine) + ": " + Visible(s.example) +
         (s.exampleSize > s.example.size() ? "..." : "") + "\n";
}

// With 20 shapes shown of 57 this reads "the 20 most frequent of 57"; with 5 of 5 it reads "all
// 5".
std::string HowMany(std::size_t shown, std::uint64_t distinct) {
  return shown == distinct ? "all " + Number(distinct)
                           : "the " + Number(shown) + " most frequent of " + Number(distinct);
}

}  // namespace

std::string TextReport(const PatternReport& in) {
  const ExplainCounts& c = in.counts;
  std::string out;
  out += "Pattern report on " + Visible(in.logPath) + "\n";
  out += "Patterns from " + Visible(in.patternPath) + "\n\n";

  out +=
      "Records, in file order (a line goes to the first record that matches it;\n"
      "\"shadowed\" counts the lines an earlier record won from this one; \"does\" is what\n"
      "its event type counts, \"took\" the first names it took, as they enter the table):\n";
  out += "  record  line    matched   shadowed  fields\n";
  // One index runs through matched, shadowed and captures and through lines, origins and meanings:
  // each needs an entry for every record in matched. Records are numbered from 1 in the output.
  for (std::size_t i = 0; i < c.matched.size(); ++i) {
    // The widths 8, 6, 11 and 11 end each number under the last letter of its heading, so a change
    // to the heading line needs the same change here.
    out += Padded(Number(i + 1), 8) + Padded(Number(in.lines[i]), 6) +
           Padded(Number(c.matched[i]), 11) + Padded(Number(c.shadowed[i]), 11) + "  ";
    for (std::size_t k = 0; k < 5; ++k) {
      if (k != 0) out += ",";
      out += QuotedField(in.origins[i].written[k]);
    }
    if (c.matched[i] == 0) out += "  (matched nothing)";
    out += "\n";
    const RecordMeaning& m = in.meanings[i];
    out += "          does: " + Joined(m.effects, ", ");
    if (m.typo) out += "  (likely a typo for " + QuotedField(*m.typo) + ": it counts nothing)";
    out += "\n";
    if (!c.captures[i].empty()) {
      out += "          took:";
      for (std::size_t k = 0; k < c.captures[i].size(); ++k) {
        const NamePair& p = c.captures[i][k];
        out += (k == 0 ? " " : ", ") + QuotedField(p.name1) + " and " + QuotedField(p.name2);
      }
      out += "\n";
    }
  }

  out += "\n";
  if (c.unmatchedLines == 0) {
    out += "Unmatched lines: none\n";
  } else {
    out += "Unmatched lines by shape (names as <name>, numbers as #), " +
           HowMany(c.shapes.size(), c.distinctShapes) + ":\n";
    out += "    count  shape, and the first line of that shape\n";
    for (const ShapeCount& s : c.shapes) {
      out += Padded(Number(s.count), 9) + "  " + Visible(s.shape) + "\n" + Example(s);
    }
  }

  out += "\n";
  if (c.skipped == 0) {
    out += "Skipped lines: none\n";
  } else {
    out += "Skipped lines, never examined: " + Number(c.skippedBy[0]) + " console (\"]\" first), " +
           Number(c.skippedBy[1]) + " chat (the first \":\" before the first blank).\n";
    out += "Skipped lines by rule and shape, " +
           HowMany(c.skippedShapes.size(), c.distinctSkippedShapes) + ":\n";
    out += "    count  rule     shape, and the first line of that shape\n";
    for (const SkippedShape& s : c.skippedShapes) {
      // Padded to 7, the length of "console", so that the shapes line up after "chat" as well.
      // resize would cut a longer word, so a new rule with one needs a wider column and heading.
      std::string rule(RuleWord(s.rule));
      rule.resize(7, ' ');
      out += Padded(Number(s.count), 9) + "  " + rule + "  " + Visible(s.shape) + "\n" + Example(s);
    }
    if (c.skippedWouldMatch == 0) {
      out += "No skipped line would match a record.\n";
    } else {
      // Read only when the count is above zero. `record` counts from 0, so 1 is added to give the
      // number shown in the records table above.
      const WouldMatch& w = c.firstWouldMatch;
      out += Number(c.skippedWouldMatch) +
             (c.skippedWouldMatch == 1 ? " skipped line would" : " skipped lines would") +
             " match a record if examined; the first, line " + Number(w.lineNumber) +
             ", by record " + std::to_string(w.record + 1) + ":\n";
      out += "           " + Visible(w.line) + (w.lineSize > w.line.size() ? "..." : "") + "\n";
    }
  }

  out += "\nPlayers, in the order they entered the table";
  out += in.matchBoundaries ? ", over the whole log (not match by match):\n" : ":\n";
  out += ListingLine(in.listing) + "\n";
  if (!in.players.empty()) {
    out += "  team    kills  deaths   grabs    caps carrier  page  name, cleaned\n";
    for (const PlayerLine& p : in.players) {
      std::string team(TeamWord(p.team));
      team.resize(5, ' ');
      out += "  " + team;
      // Columns() has to yield kills, deaths, grabs, caps and carrier kills in the order of the
      // heading, each 8 wide as there.
      for (const long long n : p.counts.Columns()) out += Padded(std::to_string(n), 8);
      out += p.listed ? "  yes   " : "  no    ";
      out += QuotedField(p.name) + ", " + QuotedField(p.cleaned);
      if (!p.listed) out += "  (" + Joined(Reasons(p), ", ") + ")";
      out += "\n";
    }
  }

  out += "\nTotals:\n";
  // A label may be at most 14 characters long: the subtraction is unsigned, and a longer one would
  // wrap to an enormous number of blanks. "lines read" has 10 and gets 4 blanks, then its value
  // ends at column 28 with the two leading blanks.
  auto row = [&](std::string_view label, std::string value, std::string_view note = "") {
    out.append("  ").append(label);
    out.append(14 - label.size(), ' ');
    out += Padded(std::move(value), 12);
    out.append(note).append("\n");
  };
  row("lines read", Number(c.read));
  row("skipped", Number(c.skipped), "  (console and chat)");
  row("would match", Number(c.skippedWouldMatch), "  (skipped lines a record matches)");
  row("examined", Number(c.examined));
  row("matched", Number(c.matchedLines));
  row("unmatched", Number(c.unmatchedLines));
  row("players", Number(static_cast<std::uint64_t>(c.players)),
      " of " + std::to_string(kMaxPlayers));
  row("listed", Number(static_cast<std::uint64_t>(in.listing.listed)), "  (on the page)");
  row("records", Number(c.matched.size()), " of " + std::to_string(kMaxPatternRecords));
  return out;
}

namespace {

// Whether `tail` is the start of a valid UTF-8 sequence cut short: some continuation bytes
// after it would make it whole.
bool CutSequence(std::string_view tail) {
  // Two fillers are tried because some first bytes narrow what may follow: after E0 the next byte
  // must be A0 to BF, which only 0xbf meets, and after ED it must be 80 to 9F, which only 0x80
  // meets. The tail is filled up to 4 bytes, the longest sequence. For E2 82 the filled text
  // starts with a sequence of 3 bytes, more than the 2 there were, so it was cut.
  for (const char pad : {'\x80', '\xbf'}) {
    std::string whole(tail);
    whole.append(4 - std::min<std::size_t>(4, tail.size()), pad);
    const std::size_t n = Utf8SequenceLength(whole);
    if (n > tail.size()) return true;
  }
  return false;
}

// An example line cut short (`size` is its length before the cut): a UTF-8 line cut inside a
// character loses the character's first bytes too, so that it is not read as Windows-1252.
std::string JsonExample(std::string_view example, std::uint64_t size) {
  // Only a shortened line that is not valid UTF-8 as it stands is trimmed; a complete one is
  // passed on with every byte.
  if (size > example.size() && !IsUtf8(example)) {
    // A cut sequence leaves 1 to 3 of its bytes, so no more are dropped. For "a" E2 82, dropping
    // one byte leaves the tail 82, which starts no sequence; dropping two gives the tail E2 82 and
    // the valid rest "a", which is used. When no drop fits, the example goes out whole.
    for (std::size_t drop = 1; drop <= 3 && drop <= example.size(); ++drop) {
      const std::string_view whole = example.substr(0, example.size() - drop);
      if (CutSequence(example.substr(whole.size())) && IsUtf8(whole)) return JsonString(whole);
    }
  }
  return JsonString(example);
}

// Members without the braces around them, so that a skipped shape can put its "reason" in front.
// "example_bytes" is the length before the cut, which lets a reader tell a shortened example from
// a full one.
std::string JsonShape(const ShapeCount& s) {
  return "\"shape\": " + JsonString(s.shape) + ", \"count\": " + Number(s.count) +
         ", \"example\": " + JsonExample(s.example, s.exampleSize) +
         ", \"example_line\": " + Number(s.exampleLine) +
         ", \"example_bytes\": " + Number(s.exampleSize);
}

std::string JsonWords(const std::vector<std::string_view>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out += ", ";
    out += JsonString(words[i]);
  }
  return out + "]";
}

}  // namespace

std::string JsonReport(const PatternReport& in) {
  const ExplainCounts& c = in.counts;
  std::string out = "{\n";
  out += "  \"version\": " + std::to_string(kReportVersion) + ",\n";
  out += "  \"log\": " + JsonString(in.logPath) + ",\n";
  out += "  \"patterns\": " + JsonString(in.patternPath) + ",\n";
  out += "  \"records\": [";
  for (std::size_t i = 0; i < c.matched.size(); ++i) {
    const RecordMeaning& m = in.meanings[i];
    // The separator goes before each item rather than after it, since JSON allows no comma after
    // the last one. The other arrays below do the same.
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"record\": " + Number(i + 1) + ", \"line\": " + Number(in.lines[i]) +
           ", \"fields\": [";
    for (std::size_t k = 0; k < 5; ++k) {
      if (k != 0) out += ", ";
      out += JsonString(in.origins[i].written[k]);
    }
    // "typo" is null when there is no suggestion, and "captures" is an array of two-name arrays,
    // empty when the record took no names.
    out += "], \"matched\": " + Number(c.matched[i]) + ", \"shadowed\": " + Number(c.shadowed[i]) +
           ", \"effects\": " + JsonWords(m.effects) +
           ", \"typo\": " + (m.typo ? JsonString(*m.typo) : "null") + ", \"captures\": [";
    for (std::size_t k = 0; k < c.captures[i].size(); ++k) {
      if (k != 0) out += ", ";
      out.append("[").append(JsonString(c.captures[i][k].name1)).append(", ");
      out.append(JsonString(c.captures[i][k].name2)).append("]");
    }
    out += "]}";
  }
  out += "\n  ],\n  \"unmatched\": [";
  for (std::size_t i = 0; i < c.shapes.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "    {" + JsonShape(c.shapes[i]) + "}";
  }
  // An empty list closes on its own line as []; otherwise the bracket goes on a new line below the
  // items.
  out += c.shapes.empty() ? "],\n" : "\n  ],\n";
  out += "  \"skipped\": [";
  for (std::size_t i = 0; i < c.skippedShapes.size(); ++i) {
    const SkippedShape& s = c.skippedShapes[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"reason\": " + JsonString(RuleWord(s.rule)) + ", " + JsonShape(s) + "}";
  }
  out += c.skippedShapes.empty() ? "],\n" : "\n  ],\n";
  out += "  \"skippedWouldMatch\": ";
  // Null rather than an object with a zero count, as there is then no first line to describe.
  if (c.skippedWouldMatch == 0) {
    out += "null,\n";
  } else {
    const WouldMatch& w = c.firstWouldMatch;
    out += "{\"count\": " + Number(c.skippedWouldMatch) +
           ", \"record\": " + std::to_string(w.record + 1) +
           ", \"example\": " + JsonExample(w.line, w.lineSize) +
           ", \"example_line\": " + Number(w.lineNumber) +
           ", \"example_bytes\": " + Number(w.lineSize) + "},\n";
  }
  out += "  \"players\": [";
  for (std::size_t i = 0; i < in.players.size(); ++i) {
    const PlayerLine& p = in.players[i];
    out += i == 0 ? "\n" : ",\n";
    // A player without a team gets null here, where the text report prints "none".
    out += "    {\"name\": " + JsonString(p.name) + ", \"cleaned\": " + JsonString(p.cleaned) +
           ", \"team\": " + (p.team == team::kNone ? "null" : JsonString(TeamWord(p.team))) +
           ", \"kills\": " + std::to_string(p.counts.kills) +
           ", \"deaths\": " + std::to_string(p.counts.deaths) +
           ", \"grabs\": " + std::to_string(p.counts.grabs) +
           ", \"caps\": " + std::to_string(p.counts.caps) +
           ", \"carrierKills\": " + std::to_string(p.counts.carrierKills) +
           ", \"listed\": " + (p.listed ? "true" : "false") +
           ", \"reasons\": " + JsonWords(Reasons(p)) + "}";
  }
  out += in.players.empty() ? "],\n" : "\n  ],\n";
  // "shapes" and "skippedShapes" count the distinct shapes found, so they can exceed the lengths
  // of the arrays above when only the most frequent were kept.
  out += "  \"totals\": {\"read\": " + Number(c.read) + ", \"skipped\": " + Number(c.skipped) +
         ", \"skippedConsole\": " + Number(c.skippedBy[0]) +
         ", \"skippedChat\": " + Number(c.skippedBy[1]) +
         ", \"skippedWouldMatch\": " + Number(c.skippedWouldMatch) +
         ", \"examined\": " + Number(c.examined) + ", \"matched\": " + Number(c.matchedLines) +
         ", \"unmatched\": " + Number(c.unmatchedLines) +
         ", \"players\": " + Number(static_cast<std::uint64_t>(c.players)) +
         ", \"listed\": " + Number(static_cast<std::uint64_t>(in.listing.listed)) +
         ", \"withoutTeam\": " + Number(static_cast<std::uint64_t>(in.listing.noTeam)) +
         ", \"withoutKillOrDeath\": " + Number(static_cast<std::uint64_t>(in.listing.noActivity)) +
         ", \"player_capacity\": " + std::to_string(kMaxPlayers) +
         ", \"records\": " + Number(c.matched.size()) +
         ", \"record_capacity\": " + std::to_string(kMaxPatternRecords) +
         ", \"shapes\": " + Number(c.distinctShapes) +
         ", \"skippedShapes\": " + Number(c.distinctSkippedShapes) +
         ", \"ungrouped\": " + Number(c.untrackedUnmatched) + "}\n";
  out += "}\n";
  return out;
}

std::string Explain(const RunSettings& settings, ReportFormat format, std::size_t top,
                    RunObserver& ui) {
  // A `top` of 0 has to be turned into kAllShapes before the pass, which does the limiting; the
  // report functions print whatever shapes they are given.
  const PatternReport report = ExplainLog(settings, top == 0 ? ExplainTally::kAllShapes : top, ui);
  return format == ReportFormat::kJson ? JsonReport(report) : TextReport(report);
}

void PrintReport(const std::string& report) { Write(stdout, report); }

}  // namespace hexstat::cli

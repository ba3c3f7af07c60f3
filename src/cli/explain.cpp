#include "cli/explain.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "run/patternreport.h"

namespace hexstat::cli {
namespace {

constexpr std::size_t kTopShapes = 20;

std::string Hex2(unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[c >> 4], kDigits[c & 15]};
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 (overlong forms, surrogates
// and code points past U+10FFFF are not valid).
std::size_t Utf8Length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  unsigned lo = 0x80;
  unsigned hi = 0xbf;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    n = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    n = 3;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    n = 4;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xbf)) return 0;
  }
  return n;
}

std::string Number(std::uint64_t n) { return std::to_string(n); }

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

void Write(std::FILE* to, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), to) != text.size() || std::fflush(to) != 0) {
    const int err = errno;
    throw RunFailure(std::string("cannot write the report to standard output: ") +
                     std::strerror(err));
  }
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\u00" + Hex2(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = Utf8Length(bytes.substr(i)); n != 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\\u00" + Hex2(c);
      ++i;
    }
  }
  return out + "\"";
}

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

std::string TextReport(const PatternReport& in) {
  const ExplainCounts& c = in.counts;
  std::string out;
  out += "Pattern report on " + Visible(in.logPath) + "\n";
  out += "Patterns from " + Visible(in.patternPath) + "\n\n";

  out +=
      "Records, in file order (a line goes to the first record that matches it;\n"
      "\"shadowed\" counts the lines an earlier record won from this one):\n";
  out += "  record  line    matched   shadowed  fields\n";
  for (std::size_t i = 0; i < c.matched.size(); ++i) {
    out += Padded(Number(i + 1), 8) + Padded(Number(in.lines[i]), 6) +
           Padded(Number(c.matched[i]), 11) + Padded(Number(c.shadowed[i]), 11) + "  ";
    for (std::size_t k = 0; k < 5; ++k) {
      if (k != 0) out += ",";
      out += QuotedField(in.origins[i].written[k]);
    }
    if (c.matched[i] == 0) out += "  (matched nothing)";
    out += "\n";
  }

  out += "\n";
  if (c.unmatchedLines == 0) {
    out += "Unmatched lines: none\n";
  } else {
    out += "Unmatched lines by shape (names as <name>, numbers as #), the " +
           Number(c.shapes.size()) + " most frequent of " + Number(c.distinctShapes) + ":\n";
    out += "    count  shape, and the first line of that shape\n";
    for (const ShapeCount& s : c.shapes) {
      out += Padded(Number(s.count), 9) + "  " + Visible(s.shape) + "\n";
      out += "           line " + Number(s.exampleLine) + ": " + Visible(s.example) +
             (s.exampleSize > s.example.size() ? "..." : "") + "\n";
    }
  }

  out += "\nTotals:\n";
  auto row = [&](std::string_view label, std::string value, std::string_view note = "") {
    out.append("  ").append(label);
    out.append(14 - label.size(), ' ');
    out += Padded(std::move(value), 12);
    out.append(note).append("\n");
  };
  row("lines read", Number(c.read));
  row("skipped", Number(c.skipped), "  (console and chat)");
  row("examined", Number(c.examined));
  row("matched", Number(c.matchedLines));
  row("unmatched", Number(c.unmatchedLines));
  row("players", Number(static_cast<std::uint64_t>(c.players)),
      " of " + std::to_string(kMaxPlayers));
  row("records", Number(c.matched.size()), " of " + std::to_string(kMaxPatternRecords));
  return out;
}

std::string JsonReport(const PatternReport& in) {
  const ExplainCounts& c = in.counts;
  std::string out = "{\n";
  out += "  \"log\": " + JsonString(in.logPath) + ",\n";
  out += "  \"patterns\": " + JsonString(in.patternPath) + ",\n";
  out += "  \"records\": [";
  for (std::size_t i = 0; i < c.matched.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"record\": " + Number(i + 1) + ", \"line\": " + Number(in.lines[i]) +
           ", \"fields\": [";
    for (std::size_t k = 0; k < 5; ++k) {
      if (k != 0) out += ", ";
      out += JsonString(in.origins[i].written[k]);
    }
    out += "], \"matched\": " + Number(c.matched[i]) + ", \"shadowed\": " + Number(c.shadowed[i]) +
           "}";
  }
  out += "\n  ],\n  \"unmatched\": [";
  for (std::size_t i = 0; i < c.shapes.size(); ++i) {
    const ShapeCount& s = c.shapes[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"shape\": " + JsonString(s.shape) + ", \"count\": " + Number(s.count) +
           ", \"example\": " + JsonString(s.example) +
           ", \"example_line\": " + Number(s.exampleLine) +
           ", \"example_bytes\": " + Number(s.exampleSize) + "}";
  }
  out += c.shapes.empty() ? "],\n" : "\n  ],\n";
  out += "  \"totals\": {\"read\": " + Number(c.read) + ", \"skipped\": " + Number(c.skipped) +
         ", \"examined\": " + Number(c.examined) + ", \"matched\": " + Number(c.matchedLines) +
         ", \"unmatched\": " + Number(c.unmatchedLines) +
         ", \"players\": " + Number(static_cast<std::uint64_t>(c.players)) +
         ", \"player_capacity\": " + std::to_string(kMaxPlayers) +
         ", \"records\": " + Number(c.matched.size()) +
         ", \"record_capacity\": " + std::to_string(kMaxPatternRecords) +
         ", \"shapes\": " + Number(c.distinctShapes) +
         ", \"ungrouped\": " + Number(c.untrackedUnmatched) + "}\n";
  out += "}\n";
  return out;
}

std::string Explain(const RunSettings& settings, ReportFormat format, RunObserver& ui) {
  const PatternReport report = ExplainLog(settings, kTopShapes, ui);
  return format == ReportFormat::kJson ? JsonReport(report) : TextReport(report);
}

void PrintReport(const std::string& report) { Write(stdout, report); }

}  // namespace hexstat::cli

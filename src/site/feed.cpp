#include "site/feed.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "site/state.h"

namespace hexstat::site {
namespace {

// Windows-1252 from 0x80 to 0x9F; the five codes it leaves unassigned stand for themselves.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the valid UTF-8 sequence of two to four bytes at `s`, or 0 (overlong forms,
// surrogates and code points above U+10FFFF are not valid).
std::size_t Utf8Length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto tail = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char lead = b(0);
  if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!tail(1) || !tail(2)) return 0;
    if (lead == 0xE0 && b(1) < 0xA0) return 0;
    if (lead == 0xED && b(1) >= 0xA0) return 0;
    // U+FFFE and U+FFFF are no characters of XML.
    if (lead == 0xEF && b(1) == 0xBF && b(2) >= 0xBE) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!tail(1) || !tail(2) || !tail(3)) return 0;
    if (lead == 0xF0 && b(1) < 0x90) return 0;
    if (lead == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// An id that names the same thing in every run: a UUID of version 8 (its bits our own) from
// two FNV-1a sums of `what`.
std::string UuidUrn(std::string_view what) {
  const std::uint64_t high = Hash(what);
  const std::uint64_t low = Hash(what, high ^ 0x9E3779B97F4A7C15ULL);
  char text[64];
  std::snprintf(text, sizeof text, "urn:uuid:%08llx-%04llx-8%03llx-%04llx-%012llx",
                static_cast<unsigned long long>(high >> 32),
                static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                static_cast<unsigned long long>(high & 0xFFF),
                static_cast<unsigned long long>(0x8000 | ((low >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

// A page date, MM-DD-YYYY, as the RFC 3339 time of that day's start in UTC.
std::string Rfc3339(const std::string& date) {
  if (date.size() != 10 || date[2] != '-' || date[5] != '-') return "1970-01-01T00:00:00Z";
  return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + "T00:00:00Z";
}

std::string Counted(const std::string& what) { return std::to_string(what.size()) + ":" + what; }

}  // namespace

std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (const std::size_t n = Utf8Length(text.substr(i)); n != 0) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
      AppendUtf8(out, c < 0xA0 ? kWindows1252[c - 0x80] : c);
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

std::string FeedXml(const std::vector<MatchSummary>& matches, const RenderSettings& settings) {
  const std::string site = "hexstat season site " + Counted(settings.red) + Counted(settings.blue);
  std::vector<const MatchSummary*> entries;
  for (auto it = matches.rbegin(); it != matches.rend() && entries.size() < kFeedEntries; ++it) {
    if (it->status == MatchStatus::kFinished) entries.push_back(&*it);
  }
  std::string updated = "1970-01-01T00:00:00Z";
  for (const MatchSummary* m : entries) updated = std::max(updated, Rfc3339(m->date));
  const std::string teams = XmlText(settings.red) + " against " + XmlText(settings.blue);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
  out += "  <id>" + UuidUrn(site) + "</id>\n";
  out += "  <title>Matches: " + teams + "</title>\n";
  out += "  <updated>" + updated + "</updated>\n";
  out += "  <author><name>" + teams + "</name></author>\n";
  out += "  <link rel=\"alternate\" type=\"text/html\" href=\"index.html\"/>\n";
  out += "  <generator>hexstat</generator>\n";
  for (const MatchSummary* r : entries) {
    const MatchSummary& m = *r;
    const std::string number = std::to_string(m.number);
    out += "  <entry>\n";
    out += "    <id>" +
           UuidUrn(site + " match " + number + " line " + std::to_string(m.line) + " " + m.date) +
           "</id>\n";
    out += "    <title>Match " + number + ": " + XmlText(settings.red) + " " +
           std::to_string(r->kills[0]) + " : " + std::to_string(r->kills[1]) + " " +
           XmlText(settings.blue) + " (caps " + std::to_string(r->caps[0]) + " : " +
           std::to_string(r->caps[1]) + ")</title>\n";
    out += "    <link rel=\"alternate\" type=\"text/html\" href=\"" + PageName(m.number) + "\"/>\n";
    out += "    <updated>" + Rfc3339(m.date) + "</updated>\n";
    out += "  </entry>\n";
  }
  out += "</feed>\n";
  return out;
}

}  // namespace hexstat::site

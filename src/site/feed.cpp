/*
 * Builds an Atom document as one string from match summaries, walking them backwards so that the
 * newest finished ones come first. FeedXml picks the entries, takes the latest of their dates as
 * the feed's own and derives ids by hashing text that does not change between runs. Team names
 * pass through XmlText before they enter the markup, while the ids hash their raw bytes.
 */
#include "site/feed.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/utf8.h"
#include "site/state.h"

namespace hexstat::site {
namespace {

// An id that names the same thing in every run: a UUID of version 8 (its bits our own) from
// two FNV-1a sums of `what`.
std::string UuidUrn(std::string_view what) {
  const std::uint64_t high = Hash(what);
  // The second sum takes the first one, altered by a constant, as its other argument, so the two
  // halves differ although both read the same text.
  const std::uint64_t low = Hash(what, high ^ 0x9E3779B97F4A7C15ULL);
  char text[64];
  // The literal 8 is the version digit, and 0x8000 over 14 bits makes the variant digit 8, 9, a or
  // b. A change to this layout gives every entry a new id, and feed readers would show old matches
  // as new.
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
  // 03-09-2024 becomes 2024-03-09T00:00:00Z. Text of another shape gets the epoch, which loses to
  // any later date when FeedXml takes the maximum.
  if (date.size() != 10 || date[2] != '-' || date[5] != '-') return "1970-01-01T00:00:00Z";
  return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + "T00:00:00Z";
}

// The length in front keeps name pairs apart: "ab" with "c" gives 2:ab1:c and "a" with "bc" gives
// 1:a2:bc, where plain joining gives abc for both.
std::string Counted(const std::string& what) { return std::to_string(what.size()) + ":" + what; }

}  // namespace

std::string XmlText(std::string_view bytes) {
  const std::string text = Utf8Text(bytes);
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '&') {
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
      out += ch;
    }
  }
  // U+FFFE and U+FFFF are no characters of XML.
  for (std::size_t at; (at = out.find("\xEF\xBF\xBE")) != std::string::npos ||
                       (at = out.find("\xEF\xBF\xBF")) != std::string::npos;) {
    // Both sequences are three bytes long, like their replacement, and each pass removes one, so
    // the loop ends.
    out.replace(at, 3, "\xEF\xBF\xBD");
  }
  return out;
}

std::string FeedXml(const std::vector<MatchSummary>& matches, const RenderSettings& settings) {
  const std::string site = "hexstat season site " + Counted(settings.red) + Counted(settings.blue);
  std::vector<const MatchSummary*> entries;
  // The limit counts finished matches alone, so skipped ones do not shorten the feed.
  for (auto it = matches.rbegin(); it != matches.rend() && entries.size() < kFeedEntries; ++it) {
    if (it->status == MatchStatus::kFinished) entries.push_back(&*it);
  }
  std::string updated = "1970-01-01T00:00:00Z";
  // The stamps have one length and run from year to second, so comparing them as text orders them
  // by time.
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

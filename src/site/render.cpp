#include "site/render.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "analysis/sortkeys.h"
#include "base/paths.h"
#include "base/textfile.h"
#include "report/writer.h"
#include "site/player.h"
#include "site/reader.h"

namespace hexstat::site {
namespace {

// The plain layout of the index and the season page; no script, font or sheet from outside.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"windows-1252\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
constexpr std::string_view kStyle =
    "<style>\n"
    "body { font-family: sans-serif; background: #F6F3EA; color: #202020; margin: 16px 24px }\n"
    "h1 { font-size: 22px; margin: 8px 0 } h2 { font-size: 17px; margin: 18px 0 6px 0 }\n"
    "table { border-collapse: collapse; margin: 8px 0 }\n"
    "th { background: #30343A; color: #FFFFFF; padding: 4px 10px; font-weight: normal }\n"
    "td { padding: 3px 10px; border-bottom: 1px solid #D0CCC0; text-align: center }\n"
    "td.name { text-align: left }\n"
    ".red { color: #C00000 } .blue { color: #0030C0 } .open { color: #A05000; font-weight: bold }\n"
    "th.red { color: #FFA0A0 } th.blue { color: #A0C0FF }\n"
    "svg { background: #FFFFFF; border: 1px solid #D0CCC0 } svg text { font: 11px sans-serif }\n"
    "</style>\n</head>\n<body>\n";
constexpr std::string_view kTail = "</body>\n</html>\n";

std::string Number(long long n) { return std::to_string(n); }

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string KillsPerMatch(const SeasonRow& row) {
  return Fixed(row.matches == 0
                   ? 0.0
                   : static_cast<double>(row.totals.kills) / static_cast<double>(row.matches),
               2);
}

std::string_view TeamWord(long long code) {
  if (code == team::kRed) return "red";
  if (code == team::kBlue) return "blue";
  return "none";
}

constexpr std::string_view kUnsplitSeasonNote =
    "<p class=\"unsplit\">Older caps and older grabs: flag captures with suicides and flag grabs "
    "with team kills of matches counted before the site told them apart, whose logs are gone; "
    "the ranking leaves them out.</p>\n";
constexpr std::string_view kUnsplitNote =
    "<p class=\"unsplit\">? counted before the site told flag captures from suicides and flag "
    "grabs from team kills, and its log is gone: flag caps holds both, suicides 0; flag grabs "
    "holds both, team kills 0.</p>\n";

// A count that a match kept from an older state does not tell apart: shown with a mark.
std::string Part(long long n, bool split) { return split ? Number(n) : Number(n) + "?"; }

}  // namespace

std::string ShownHtml(const DisplayName& shown) {
  return shown.replaced ? shown.text : EscapeHtml(shown.text);
}

std::string SitePageStart(const std::string& title) {
  std::string out(kHead);
  out += "<title>" + title + "</title>\n";
  out += kStyle;
  return out;
}

std::string_view SitePageEnd() { return kTail; }

std::string PageName(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "match-%04d.html", number);
  return text;
}

RankedMatch RankMatch(const Match& match, const RenderSettings& settings) {
  RankedMatch ranked;
  ranked.match = &match;
  auto table = std::make_unique<PlayerTable>();
  FillTable(*table, match.rows);
  ranked.rows = RankRows(*table, settings.sortChoice, *settings.names);
  // The best player by the formula over flag captures alone.
  bool suicides = false;
  if (match.split) {
    for (std::size_t i = 0; i < match.rows.size(); ++i) {
      table->stats[i + 1][col::kCaps] -= match.rows[i].suicides;
      suicides = suicides || match.rows[i].suicides != 0;
    }
  }
  const std::optional<int> formula = sortkey::kFormula;
  if (settings.sortChoice == formula && !suicides) {
    if (!ranked.rows.empty()) ranked.best = ranked.rows.front();
  } else {
    ranked.best = FirstListedRow(*table, formula, *settings.names);
  }
  for (const ListedRow& row : ranked.rows) {
    if (row.team != team::kRed && row.team != team::kBlue) continue;
    const int t = row.team == team::kRed ? 0 : 1;
    const MatchRow& parts = match.rows[static_cast<std::size_t>(row.row - 1)];
    ranked.kills[t] += row.counts.kills;
    ranked.caps[t] += row.counts.caps;
    ranked.captures[t] += row.counts.caps - parts.suicides;
    ranked.suicides[t] += parts.suicides;
    ranked.grabs[t] += row.counts.grabs - parts.teamKills;
    ranked.teamKills[t] += parts.teamKills;
  }
  return ranked;
}

void WritePage(OutputFile& page, const RenderSettings& settings, const RankedMatch& ranked) {
  InputFile head(settings.headPath);
  hexstat::WritePage(page, head, settings.red, settings.blue, ranked.rows, ranked.match->date);
}

double SeasonKey(const SeasonRow& row) {
  return FormulaKey(row.totals.kills, row.totals.deaths, row.captures);
}

std::vector<SeasonRow> BuildSeason(const std::vector<RankedMatch>& matches, const NameMap& names,
                                   int minMatches, int threads) {
  std::vector<SeasonRow> season;
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t k = 0; k < matches.size(); ++k) {
    const RankedMatch& m = matches[k];
    for (std::size_t r = 0; r < m.rows.size(); ++r) {
      const ListedRow& row = m.rows[r];
      const auto [it, added] = index.emplace(row.name, season.size());
      if (added) {
        SeasonRow s;
        s.name = row.name;
        s.shown = LookupDisplayName(names, row.name);
        season.push_back(std::move(s));
      }
      SeasonRow& s = season[it->second];
      ++s.matches;
      s.totals += row.counts;
      s.played.emplace_back(k, r);
      if (m.match->split) {
        const MatchRow& parts = m.match->rows[static_cast<std::size_t>(row.row - 1)];
        s.captures += row.counts.caps - parts.suicides;
        s.suicides += parts.suicides;
        s.grabs += row.counts.grabs - parts.teamKills;
        s.teamKills += parts.teamKills;
      } else {
        s.unsplitCaps += row.counts.caps;
        s.unsplitGrabs += row.counts.grabs;
        ++s.unsplitMatches;
      }
    }
  }
  AddHeadToHead(season, matches, threads);
  std::stable_sort(season.begin(), season.end(), [&](const SeasonRow& a, const SeasonRow& b) {
    const bool ra = a.matches >= minMatches;
    const bool rb = b.matches >= minMatches;
    if (ra != rb) return ra;
    return SeasonKey(a) > SeasonKey(b);
  });
  long long rank = 0;
  for (SeasonRow& s : season) s.rank = s.matches >= minMatches ? ++rank : 0;
  return season;
}

std::string ArchiveName(int block) {
  char text[32];
  std::snprintf(text, sizeof text, "archive-%04d.html", block);
  return text;
}

namespace {

// A page listing matches: the index, or an archive page of a block of numbers. Lists the
// matches numbered from `low` to `high`, newest first, at most `limit` of them.
std::string MatchList(const std::vector<RankedMatch>& matches,
                      const std::vector<const Match*>& failed, const RenderSettings& settings,
                      const std::string& title, int low, int high, std::size_t limit,
                      const std::string& links) {
  std::string out(kHead);
  out += "<title>" + title + "</title>\n";
  out += kStyle;
  out += "<h1>" + title + "</h1>\n";
  out +=
      "<p><a href=\"season.html\">Season table</a> | <a href=\"stats.json\">stats.json</a> | "
      "<a href=\"season.csv\">season.csv</a>" +
      links + "</p>\n";
  out += "<table id=\"matches\">\n<thead><tr><th>Match</th><th>Log</th>";
  // Team names are the page owner's own, as on the match pages.
  out += "<th class=\"red\" colspan=\"5\">" + settings.red + "</th>";
  out += "<th class=\"blue\" colspan=\"5\">" + settings.blue + "</th>";
  out += "<th>Players</th><th>Best player</th><th>Status</th></tr>\n";
  constexpr std::string_view kTeamHeads =
      "<th>kills</th><th>flag caps</th><th>suicides</th><th>flag grabs</th><th>team kills</th>";
  out += "<tr><th></th><th></th>";
  out += kTeamHeads;
  out += kTeamHeads;
  out += "<th></th><th></th><th></th></tr></thead>\n<tbody>\n";
  bool unsplit = false;
  bool older = false;
  std::size_t shown = 0;
  auto failedRow = [&](const Match& m) {
    out += "<tr class=\"match failed\"><td>" + Number(m.number) + "</td>";
    out += "<td>" + EscapeHtml(BaseName(m.log)) + "</td>";
    out += "<td class=\"reason\" colspan=\"12\">not counted: " + EscapeHtml(m.reason) +
           " (from line " + std::to_string(m.line) + ")</td>";
    out += "<td class=\"status open\">failed</td></tr>\n";
  };
  auto countedRow = [&](const RankedMatch& r) {
    const Match& m = *r.match;
    const std::string logName = BaseName(m.log);
    const std::string page = PageName(m.number);
    out += "<tr class=\"match\"><td><a href=\"" + page + "\">" + Number(m.number) + "</a></td>";
    out += "<td>" + EscapeHtml(logName) + "</td>";
    const bool split = m.split;
    unsplit = unsplit || !split;
    for (int t = 0; t < 2; ++t) {
      const std::string team = t == 0 ? "red" : "blue";
      out += "<td class=\"" + team + " kills\">" + Number(r.kills[t]) + "</td>";
      out += "<td class=\"" + team + " caps\">" + Part(r.captures[t], split) + "</td>";
      out += "<td class=\"" + team + " suicides\">" + Part(r.suicides[t], split) + "</td>";
      out += "<td class=\"" + team + " grabs\">" + Part(r.grabs[t], split) + "</td>";
      out += "<td class=\"" + team + " teamkills\">" + Part(r.teamKills[t], split) + "</td>";
    }
    out += "<td class=\"players\">" + Number(static_cast<long long>(r.rows.size())) + "</td>";
    out += "<td class=\"name best\">" +
           (r.best ? LinkedName(r.best->name, r.best->shown, settings.keys) : std::string()) +
           "</td>";
    const bool open = m.status == MatchStatus::kInProgress;
    out += std::string("<td class=\"status") + (open ? " open" : "") + "\">" +
           std::string(StatusText(m.status));
    if (m.status == MatchStatus::kFinished || m.status == MatchStatus::kUnfinished) {
      out += " " + EscapeHtml(m.date);
    }
    if (m.patterns != settings.patterns) {
      out += " <span class=\"older\">*</span>";
      older = true;
    }
    out += "</td></tr>\n";
  };
  // Both lists are in number order: walk them from the newest down to `low`.
  auto it = std::upper_bound(matches.begin(), matches.end(), high,
                             [](int n, const RankedMatch& r) { return n < r.match->number; });
  auto f = std::upper_bound(failed.begin(), failed.end(), high,
                            [](int n, const Match* m) { return n < m->number; });
  while (shown < limit) {
    const int counted = it != matches.begin() ? std::prev(it)->match->number : 0;
    const int bad = f != failed.begin() ? (*std::prev(f))->number : 0;
    if (std::max(counted, bad) < low) break;
    if (counted > bad) {
      countedRow(*--it);
    } else {
      failedRow(**--f);
    }
    ++shown;
  }
  out += "</tbody>\n</table>\n";
  if (shown == 0) out += "<p>No match yet.</p>\n";
  if (unsplit) out += std::string(kUnsplitNote);
  if (older) {
    out +=
        "<p class=\"older\">* counted with an earlier pattern file: its log is gone, so the "
        "match keeps the table it had.</p>\n";
  }
  out += kTail;
  return out;
}

}  // namespace

std::string IndexHtml(const std::vector<RankedMatch>& matches,
                      const std::vector<const Match*>& failed, const RenderSettings& settings,
                      int next) {
  std::string links;
  const int blocks = (next - 1) / kMatchesPerPage;
  if (blocks > 0) {
    links += "</p>\n<p>Older matches:";
    for (int b = 1; b <= blocks; ++b) {
      links += " <a href=\"" + ArchiveName(b) + "\">" + Number((b - 1) * kMatchesPerPage + 1) +
               "&ndash;" + Number(b * kMatchesPerPage) + "</a>";
    }
  }
  return MatchList(matches, failed, settings, "Matches", 1, next, kMatchesPerPage, links);
}

std::string ArchiveHtml(const std::vector<RankedMatch>& matches,
                        const std::vector<const Match*>& failed, const RenderSettings& settings,
                        int block) {
  const int low = (block - 1) * kMatchesPerPage + 1;
  const int high = block * kMatchesPerPage;
  return MatchList(matches, failed, settings, "Matches " + Number(low) + " to " + Number(high), low,
                   high, static_cast<std::size_t>(kMatchesPerPage),
                   " | <a href=\"index.html\">Newest matches</a>");
}

std::string SeasonHtml(const std::vector<SeasonRow>& season,
                       const std::vector<RankedMatch>& matches, const RenderSettings& settings) {
  std::string out(kHead);
  out += "<title>Season</title>\n";
  out += kStyle;
  out += "<h1>Season</h1>\n<p>" + Number(static_cast<long long>(matches.size())) + " matches, " +
         Number(static_cast<long long>(season.size())) +
         " players. <a href=\"index.html\">Matches</a></p>\n";

  // Kills to the right of the middle line, deaths to the left, one bar per player.
  long long most = 1;
  for (const SeasonRow& row : season) most = std::max({most, row.totals.kills, row.totals.deaths});
  constexpr int kWidth = 760;
  constexpr int kLabel = 180;
  constexpr int kHalf = (kWidth - kLabel - 20) / 2;
  constexpr int kMiddle = kLabel + 10 + kHalf;
  constexpr int kRow = 18;
  const int height = 30 + kRow * static_cast<int>(season.size());
  out += "<h2>Kills and deaths</h2>\n";
  out += "<svg id=\"players-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         Number(kWidth) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(kWidth) +
         " " + Number(height) + "\" role=\"img\" aria-label=\"kills and deaths per player\">\n";
  out += "<text x=\"" + Number(kMiddle - 6) +
         "\" y=\"16\" text-anchor=\"end\" fill=\"#707070\">deaths</text><text x=\"" +
         Number(kMiddle + 6) + "\" y=\"16\" fill=\"#707070\">kills</text>\n";
  for (std::size_t i = 0; i < season.size(); ++i) {
    const SeasonRow& row = season[i];
    const int y = 24 + kRow * static_cast<int>(i);
    const long long k = row.totals.kills;
    const long long d = row.totals.deaths;
    const long long kw = k * kHalf / most;
    const long long dw = d * kHalf / most;
    const std::string name = EscapeHtml(row.name);
    out += "<g class=\"bar\"><title>" + name + ": " + Number(k) + " kills, " + Number(d) +
           " deaths</title>";
    out += "<text x=\"" + Number(kLabel) + "\" y=\"" + Number(y + 12) + "\" text-anchor=\"end\">" +
           name + "</text>";
    out += "<rect class=\"deaths\" x=\"" + Number(kMiddle - dw) + "\" y=\"" + Number(y + 2) +
           "\" width=\"" + Number(dw) + "\" height=\"" + Number(kRow - 5) + "\" fill=\"#808890\"/>";
    out += "<rect class=\"kills\" x=\"" + Number(kMiddle) + "\" y=\"" + Number(y + 2) +
           "\" width=\"" + Number(kw) + "\" height=\"" + Number(kRow - 5) +
           "\" fill=\"#C04020\"/></g>\n";
  }
  out += "<line x1=\"" + Number(kMiddle) + "\" y1=\"20\" x2=\"" + Number(kMiddle) + "\" y2=\"" +
         Number(height) + "\" stroke=\"#404040\"/>\n</svg>\n";

  // Each team's kills in each match, in the order of the matches.
  constexpr int kPlotHeight = 160;
  long long top = 1;
  for (const RankedMatch& m : matches) top = std::max({top, m.kills[0], m.kills[1]});
  const std::size_t n = matches.size();
  auto x = [&](std::size_t i) {
    return n <= 1 ? 40.0 + (kWidth - 60) / 2.0
                  : 40.0 + static_cast<double>(i) * (kWidth - 60) / static_cast<double>(n - 1);
  };
  auto y = [&](long long v) {
    return 10.0 + kPlotHeight - static_cast<double>(v) * kPlotHeight / static_cast<double>(top);
  };
  out += "<h2>Team kills per match</h2>\n";
  out += "<svg id=\"teams-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) +
         "\" height=\"" + Number(kPlotHeight + 46) + "\" viewBox=\"0 0 " + Number(kWidth) + " " +
         Number(kPlotHeight + 46) + "\" role=\"img\" aria-label=\"team kills per match\">\n";
  out += "<line x1=\"40\" y1=\"" + Number(kPlotHeight + 10) + "\" x2=\"" + Number(kWidth - 20) +
         "\" y2=\"" + Number(kPlotHeight + 10) + "\" stroke=\"#404040\"/>\n";
  out += "<text x=\"4\" y=\"16\">" + Number(top) + "</text><text x=\"4\" y=\"" +
         Number(kPlotHeight + 10) + "\">0</text>\n";
  for (int t = 0; t < 2; ++t) {
    out += std::string("<polyline class=\"") + (t == 0 ? "red" : "blue") +
           "\" fill=\"none\" stroke-width=\"2\" stroke=\"" + (t == 0 ? "#C00000" : "#0030C0") +
           "\" points=\"";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ' ';
      out += Fixed(x(i), 1) + "," + Fixed(y(matches[i].kills[t]), 1);
    }
    out += "\"/>\n";
  }
  if (n > 0) {
    out += "<text x=\"" + Fixed(x(0), 1) + "\" y=\"" + Number(kPlotHeight + 22) +
           "\" text-anchor=\"middle\">" + Number(matches.front().match->number) + "</text>";
    out += "<text x=\"" + Fixed(x(n - 1), 1) + "\" y=\"" + Number(kPlotHeight + 22) +
           "\" text-anchor=\"middle\">" + Number(matches.back().match->number) + "</text>\n";
  }
  out += "<text x=\"40\" y=\"" + Number(kPlotHeight + 36) + "\" class=\"red\" fill=\"#C00000\">" +
         settings.red + "</text><text x=\"" + Number(kWidth - 20) + "\" y=\"" +
         Number(kPlotHeight + 36) + "\" text-anchor=\"end\" fill=\"#0030C0\">" + settings.blue +
         "</text>\n</svg>\n";

  out += RivalriesHtml(season, settings);
  bool unsplit = false;
  for (const SeasonRow& row : season) unsplit = unsplit || row.unsplitMatches != 0;
  out +=
      "<h2>Players</h2>\n<p class=\"rule\">Ranked by (kills + 1 + 2 &times; flag captures) / "
      "(deaths + 1); players of fewer than " +
      Number(settings.minMatches) + " matches are listed below the others, unranked.</p>\n";
  out += "<table id=\"season\">\n<thead><tr>";
  out += PlayerColumnHeads("<th>Rank</th><th>Name</th><th>Matches</th>", unsplit);
  out += "<th>Kills per match</th></tr></thead>\n<tbody>\n";
  for (const SeasonRow& row : season) {
    out += std::string("<tr class=\"player") + (row.rank == 0 ? " unranked" : "") + "\"><td>" +
           (row.rank == 0 ? std::string("-") : Number(row.rank)) + "</td><td class=\"name\">" +
           LinkedName(row.name, row.shown, settings.keys) + "</td><td>" + Number(row.matches) +
           "</td>";
    out += PlayerCountCells(row, unsplit);
    out += "<td>" + KillsPerMatch(row) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  if (unsplit) out += std::string(kUnsplitSeasonNote);
  out += kTail;
  return out;
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

void WriteStatsJson(OutputFile& file, const std::vector<SeasonRow>& season,
                    const std::vector<RankedMatch>& matches, const RenderSettings& settings) {
  std::string out = "{\n  \"version\": 2,\n  \"teams\": {\"red\": " + JsonString(settings.red) +
                    ", \"blue\": " + JsonString(settings.blue) + "},\n  \"sort\": ";
  out += settings.sortChoice
             ? JsonString(kSortKeys.at(static_cast<std::size_t>(*settings.sortChoice)).word)
             : "null";
  out += ",\n  \"matches\": [";
  auto counts = [](std::string& o, const PlayerCounts& counts) {
    const std::array<long long, 5> c = counts.Columns();
    o += "\"kills\": " + Number(c[0]) + ", \"deaths\": " + Number(c[1]) +
         ", \"grabs\": " + Number(c[2]) + ", \"caps\": " + Number(c[3]) +
         ", \"carrierKills\": " + Number(c[4]);
  };
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const RankedMatch& r = matches[i];
    const Match& m = *r.match;
    out += i == 0 ? "\n" : ",\n";
    out +=
        "    {\"number\": " + Number(m.number) + ", \"page\": " + JsonString(PageName(m.number)) +
        ", \"log\": " + JsonString(BaseName(m.log)) +
        ", \"status\": " + JsonString(StatusText(m.status)) + ", \"date\": " + JsonString(m.date) +
        ",\n     \"teams\": {\"red\": {\"kills\": " + Number(r.kills[0]) +
        ", \"caps\": " + Number(r.caps[0]) + "}, \"blue\": {\"kills\": " + Number(r.kills[1]) +
        ", \"caps\": " + Number(r.caps[1]) + "}},\n     \"rows\": [";
    for (std::size_t k = 0; k < r.rows.size(); ++k) {
      const ListedRow& row = r.rows[k];
      out += k == 0 ? "\n" : ",\n";
      out += "       {\"rank\": " + Number(row.rank) + ", ";
      counts(out, row.counts);
      out += ", \"team\": " + JsonString(TeamWord(row.team)) +
             ", \"name\": " + JsonString(row.name) +
             ", \"display\": " + JsonString(row.shown.text) +
             ", \"replaced\": " + (row.shown.replaced ? "true" : "false") + "}";
    }
    out += r.rows.empty() ? "]}" : "\n     ]}";
    // Handed on match by match: the whole file is tens of megabytes on a long season.
    file.Write(out);
    out.clear();
  }
  out += matches.empty() ? "],\n" : "\n  ],\n";
  out += "  \"season\": [";
  for (std::size_t i = 0; i < season.size(); ++i) {
    const SeasonRow& row = season[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"rank\": " + (row.rank == 0 ? std::string("null") : Number(row.rank)) +
           ", \"matches\": " + Number(row.matches) + ", ";
    counts(out, row.totals);
    out += ", \"killsPerMatch\": " + KillsPerMatch(row) + ", \"name\": " + JsonString(row.name) +
           ", \"display\": " + JsonString(row.shown.text) +
           ", \"replaced\": " + (row.shown.replaced ? "true" : "false") + ",\n     ";
    out += PlayerJsonFields(row, settings);
    out += "}";
  }
  out += season.empty() ? "]\n}\n" : "\n  ]\n}\n";
  file.Write(out);
}

std::string CsvField(std::string_view text) {
  std::string out = "\"";
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r')) {
    out += '\'';
  }
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string SeasonCsv(const std::vector<SeasonRow>& season) {
  std::string out =
      "\"rank\",\"name\",\"display\",\"matches\",\"kills\",\"deaths\",\"flag grabs\","
      "\"flag caps\",\"carrier kills\",\"kills per match\",\"flag captures alone\",\"suicides\","
      "\"flag grabs alone\",\"team kills\",\"older caps\",\"older grabs\",\"page\"\r\n";
  for (std::size_t i = 0; i < season.size(); ++i) {
    const SeasonRow& row = season[i];
    out += CsvField(row.rank == 0 ? std::string() : Number(row.rank));
    for (const std::string& field : {row.name, row.shown.text, Number(row.matches)}) {
      out += ',';
      out += CsvField(field);
    }
    for (const long long total : row.totals.Columns()) {
      out += ',';
      out += CsvField(Number(total));
    }
    out += ',';
    out += CsvField(KillsPerMatch(row));
    for (const long long n : {row.captures, row.suicides, row.grabs, row.teamKills, row.unsplitCaps,
                              row.unsplitGrabs}) {
      out += ',';
      out += CsvField(Number(n));
    }
    out += ',';
    out += CsvField(row.key.empty() ? std::string() : PlayerPageName(row.key));
    out += "\r\n";
  }
  return out;
}

}  // namespace hexstat::site

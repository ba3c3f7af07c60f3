#include "site/render.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "analysis/sortkeys.h"
#include "base/paths.h"
#include "base/textfile.h"
#include "base/utf8.h"
#include "report/writer.h"
#include "site/html.h"
#include "site/reader.h"

namespace hexstat::site {
namespace {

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

}  // namespace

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
  const std::optional<int> formula = sortkey::kFormula;
  if (settings.sortChoice == formula) {
    if (!ranked.rows.empty()) ranked.best = ranked.rows.front();
  } else {
    const std::vector<ListedRow> byFormula = RankRows(*table, formula, *settings.names);
    if (!byFormula.empty()) ranked.best = byFormula.front();
  }
  for (const ListedRow& row : ranked.rows) {
    if (row.team != team::kRed && row.team != team::kBlue) continue;
    const int t = row.team == team::kRed ? 0 : 1;
    ranked.kills[t] += row.counts.kills;
    ranked.caps[t] += row.counts.caps;
  }
  return ranked;
}

void WritePage(OutputFile& page, const RenderSettings& settings, const RankedMatch& ranked) {
  InputFile head(settings.headPath);
  hexstat::WritePage(page, head, settings.red, settings.blue, ranked.rows, ranked.match->date);
}

std::vector<SeasonRow> BuildSeason(const std::vector<RankedMatch>& matches, const NameMap& names) {
  std::vector<SeasonRow> season;
  std::unordered_map<std::string, std::size_t> index;
  for (const RankedMatch& m : matches) {
    for (const ListedRow& row : m.rows) {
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
    }
  }
  std::stable_sort(season.begin(), season.end(), [](const SeasonRow& a, const SeasonRow& b) {
    return FormulaKey(a.totals.kills, a.totals.deaths, a.totals.caps) >
           FormulaKey(b.totals.kills, b.totals.deaths, b.totals.caps);
  });
  return season;
}

std::string ArchiveName(int block) {
  char text[32];
  std::snprintf(text, sizeof text, "archive-%04d.html", block);
  return text;
}

namespace {

// Past this many matches the team chart shows a moving average: one point a match is noise.
constexpr std::size_t kPlainMatches = 50;

// Each team's kills in each of `matches` (number order): the matches' own figures up to
// kPlainMatches of them, beyond that their moving average over a window that keeps about 30
// windows in the chart.
std::string TeamChart(std::string_view id, const std::vector<const RankedMatch*>& matches,
                      const RenderSettings& settings) {
  std::vector<double> xs;
  std::array<std::vector<double>, 2> kills;
  for (const RankedMatch* m : matches) {
    xs.push_back(m->match->number);
    for (int t = 0; t < 2; ++t) kills[t].push_back(static_cast<double>(m->kills[t]));
  }
  std::string yTitle = "kills per match";
  std::string heading = "Team kills per match";
  if (matches.size() > kPlainMatches) {
    const std::size_t window = std::max<std::size_t>(10, matches.size() / 30);
    // Each point stands at the last match of its window.
    for (auto& k : kills) k = MovingAverage(k, window);
    xs.erase(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(window - 1));
    yTitle = "kills, average of " + Number(static_cast<long long>(window)) + " matches";
    heading += ", moving average over " + Number(static_cast<long long>(window)) + " matches";
  }
  std::vector<ChartLine> lines = {{{Utf8Text(settings.red), "red"}, kills[0]},
                                  {{Utf8Text(settings.blue), "blue"}, kills[1]}};
  return "<h2>" + heading + "</h2>\n" + LineChart(id, heading, xs, lines, "match number", yTitle);
}

// A page listing matches: the index, or an archive page of a block of numbers. Lists the
// matches numbered from `low` to `high`, newest first, at most `limit` of them.
std::string MatchList(const std::vector<RankedMatch>& matches,
                      const std::vector<const Match*>& failed, const RenderSettings& settings,
                      const std::string& title, int low, int high, std::size_t limit,
                      const std::string& links) {
  std::string out = PageHead(title);
  out += "<h1>" + title + "</h1>\n";
  out +=
      "<p><a href=\"season.html\">Season table</a> | <a href=\"stats.json\">stats.json</a> | "
      "<a href=\"season.csv\">season.csv</a>" +
      links + "</p>\n";
  std::string table = "<table id=\"matches\">\n<thead><tr><th>Match</th><th>Log</th>";
  table += "<th class=\"red\" colspan=\"2\">" + HtmlText(settings.red) + "</th>";
  table += "<th class=\"blue\" colspan=\"2\">" + HtmlText(settings.blue) + "</th>";
  table += "<th>Players</th><th>Best player</th><th>Status</th></tr>\n";
  table +=
      "<tr><th></th><th></th><th>kills</th><th>caps</th><th>kills</th><th>caps</th><th></th>"
      "<th></th><th></th></tr></thead>\n<tbody>\n";
  bool older = false;
  std::size_t shown = 0;
  std::vector<const RankedMatch*> charted;
  auto failedRow = [&](const Match& m) {
    table += "<tr class=\"match failed\"><td>" + Number(m.number) + "</td>";
    table += "<td class=\"log\">" + HtmlText(BaseName(m.log)) + "</td>";
    table += "<td class=\"reason\" colspan=\"6\">not counted: " + HtmlText(m.reason) +
             " (from line " + std::to_string(m.line) + ")</td>";
    table += "<td class=\"status open\">failed</td></tr>\n";
  };
  auto countedRow = [&](const RankedMatch& r) {
    const Match& m = *r.match;
    const std::string page = PageName(m.number);
    table += "<tr class=\"match\"><td><a href=\"" + page + "\">" + Number(m.number) + "</a></td>";
    table += "<td class=\"log\">" + HtmlText(BaseName(m.log)) + "</td>";
    table += "<td class=\"red kills\">" + Number(r.kills[0]) + "</td>";
    table += "<td class=\"red caps\">" + Number(r.caps[0]) + "</td>";
    table += "<td class=\"blue kills\">" + Number(r.kills[1]) + "</td>";
    table += "<td class=\"blue caps\">" + Number(r.caps[1]) + "</td>";
    table += "<td class=\"players\">" + Number(static_cast<long long>(r.rows.size())) + "</td>";
    table +=
        "<td class=\"name best\">" + (r.best ? ShownHtml(r.best->shown) : std::string()) + "</td>";
    const bool open = m.status == MatchStatus::kInProgress;
    table += std::string("<td class=\"status") + (open ? " open" : "") + "\">" +
             std::string(StatusText(m.status));
    if (m.status == MatchStatus::kFinished || m.status == MatchStatus::kUnfinished) {
      table += " " + HtmlText(m.date);
    }
    if (m.patterns != settings.patterns) {
      table += " <span class=\"older\">*</span>";
      older = true;
    }
    table += "</td></tr>\n";
    charted.push_back(&r);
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
  table += "</tbody>\n</table>\n";
  if (!charted.empty()) {
    std::reverse(charted.begin(), charted.end());
    out += TeamChart("teams-chart", charted, settings);
  }
  out += "<h2>Matches</h2>\n";
  out += std::string(kScrollOpen) + table + std::string(kScrollClose);
  if (shown == 0) out += "<p>No match yet.</p>\n";
  if (older) {
    out +=
        "<p class=\"older\">* counted with an earlier pattern file: its log is gone, so the "
        "match keeps the table it had.</p>\n";
  }
  out += PageTail(false);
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
  std::string out = PageHead("Season");
  out += "<h1>Season</h1>\n<p>" + Number(static_cast<long long>(matches.size())) + " matches, " +
         Number(static_cast<long long>(season.size())) +
         " players. <a href=\"index.html\">Matches</a></p>\n";

  // The season is in formula order: the chart takes its head, the table all of it.
  const std::size_t charted = std::min(season.size(), kChartedPlayers);
  std::vector<BarRow> bars;
  for (std::size_t i = 0; i < charted; ++i) {
    const SeasonRow& row = season[i];
    const std::string name = ShownPlain(row.shown, row.name);
    bars.push_back({Number(static_cast<long long>(i) + 1) + ". " + name,
                    name + ": " + Number(row.totals.kills) + " kills, " +
                        Number(row.totals.deaths) + " deaths",
                    {row.totals.kills, row.totals.deaths}});
  }
  const std::string heading = charted < season.size()
                                  ? "Kills and deaths of the top " +
                                        Number(static_cast<long long>(charted)) + " by the formula"
                                  : std::string("Kills and deaths");
  out += "<h2>" + heading + "</h2>\n";
  out += BarChart("players-chart", heading, {{"kills", "kills"}, {"deaths", "deaths"}}, bars,
                  "season total");

  std::vector<const RankedMatch*> all;
  for (const RankedMatch& m : matches) all.push_back(&m);
  out += TeamChart("teams-chart", all, settings);

  out += "<h2>Players</h2>\n";
  out += kScrollOpen;
  out +=
      "<table id=\"season\" class=\"sortable\" data-filter=\"1\">\n<thead><tr><th "
      "aria-sort=\"ascending\">Rank</th>"
      "<th>Name</th><th>Matches</th><th>Kills</th><th>Deaths</th><th>Flag grabs</th>"
      "<th>Flag caps</th><th>Carrier kills</th><th>Kills per match</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < season.size(); ++i) {
    const SeasonRow& row = season[i];
    out += "<tr class=\"player\"><td>" + Number(static_cast<long long>(i) + 1) +
           "</td><td class=\"name\">" + ShownHtml(row.shown) + "</td><td>" + Number(row.matches) +
           "</td>";
    for (const long long total : row.totals.Columns()) out += "<td>" + Number(total) + "</td>";
    out += "<td>" + KillsPerMatch(row) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out += kScrollClose;
  out += PageTail(true);
  return out;
}

void WriteStatsJson(OutputFile& file, const std::vector<SeasonRow>& season,
                    const std::vector<RankedMatch>& matches, const RenderSettings& settings) {
  std::string out = "{\n  \"version\": 3,\n  \"teams\": {\"red\": " + JsonString(settings.red) +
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
    out += "    {\"rank\": " + Number(static_cast<long long>(i) + 1) +
           ", \"matches\": " + Number(row.matches) + ", ";
    counts(out, row.totals);
    out += ", \"killsPerMatch\": " + KillsPerMatch(row) + ", \"name\": " + JsonString(row.name) +
           ", \"display\": " + JsonString(row.shown.text) +
           ", \"replaced\": " + (row.shown.replaced ? "true" : "false") + "}";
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
      "\"flag caps\",\"carrier kills\",\"kills per match\"\r\n";
  for (std::size_t i = 0; i < season.size(); ++i) {
    const SeasonRow& row = season[i];
    out += CsvField(Number(static_cast<long long>(i) + 1));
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
    out += "\r\n";
  }
  return out;
}

}  // namespace hexstat::site

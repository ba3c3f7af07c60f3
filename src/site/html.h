// The pieces every page of the site but the match pages is made of: texts as UTF-8 and
// escaped, the head with its style sheet (a light and a dark scheme, tables that scroll in
// their own box), the table script (sort by any column, filter by name) and the SVG charts.
// Nothing here knows a match or a player; the pages (site/render.h) put values in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/namemap.h"

namespace hexstat::site {

// A text of bytes for HTML text, an attribute or SVG text: UTF-8 by Utf8Text, then escaped.
std::string HtmlText(std::string_view bytes);

// The text a piece of HTML shows: tags dropped, character references read (the five named
// ones of XML, &nbsp; and numeric ones; any other stays as written). Bytes in, bytes out.
std::string MarkupText(std::string_view html);

// A display name where the page shows HTML: a names.dat replacement as written (it may be a
// link or an image), a cleaned name escaped; both in UTF-8.
std::string ShownHtml(const DisplayName& shown);
// The same name as plain UTF-8 text (not yet escaped) for SVG and attributes; `fallback`
// (the cleaned name) where a replacement shows no text, as an image alone does.
std::string ShownPlain(const DisplayName& shown, std::string_view fallback);

// The page up to and including <body>: UTF-8, the viewport, `extra` (tags of the head, as
// written), `title` (bytes) escaped.
std::string PageHead(std::string_view title, std::string_view extra = {});
// The table script when the page has a sortable table, and the end of the page.
std::string PageTail(bool sortable);

// A table inside a box of its own that scrolls sideways on a narrow screen; `attributes`
// go into the <table> tag. A table of class "sortable" is sorted by a click on a column's
// heading, and one with data-filter="N" gets a field that filters its rows by column N.
inline constexpr std::string_view kScrollOpen = "<div class=\"scroll\">\n";
inline constexpr std::string_view kScrollClose = "</div>\n";

// A legend entry and the CSS class its marks are drawn with (.kills, .deaths, .red, .blue
// are in the style sheet).
struct ChartSeries {
  std::string name;  // UTF-8 text, escaped here
  std::string css;
};

// One bar group per row: the label above its bars, one bar per series with its value at
// its end, a scale of round numbers under them with grid lines and `axisTitle`.
struct BarRow {
  std::string label;  // UTF-8 text
  std::string tip;    // the group's <title>, UTF-8 text
  std::vector<long long> values;
};
std::string BarChart(std::string_view id, std::string_view label,
                     const std::vector<ChartSeries>& series, const std::vector<BarRow>& rows,
                     std::string_view axisTitle);

// Lines over a shared x axis (`xs`, ascending): one value per x and series; markers on the
// points while there are 50 or fewer; axes with round ticks and their titles.
struct ChartLine {
  ChartSeries series;
  std::vector<double> values;
};
std::string LineChart(std::string_view id, std::string_view label, const std::vector<double>& xs,
                      const std::vector<ChartLine>& lines, std::string_view xTitle,
                      std::string_view yTitle);

// The mean of each `window` values in a row: the first for the window that ends at value
// `window`, none when there are fewer values.
std::vector<double> MovingAverage(const std::vector<double>& values, std::size_t window);

}  // namespace hexstat::site

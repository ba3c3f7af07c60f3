/*
 * Produces the HTML and SVG pieces that the site's pages are put together from: the head with its
 * style sheet, the tail with the table script, escaped text, and bar and line charts. The charts
 * are plain strings in a fixed 360-unit coordinate system that the browser scales, and their
 * colours come from CSS classes that the style sheet in PageHead defines, so a chart needs that
 * head on its page. Both chart functions find the largest value, let RoundScale choose the grid,
 * and then append legend, grid, data and titles in painting order. Text that arrives as raw bytes
 * goes through HtmlText, whereas SvgText expects valid UTF-8 and only escapes it.
 */
#include "site/html.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.h"
#include "report/writer.h"

namespace hexstat::site {
namespace {

// Light by default; the dark scheme follows the reader's system. Charts take their colours
// from the same variables, so they change with the page.
constexpr std::string_view kStyle =
    "<style>\n"
    ":root { color-scheme: light dark; --bg: #F6F3EA; --fg: #202020; --muted: #606060;"
    " --rule: #D0CCC0; --head: #30343A; --head-fg: #FFFFFF; --panel: #FFFFFF; --grid: #E2DED4;"
    " --link: #1A4FA0; --red: #C00000; --blue: #0030C0; --red-head: #FFA0A0;"
    " --blue-head: #A0C0FF; --kills: #C04020; --deaths: #707880; --open: #A05000 }\n"
    "@media (prefers-color-scheme: dark) { :root { --bg: #15171B; --fg: #E6E6E6;"
    " --muted: #A8A8A8; --rule: #3A3E46; --head: #2B3038; --head-fg: #F0F0F0; --panel: #1D2026;"
    " --grid: #30343C; --link: #8AB4F8; --red: #FF7070; --blue: #7FAEFF; --red-head: #FF9A9A;"
    " --blue-head: #A8C8FF; --kills: #F08A5D; --deaths: #A9B2BC; --open: #F0A040 } }\n"
    "body { font-family: sans-serif; background: var(--bg); color: var(--fg);"
    " margin: 16px; line-height: 1.35 }\n"
    "a { color: var(--link) }\n"
    "h1 { font-size: 22px; margin: 8px 0; overflow-wrap: anywhere } h2 { font-size: 17px; margin: "
    "18px 0 6px 0 }\n"
    ".scroll { overflow-x: auto; max-width: 100%; margin: 8px 0 }\n"
    "table { border-collapse: collapse }\n"
    "th { background: var(--head); color: var(--head-fg); padding: 4px 10px;"
    " font-weight: normal; white-space: nowrap }\n"
    "th button { font: inherit; color: inherit; background: none; border: 0; padding: 0;"
    " cursor: pointer; text-decoration: underline dotted }\n"
    "th[aria-sort=ascending] button::after { content: \" \\25B2\" }\n"
    "th[aria-sort=descending] button::after { content: \" \\25BC\" }\n"
    "td { padding: 3px 10px; border-bottom: 1px solid var(--rule); text-align: center;"
    " white-space: nowrap }\n"
    "td.name, td.reason { text-align: left; white-space: normal; overflow-wrap: anywhere;"
    " min-width: 12em }\n"
    "td.log { text-align: left; white-space: normal; overflow-wrap: anywhere; min-width: 6em }\n"
    ".red { color: var(--red) } .blue { color: var(--blue) }\n"
    ".open { color: var(--open); font-weight: bold }\n"
    "th.red { color: var(--red-head) } th.blue { color: var(--blue-head) }\n"
    "th.red, th.blue { white-space: normal; overflow-wrap: anywhere }\n"
    "input.filter { font: inherit; padding: 4px 6px; margin: 4px 0; width: 16em;"
    " max-width: 100% }\n"
    "svg.chart { display: block; width: 100%; max-width: 480px; height: auto;"
    " background: var(--panel); border: 1px solid var(--rule) }\n"
    "svg.chart text { font: 13px sans-serif; fill: var(--fg) }\n"
    "svg.chart text.value, svg.chart text.tick { font-size: 11px; fill: var(--muted) }\n"
    "svg.chart .grid { stroke: var(--grid) } svg.chart .axis { stroke: var(--muted) }\n"
    "svg.chart rect.kills { fill: var(--kills) } svg.chart rect.deaths { fill: var(--deaths) }\n"
    "svg.chart rect.red { fill: var(--red) } svg.chart rect.blue { fill: var(--blue) }\n"
    "svg.chart polyline { fill: none; stroke-width: 2 }\n"
    "svg.chart .red { stroke: var(--red) } svg.chart .blue { stroke: var(--blue) }\n"
    "svg.chart .kills { stroke: var(--kills) } svg.chart .deaths { stroke: var(--deaths) }\n"
    "svg.chart circle.red { fill: var(--red) } svg.chart circle.blue { fill: var(--blue) }\n"
    "svg.chart circle.kills { fill: var(--kills) } svg.chart circle.deaths { fill: var(--deaths) "
    "}\n"
    "</style>\n</head>\n<body>\n";

// Sorts a table of class "sortable" by the column whose heading is clicked (numbers largest
// first, texts from A, a second click the other way) and filters the rows of one with a
// data-filter column. Without the script the table stays as written, in rank order.
constexpr std::string_view kTableScript = R"(<script>
(function () {
  'use strict';
  var each = function (list, f) { Array.prototype.forEach.call(list, f); };
  function key(cell) {
    var v = cell.getAttribute('data-sort');
    if (v === null) v = cell.textContent.trim();
    var n = Number(v);
    return v !== '' && !isNaN(n) ? n : v.toLowerCase();
  }
  each(document.querySelectorAll('table.sortable'), function (table) {
    var body = table.tBodies[0];
    var heads = table.tHead.rows[table.tHead.rows.length - 1].cells;
    each(heads, function (th, col) {
      var button = document.createElement('button');
      button.type = 'button';
      while (th.firstChild) button.appendChild(th.firstChild);
      th.appendChild(button);
      button.addEventListener('click', function () {
        var rows = Array.prototype.slice.call(body.rows);
        var keys = rows.map(function (r) { return key(r.cells[col]); });
        var numeric = keys.every(function (k) { return typeof k === 'number'; });
        var was = th.getAttribute('aria-sort');
        var down = was ? was === 'ascending' : numeric;
        each(heads, function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', down ? 'descending' : 'ascending');
        var order = rows.map(function (r, i) { return i; });
        order.sort(function (a, b) {
          var x = keys[a], y = keys[b];
          var c = typeof x !== typeof y ? (typeof x === 'number' ? -1 : 1)
                                        : (x < y ? -1 : x > y ? 1 : 0);
          return (down ? -c : c) || a - b;
        });
        order.forEach(function (i) { body.appendChild(rows[i]); });
      });
    });
    var col = table.getAttribute('data-filter');
    if (col === null) return;
    var input = document.createElement('input');
    input.type = 'search';
    input.className = 'filter';
    input.placeholder = 'Filter by name';
    input.setAttribute('aria-label', 'Filter by name');
    var box = table.parentNode;
    box.parentNode.insertBefore(input, box);
    input.addEventListener('input', function () {
      var q = input.value.trim().toLowerCase();
      each(body.rows, function (r) {
        r.hidden = q !== '' && r.cells[+col].textContent.toLowerCase().indexOf(q) < 0;
      });
    });
  });
})();
</script>
)";

std::string Number(long long n) { return std::to_string(n); }

// As "%.1f" prints it, without printf's exact arithmetic on every chart point: a player's
// archive pages alone hold 600,000 of them on a long season.
void AppendFixed(std::string& out, double value) {
  // Holds any value of up to about 60 digits. On overflow to_chars reports an error and leaves the
  // buffer's contents unspecified, so nothing of it is appended.
  char text[64];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  if (r.ec == std::errc{}) {
    out.append(text, r.ptr);
    return;
  }
  // The largest double has 309 digits before the point, so 400 characters also hold the sign, the
  // decimal and the closing null.
  char wide[400];  // a value too large for the buffer above
  std::snprintf(wide, sizeof wide, "%.1f", value);
  out += wide;
}

std::string Fixed(double value) {
  std::string out;
  AppendFixed(out, value);
  return out;
}

// Advance widths of the printable ASCII characters in thousandths of an em, those of a common
// sans-serif face; the browser's own face may be wider, hence the margin in TextWidth.
constexpr unsigned short kAdvance[95] = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' ' to /
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0 to ?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @ to O
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P to _
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // ` to o
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};      // p to ~

// The width of `text` (UTF-8) in pixels at `size`, reckoned on the wide side: other
// characters as a wide letter, those from U+1100 on (wide scripts, symbols) as a full em.
double TextWidth(std::string_view text, double size) {
  double thousandths = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // At least one byte is taken each time, so a sequence length of 0 cannot stall the loop.
    const std::size_t n = std::max<std::size_t>(1, Utf8SequenceLength(text.substr(i)));
    if (b >= 0x20 && b < 0x7F) {
      thousandths += kAdvance[b - 0x20];
    } else {
      // Bytes from 0xE1 up lead the three- and four-byte sequences of the high code points; the
      // rest, control characters included, count as 750.
      thousandths += b >= 0xE1 ? 1000 : 750;
    }
    i += n;
  }
  // The factor 1.15 is the margin for a wider face. "Hi" sums to 722 + 222 = 944 thousandths,
  // which at size 13 gives about 14.1 pixels.
  return thousandths * 1.15 * size / 1000;
}

// An SVG text element of `text` (UTF-8) at (x, y) that keeps within `room` pixels: one that
// may come near the edge is given its reckoned width, and one wider than `room` is narrowed
// to it, never cut.
std::string SvgText(double x, double y, std::string_view text, double room,
                    std::string_view attributes = {}) {
  std::string out = "<text x=\"" + Fixed(x) + "\" y=\"" + Fixed(y) + "\"";
  if (!attributes.empty()) out += " " + std::string(attributes);
  // The 13 must match the font size of "svg.chart text" in kStyle, or the reckoned width no longer
  // fits what the browser draws.
  const double width = TextWidth(text, 13);
  // With a room of 100, a text reckoned at 80 is left alone, one at 95 is set to exactly 95 in
  // case the browser's face runs wider, and one at 140 is squeezed to 100.
  if (width > room * 0.9) {
    out += " textLength=\"" + Fixed(std::min(width, room)) + "\" lengthAdjust=\"spacingAndGlyphs\"";
  }
  return out + ">" + EscapeHtml(text) + "</text>";
}

// A step of 1, 2 or 5 times a power of ten that cuts 0 to `most` into about four parts, and
// the scale's end, a multiple of it at or above `most`.
struct Scale {
  double step;
  double end;
};
Scale RoundScale(double most) {
  // Zero, negative and NaN all fail this test and become 1, which keeps the logarithm below
  // defined and the end of the scale above zero.
  if (!(most > 0)) most = 1;
  const double raw = most / 4;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Stands when even 5 times the power is too small. For a maximum of 37 the raw step is 9.25 and
  // the power 1, so the step is 10 and the end 40; for 130 the raw step is 32.5, the power 10, the
  // step 50 and the end 150.
  double step = power * 10;
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) {
      step = m * power;
      break;
    }
  }
  // Small counts get whole steps: a maximum of 2 would give 0.5, which becomes 1.
  if (step < 1 && most >= 1) step = 1;
  // The tiny subtraction keeps a rounding error in the division from adding an empty step when the
  // maximum is already a multiple of the step.
  return {step, std::ceil(most / step - 1e-9) * step};
}

// Whole values are written as integers because "%g" keeps six significant digits and would turn
// 1500000 into 1.5e+06; a fraction such as 2.5 keeps its short form.
std::string TickText(double value) {
  if (value == std::floor(value)) return Number(static_cast<long long>(value));
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Opens a chart that the caller must close with "</svg>". The viewBox fixes the coordinates while
// the width of 100% lets the page set the size. The label is escaped here, but the id goes in as
// given and must already be fit for an attribute.
std::string SvgOpen(std::string_view id, std::string_view label, double width, double height) {
  return "<svg id=\"" + std::string(id) +
         "\" class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" viewBox=\"0 0 " +
         Fixed(width) + " " + Fixed(height) + "\" role=\"img\" aria-label=\"" + HtmlText(label) +
         "\">\n";
}

// The legend: a swatch and the name of each series, one series to a line from `y`.
std::string Legend(const std::vector<ChartSeries>& series, double x, double y, double room) {
  std::string out = "<g class=\"legend\">";
  for (std::size_t i = 0; i < series.size(); ++i) {
    // Lines are 16 apart, the same figure both charts use to reserve the space above their plots;
    // change them together. The swatch starts 9 above the baseline so that it sits beside the
    // letters.
    const double line = y + 16.0 * static_cast<double>(i);
    out += "<rect class=\"" + series[i].css + "\" x=\"" + Fixed(x) + "\" y=\"" + Fixed(line - 9) +
           "\" width=\"10\" height=\"10\"/>";
    out += SvgText(x + 16, line, series[i].name, room - 16);
  }
  return out + "</g>\n";
}

}  // namespace

// The conversion to UTF-8 comes first, so that the escaping sees the text in its final encoding.
std::string HtmlText(std::string_view bytes) { return EscapeHtml(Utf8Text(bytes)); }

// Reduces markup to the text it shows by dropping tags and decoding character references, so
// "<b>A</b> &amp; B" gives "A & B". The result is plain text and has to be escaped again before it
// goes into a page.
std::string MarkupText(std::string_view html) {
  std::string out;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t end = html.find('>', i);
      if (end == std::string_view::npos) break;  // an open tag to the end shows nothing
      i = end;
      continue;
    }
    if (c != '&') {
      out += c;
      continue;
    }
    // The semicolon must come within 10 characters of the ampersand, which leaves room for the
    // longest form handled here, "&#x10FFFF;". This also keeps an ordinary ampersand from pairing
    // with a semicolon far along the text.
    const std::size_t semi = html.find(';', i);
    const std::string_view name = semi == std::string_view::npos || semi - i > 10
                                      ? std::string_view()
                                      : html.substr(i + 1, semi - i - 1);
    long code = -1;
    if (name == "amp") code = '&';
    if (name == "lt") code = '<';
    if (name == "gt") code = '>';
    if (name == "quot") code = '"';
    if (name == "apos") code = '\'';
    if (name == "nbsp") code = 0xA0;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits(name.substr(hex ? 2 : 1));
      char* stop = nullptr;
      const long value = std::strtol(digits.c_str(), &stop, hex ? 16 : 10);
      // The digits must be used up to the last one, and the value must be a code point that UTF-8
      // can encode: zero, surrogates and anything above 0x10FFFF are refused, and the reference
      // then stays as written.
      if (!digits.empty() && *stop == '\0' && value > 0 && value <= 0x10FFFF &&
          !(value >= 0xD800 && value <= 0xDFFF)) {
        code = value;
      }
    }
    // Only the ampersand is copied here; the following characters go through the loop as ordinary
    // text, so an unknown "&foo;" comes out unchanged.
    if (code < 0) {
      out += c;
      continue;
    }
    std::string encoded;
    AppendUtf8(encoded, static_cast<char32_t>(code));
    out += encoded;
    // Jumps past the whole reference, so decoded text is not decoded again: "&amp;lt;" gives
    // "&lt;" and not "<".
    i = semi;
  }
  return out;
}

// A replaced name holds markup and goes into the page as it is, while any other name is raw text
// and is escaped. Escaping a replaced name too would show its tags to the reader.
std::string ShownHtml(const DisplayName& shown) {
  return shown.replaced ? Utf8Text(shown.text) : HtmlText(shown.text);
}

// Gives the name for places that take no tags, such as titles and chart labels. A replaced name
// may be made of tags alone, as an image is, and then nothing readable is left and `fallback`
// stands in. The result is UTF-8 but not escaped.
std::string ShownPlain(const DisplayName& shown, std::string_view fallback) {
  if (!shown.replaced) return Utf8Text(shown.text);
  std::string text = Utf8Text(MarkupText(Utf8Text(shown.text)));
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
  return blank ? Utf8Text(fallback) : text;
}

// Leaves the document inside an open body, because kStyle ends by closing the head; the page must
// be finished with PageTail. The title is escaped, but `extra` is head markup and goes in as
// given. The charset stands first so that the browser knows the encoding before it meets any text.
std::string PageHead(std::string_view title, std::string_view extra) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
         std::string(extra) + "<title>" + HtmlText(title) + "</title>\n" + std::string(kStyle);
}

// The script looks up its tables as soon as it runs, so it has to come after them, at the end of
// the body.
std::string PageTail(bool sortable) {
  return (sortable ? std::string(kTableScript) : std::string()) + "</body>\n</html>\n";
}

// Draws horizontal bars, one group to a row with one bar for each series, and grows in height with
// the number of rows. Labels and tips are only escaped here, so they must already be UTF-8.
std::string BarChart(std::string_view id, std::string_view label,
                     const std::vector<ChartSeries>& series, const std::vector<BarRow>& rows,
                     std::string_view axisTitle) {
  constexpr double kWidth = 360;
  constexpr double kLeft = 8;
  constexpr double kRight = kWidth - 44;  // room for the value after the longest bar
  constexpr double kBar = 8;
  const double legend = 16.0 * static_cast<double>(series.size()) + 14;
  // A row is 18 for the label line, 10 for each bar with its gap, and 6 below. Two series make 44,
  // so ten rows under a legend of 46 end at 486 and the chart is 526 high.
  const double rowHeight = 18 + (kBar + 2) * static_cast<double>(series.size()) + 6;
  // Starting at 1 keeps the scale's end above zero when there are no rows or all values are 0,
  // since every position below divides by it.
  double most = 1;
  for (const BarRow& row : rows) {
    for (const long long v : row.values) most = std::max(most, static_cast<double>(v));
  }
  const Scale scale = RoundScale(most);
  const double plot = kRight - kLeft;
  const double bottom = legend + rowHeight * static_cast<double>(rows.size());
  const double height = bottom + 40;
  std::string out = SvgOpen(id, label, kWidth, height);
  out += Legend(series, kLeft, 16, kWidth - 2 * kLeft);
  // The slack lets the last grid line appear even if repeated addition lands just above the end.
  // The grid is written before the bars because SVG paints in document order and the bars should
  // cover it.
  for (double t = 0; t <= scale.end + 1e-9; t += scale.step) {
    const double x = kLeft + t * plot / scale.end;
    out += "<line class=\"grid\" x1=\"" + Fixed(x) + "\" y1=\"" + Fixed(legend - 4) + "\" x2=\"" +
           Fixed(x) + "\" y2=\"" + Fixed(bottom) + "\"/><text class=\"tick\" x=\"" + Fixed(x) +
           "\" y=\"" + Fixed(bottom + 13) + "\" text-anchor=\"middle\">" + TickText(t) +
           "</text>\n";
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BarRow& row = rows[i];
    const double y = legend + rowHeight * static_cast<double>(i);
    out += "<g class=\"bar\"><title>" + EscapeHtml(row.tip) + "</title>";
    out += SvgText(kLeft, y + 13, row.label, kWidth - 2 * kLeft, "class=\"label\"");
    // Stops at the shorter of the two lists, so a row with fewer values than series just has fewer
    // bars.
    for (std::size_t s = 0; s < series.size() && s < row.values.size(); ++s) {
      const double top = y + 18 + (kBar + 2) * static_cast<double>(s);
      // The plot is 308 wide, so a value of 30 on a scale ending at 40 gives a bar of 231.
      const double w = static_cast<double>(row.values[s]) * plot / scale.end;
      out += "<rect class=\"" + series[s].css + "\" x=\"" + Fixed(kLeft) + "\" y=\"" + Fixed(top) +
             "\" width=\"" + Fixed(w) + "\" height=\"" + Fixed(kBar) + "\"/>";
      out += "<text class=\"value\" x=\"" + Fixed(kLeft + w + 3) + "\" y=\"" + Fixed(top + 7.5) +
             "\">" + Number(row.values[s]) + "</text>";
    }
    out += "</g>\n";
  }
  out += "<line class=\"axis\" x1=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(legend - 4) + "\" x2=\"" +
         Fixed(kLeft) + "\" y2=\"" + Fixed(bottom) + "\"/>\n";
  out += SvgText(kLeft + plot / 2, bottom + 30, axisTitle, plot, "text-anchor=\"middle\"");
  return out + "\n</svg>\n";
}

// Draws each line over shared x values, paired by index from the front. `xs` must be in ascending
// order, because its first and last elements are taken as the ends of the axis.
std::string LineChart(std::string_view id, std::string_view label, const std::vector<double>& xs,
                      const std::vector<ChartLine>& lines, std::string_view xTitle,
                      std::string_view yTitle) {
  constexpr double kWidth = 360;
  constexpr double kLeft = 46;
  constexpr double kRight = kWidth - 14;
  constexpr double kPlot = 150;
  std::vector<ChartSeries> series;
  for (const ChartLine& line : lines) series.push_back(line.series);
  const double top = 16.0 * static_cast<double>(lines.size()) + 14;
  const double bottom = top + kPlot;
  const double height = bottom + 42;
  double most = 1;
  for (const ChartLine& line : lines) {
    for (const double v : line.values) most = std::max(most, v);
  }
  const Scale scale = RoundScale(most);
  const double first = xs.empty() ? 0 : xs.front();
  const double last = xs.empty() ? 0 : xs.back();
  // A single point, or points that share one x, would divide by zero here and are placed in the
  // middle of the plot instead.
  auto x = [&](double v) {
    return last <= first ? (kLeft + kRight) / 2
                         : kLeft + (v - first) * (kRight - kLeft) / (last - first);
  };
  // SVG's y grows downwards, so values are subtracted from the bottom: 20 on a scale ending at 40
  // lies 75 above it, half the plot's 150.
  auto y = [&](double v) { return bottom - v * kPlot / scale.end; };

  std::string out = SvgOpen(id, label, kWidth, height);
  out += Legend(series, kLeft, 16, kRight - kLeft);
  for (double t = 0; t <= scale.end + 1e-9; t += scale.step) {
    out += "<line class=\"grid\" x1=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(y(t)) + "\" x2=\"" +
           Fixed(kRight) + "\" y2=\"" + Fixed(y(t)) + "\"/><text class=\"tick\" x=\"" +
           Fixed(kLeft - 4) + "\" y=\"" + Fixed(y(t) + 3.5) + "\" text-anchor=\"end\">" +
           TickText(t) + "</text>\n";
  }
  if (!xs.empty()) {
    const Scale along = RoundScale(std::max(1.0, last - first));
    // Inner ticks start at the first multiple of the step that is not below the first x. From 1 to
    // 100 the step is 50, giving 50 and 100; the latter coincides with the last x and is skipped,
    // so the axis reads 1, 50, 100.
    double t = std::ceil(first / along.step) * along.step;
    std::string ticks = "<text class=\"tick\" x=\"" + Fixed(x(first)) + "\" y=\"" +
                        Fixed(bottom + 13) + "\" text-anchor=\"middle\">" + TickText(first) +
                        "</text>";
    for (; t <= last + 1e-9; t += along.step) {
      // Keep clear of the first and the last number, which are always written.
      if (std::abs(x(t) - x(first)) < 30 || std::abs(x(last) - x(t)) < 30) continue;
      ticks += "<text class=\"tick\" x=\"" + Fixed(x(t)) + "\" y=\"" + Fixed(bottom + 13) +
               "\" text-anchor=\"middle\">" + TickText(t) + "</text>";
    }
    // With a single x the first label has already been written at the same spot.
    if (last > first) {
      ticks += "<text class=\"tick\" x=\"" + Fixed(x(last)) + "\" y=\"" + Fixed(bottom + 13) +
               "\" text-anchor=\"middle\">" + TickText(last) + "</text>";
    }
    out += ticks + "\n";
  }
  out += "<line class=\"axis\" x1=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(bottom) + "\" x2=\"" +
         Fixed(kRight) + "\" y2=\"" + Fixed(bottom) + "\"/><line class=\"axis\" x1=\"" +
         Fixed(kLeft) + "\" y1=\"" + Fixed(top) + "\" x2=\"" + Fixed(kLeft) + "\" y2=\"" +
         Fixed(bottom) + "\"/>\n";
  for (const ChartLine& line : lines) {
    out += "<polyline class=\"" + line.series.css + "\" points=\"";
    // Coordinates are appended straight to the output to spare a temporary string for each one on
    // long charts.
    for (std::size_t i = 0; i < line.values.size() && i < xs.size(); ++i) {
      if (i > 0) out += ' ';
      AppendFixed(out, x(xs[i]));
      out += ',';
      AppendFixed(out, y(line.values[i]));
    }
    out += "\"/>\n";
    // The plot is 300 wide, so 50 evenly spread points lie about 6 apart, just enough for dots 5
    // across; more would run together. A line of one point shows only through its dot, since a
    // polyline needs two to draw a stroke.
    if (xs.size() <= 50) {
      for (std::size_t i = 0; i < line.values.size() && i < xs.size(); ++i) {
        out += "<circle class=\"";
        out += line.series.css;
        out += "\" cx=\"";
        AppendFixed(out, x(xs[i]));
        out += "\" cy=\"";
        AppendFixed(out, y(line.values[i]));
        out += "\" r=\"2.5\"/>";
      }
      out += "\n";
    }
  }
  out +=
      SvgText((kLeft + kRight) / 2, bottom + 32, xTitle, kRight - kLeft, "text-anchor=\"middle\"");
  // The text is placed at the origin, turned to read upwards and then moved to the middle of the
  // left margin, because SVG applies the rightmost transform first. It bypasses SvgText and so is
  // not fitted to the plot's height.
  out += "<text x=\"0\" y=\"0\" text-anchor=\"middle\" transform=\"translate(12 " +
         Fixed((top + bottom) / 2) + ") rotate(-90)\">" + HtmlText(yTitle) + "</text>\n";
  return out + "</svg>\n";
}

// Keeps a running sum over the last `window` values, so the cost does not grow with the window. A
// window of 3 over 1, 2, 3, 7 gives 2 and 4. The first average belongs to the value at index
// window - 1, so the result is window - 1 elements shorter than the input and does not line up
// with it by index.
std::vector<double> MovingAverage(const std::vector<double>& values, std::size_t window) {
  std::vector<double> out;
  // Also keeps a window of 0 from reaching the division; too few values for one full window give
  // an empty result.
  if (window == 0 || values.size() < window) return out;
  double sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    sum += values[i];
    // Drops the value that has just left the window, so the sum covers exactly `window` values
    // from here on.
    if (i >= window) sum -= values[i - window];
    if (i + 1 >= window) out.push_back(sum / static_cast<double>(window));
  }
  return out;
}

}  // namespace hexstat::site

#!/usr/bin/env python3
"""The season site in a real browser. Builds the site of examples/season and a site of 110
matches whose team, display, player and log names hold UTF-8, Windows-1252 and markup
(check.py's texts), and opens their index, archive and season pages in headless Chromium,
1200 and 390 pixels wide:
  the DOM: every match linked, every player's row, the charts (one bar group per charted
    player, one line per team, a moving average past 50 matches);
  the layout: no sideways scroll of the page at 390 px, every chart within the screen, no
    chart text past its chart's edge;
  the script: the season table sorted by a column (both ways) and by name, filtered by name;
  nothing run from a name, no script error, nothing fetched but the site's own files (and
    the network closed to the browser).
Writes screenshots of the example's index and season, 900 and 390 px wide, to OUT_DIR (the
`site-screenshots` target copies them to docs/).
A third site, of long careers, has its players' older matches on archive pages: one is
opened at both widths, its 100 matches and every link checked.
Usage: browser.py HEXSTAT_CLI EXAMPLE_DIR OUT_DIR
"""
import html
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

CLI, EXAMPLE, OUT = sys.argv[1:4]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check  # noqa: E402  the site check's logs and texts

NARROW = 390


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    fail("no chromium on PATH (scripts/deps test installs Debian's chromium)")


def chromium(profile, *args):
    cmd = [browser(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           # Nothing from the web: every host name fails to resolve.
           "--host-resolver-rules=MAP * ~NOTFOUND", "--allow-file-access-from-files",
           "--enable-logging=stderr", "--v=0", f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")  # Chromium refuses to start as root with its sandbox
    r = subprocess.run(cmd + list(args), capture_output=True, timeout=120)
    if r.returncode != 0:
        fail(f"{cmd + list(args)} exited {r.returncode}: {r.stderr.decode(errors='replace')[-2000:]}")
    # The pages write nothing to the console: a line there is a script error.
    console = [line for line in r.stderr.decode(errors="replace").splitlines() if ":CONSOLE" in line]
    if console:
        fail(f"console messages from {args[-1]}: {console}")
    return r.stdout.decode("utf-8", errors="replace")


class Dom(html.parser.HTMLParser):
    """Elements of the rendered DOM as (tag, attributes, ids of the open ancestors)."""

    def __init__(self, text):
        super().__init__()
        self.elements = []
        self.stack = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.elements.append((tag, a, [t for t, _ in self.stack], [x.get("id") for _, x in self.stack]))
        if tag not in ("meta", "link", "br", "img", "input", "hr", "rect", "line", "polyline",
                       "circle"):
            self.stack.append((tag, a))

    def handle_startendtag(self, tag, attrs):
        self.elements.append((tag, dict(attrs), [t for t, _ in self.stack],
                              [x.get("id") for _, x in self.stack]))

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == tag:
                del self.stack[i:]
                break

    def find(self, tag, cls=None, inside=None):
        out = []
        for t, a, _, ids in self.elements:
            if t != tag:
                continue
            if cls and cls not in a.get("class", "").split():
                continue
            if inside and inside not in ids:
                continue
            out.append(a)
        return out


def no_outside_resources(dom, page, scripts):
    found = 0
    for t, a, _, _ in dom.elements:
        if t == "script":
            found += 1
        if t == "link" and "stylesheet" in a.get("rel", ""):
            fail(f"{page}: a style sheet loaded from {a.get('href')}")
        src = a.get("src", "") or ""
        if src and not src.startswith("data:"):
            fail(f"{page}: {t} loads {src}")
    if found != scripts:
        fail(f"{page}: {found} script elements, not {scripts}")


def check_dom(profile, site, stats, archive):
    """The DOM of the pages as rendered at the browser's own width."""
    index = Dom(chromium(profile, "--dump-dom", "file://" + os.path.join(site, "index.html")))
    no_outside_resources(index, "index.html", 0)
    # Other links are the page owner's: a display name from names.dat may be one.
    listed = stats["matches"][-100:] if archive else stats["matches"]
    links = [a["href"] for a in index.find("a", inside="matches") if a["href"].startswith("match-")]
    want = [m["page"] for m in reversed(listed)]
    if links != want:
        fail(f"index.html links {links}, not every match newest first {want}")
    if not index.find("td", cls="open", inside="matches"):
        fail("index.html does not mark the match in progress")
    if len(index.find("polyline", inside="teams-chart")) != 2:
        fail("index.html: the chart of team kills has not one line per team")
    if archive:
        page = Dom(chromium(profile, "--dump-dom", "file://" + os.path.join(site, "archive-0001.html")))
        no_outside_resources(page, "archive-0001.html", 0)
        links = [a["href"] for a in page.find("a", inside="matches") if a["href"].startswith("match-")]
        if links != [f"match-{n:04d}.html" for n in range(100, 0, -1) if any(m["number"] == n for m in stats["matches"])]:
            fail(f"archive-0001.html links {links}")
        # 100 matches: a moving average, no marker on every point.
        if page.find("circle", inside="teams-chart") or len(page.find("polyline", inside="teams-chart")) != 2:
            fail("archive-0001.html: the team chart is no moving average of two lines")

    season = Dom(chromium(profile, "--dump-dom", "file://" + os.path.join(site, "season.html")))
    no_outside_resources(season, "season.html", 1)
    players = season.find("tr", cls="player", inside="season")
    if len(players) != len(stats["season"]) or not players:
        fail(f"season.html shows {len(players)} player rows for {len(stats['season'])} players")
    bars = season.find("g", cls="bar", inside="players-chart")
    if len(bars) != min(30, len(stats["season"])):
        fail(f"the chart has {len(bars)} bars for {len(stats['season'])} players")
    for kind in ("kills", "deaths"):
        if len(season.find("rect", cls=kind, inside="players-chart")) != len(bars) + 1:
            fail(f"not every bar has its {kind} (and the legend its swatch)")
    if len(season.find("polyline", inside="teams-chart")) != 2:
        fail("the chart of team kills per match has not one line per team")
    heads = season.find("th", inside="season")
    if len(season.find("button", inside="season")) != len(heads) or len(heads) < 11 or \
            not season.find("input", cls="filter"):
        fail("the season table has no sort buttons or no filter (the script did not run)")
    # Every name linked to a player page that exists; each page with its one chart, its
    # head-to-head (an opponent row each, with a sum) and a row for each of his matches.
    linked = set()
    for dom, page in ((index, "index.html"), (season, "season.html")):
        linked |= {a["href"] for a in dom.find("a") if a.get("href", "").startswith("player-")}
    pages = {s["page"] for s in stats["season"]}
    if not linked or not linked <= pages:
        fail(f"links to player pages {sorted(linked - pages)} that the season does not have")
    for s in stats["season"][:3] + stats["season"][-2:]:
        page = Dom(chromium(profile, "--dump-dom", "file://" + os.path.join(site, s["page"])))
        no_outside_resources(page, s["page"], 0)
        charts = [a.get("id") for a in page.find("svg")]
        if charts != ["player-chart"] or len(page.find("polyline", inside="player-chart")) != 2:
            fail(f"{s['page']}: charts {charts}")
        rows = page.find("tr", cls="opponent", inside="head-to-head")
        if len(rows) != len(s["opponents"]) or len(page.find("tr", cls="sum", inside="head-to-head")) != 1:
            fail(f"{s['page']}: {len(rows)} head-to-head rows for {len(s['opponents'])} opponents")
        # His newest matches, and the older ones on archive pages of 100.
        archives = [a["href"] for a in page.find("a") if ARCHIVE.fullmatch(a.get("href", ""))]
        rows = len(page.find("tr", inside="player-matches")) - 1
        if (rows != s["matches"] if not archives else
                rows < 100 or rows > s["matches"] or rows + 100 * len(archives) < s["matches"]):
            fail(f"{s['page']}: {rows} rows and archive pages {archives} for his {s['matches']} matches")
        for a in page.find("a"):
            href = a.get("href", "")
            if href.startswith(("player-", "match-")) and not os.path.exists(os.path.join(site, href)):
                fail(f"{s['page']}: a link to {href}, which the site does not have")
    return len(links), len(players), len(bars)


ARCHIVE = re.compile(r"player-[a-z0-9-]+_\d{4}\.html")


def check_player_archive(profile, site, stats):
    """The first archive page of the player with the most: his 100 matches, its chart, and
    every link to a page the site has. Returns its name."""
    best = max(stats["season"], key=lambda s: s["matches"])
    player = Dom(chromium(profile, "--dump-dom", "file://" + os.path.join(site, best["page"])))
    archives = [a["href"] for a in player.find("a") if ARCHIVE.fullmatch(a.get("href", ""))]
    if not archives:
        fail(f"{best['page']}: no archive page for {best['matches']} matches")
    name = archives[0]
    page = Dom(chromium(profile, "--dump-dom", "file://" + os.path.join(site, name)))
    no_outside_resources(page, name, 0)
    charts = [a.get("id") for a in page.find("svg")]
    if charts != ["player-chart"] or len(page.find("polyline", inside="player-chart")) != 2:
        fail(f"{name}: charts {charts}")
    matches = [a["href"] for a in page.find("a", inside="player-matches")]
    if len(matches) != 100 or len(page.find("tr", inside="player-matches")) != 101:
        fail(f"{name}: {len(matches)} matches linked, not 100")
    links = [a["href"] for a in page.find("a") if a.get("href")]
    missing = [h for h in links if not os.path.exists(os.path.join(site, h))]
    if missing or best["page"] not in links:
        fail(f"{name}: links {missing} that the site does not have, or not his page")
    return name


# Opens each page in frames of both widths and reports what a reader would see; on the season
# page, clicks the headings and types into the filter.
PROBE = r"""<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
FRAMES<pre id="result"></pre>
<script>
window.addEventListener('load', function () {
  var out = [];
  Array.prototype.forEach.call(document.querySelectorAll('iframe'), function (frame) {
    var w = frame.contentWindow, d = w.document, root = d.documentElement;
    var r = {page: frame.getAttribute('data-page'), width: +frame.getAttribute('width'),
             scrollWidth: root.scrollWidth, clientWidth: root.clientWidth,
             pwned: w.pwned === undefined ? null : w.pwned, charts: [], clipped: [], wide: [],
             fetched: w.performance.getEntriesByType('resource').map(function (e) { return e.name; })};
    Array.prototype.forEach.call(d.querySelectorAll('svg'), function (svg) {
      var box = svg.getBoundingClientRect();
      r.charts.push({id: svg.id, left: box.left, right: box.right});
      Array.prototype.forEach.call(svg.querySelectorAll('text'), function (t) {
        var b = t.getBoundingClientRect();
        if (b.left < box.left - 0.5 || b.right > box.right + 0.5 || b.top < box.top - 0.5 ||
            b.bottom > box.bottom + 0.5) r.clipped.push(t.textContent);
      });
    });
    Array.prototype.forEach.call(d.body.querySelectorAll('*'), function (e) {
      if (e.closest('.scroll') || e.closest('svg')) return;
      if (e.getBoundingClientRect().right > root.clientWidth + 0.5) r.wide.push(e.tagName + '#' + e.id);
    });
    var table = d.getElementById('season');
    if (table) {
      var heads = table.tHead.rows[0].cells;
      var column = function (i) {
        return Array.prototype.map.call(table.tBodies[0].rows, function (row) {
          return row.cells[i].textContent; });
      };
      var click = function (name) {
        var i = Array.prototype.findIndex.call(heads, function (h) { return h.textContent.trim() === name; });
        heads[i].querySelector('button').click();
        return i;
      };
      var k = click('Kills');
      r.killsDown = column(k);
      click('Kills');
      r.killsUp = column(k);
      var n = click('Name');
      r.namesUp = column(n);
      var input = d.querySelector('input.filter');
      input.value = QUERY;
      input.dispatchEvent(new w.Event('input'));
      r.filtered = Array.prototype.filter.call(table.tBodies[0].rows, function (row) {
        return !row.hidden; }).map(function (row) { return row.cells[n].textContent; });
      r.filterWidth = input.getBoundingClientRect().right;
    }
    out.push(r);
  });
  document.getElementById('result').textContent = JSON.stringify({frames: out,
    pwned: window.pwned === undefined ? null : window.pwned});
});
</script></body></html>
"""


def shown_name(row):
    return check.markup_text(row["display"]) if row["replaced"] else row["display"]


def check_layout(profile, site, stats, pages, query):
    frames = "".join(f'<iframe data-page="{p}" src="{p}" width="{w}" height="900"></iframe>\n'
                     for p in pages for w in (1200, NARROW))
    probe = os.path.join(site, "probe.html")
    with open(probe, "w", encoding="utf-8") as f:
        f.write(PROBE.replace("FRAMES", frames).replace("QUERY", json.dumps(query)))
    dom = chromium(profile, "--virtual-time-budget=10000", "--dump-dom", "file://" + probe)
    os.unlink(probe)
    m = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
    if not m or not m.group(1):
        fail("the probe of the pages reported nothing")
    report = json.loads(html.unescape(m.group(1)))
    if report["pwned"] is not None:
        fail(f"a name ran a script: pwned = {report['pwned']}")
    names = [shown_name(r) for r in stats["season"]]
    kills = {r["name"]: r["kills"] for r in stats["season"]}
    for r in report["frames"]:
        what = f"{r['page']} at {r['width']} px"
        if r["pwned"] is not None:
            fail(f"{what}: a name ran a script")
        if r["scrollWidth"] > r["clientWidth"]:
            fail(f"{what}: the page scrolls sideways ({r['scrollWidth']} > {r['clientWidth']}): {r['wide']}")
        if r["wide"]:
            fail(f"{what}: past the screen's edge: {r['wide']}")
        if not r["charts"]:
            fail(f"{what}: no chart")
        for c in r["charts"]:
            if c["left"] < 0 or c["right"] > r["clientWidth"] + 0.5:
                fail(f"{what}: chart {c['id']} spans {c['left']} to {c['right']}")
        if r["clipped"]:
            fail(f"{what}: chart texts past their chart's edge: {r['clipped']}")
        outside = [u for u in r["fetched"] if not u.startswith("file://")]
        if outside:
            fail(f"{what}: fetched {outside}")
        if r["page"] == "season.html":
            down = [int(x) for x in r["killsDown"]]
            up = [int(x) for x in r["killsUp"]]
            if down != sorted(kills.values(), reverse=True) or up != sorted(kills.values()):
                fail(f"{what}: sorted by kills {down}, then {up}")
            # A names.dat name keeps its own markup, its player page linked by a mark after it.
            shown = [n.removesuffix(" \u00bb") for n in r["namesUp"]]
            if shown != sorted(names, key=str.lower):
                fail(f"{what}: sorted by name {r['namesUp']}")
            want = sorted((n for n in names if query.lower() in n.lower()), key=str.lower)
            if [n.removesuffix(" \u00bb") for n in r["filtered"]] != want or not want:
                fail(f"{what}: filtered by {query!r} to {r['filtered']}, not {want}")
    return len(report["frames"])


def build_example(root):
    site = os.path.join(root, "example")
    r = subprocess.run([CLI, "--program-dir", EXAMPLE, "--red", "Red Ravens", "--blue",
                        "Blue Herons", "--date", "12-22-2026", "--site", site,
                        os.path.join(EXAMPLE, "season.log")], capture_output=True)
    if r.returncode != 0:
        fail(f"the site run failed: {r.stderr!r}")
    return site


def main():
    with tempfile.TemporaryDirectory() as root:
        profile = os.path.join(root, "profile")
        os.makedirs(profile)
        example = build_example(root)
        texts = check.text_site(root)
        summary = []
        long = check.long_career_site(root)
        for site, archive in ((example, False), (texts, True), (long, True)):
            stats = json.load(open(os.path.join(site, "stats.json"), encoding="utf-8"))
            links, players, bars = check_dom(profile, site, stats, archive)
            pages = ["index.html", "season.html", stats["season"][0]["page"]] + \
                (["archive-0001.html"] if archive else [])
            if site == long:
                pages.append(check_player_archive(profile, site, stats))
            query = shown_name(stats["season"][1])[:3]
            frames = check_layout(profile, site, stats, pages, query)
            summary.append(f"{links} matches linked, {players} player rows, {bars} bars, "
                           f"{frames} frames laid out")

        os.makedirs(OUT, exist_ok=True)
        for name, page, width, height, *extra in (
                ("site-index.png", "index", 900, 760), ("site-season.png", "season", 900, 1500),
                ("site-index-390.png", "index", NARROW, 680),
                ("site-season-390.png", "season", NARROW, 1400),
                ("site-season-dark.png", "season", 900, 1500, "--force-dark-mode")):
            shot = os.path.join(OUT, name)
            if os.path.exists(shot):
                os.unlink(shot)
            chromium(profile, f"--screenshot={shot}", f"--window-size={width},{height}",
                     "--hide-scrollbars", *extra, "file://" + os.path.join(example, f"{page}.html"))
            with open(shot, "rb") as f:
                head = f.read(8)
            if head != b"\x89PNG\r\n\x1a\n" or os.path.getsize(shot) < 5000:
                fail(f"{shot} is no screenshot")
        print("; ".join(summary) + f"; screenshots in {OUT}")


main()

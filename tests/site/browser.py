#!/usr/bin/env python3
"""The season site in a real browser: builds the site of examples/season, opens index.html and
season.html in headless Chromium and checks the DOM it renders: every match linked, every
player's row, the SVG charts with one bar per player, nothing loaded from elsewhere. Writes
screenshots of both pages to OUT_DIR (the `site-screenshots` target copies them to docs/).
Usage: browser.py HEXSTAT_CLI EXAMPLE_DIR OUT_DIR
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

CLI, EXAMPLE, OUT = sys.argv[1:4]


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
           f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")  # Chromium refuses to start as root with its sandbox
    r = subprocess.run(cmd + list(args), capture_output=True, timeout=120)
    if r.returncode != 0:
        fail(f"{cmd + list(args)} exited {r.returncode}: {r.stderr.decode(errors='replace')[-2000:]}")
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
        if tag not in ("meta", "link", "br", "img", "input", "hr", "rect", "line", "polyline"):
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


def no_outside_resources(dom, page):
    for t, a, _, _ in dom.elements:
        if t == "script":
            fail(f"{page}: a script element")
        if t == "link" and "stylesheet" in a.get("rel", ""):
            fail(f"{page}: a style sheet loaded from {a.get('href')}")
        src = a.get("src", "") or ""
        if src and not src.startswith("data:"):
            fail(f"{page}: {t} loads {src}")


def main():
    with tempfile.TemporaryDirectory() as root:
        site = os.path.join(root, "site")
        r = subprocess.run([CLI, "--program-dir", EXAMPLE, "--red", "Red Ravens", "--blue",
                            "Blue Herons", "--date", "12-22-2026", "--site", site,
                            os.path.join(EXAMPLE, "season.log")], capture_output=True)
        if r.returncode != 0:
            fail(f"the site run failed: {r.stderr!r}")
        stats = json.load(open(os.path.join(site, "stats.json"), encoding="utf-8"))
        profile = os.path.join(root, "profile")
        os.makedirs(profile)

        index = Dom(chromium(profile, "--dump-dom", "file://" + os.path.join(site, "index.html")))
        no_outside_resources(index, "index.html")
        # Other links are the page owner's: a display name from names.dat may be one.
        links = [a["href"] for a in index.find("a", inside="matches")
                 if a["href"].startswith("match-")]
        want = [m["page"] for m in reversed(stats["matches"])]
        if links != want:
            fail(f"index.html links {links}, not every match newest first {want}")
        rows = index.find("tr", cls="match", inside="matches")
        if len(rows) != len(stats["matches"]):
            fail(f"index.html shows {len(rows)} match rows for {len(stats['matches'])} matches")
        if not index.find("td", cls="open", inside="matches"):
            fail("index.html does not mark the match in progress")

        season = Dom(chromium(profile, "--dump-dom", "file://" + os.path.join(site, "season.html")))
        no_outside_resources(season, "season.html")
        players = season.find("tr", cls="player", inside="season")
        if len(players) != len(stats["season"]) or not players:
            fail(f"season.html shows {len(players)} player rows for {len(stats['season'])} players")
        if not season.find("svg", inside=None) or not season.find("g", cls="bar", inside="players-chart"):
            fail("season.html has no SVG chart of the players")
        bars = season.find("g", cls="bar", inside="players-chart")
        if len(bars) != len(stats["season"]):
            fail(f"the chart has {len(bars)} bars for {len(stats['season'])} players")
        for kind in ("kills", "deaths"):
            if len(season.find("rect", cls=kind, inside="players-chart")) != len(bars):
                fail(f"not every bar has its {kind}")
        if len(season.find("polyline", inside="teams-chart")) != 2:
            fail("the chart of team kills per match has not one line per team")

        os.makedirs(OUT, exist_ok=True)
        for page, height in (("index", 520), ("season", 1100)):
            shot = os.path.join(OUT, f"site-{page}.png")
            if os.path.exists(shot):
                os.unlink(shot)
            chromium(profile, f"--screenshot={shot}", f"--window-size=900,{height}",
                     "--hide-scrollbars", "file://" + os.path.join(site, f"{page}.html"))
            with open(shot, "rb") as f:
                head = f.read(8)
            if head != b"\x89PNG\r\n\x1a\n" or os.path.getsize(shot) < 5000:
                fail(f"{shot} is no screenshot")
        print(f"{len(links)} matches linked, {len(players)} player rows, {len(bars)} bars; "
              f"screenshots in {OUT}")


main()

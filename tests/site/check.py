#!/usr/bin/env python3
"""An independent check of hexstat-cli --site, from outside the program.

It writes multi-match logs of its own, with its own pattern file, and compares:
  single-runs   each self-contained match's page with a single run over that match's lines;
  incremental   a site grown run by run with a log appended in pieces (before and after
                each line end, between CR and LF, a byte into the next line, inside boundary
                lines, and at random) with the site one run makes of the whole log;
  stats         stats.json against the pages' rows, and the season totals against the sums;
  rotation      a rotated and a truncated log: read anew, the matches before kept;
  rerender      a changed names.dat, sort key or team name rewrites the pages from the state
                alone; a changed between.dat reads the logs again;
  lock          a second run waits for the first, or fails at once with --no-wait;
  killed        runs killed at random moments (a first run, a run on a grown log, a run
                that remakes every page) leave every file of the site whole, and the next
                run makes the site one run makes;
  logrotate     a log renamed away (or compressed) and begun anew, given as a glob, alone,
                or beside links to it: every match once, as a site of the generations one
                after the other;
  patterns      a log rewritten, then between.dat edited: the lost generation's matches keep
                their tables, numbers and dates, the rest is read again under its numbers;
  damage        any changed byte of the state is refused with nothing written, --recover
                rebuilds the site; a pipe as the state is refused at once;
  blocks        a rerun after one match leaves the finished matches' block files, archive
                pages and match files untouched; a damaged block refused, --recover keeps
                the other matches;
  follow        --follow: kills appended to a log show on the open page within two intervals,
                no processor time while nothing changes, the ended page the single run's, a
                rotated log followed, a stop signal during an update leaves the site whole;
  state         --state FILE: the state and lock beside FILE, a state moved out of the site,
                a link or a pipe in the state's or the lock's place refused;
  feed          feed.xml valid by the Atom schema (atom.rng, RFC 4287's; a feed with a fault
                refused), the newest 50 finished matches newest first, ids kept across runs,
                team names of any bytes, no entry before a match has finished;
  text          UTF-8 and Windows-1252 bytes and markup in team, display, player and log
                names: every page but the match pages in UTF-8, names shown as text where
                they are no HTML of the owner's, nothing breaking out of a table or a chart,
                stats.json on the same rule;
  cron          quiet on success, --verbose lists the files written, a failed log is one
                line on standard error and exit status 1 while the other logs are done.
Usage: check.py HEXSTAT_CLI GROUP
"""
import fcntl
import gzip
import html.parser
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

CLI = sys.argv[1] if len(sys.argv) > 1 else "hexstat-cli"
DATE = "06-30-2026"
RED, BLUE = "Night <Owls>", "Day & Larks"

PATTERNS = b"""(start)," round begins",(start)," round begins",matchstart
(start)," round over",(start)," round over",matchend
(start)," blasted ","blasted ",(end),kill
(start)," betrayed ","betrayed ",(end),teamkill
(start)," tripped over a mine",(start)," tripped over a mine",suicide
(start)," took the blue flag",(start)," took the blue flag",redflag
(start)," took the red flag",(start)," took the red flag",blueflag
(start)," scored with the ",(start)," scored with the ",flagreturn
(start)," lost the ",(start)," lost the ",flagdrop
(start)," sides with red",(start)," sides with red",redjoin
(start)," sides with blue",(start)," sides with blue",bluejoin
"""
HEAD = b"<HTML><HEAD><TITLE>check</TITLE></HEAD><BODY>\n<TABLE>\n"
NAMES = b"ZED\n<I>Zed the bold</I>\n"
# Player names of strangers: markup, quotes, a formula, console bytes, a blank.
POOL = [b"zed", b"ivo", b"<b>kim</b>", b"a&b", b'q"t', b"=sum(1)", b"old tom",
        b"\xe1\xe2ra", b"-dash", b"@at", b"nox", b"pim", b"\x12\x13x", b"ula", b"vex"]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def program_dir(root, patterns=PATTERNS, names=NAMES):
    d = os.path.join(root, "prog")
    os.makedirs(d, exist_ok=True)
    for name, data in (("between.dat", patterns), ("header.htm", HEAD), ("names.dat", names)):
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    return d


def site_run(prog, site, logs, *extra, check=True):
    cmd = [CLI, "--program-dir", prog, "--red", RED, "--blue", BLUE, "--date", DATE,
           "--site", site, *extra, *logs]
    r = subprocess.run(cmd, capture_output=True)
    if check and r.returncode != 0:
        fail(f"{cmd} exited {r.returncode}: {r.stderr.decode(errors='replace')}")
    return r


def single_run(prog, log, page, *extra):
    cmd = [CLI, "--program-dir", prog, "--red", RED, "--blue", BLUE, "--date", DATE,
           "--out", page, *extra, log]
    r = subprocess.run(cmd, capture_output=True)
    if r.returncode != 0:
        fail(f"{cmd} exited {r.returncode}: {r.stderr.decode(errors='replace')}")
    with open(page, "rb") as f:
        return f.read()


def site_files(site):
    """Every file of the site but its state and lock, name -> bytes."""
    out = {}
    for name in sorted(os.listdir(site)):
        if name.startswith(".hexstat-"):
            continue
        with open(os.path.join(site, name), "rb") as f:
            out[name] = f.read()
    return out


def compare_sites(got, want, what):
    if sorted(got) != sorted(want):
        fail(f"{what}: files {sorted(got)} != {sorted(want)}")
    for name in want:
        if got[name] != want[name]:
            fail(f"{what}: {name} differs")


class LogMaker:
    """A log of several matches with warm-ups between them. Every match is kept as the
    list of its lines, and marked self-contained when every player in it chose a side
    inside it."""

    def __init__(self, seed, pool=None):
        self.rng = random.Random(seed)
        self.pool = pool or POOL
        self.lines = []      # (text bytes, line end bytes)
        self.matches = []    # dicts: lines, contained, status

    def end(self):
        return self.rng.choice([b"\n", b"\n", b"\r\n", b"\r"])

    def add(self, text, ends=None):
        self.lines.append((text, ends if ends is not None else self.end()))

    def events(self, players, teams, count, out):
        rng = self.rng
        for _ in range(count):
            a, b = rng.choice(players), rng.choice(players)
            kind = rng.random()
            if kind < 0.45:
                line = a + b" blasted " + b
            elif kind < 0.52:
                line = a + b" betrayed " + b
            elif kind < 0.57:
                line = a + b" tripped over a mine"
            elif kind < 0.70:
                line = a + (b" took the blue flag" if teams.get(a) == "red" else b" took the red flag")
            elif kind < 0.76:
                line = rng.choice([b"red", b"blue"]) + b" scored with the flag"
            elif kind < 0.82:
                line = rng.choice([b"red", b"blue", b"the"]) + b" lost the flag"
            elif kind < 0.88:
                line = rng.choice([b"]say hi", a + b": gg", b"Server notice"])
            else:
                side = rng.choice(["red", "blue"])
                teams[a] = side
                line = a + b" sides with " + side.encode()
            out.append(line)

    def build(self, matches, open_end=True, cut_short=1):
        rng = self.rng
        carried = {}
        for m in range(matches):
            warm = []
            names = rng.sample(self.pool, rng.randint(3, 8))
            contained = rng.random() < 0.6
            if not contained:
                for n in names:
                    carried[n] = rng.choice(["red", "blue"])
                    warm.append(n + b" sides with " + carried[n].encode())
            self.events(names, dict(carried), rng.randint(0, 6), warm)
            if self.matches and self.matches[-1]["status"] == "unfinished" and warm:
                # No end line: the warm-up still belongs to the match cut short.
                self.matches[-1]["lines"] += warm
                self.matches[-1]["contained"] = False
            for w in warm:
                self.add(w)
            self.add(b"[ref] round begins on map " + str(m).encode())
            body = []
            teams = {}
            if contained:
                for n in names:
                    teams[n] = rng.choice(["red", "blue"])
                    body.append(n + b" sides with " + teams[n].encode())
            self.events(names, teams, rng.randint(5, 40), body)
            if contained:
                # The last side chosen decides; choose once more after the events so that
                # nobody is left on a side from before the match.
                for n in names:
                    body.append(n + b" sides with " + rng.choice([b"red", b"blue"]))
            for n, side in teams.items():
                carried[n] = side
            for line in body:
                self.add(line)
            last = m == matches - 1
            if last and open_end:
                status = "in progress"
            elif m < cut_short:
                status = "unfinished"
            else:
                status = "finished"
                self.add(b"[ref] round over, well played")
            self.matches.append({"lines": body, "contained": contained, "status": status})
        self.add(b"]disconnect") if not open_end else None
        return self

    def data(self):
        return b"".join(t + e for t, e in self.lines)


def load_stats(site):
    """stats.json with each match's rows from its own JSON file."""
    stats = json.load(open(os.path.join(site, "stats.json"), encoding="utf-8"))
    for m in stats["matches"]:
        m["rows"] = json.load(open(os.path.join(site, m["json"]), encoding="utf-8"))["rows"]
    return stats


def page_rows(page):
    """The rows of a page as (rank, five counts, colour, name cell) from its 16-line rows."""
    lines = page.split(b"\r\n")
    rows = []
    i = 0
    while i < len(lines):
        if lines[i] == b"<TR><TD><CENTER>" and i + 15 < len(lines):
            r = lines[i:i + 16]
            colour = re.match(rb'<FONT COLOR="(#[0-9A-F]+)">', r[13]).group(1)
            name = r[15][len(b'<FONT COLOR="#FF0000">'):-len(b"</FONT></TD></TR>")]
            rows.append((int(r[1]), [int(r[k]) for k in (3, 5, 7, 9, 11)], colour, name))
            i += 16
        else:
            i += 1
    return rows


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


# --- groups -------------------------------------------------------------------------------

def check_single_runs(root):
    prog = program_dir(root)
    compared = 0
    for seed in range(6):
        maker = LogMaker(seed).build(matches=7, open_end=seed % 2 == 0, cut_short=seed % 3)
        log = os.path.join(root, f"s{seed}.log")
        with open(log, "wb") as f:
            f.write(maker.data())
        site = os.path.join(root, f"site{seed}")
        site_run(prog, site, [log])
        stats = load_stats(site)
        if [m["status"] for m in stats["matches"]] != [m["status"] for m in maker.matches]:
            fail(f"seed {seed}: statuses {[m['status'] for m in stats['matches']]} != "
                 f"{[m['status'] for m in maker.matches]}")
        for number, m in enumerate(maker.matches, 1):
            if not m["contained"]:
                continue
            part = os.path.join(root, f"s{seed}-{number}.log")
            with open(part, "wb") as f:
                f.write(b"".join(line + b"\n" for line in m["lines"]) or b"\n")
            want = single_run(prog, part, os.path.join(root, "single.html"))
            got = open(os.path.join(site, "match-%04d.html" % number), "rb").read()
            if got != want:
                fail(f"seed {seed}: match {number} differs from the single run over its lines")
            compared += 1
    if compared < 10:
        fail(f"only {compared} self-contained matches compared")
    print(f"{compared} match pages equal single runs over their lines")


def cuts_that_matter(data):
    """Where a run may stop reading: just before each line end, between its CR and LF, just
    after it and a byte into the next line; the first byte and the middle of each boundary
    line; then the whole log. (tests/unit/site_test.cpp stops at every byte of a short log,
    in process.)"""
    cuts = {len(data)}
    start = 0
    for end in re.finditer(rb"\r\n|\r|\n", data):
        s, e = end.start(), end.end()
        cuts |= {s, s + 1, e, e + 1}
        if re.search(rb"round (begins|over)", data[start:s]):
            cuts |= {start + 1, (start + s) // 2}
        start = e
    return sorted(c for c in cuts if 0 < c <= len(data))


def check_incremental(root):
    prog = program_dir(root)
    cases = []
    small = LogMaker(100).build(matches=3, open_end=True, cut_short=1).data()
    cases.append(("the cuts that matter of a small log", small, cuts_that_matter(small)))
    for seed in (101, 102):
        data = LogMaker(seed).build(matches=12, open_end=seed == 101, cut_short=2).data()
        rng = random.Random(seed)
        cuts = sorted(set(rng.randint(1, len(data)) for _ in range(40)) | {len(data)})
        cases.append((f"random pieces, seed {seed}", data, cuts))
    # Cuts right after a CR that a LF follows, and right inside a boundary line.
    data = b"[ref] round begins\r\nzed sides with red\r\nzed blasted ivo\r\n[ref] round over\r\n"
    cuts = [data.index(b"\r\n") + 1, data.index(b"round over") + 3, len(data) - 1, len(data)]
    cases.append(("CR LF split, a boundary cut", data, cuts))
    for what, data, cuts in cases:
        log = os.path.join(root, "grow.log")
        site = os.path.join(root, "grown")
        shutil.rmtree(site, ignore_errors=True)
        open(log, "wb").close()
        for cut in cuts:
            with open(log, "wb") as f:
                f.write(data[:cut])
            site_run(prog, site, [log])
        once = os.path.join(root, "once")
        shutil.rmtree(once, ignore_errors=True)
        site_run(prog, once, [log])
        compare_sites(site_files(site), site_files(once), what)
        print(f"{what}: {len(cuts)} runs, the same site as one run")
    # A season of a few chunks of 128 KiB: on two threads the pass keeps the lines it met, on
    # five or more it does not; the sites are the same.
    log = os.path.join(root, "season.log")
    with open(log, "wb") as f:
        f.write(LogMaker(103).build(matches=1200, open_end=True).data())
    sites = {}
    for threads in ("2", str(max(os.cpu_count() or 1, 5))):
        sites[threads] = os.path.join(root, "threads-" + threads)
        site_run(prog, sites[threads], [log], "--threads", threads)
    (two, many) = sites.values()
    compare_sites(site_files(two), site_files(many), "a season on two threads and on many")
    print(f"a season of {os.path.getsize(log)} bytes: the same site on two threads as on many")


def check_stats(root):
    prog = program_dir(root)
    maker = LogMaker(7).build(matches=9, open_end=True, cut_short=2)
    log = os.path.join(root, "stats.log")
    with open(log, "wb") as f:
        f.write(maker.data())
    site = os.path.join(root, "site")
    site_run(prog, site, [log])
    stats = load_stats(site)
    if stats["version"] != 3 or sorted(stats) != ["failed", "matches", "season", "sort",
                                                     "teams", "version"]:
        fail(f"stats.json is not of version 3: {sorted(stats)}")
    colours = {"red": b"#FF0000", "blue": b"#0000FF"}
    totals = {}
    for m in stats["matches"]:
        page = open(os.path.join(site, m["page"]), "rb").read()
        rows = page_rows(page)
        want = []
        for r in m["rows"]:
            display = r["display"].encode("latin-1")
            shown = display if r["replaced"] else escape(r["display"]).encode("latin-1")
            want.append((r["rank"], [r["kills"], r["deaths"], r["grabs"], r["caps"],
                                     r["carrierKills"]], colours[r["team"]], shown))
            t = totals.setdefault(r["name"], [0, 0, 0, 0, 0, 0])
            t[0] += 1
            for k, key in enumerate(("kills", "deaths", "grabs", "caps", "carrierKills"), 1):
                t[k] += r[key]
        if rows != want:
            fail(f"match {m['number']}: page rows {rows} != stats.json rows {want}")
        # The summary in stats.json against the match's own JSON file and its rows.
        own = json.load(open(os.path.join(site, m["json"]), encoding="utf-8"))
        if m["json"] != "match-%04d.json" % m["number"] or m["page"] != "match-%04d.html" % m["number"]:
            fail(f"match {m['number']}: files {m['page']}, {m['json']}")
        for key in ("number", "page", "status", "date", "teams"):
            if own[key] != m[key]:
                fail(f"match {m['number']}: {key} {own[key]} in its JSON, {m[key]} in stats.json")
        for team in ("red", "blue"):
            kills = sum(r["kills"] for r in m["rows"] if r["team"] == team)
            caps = sum(r["caps"] for r in m["rows"] if r["team"] == team)
            if m["teams"][team] != {"kills": kills, "caps": caps}:
                fail(f"match {m['number']}: {team} totals {m['teams'][team]} != {kills}, {caps}")
        if m["players"] != len(m["rows"]):
            fail(f"match {m['number']}: {m['players']} players for {len(m['rows'])} rows")
        # The best player: the first of the largest formula key over flag captures alone
        # (caps without suicides; the order is a stable one).
        for r in m["rows"]:
            if r["suicides"] > r["caps"] or r["teamKills"] > r["grabs"]:
                fail(f"match {m['number']}: parts larger than their columns: {r}")
        if m["rows"]:
            best = max(m["rows"], key=lambda r: ((r["kills"] + 1 + 2 * (r["caps"] - r["suicides"]))
                                                 / (r["deaths"] + 1), -m["rows"].index(r)))
            if m["best"] != {k: best[k] for k in ("name", "display", "replaced")}:
                fail(f"match {m['number']}: best {m['best']}, not {best['name']}")
        elif m["best"] is not None:
            fail(f"match {m['number']}: a best player without rows")
    season = {s["name"]: [s["matches"], s["kills"], s["deaths"], s["grabs"], s["caps"],
                          s["carrierKills"]] for s in stats["season"]}
    if season != totals:
        fail(f"season {season} != sums over the matches {totals}")
    for s in stats["season"]:
        if s["captures"] + s["suicides"] != s["caps"] or \
           s["flagGrabs"] + s["teamKills"] != s["grabs"]:
            fail(f"{s['name']}: the parts do not add up to the pages' columns: {s}")
    check_ranking(stats["season"], 3, "the default")
    # season.csv holds the same rows, every field quoted, formulas defused.
    csv = open(os.path.join(site, "season.csv"), "rb").read().split(b"\r\n")
    if len(csv) != len(stats["season"]) + 2 or csv[-1] != b"":
        fail("season.csv does not hold one line per player")
    for line, s in zip(csv[1:], stats["season"]):
        name = s["name"].encode("latin-1").replace(b'"', b'""')
        if name[:1] in (b"=", b"+", b"-", b"@"):
            name = b"'" + name
        rank = b"" if s["rank"] is None else b"%d" % s["rank"]
        if not line.startswith(b'"%s","%s",' % (rank, name)):
            fail(f"season.csv line {line!r} does not start with rank and guarded name")
    print(f"{len(stats['matches'])} matches and {len(season)} players agree with the pages")


def season_key(s):
    return (s["kills"] + 1 + 2 * s["captures"]) / (s["deaths"] + 1)


def check_ranking(season, least, what):
    """Ranked: the players of at least `least` matches, by the formula over flag captures
    alone, numbered 1, 2 ...; then the others by the same key, without a rank."""
    ranked = [s for s in season if s["rank"] is not None]
    rest = [s for s in season if s["rank"] is None]
    if season != ranked + rest:
        fail(f"{what}: unranked players among the ranked")
    if [s["rank"] for s in ranked] != list(range(1, len(ranked) + 1)):
        fail(f"{what}: ranks {[s['rank'] for s in ranked]}")
    if any(s["matches"] < least for s in ranked) or any(s["matches"] >= least for s in rest):
        fail(f"{what}: a player ranked or left unranked against --min-matches {least}")
    if any(s["ranked"] != (s["rank"] is not None) for s in season):
        fail(f"{what}: \"ranked\" disagrees with \"rank\"")
    for part in (ranked, rest):
        keys = [season_key(s) for s in part]
        if keys != sorted(keys, reverse=True):
            fail(f"{what}: not ordered by the formula over flag captures alone")


PLAIN = [b"zed", b"ivo", b"nox", b"pim", b"ula", b"vex"]  # cleaned: their capitals


def head_to_head_sums(s):
    entries = s["opponents"] + [s["self"], s["nobody"]]
    return (sum(o["kills"] for o in entries),
            sum(o["deaths"] + o["teamKilledBy"] for o in entries),
            sum(o["teamKills"] for o in entries))


def page_table(page, table_id):
    """The cell texts of each body row of a table of a site page, tags taken out."""
    m = re.search(rb'<table id="%s">(.*?)</table>' % table_id.encode(), page, re.S)
    if not m:
        fail(f"no table {table_id}")
    rows = []
    # Cells and rows may leave out their end tags, as HTML allows.
    for body in re.findall(rb"<t(?:body|foot)>(.*?)</t(?:body|foot)>", m.group(1), re.S):
        for row in re.split(rb"<tr[^>]*>", body)[1:]:
            cells = re.split(rb"<td[^>]*>", re.sub(rb"</tr>\s*$", b"", row.strip()))[1:]
            rows.append([re.sub(rb"<[^>]*>", b"", c).strip() for c in cells])
    return rows


def check_players(root):
    prog = program_dir(root)
    maker = LogMaker(31).build(matches=10, open_end=True, cut_short=2)
    log = os.path.join(root, "p.log")
    with open(log, "wb") as f:
        f.write(maker.data())
    site = os.path.join(root, "site")
    site_run(prog, site, [log])
    stats = load_stats(site)
    season = stats["season"]
    by_name = {s["name"]: s for s in season}
    # Keys: only a-z, 0-9 and -, one page each, and no page of anyone else.
    keys = [s["key"] for s in season]
    if len(set(keys)) != len(keys) or not all(re.fullmatch(r"[a-z0-9-]+", k) for k in keys):
        fail(f"player keys {keys}")
    pages = sorted(n for n in os.listdir(site) if n.startswith("player-"))
    if pages != sorted(f"player-{k}.html" for k in keys):
        fail(f"player pages {pages} != the season's keys")
    # The head-to-head adds up to the columns: kills on anyone (himself and no named player
    # included) are the Kills column, deaths by anyone and by team kills the Deaths column.
    for s in season:
        kills, deaths, team_kills = head_to_head_sums(s)
        if (kills, deaths, team_kills) != (s["kills"], s["deaths"], s["teamKills"]):
            fail(f"{s['name']}: head-to-head {kills, deaths, team_kills} != columns "
                 f"{s['kills'], s['deaths'], s['teamKills']}")
        sums = [o["kills"] + o["deaths"] for o in s["opponents"]]
        if sums != sorted(sums, reverse=True):
            fail(f"{s['name']}: opponents not sorted by kills and deaths")
        page = open(os.path.join(site, s["page"]), "rb").read()
        h2h = page_table(page, "head-to-head")
        if h2h[-1][1:] != [b"%d" % n for n in (kills, s["deaths"] - sum(
                o["teamKilledBy"] for o in s["opponents"] + [s["self"], s["nobody"]]),
                team_kills, sum(o["teamKilledBy"] for o in s["opponents"] + [s["self"], s["nobody"]]))]:
            fail(f"{s['name']}: the page's head-to-head sum {h2h[-1]}")
        played = [int(r[0]) for r in page_table(page, "player-matches")][::-1]  # newest first
        want = [m["number"] for m in stats["matches"] if any(r["name"] == s["name"] for r in m["rows"])]
        if played != want:
            fail(f"{s['name']}: the page lists matches {played}, the site {want}")
    # Against the log: kills and team kills between plain names, counted in the matches that
    # list the killer (and the victim's deaths where the victim is listed).
    want = {}
    for m, counted in zip(maker.matches, stats["matches"]):
        listed = {r["name"] for r in counted["rows"]}
        for line in m["lines"]:
            for verb, field in ((b" blasted ", 0), (b" betrayed ", 1)):
                if verb not in line:
                    continue
                a, b = line.split(verb)
                if a == b or a not in PLAIN or b not in PLAIN:
                    continue
                a, b = a.decode().upper(), b.decode().upper()
                if a in listed:
                    want.setdefault((a, b), [0, 0, 0, 0])[field] += 1
                if b in listed:
                    want.setdefault((b, a), [0, 0, 0, 0])[2 + field] += 1
    got = {}
    for s in season:
        for o in s["opponents"]:
            if s["name"].lower().encode() in PLAIN and o["name"].lower().encode() in PLAIN:
                got[(s["name"], o["name"])] = [o["kills"], o["teamKills"], o["deaths"],
                                               o["teamKilledBy"]]
    if {k: v for k, v in got.items() if any(v)} != {k: v for k, v in want.items() if any(v)}:
        fail(f"head-to-head {got} != the log's {want}")
    for s in season:
        for o in s["opponents"]:
            if o["name"] in by_name and o["key"] != by_name[o["name"]]["key"]:
                fail(f"{s['name']}: opponent {o['name']} keyed {o['key']}")
    # Names are escaped everywhere but where names.dat replaces them, and links never nest.
    for name in pages + ["season.html", "index.html"]:
        page = open(os.path.join(site, name), "rb").read()
        for raw in (b"<B>KIM</B>", b"A&B<", b'Q"T'):
            if raw in page:
                fail(f"{name}: a name unescaped: {raw!r}")
        depth = 0
        for tag in re.findall(rb"<(/?)a[ >]", page, re.I):
            depth += -1 if tag else 1
            if depth not in (0, 1):
                fail(f"{name}: a link inside a link")
    print(f"{len(season)} player pages; head-to-head adds up to the columns and to the log "
          f"({len(want)} pairs of plain names)")

    # The edges, in one match: kills of and by "null", a victim "team's" that is not looked
    # up, a kill naming one player twice, a team kill and a suicide.
    edge = os.path.join(root, "edge.log")
    with open(edge, "wb") as f:
        f.write(b"[ref] round begins\nzed sides with red\nivo sides with red\n"
                b"null blasted zed\nzed blasted null\nzed blasted team's\nzed blasted zed\n"
                b"ivo betrayed zed\nzed betrayed ivo\nzed tripped over a mine\n"
                b"zed blasted ivo\nzed blasted ivo\nivo blasted zed\n[ref] round over\n")
    esite = os.path.join(root, "edge-site")
    site_run(prog, esite, [edge], "--min-matches", "1")
    zed = {s["name"]: s for s in json.load(open(os.path.join(esite, "stats.json")))["season"]}["ZED"]
    cases = [
        ("kills on no named player: \"null\" and \"team's\"", zed["nobody"]["kills"], 2),
        ("deaths by no named player: \"null\"", zed["nobody"]["deaths"], 1),
        ("a kill naming him twice: a kill", zed["self"]["kills"], 1),
        ("a kill naming him twice: a death", zed["self"]["deaths"], 1),
        ("kills on IVO", zed["opponents"][0]["kills"], 2),
        ("deaths by IVO", zed["opponents"][0]["deaths"], 1),
        ("team kills on IVO", zed["opponents"][0]["teamKills"], 1),
        ("team-killed by IVO", zed["opponents"][0]["teamKilledBy"], 1),
        ("the Kills column", zed["kills"], 5),
        ("the Deaths column: kills and team kills of him", zed["deaths"], 4),
        ("suicides", zed["suicides"], 1),
        ("flag grabs alone", zed["flagGrabs"], 0),
        ("team kills", zed["teamKills"], 1),
        ("caps column: captures and suicides", zed["caps"], 1),
        ("grabs column: grabs and team kills", zed["grabs"], 1),
    ]
    for what, got_n, want_n in cases:
        if got_n != want_n:
            fail(f"edge, {what}: {got_n} != {want_n}")
    if zed["nemesis"] != "IVO" or zed["favouriteVictim"] != "IVO":
        fail(f"edge: nemesis {zed['nemesis']}, favourite victim {zed['favouriteVictim']}")
    print(f"{len(cases)} edges of the head-to-head as the columns count them")

    # Crowded matches: 120 names, in one with few kills (more pairs of names than events, whose
    # kills are listed one by one and sorted) and in one with many (counted in a square).
    rng = random.Random(33)
    crowd = [b"p%03d" % i for i in range(120)]
    text = []
    want = {}
    for count in (60, 3000):
        text += [b"[ref] round begins"] + [n + b" sides with " + rng.choice([b"red", b"blue"])
                                           for n in crowd]
        match = {}
        for _ in range(count):
            a, b = rng.sample(crowd, 2)
            field = 0 if rng.random() < 0.8 else 1
            text.append(a + (b" blasted " if field == 0 else b" betrayed ") + b)
            match.setdefault((a.decode().upper(), b.decode().upper()), [0, 0])[field] += 1
        text.append(b"[ref] round over")
        want_match = {}
        for (a, b), (k, t) in match.items():
            want_match.setdefault((a, b), [0, 0, 0, 0])[:2] = [k, t]
        for (a, b), (k, t) in match.items():
            want_match.setdefault((b, a), [0, 0, 0, 0])[2:] = [k, t]
        want[count] = want_match
    crowded = os.path.join(root, "crowded.log")
    with open(crowded, "wb") as f:
        f.write(b"\n".join(text) + b"\n")
    csite = os.path.join(root, "crowded-site")
    site_run(prog, csite, [crowded], "--min-matches", "1")
    cstats = load_stats(csite)
    listed = [{r["name"] for r in m["rows"]} for m in cstats["matches"]]
    # The matches' sums, from the log, for the players each lists.
    expected = {}
    for names, count in zip(listed, (60, 3000)):
        for (a, b), v in want[count].items():
            if a in names:
                e = expected.setdefault((a, b), (0, 0, 0, 0))
                expected[(a, b)] = tuple(x + y for x, y in zip(e, v))
    got = {(s["name"], o["name"]): (o["kills"], o["teamKills"], o["deaths"], o["teamKilledBy"])
           for s in cstats["season"] for o in s["opponents"]}
    if len(listed) != 2 or got != expected:
        wrong = sorted(set(got.items()) ^ set(expected.items()))[:5]
        fail(f"crowded matches: head-to-head differs from the log: {wrong}")
    print(f"crowded matches of 120 names: {len(got)} pairs as the log has them")

    # --min-matches: who is ranked, and in which order.
    for least in (0, 1, 2, 5, 100):
        msite = os.path.join(root, f"min{least}")
        site_run(prog, msite, [log], "--min-matches", str(least))
        mseason = json.load(open(os.path.join(msite, "stats.json")))["season"]
        check_ranking(mseason, least, f"--min-matches {least}")
        if sorted(s["name"] for s in mseason) != sorted(by_name):
            fail(f"--min-matches {least}: players left out")
    r = site_run(prog, site, [log], "--min-matches", "x", check=False)
    if r.returncode != 2 or b"--min-matches" not in r.stderr:
        fail(f"--min-matches x: exit {r.returncode}, {r.stderr!r}")
    print("--min-matches 0, 1, 2, 5 and 100: ranked as they say, the others below")

    # A rerun writes the pages of the players whose figures changed, and only those.
    before = site_files(site)
    more = LogMaker(32).build(matches=2, open_end=False)
    with open(log, "ab") as f:
        f.write(b"\n[ref] round over\n" + more.data())
    r = site_run(prog, site, [log], "--verbose")
    written = {os.path.basename(p) for p in r.stdout.decode().splitlines()}
    after = site_files(site)
    changed = {n for n in after if n.startswith("player-") and after[n] != before.get(n)}
    wrote = {n for n in written if n.startswith("player-")}
    if wrote != changed or not changed or changed == {n for n in after if n.startswith("player-")}:
        fail(f"rerun: wrote player pages {sorted(wrote)}, changed {sorted(changed)}")
    once = os.path.join(root, "once")
    site_run(prog, once, [log])
    compare_sites(site_files(site), site_files(once), "the grown site")
    print(f"a rerun wrote the {len(wrote)} player pages that changed of {len(keys)}")


def player_files(site, key):
    """The player page of `key` and his archive pages, in order."""
    archives = sorted(n for n in os.listdir(site) if re.fullmatch(r"player-%s_\d{4}\.html" % re.escape(key), n))
    return f"player-{key}.html", archives


def long_careers():
    """A log of 330 matches of eight players: each plays in most of them."""
    return LogMaker(41, pool=PLAIN + [b"kip", b"lux"]).build(matches=330, open_end=True,
                                                            cut_short=1).data()


def long_career_site(root):
    """The site of long_careers(), for the browser."""
    prog = program_dir(root)
    log = os.path.join(root, "long.log")
    with open(log, "wb") as f:
        f.write(long_careers())
    site = os.path.join(root, "long-site")
    site_run(prog, site, [log])
    return site


def check_player_archives(root):
    """Long careers: a player page lists the newest 100 matches and links archive pages of 100
    each from his first; a full archive page is written once, and a grown site is the site of
    one run."""
    prog = program_dir(root)
    data = long_careers()
    log = os.path.join(root, "long.log")
    site = os.path.join(root, "grown")
    rng = random.Random(41)
    cuts = sorted(rng.sample(range(len(data) // 3, len(data)), 5)) + [len(data)]
    first = {}     # archive page -> its bytes when first written
    rewritten = set()
    for cut in cuts:
        with open(log, "wb") as f:
            f.write(data[:cut])
        r = site_run(prog, site, [log], "--verbose")
        for name in (os.path.basename(p) for p in r.stdout.decode().splitlines()):
            if re.fullmatch(r"player-.*_\d{4}\.html", name):
                if name in first:
                    rewritten.add(name)
                first.setdefault(name, open(os.path.join(site, name), "rb").read())
    if rewritten:
        fail(f"full archive pages written again: {sorted(rewritten)}")
    once = os.path.join(root, "once")
    # Hundreds of files on the run's threads: each takes the mode the umask gives.
    old_mask = os.umask(0o027)
    try:
        site_run(prog, once, [log])
    finally:
        os.umask(old_mask)
    modes = {oct(os.stat(os.path.join(once, n)).st_mode & 0o7777) for n in os.listdir(once)}
    if modes != {"0o640"}:
        fail(f"under umask 027 the site's files have the modes {sorted(modes)}")
    compare_sites(site_files(site), site_files(once), "a grown site of long careers")
    for name, data_then in first.items():
        if open(os.path.join(site, name), "rb").read() != data_then:
            fail(f"{name} changed after it was written")
    stats = load_stats(site)
    archived = 0
    for s in stats["season"]:
        played = [m for m in stats["matches"] if any(r["name"] == s["name"] for r in m["rows"])]
        sealed = [m["number"] for m in played if m["status"] != "in progress"]
        page, archives = player_files(site, s["key"])
        if len(archives) != len(sealed) // 100:
            fail(f"{s['name']}: archive pages {archives} for {len(sealed)} sealed matches")
        text = open(os.path.join(site, page), "rb").read()
        listed = [int(r[0]) for r in page_table(text, "player-matches")][::-1]
        want = [m["number"] for m in played]
        if listed != want[-max(100, len(want) - 100 * len(archives)):]:
            fail(f"{s['name']}: his page lists {listed[:3]}... of {len(listed)}")
        links = re.findall(rb'href="(player-[^"]*_\d{4}\.html)"', text)
        if [l.decode() for l in links] != archives:
            fail(f"{s['name']}: his page links {links}, the archive pages are {archives}")
        for k, name in enumerate(archives):
            rows = [int(r[0]) for r in page_table(open(os.path.join(site, name), "rb").read(),
                                                  "player-matches")][::-1]
            if rows != sealed[100 * k:100 * k + 100]:
                fail(f"{name}: matches {rows[:3]}... != his sealed {100 * k + 1} to {100 * k + 100}")
            archived += 1
    if archived < 4:
        fail(f"only {archived} archive pages: the careers are too short to test them")
    print(f"{len(cuts)} runs: {archived} player archive pages of 100 matches, each written once, "
          "the grown site the site of one run")

    # An appearance file of the layout before (or a killed run's): the next run, even with
    # nothing new in the log, makes every player page and archive page from the blocks.
    players = os.path.join(site, ".hexstat-site.players")
    data = open(players, "rb").read()
    with open(players, "wb") as f:
        f.write(b"hexstat-site-players 1" + data[len(b"hexstat-site-players 2"):])
    for name in os.listdir(site):
        if name.startswith("player-"):
            os.remove(os.path.join(site, name))
    site_run(prog, site, [log])
    compare_sites(site_files(site), site_files(once), "after an appearance file of the layout before")
    if not open(players, "rb").read().startswith(b"hexstat-site-players 2"):
        fail("the appearance file of the layout before was not made anew")
    print("an appearance file of the layout before: every player page made again from the blocks")

    # A pattern file without the records that give a side (the side choices and flag grabs):
    # nobody is listed any more, and every player page and archive page goes, as a site made
    # at once with that file has none.
    sideless = b"".join(l + b"\n" for l in PATTERNS.splitlines()
                        if b" sides with " not in l and b" took the " not in l)
    prog_sideless = program_dir(os.path.join(root, "sideless"), patterns=sideless)
    had = len([n for n in os.listdir(site) if n.startswith("player-")])
    site_run(prog_sideless, site, [log])
    once_sideless = os.path.join(root, "once-sideless")
    site_run(prog_sideless, once_sideless, [log])
    compare_sites(site_files(site), site_files(once_sideless), "a pattern edit that lists nobody")
    if any(n.startswith("player-") for n in os.listdir(site)):
        fail("player files left after a pattern edit that lists nobody")
    print(f"a pattern edit that lists nobody: its {had} player pages and archive pages removed")

    # A match of one log kept open while another log's 150 matches end: it is sealed after
    # them, the oldest of his matches, and his archive pages move by one.
    a = os.path.join(root, "a.log")
    b = os.path.join(root, "b.log")
    opened = b"[ref] round begins\nzed sides with red\nivo sides with blue\nzed blasted ivo\n"
    rounds = b"".join(b"[ref] round begins\nzed sides with red\nnox sides with blue\n"
                      b"zed blasted nox\n[ref] round over\n" for _ in range(150))
    site = os.path.join(root, "late")
    for a_data, b_data in ((opened, b""), (opened, rounds),
                           (opened + b"zed blasted ivo\n[ref] round over\n", rounds)):
        for path, data in ((a, a_data), (b, b_data)):
            with open(path, "wb") as f:
                f.write(data)
        site_run(prog, site, [a, b])
    once = os.path.join(root, "late-once")
    site_run(prog, once, [a, b])
    compare_sites(site_files(site), site_files(once), "a match sealed after 150 later ones")
    rows = [int(r[0]) for r in page_table(open(os.path.join(site, "player-zed_0001.html"), "rb").read(),
                                          "player-matches")]
    if sorted(rows) != list(range(1, 101)):
        fail(f"player-zed_0001.html lists {rows[-3:]}... after the late match")
    print("a match sealed after 150 later ones: his archive pages made again, as one run makes them")


# Names that clean to one key, entering a match in every order: the first to enter its
# table takes the plain key, whenever he is first listed and however the page ranks them.
COLLISIONS = [
    ("listed in the other order than they entered",
     b"a b sides with red\na-b sides with blue\na-b blasted zed\nzed sides with red\n"
     b"a b blasted zed\n", {"A B": "a-b", "A-B": "a-b-2"}),
    ("the first ranked first, then last",
     b"a-b sides with red\na b sides with blue\na-b blasted a b\na b blasted a-b\n"
     b"a b blasted a-b\na b blasted a-b\n", {"A-B": "a-b", "A B": "a-b-2"}),
    ("one entering as a victim, three names",
     b"a b sides with red\nzed sides with blue\nzed blasted a_b\na_b sides with blue\n"
     b"a.b sides with red\na.b blasted zed\na b blasted zed\na_b blasted a b\n",
     {"A B": "a-b", "A_B": "a-b-2", "A.B": "a-b-3"}),
]


def check_player_keys(root):
    prog = program_dir(root)
    for what, body, want in COLLISIONS:
        for ended in (False, True):
            data = b"[ref] round begins\n" + body + (b"[ref] round over\n" if ended else b"")
            log = os.path.join(root, "k.log")
            site = os.path.join(root, "kgrown")
            shutil.rmtree(site, ignore_errors=True)
            for end in [m.end() for m in re.finditer(rb"\n", data)]:
                with open(log, "wb") as f:
                    f.write(data[:end])
                site_run(prog, site, [log], "--min-matches", "1")
            once = os.path.join(root, "konce")
            shutil.rmtree(once, ignore_errors=True)
            site_run(prog, once, [log], "--min-matches", "1")
            compare_sites(site_files(site), site_files(once), f"keys, {what}")
            got = {s["name"]: s["key"] for s in json.load(open(os.path.join(site, "stats.json")))["season"]}
            if {n: k for n, k in got.items() if n in want} != want:
                fail(f"keys, {what}: {got}, want {want}")
    print(f"{len(COLLISIONS)} orders of names that clean to one key: the keys of a site grown "
          "line by line are the one-shot site's")


def check_recovered_players(root):
    """--recover from the state before a run that brought a new player, whose log is gone:
    his page goes with the matches that listed him."""
    prog = program_dir(root)
    one = os.path.join(root, "one.log")
    two = os.path.join(root, "two.log")
    with open(one, "wb") as f:
        f.write(b"[ref] round begins\nzed sides with red\nivo sides with blue\nzed blasted ivo\n"
                b"[ref] round over\n")
    with open(two, "wb") as f:
        f.write(b"[ref] round begins\nzed sides with red\nnox sides with blue\nnox blasted zed\n"
                b"[ref] round over\n")
    site = os.path.join(root, "rsite")
    site_run(prog, site, [one], "--min-matches", "1")
    site_run(prog, site, [one, two], "--min-matches", "1")
    if not os.path.exists(os.path.join(site, "player-nox.html")):
        fail("no page for the new player")
    with open(os.path.join(site, ".hexstat-site"), "ab") as f:
        f.write(b"damage\n")
    os.remove(two)
    site_run(prog, site, [one], "--min-matches", "1", "--recover")
    once = os.path.join(root, "ronce")
    site_run(prog, once, [one], "--min-matches", "1")
    compare_sites(site_files(site), site_files(once), "--recover after a new player's log went")
    print("--recover: the page of a player only the lost run knew is gone with his matches")


def fnv1a(data):
    h = 14695981039346656037
    for byte in data:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def layout_before(lines, i, out, head):
    """Copies a match record or a log's open match from lines[i] on as the layout before wrote
    it: rows of five counts and a team, no split or duel lines. Returns where it stopped."""
    words = lines[i].split(b" ")
    out.append(lines[i])
    if words[0] == b"match":
        rows = int(words[-1])
    else:
        rows = int(words[14])
    i += 1
    for _ in range(rows):
        out.append(b" ".join(lines[i].split(b" ")[:7]))
        i += 1
    if words[0] == b"log":
        carried = int(words[15])
        out.extend(lines[i:i + carried + 1])  # the team codes carried, the marks
        i += carried + 1
    while i < len(lines) and lines[i].split(b" ")[0] in (b"split", b"duels", b"openduels"):
        w = lines[i].split(b" ")
        i += 1 + (int(w[1]) if w[0] != b"split" else 0)
    return i


def state_of_layout_before(path):
    """Rewrites the state at `path` and its block files as the build before this one wrote
    them: no parts or duels in the matches, season totals without their parts, no players."""
    lines = open(path, "rb").read().split(b"\n")
    blocks = {}
    for line in lines:
        w = line.split(b" ")
        if w[0] == b"block" and len(w) == 5:
            index, gen = int(w[1]), int(w[2])
            name = "%s.b%04d.g%d" % (path, index, gen)
            blines = open(name, "rb").read().split(b"\n")
            out = [b"hexstat-site-block 1 %d" % index]
            i = 1
            while i < len(blines) and blines[i]:
                record = []
                i = layout_before(blines, i, record, False)
                body = b"\n".join(record) + b"\n"
                out.append(body[:-1])
                out.append(b"sum %x" % fnv1a(body))
                i += 1  # the record's own sum line
            data = b"\n".join(out) + b"\n"
            open(name, "wb").write(data)
            blocks[index] = len(data)
    out = [b"hexstat-site-state 3"]
    i = 1
    while i < len(lines):
        w = lines[i].split(b" ")
        if w[0] in (b"match", b"log") and len(w) > 5:
            i = layout_before(lines, i, out, True)
            continue
        i += 1
        if w[0] == b"block":
            out.append(b" ".join(w[:4] + [b"%d" % blocks[int(w[1])]]))
        elif w[0] == b"season":
            out.append(lines[i - 1])
            for _ in range(int(w[1])):
                out.append(b" ".join(lines[i].split(b" ")[:9]))
                i += 1
        elif w[0] in (b"versus", b"players"):
            i += int(w[1])
        elif w[0] == b"appearances":
            pass
        elif w[0] == b"end":
            out.append(lines[i - 1])
            break
        else:
            out.append(lines[i - 1])
    body = b"\n".join(out) + b"\n"
    open(path, "wb").write(body + b"sum %x\n" % fnv1a(body))


def check_upgrade(root):
    prog = program_dir(root)
    log = os.path.join(root, "u.log")
    with open(log, "wb") as f:
        # Over a block of matches, so that sealed matches and open ones both go through it.
        f.write(LogMaker(41).build(matches=106, open_end=True, cut_short=1).data())
    once = os.path.join(root, "once")
    site_run(prog, once, [log])
    old = os.path.join(root, "old")
    shutil.copytree(once, old)
    state_of_layout_before(os.path.join(old, ".hexstat-site"))
    for name in os.listdir(old):
        if name.startswith("player-") or name == ".hexstat-site.players":
            os.unlink(os.path.join(old, name))
    # The log still there: read again from its start, the site as one run makes it.
    site = os.path.join(root, "site")
    shutil.copytree(old, site)
    site_run(prog, site, [])
    compare_sites(site_files(site), site_files(once), "an upgraded site whose log is there")
    if not open(os.path.join(site, ".hexstat-site"), "rb").read().startswith(b"hexstat-site-state 4\n"):
        fail("the upgraded state is not of the current version")
    # The log gone: every match kept under its number, its page as it was, the parts unknown.
    gone = os.path.join(root, "gone")
    shutil.copytree(old, gone)
    os.rename(log, log + ".away")
    site_run(prog, gone, [])
    os.rename(log + ".away", log)
    want = json.load(open(os.path.join(once, "stats.json")))
    got = json.load(open(os.path.join(gone, "stats.json")))
    if [m["number"] for m in got["matches"]] != [m["number"] for m in want["matches"]]:
        fail("the upgrade lost or renumbered a match")
    if [m["date"] for m in got["matches"]] != [m["date"] for m in want["matches"]]:
        fail("the upgrade changed a match's date")
    for name in os.listdir(once):
        if name.startswith("match-") and name.endswith(".html") and \
           open(os.path.join(once, name), "rb").read() != open(os.path.join(gone, name), "rb").read():
            fail(f"the upgrade changed {name}")
    for s in got["season"]:
        if (s["captures"], s["suicides"], s["flagGrabs"], s["teamKills"]) != (0, 0, 0, 0) or \
           (s["unsplitCaps"], s["unsplitGrabs"]) != (s["caps"], s["grabs"]) or s["opponents"]:
            fail(f"{s['name']}: an upgraded match whose log is gone tells its parts: {s}")
    if b"?" not in open(os.path.join(gone, "index.html"), "rb").read() or \
       b"Older caps" not in open(os.path.join(gone, "season.html"), "rb").read():
        fail("the unknown parts are not marked")
    # Once upgraded, a rerun after a match appended reads only what is new, and still counts
    # every match once.
    with open(log, "ab") as f:
        f.write(b"\n[ref] round over\n" + LogMaker(42).build(matches=1, open_end=False).data())
    site_run(prog, site, [log])
    again = os.path.join(root, "again")
    site_run(prog, again, [log])
    compare_sites(site_files(site), site_files(again), "an upgraded site grown by a match")
    print(f"a state of the layout before: read again where the log is there (the site of "
          f"one run), kept with its parts unknown where it is gone ({len(got['matches'])} "
          "matches, none renumbered or moved in date)")


def check_rotation(root):
    prog = program_dir(root)
    first = LogMaker(11).build(matches=4, open_end=True, cut_short=0).data()
    log = os.path.join(root, "r.log")
    site = os.path.join(root, "site")
    with open(log, "wb") as f:
        f.write(first)
    site_run(prog, site, [log])
    before = load_stats(site)["matches"]
    cases = [("rotated", LogMaker(12).build(matches=3, open_end=False).data() + first),
             ("truncated", first[: len(first) // 3])]
    for what, data in cases:
        with open(log, "wb") as f:
            f.write(data)
        r = site_run(prog, site, [log])
        if b"read from its start as a new log" not in r.stderr:
            fail(f"{what}: nothing said on standard error: {r.stderr!r}")
        after = load_stats(site)["matches"]
        old = {m["number"]: m for m in after}
        for m in before:
            kept = old.get(m["number"])
            if kept is None or kept["rows"] != m["rows"]:
                fail(f"{what}: match {m['number']} of the earlier log was not kept")
            if m["status"] == "in progress" and kept["status"] != "unfinished":
                fail(f"{what}: the open match of the earlier log is {kept['status']}")
        # The new log's matches follow, numbered on, as one run on it alone gives them.
        fresh = os.path.join(root, "fresh-" + what)
        site_run(prog, fresh, [log])
        alone = load_stats(fresh)["matches"]
        tail = after[len(after) - len(alone):]
        if [m["rows"] for m in tail] != [m["rows"] for m in alone] or \
           tail[0]["number"] <= max(m["number"] for m in before):
            fail(f"{what}: the new log's matches are not those of a run on it alone")
        before = after
        print(f"{what}: read anew, {len(alone)} new matches after {tail[0]['number'] - 1} kept")


def check_rerender(root):
    prog = program_dir(root)
    data = LogMaker(21).build(matches=5, open_end=True).data()
    log = os.path.join(root, "x.log")
    with open(log, "wb") as f:
        f.write(data)
    site = os.path.join(root, "site")
    site_run(prog, site, [log])
    # The log goes away: only the stored tables can make the new pages.
    moved = log + ".away"
    os.rename(log, moved)
    changes = [
        ("names.dat", NAMES + b"IVO\n<U>Ivo</U>\n", []),
        ("header.htm", HEAD.replace(b"check", b"other head"), []),
        ("sort key", None, ["--sort", "kills"]),
    ]
    extra = []
    names = NAMES
    for what, content, more in changes:
        if what == "names.dat":
            names = content
            program_dir(root, names=names)
        elif what == "header.htm":
            with open(os.path.join(prog, "header.htm"), "wb") as f:
                f.write(content)
        extra = more or extra
        site_run(prog, site, [], *extra)
        os.rename(moved, log)
        once = os.path.join(root, "once")
        shutil.rmtree(once, ignore_errors=True)
        site_run(prog, once, [log], *extra)
        os.rename(log, moved)
        compare_sites(site_files(site), site_files(once), f"after a changed {what}")
        print(f"a changed {what}: every page made anew from the state, as one run makes it")
    # A team name: the same from the state alone.
    r = subprocess.run([CLI, "--program-dir", prog, "--red", "Reds", "--blue", BLUE, "--date",
                        DATE, "--site", site, *extra], capture_output=True)
    if r.returncode != 0 or b"Reds" not in open(os.path.join(site, "match-0001.html"), "rb").read():
        fail("a changed team name did not reach the pages")
    os.rename(moved, log)
    # A changed pattern file: the log is read again, matches keep their numbers.
    patterns = PATTERNS.replace(b"(start),\" round over\"", b"(start),\" round never over\"")
    program_dir(root, patterns=patterns, names=names)
    site_run(prog, site, [log], *extra)
    once = os.path.join(root, "once")
    shutil.rmtree(once, ignore_errors=True)
    site_run(prog, once, [log], *extra)
    compare_sites(site_files(site), site_files(once), "after a changed between.dat")
    print("a changed between.dat: the log read again, as one run reads it")


def check_lock(root):
    prog = program_dir(root)
    log = os.path.join(root, "l.log")
    with open(log, "wb") as f:
        f.write(LogMaker(31).build(matches=2).data())
    site = os.path.join(root, "site")
    site_run(prog, site, [log])
    holder = open(os.path.join(site, ".hexstat-lock"), "a")
    fcntl.flock(holder, fcntl.LOCK_EX)
    start = time.monotonic()
    r = site_run(prog, site, [log], "--no-wait", check=False)
    if r.returncode != 1 or b"another run is updating this site" not in r.stderr or \
       time.monotonic() - start > 5:
        fail(f"--no-wait under a held lock: exit {r.returncode}, {r.stderr!r}")
    waiting = subprocess.Popen([CLI, "--program-dir", prog, "--date", DATE, "--site", site, log],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.5)
    if waiting.poll() is not None:
        fail("a second run did not wait for the lock")
    fcntl.flock(holder, fcntl.LOCK_UN)
    holder.close()
    if waiting.wait(timeout=30) != 0:
        fail(f"the waiting run failed: {waiting.stderr.read()!r}")
    # A lock left by a killed run holds nothing: flock goes with its process.
    stuck = subprocess.Popen(["python3", "-c", "import fcntl,time,sys; f=open(sys.argv[1],'a');"
                              "fcntl.flock(f, fcntl.LOCK_EX); print('held', flush=True);"
                              "time.sleep(60)", os.path.join(site, ".hexstat-lock")],
                             stdout=subprocess.PIPE)
    stuck.stdout.readline()
    stuck.kill()
    stuck.wait()
    site_run(prog, site, [log], "--no-wait")
    print("the lock: --no-wait fails at once, a second run waits, a killed holder frees it")


def whole(site):
    """Every file of the site parses whole; returns a description of the first that does not."""
    for name, data in site_files(site).items():
        if name.endswith(".html") and not (data.endswith(b"</html>\n") or
                                           data.endswith(b"</BODY></HTML>\r\n")):
            return f"{name} is cut short"
        if name.endswith(".json"):
            try:
                json.loads(data)
            except ValueError:
                return f"{name} does not parse"
        if name == "season.csv" and not data.endswith(b"\r\n"):
            return "season.csv is cut short"
    files = site_files(site)
    for lister in ["index.html"] + [n for n in files if n.startswith("archive-")]:
        for page in re.findall(rb'href="((?:match|archive)-\d+\.html)"', files.get(lister, b"")):
            if not os.path.exists(os.path.join(site, page.decode())):
                return f"{lister} links {page.decode()}, which is not there"
    return None


def kill_at_random(cmd, span, rng):
    """Starts cmd and kills it after a random part of span; True when it was still running."""
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(rng.uniform(0, span))
    p.send_signal(signal.SIGKILL)
    return p.wait() == -signal.SIGKILL


def check_killed(root):
    prog = program_dir(root)
    log = os.path.join(root, "k.log")
    data = LogMaker(41).build(matches=300, open_end=True).data()
    with open(log, "wb") as f:
        f.write(data)
    site = os.path.join(root, "site")
    once = os.path.join(root, "once")
    start = time.monotonic()
    site_run(prog, once, [log])
    first_span = time.monotonic() - start
    rng = random.Random(4)
    base = [CLI, "--program-dir", prog, "--red", RED, "--blue", BLUE, "--date", DATE, "--site"]
    # A first run, and a run on a grown log, killed at random; the next run mends the site.
    for what, runs in (("first run", 8), ("grown log", 8)):
        killed = 0
        for k in range(runs):
            shutil.rmtree(site, ignore_errors=True)
            if what == "grown log":
                with open(log, "wb") as f:
                    f.write(data[: len(data) // 3])
                site_run(prog, site, [log])
                with open(log, "wb") as f:
                    f.write(data)
            killed += kill_at_random(base + [site, log], first_span, rng)
            problem = whole(site) if os.path.isdir(site) else None
            if problem:
                fail(f"{what} killed at random: {problem}")
            site_run(prog, site, [log])
            compare_sites(site_files(site), site_files(once), f"{what} killed, then run again")
        print(f"{what}: {killed} of {runs} runs killed while running, the next run mends it")
    site_run(prog, site, [log])
    start = time.monotonic()
    program_dir(root, names=NAMES + b"NOX\n<S>Nox</S>\n")
    site_run(prog, site, [])
    span = time.monotonic() - start
    rng = random.Random(5)
    killed = 0
    for k in range(25):
        names = NAMES + (b"NOX\n<S>Nox %d</S>\n" % k)
        program_dir(root, names=names)
        p = subprocess.Popen([CLI, "--program-dir", prog, "--red", RED, "--blue", BLUE,
                              "--date", DATE, "--site", site],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, span))
        p.send_signal(signal.SIGKILL)
        if p.wait() == -signal.SIGKILL:
            killed += 1
        problem = whole(site)
        if problem:
            fail(f"after a kill at random: {problem}")
    site_run(prog, site, [log])
    shutil.rmtree(once)
    site_run(prog, once, [log])
    compare_sites(site_files(site), site_files(once), "after the killed runs")
    if any(re.fullmatch(r"\.hexstat-[A-Za-z0-9]{6}\.part", n) for n in os.listdir(site)):
        fail("a killed run's unfinished file is still there after the next run")
    if killed < 5:
        fail(f"only {killed} of 25 runs were still running when killed")
    print(f"{killed} of 25 runs killed while running: every file whole each time, "
          "and the next run mends the rest")


def check_cron(root):
    prog = program_dir(root)
    good = os.path.join(root, "good.log")
    with open(good, "wb") as f:
        f.write(LogMaker(51).build(matches=3).data())
    site = os.path.join(root, "site")
    r = site_run(prog, site, [good])
    if r.stdout or r.stderr:
        fail(f"a run that succeeded printed {r.stdout!r} and {r.stderr!r}")
    # --verbose: every file the run put in place, one a line, and nothing else.
    program_dir(root, names=NAMES + b"NOX\n<S>Nox</S>\n")
    r = site_run(prog, site, [good], "--verbose")
    listed = sorted(os.path.basename(line) for line in r.stdout.decode().splitlines())
    # The finished matches' block files are written once, not again for new pages.
    present = sorted(n for n in os.listdir(site) if n != ".hexstat-lock" and
                     not re.fullmatch(r"\.hexstat-site\.b\d+\.g\d+", n))
    if listed != present or r.stderr:
        fail(f"--verbose listed {listed}, the site holds {present}; stderr {r.stderr!r}")
    r = site_run(prog, site, [good], "--verbose")
    if r.stdout:
        fail(f"--verbose on a site with nothing to do listed {r.stdout!r}")
    # Two logs that fail, one between good ones: each is one line, the others are still done.
    later = os.path.join(root, "later.log")
    with open(later, "wb") as f:
        f.write(LogMaker(52).build(matches=2, open_end=False).data())
    missing = os.path.join(root, "missing.log")
    unreadable = os.path.join(root, "dir.log")
    os.mkdir(unreadable)
    r = site_run(prog, site, [missing, good, unreadable, later], check=False)
    lines = r.stderr.decode(errors="replace").splitlines()
    if r.returncode != 1 or len(lines) != 2 or "missing.log" not in lines[0] or \
       "dir.log" not in lines[1]:
        fail(f"two failed logs: exit {r.returncode}, standard error {lines}")
    once = os.path.join(root, "once")
    site_run(prog, once, [good, later])
    compare_sites(site_files(site), site_files(once), "the logs beside the failed ones")
    print("cron: quiet on success, --verbose lists what was written, "
          "each failed log one line and exit 1, the other logs done")


def generations(seed):
    """Two generations of a console log: the first cut inside a match (read before the cut,
    then grown), the second begun anew after the move."""
    first = LogMaker(seed).build(matches=6, open_end=False, cut_short=0).data()
    cut = first.index(b"[ref] round begins on map 3")
    cut = first.index(b"\n", cut + 40) + 1
    second = LogMaker(seed + 1).build(matches=4, open_end=True, cut_short=0).data()
    return first[:cut], first, second


def counted(stats):
    """The matches of stats.json without what differs between logs: their log's name."""
    return [(m["number"], m["status"], m["rows"]) for m in stats["matches"]]


def check_logrotate(root):
    prog = program_dir(root)
    start, first, second = generations(81)
    whole_log = os.path.join(root, "whole.log")
    cases = [
        ("a glob of both", True, [["console.log", "console.log.1"]]),
        ("the new name alone", True, [["console.log"], ["console.log.1", "console.log"]]),
        ("the old name, then the new", True, [["console.log.1"], ["console.log"]]),
        ("compressed, a glob of both", "gzip", [["console.log", "console.log.1.gz"]]),
        ("beside a symbolic and a hard link", False,
         [["console.log", "sym.log", "hard.log"], ["hard.log", "sym.log"]]),
    ]
    for what, rotate, runs in cases:
        d = os.path.join(root, re.sub(r"\W", "_", what))
        os.mkdir(d)
        log = os.path.join(d, "console.log")
        with open(log, "wb") as f:
            f.write(start)
        site = os.path.join(d, "site")
        site_run(prog, site, [log])
        with open(log, "ab") as f:
            f.write(first[len(start):])
        if rotate == "gzip":
            with open(log, "rb") as f, gzip.open(log + ".1.gz", "wb") as g:
                g.write(f.read())
            os.remove(log)
            with open(log, "wb") as f:
                f.write(second)
        elif rotate:
            os.rename(log, log + ".1")
            with open(log, "wb") as f:
                f.write(second)
        else:
            os.symlink(log, os.path.join(d, "sym.log"))
            os.link(log, os.path.join(d, "hard.log"))
        for logs in runs:
            site_run(prog, site, [os.path.join(d, n) for n in logs])
        with open(whole_log, "wb") as f:
            f.write(first + second if rotate else first)
        once = os.path.join(d, "once")
        site_run(prog, once, [whole_log])
        got = load_stats(site)
        want = load_stats(once)
        # Team codes carry from one generation into the next only in the joined log: the
        # matches of the new generation are compared where they are self-contained.
        mk = LogMaker(82).build(matches=4, open_end=True, cut_short=0) if rotate else None
        skip = set()
        if mk:
            for i, m in enumerate(mk.matches):
                if not m["contained"]:
                    skip.add(6 + i + 1)
        g = [m for m in counted(got) if m[0] not in skip]
        w = [m for m in counted(want) if m[0] not in skip]
        if len(got["matches"]) != len(want["matches"]) or g != w:
            fail(f"{what}: {len(got['matches'])} matches, not those of one log of the "
                 f"generations ({len(want['matches'])})")
        for m in want["matches"]:
            if m["number"] in skip:
                continue
            page = "match-%04d.html" % m["number"]
            if open(os.path.join(site, page), "rb").read() != \
                    open(os.path.join(once, page), "rb").read():
                fail(f"{what}: {page} differs from the one-log site's")
        print(f"{what}: {len(got['matches'])} matches, each once, as one log of the "
              "generations")


def check_patterns(root):
    prog = program_dir(root)
    log = os.path.join(root, "console.log")
    site = os.path.join(root, "site")
    with open(log, "wb") as f:
        f.write(LogMaker(91).build(matches=5, open_end=False).data())
    site_run(prog, site, [log])
    lost = load_stats(site)["matches"]
    # The game rewrites its log at its start: a shorter log of other matches.
    second = LogMaker(92).build(matches=3, open_end=True).data()
    with open(log, "wb") as f:
        f.write(second)
    site_run(prog, site, [log])
    before = load_stats(site)["matches"]
    # One record less: team kills count no more.
    patterns = PATTERNS.replace(b'(start)," betrayed ","betrayed ",(end),teamkill\n', b"")
    program_dir(root, patterns=patterns)
    r = site_run(prog, site, [log])
    r2 = subprocess.run([CLI, "--program-dir", prog, "--red", RED, "--blue", BLUE, "--date",
                         "07-01-2026", "--site", site, log], capture_output=True)
    if r.returncode or r2.returncode:
        fail("a run after the pattern edit failed")
    after = load_stats(site)["matches"]
    if [m["number"] for m in after] != [m["number"] for m in before]:
        fail(f"numbers {[m['number'] for m in after]} != {[m['number'] for m in before]}")
    for old, new in zip(lost, after):
        if {**old, "earlierPatterns": True} != new:
            fail(f"match {old['number']} of the lost generation changed")
    index = open(os.path.join(site, "index.html"), "rb").read()
    if index.count(b'<span class="older">*</span>') != len(lost):
        fail("the index does not mark each match of the lost generation")
    once = os.path.join(root, "once")
    site_run(prog, once, [log])
    alone = load_stats(once)["matches"]
    tail = after[len(lost):]
    # An ended match keeps the day it was first seen ended; an open one shows the last run's.
    def seen(m):
        return (m["status"], m["rows"], m["date"] if m["status"] != "in progress" else None)
    if [seen(m) for m in tail] != [seen(m) for m in alone]:
        fail("the log still there was not read again as one run with the new patterns reads it")
    for m, a in zip(tail, alone):
        if m["status"] == "in progress":
            continue
        if open(os.path.join(site, m["page"]), "rb").read() != \
                open(os.path.join(once, a["page"]), "rb").read():
            fail(f"{m['page']} is not the page a run with the new patterns makes")
    print(f"a rewritten log, then an edited between.dat: {len(lost)} matches of the lost "
          f"generation kept and marked, {len(tail)} read again under their numbers")


# Texts of every kind for the text check and the browser: UTF-8 and Windows-1252 bytes, markup
# that would end a chart or start a script if it were written as it is.
TEXT_RED = "Bl\u00e5b\u00e6r </svg><script>top.pwned=1</script>".encode("utf-8")
TEXT_BLUE = b"R\xf8d & <b>Ul\xe6ve</b> \x80"
TEXT_NAMES = (b'ZED\n<a href="zed.html">Z\xc3\xa9d &amp; co</a>\n'
              b"IVO\n<i>Iv\xf6</i> </svg>\n")
TEXT_POOL = [b"zed", b"ivo", b"</svg><script>top.pwned=1</script>", b"<b>kim</b>", b"a&b",
             b'q"t', b"<img src=x onerror=top.pwned=2>", b"old tom", b"nox", b"pim",
             b"wm" * 22]
TEXT_LOGS = [b"s\xe9ason <i>&\"'.log", "fj\u00e5r.log".encode("utf-8")]
CP1252 = {b: bytes([b]).decode("cp1252", errors="ignore") or chr(b) for b in range(256)}


def as_text(data):
    """The rule of the site's UTF-8 pages: valid UTF-8 as it is, else byte by byte."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return "".join(CP1252[b] for b in data)


def markup_text(html_text):
    import html as h
    return h.unescape(re.sub(r"<[^>]*>", "", html_text))


def text_site(root, matches=(60, 50)):
    """A site of more than 100 matches over two logs with the texts above; its directory."""
    prog = program_dir(root, names=TEXT_NAMES)
    logs = []
    for n, (name, count) in enumerate(zip(TEXT_LOGS, matches)):
        path = os.path.join(root.encode(), name)
        maker = LogMaker(300 + n, TEXT_POOL).build(matches=count, open_end=n == len(matches) - 1)
        with open(path, "wb") as f:
            f.write(maker.data())
        logs.append(path)
    site = os.path.join(root, "text-site")
    cmd = [CLI, "--program-dir", prog, "--red", TEXT_RED, "--blue", TEXT_BLUE, "--date", DATE,
           "--site", site, *logs]
    r = subprocess.run(cmd, capture_output=True)
    if r.returncode != 0:
        fail(f"the site of texts: exit {r.returncode}: {r.stderr.decode(errors='replace')}")
    return site


class Elements(html.parser.HTMLParser):
    """Start tags and texts of a page, each with the tags open around it."""

    VOID = {"meta", "link", "br", "img", "input", "hr", "rect", "line", "polyline", "circle"}

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.tags = []   # (tag, attrs, ancestors)
        self.texts = []  # (text, ancestors)
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs), list(self.stack)))
        if tag not in self.VOID:
            self.stack.append((tag, dict(attrs)))

    def handle_startendtag(self, tag, attrs):
        self.tags.append((tag, dict(attrs), list(self.stack)))

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        self.texts.append((data, list(self.stack)))

    def inside(self, tag, cls=None, id=None):
        """The texts inside an element, joined per element, in page order."""
        out, current, key = [], [], None
        for text, stack in self.texts:
            hit = next((i for i, (t, a) in enumerate(stack) if t == tag and
                        (cls is None or cls in a.get("class", "").split()) and
                        (id is None or a.get("id") == id)), None)
            if hit is None:
                continue
            ident = id_of(stack[hit][1])
            if ident != key and current:
                out.append("".join(current))
                current = []
            key = ident
            current.append(text)
        if current:
            out.append("".join(current))
        return out


def id_of(attrs):
    return id(attrs)


CHART_TAGS = {"svg", "g", "title", "text", "rect", "line", "polyline", "circle"}


def check_text(root):
    site = text_site(root)
    stats = json.load(open(os.path.join(site, "stats.json"), encoding="utf-8"))
    red, blue = as_text(TEXT_RED), as_text(TEXT_BLUE)
    logs = {as_text(n) for n in TEXT_LOGS}
    charts = {"index.html": ["teams-chart"], "archive-0001.html": ["teams-chart"],
              "season.html": ["players-chart", "teams-chart"]}
    for page, want_charts in charts.items():
        data = open(os.path.join(site, page), "rb").read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as e:
            fail(f"{page} is not UTF-8: {e}")
        if '<meta charset="utf-8">' not in text:
            fail(f"{page} does not declare UTF-8")
        dom = Elements(text)
        scripts = [t for t, _, _ in dom.tags if t == "script"]
        if len(scripts) != (1 if page == "season.html" else 0):
            fail(f"{page}: {len(scripts)} script elements")
        if [t for t, _, _ in dom.tags if t == "img"]:
            fail(f"{page}: a name made an image")
        svgs = [a.get("id") for t, a, _ in dom.tags if t == "svg"]
        if svgs != want_charts:
            fail(f"{page}: charts {svgs}, not {want_charts}")
        for t, _, stack in dom.tags:
            if any(s == "svg" for s, _ in stack) and t not in CHART_TAGS:
                fail(f"{page}: a <{t}> inside a chart")
        if any(s == "svg" for s, _ in dom.stack):
            fail(f"{page}: a chart left open")
        legend = [x for x, stack in dom.texts if any(a.get("class") == "legend" for _, a in stack)]
        if red not in legend or blue not in legend:
            fail(f"{page}: the legend {legend} does not name the teams {red!r}, {blue!r}")
        if page != "season.html":
            heads = dom.inside("th", cls="red") + dom.inside("th", cls="blue")
            if heads != [red, blue]:
                fail(f"{page}: team headings {heads}, not {[red, blue]}")
            named = set(dom.inside("td", cls="log"))
            if not named or not named <= logs:
                fail(f"{page}: log names {named}, not among {logs}")
    season = Elements(open(os.path.join(site, "season.html"), encoding="utf-8").read())
    # Names from names.dat are the owner's HTML in the table and text in the chart.
    # Every name links its player page; the owner's own link stays beside it, not around it.
    links = [a.get("href") for t, a, stack in season.tags if t == "a" and
             any(x.get("id") == "season" for _, x in stack)]
    owners = [h for h in links if not h.startswith("player-")]
    if owners != ["zed.html"] or links.index("zed.html") + 1 != links.index("player-zed.html"):
        fail(f"season.html: the display name's link is {links}")
    if any(not os.path.exists(os.path.join(site, h)) for h in links if h.startswith("player-")):
        fail(f"season.html: a player link without its page: {links}")
    # The season table's name cells, the player page's marker beside an owner's name left out.
    cells = []
    for text, stack in season.texts:
        tds = [id(a) for t, a in stack if t == "td" and "name" in a.get("class", "").split()]
        if not tds or not any(a.get("id") == "season" for _, a in stack):
            continue
        if not cells or cells[-1][0] != tds[-1]:
            cells.append([tds[-1], ""])
        if any(a.get("class") == "player-page" for _, a in stack):
            cells[-1][1] = cells[-1][1].removesuffix(" ")  # the blank before the marker
        else:
            cells[-1][1] += text
    cells = [c for _, c in cells]
    want = []
    for row in stats["season"]:
        want.append(markup_text(row["display"]) if row["replaced"] else row["display"])
    if cells != want:
        fail(f"season.html: name cells {cells} != {want}")
    for must in ("Z\u00e9d & co", "Iv\u00f6 ", "</SVG><SCRIPT>TOP.PWNED=1</SCRIPT>",
                 "<IMG SRC=X ONERROR=TOP.PWNED=2>"):
        if must not in cells:
            fail(f"season.html: no name cell shows {must!r}")
    labels = [x for x, stack in season.texts if any(a.get("class") == "label" for _, a in stack)]
    want = [f"{i}. {w}" for i, w in enumerate(want[:30], 1)]
    if labels != want:
        fail(f"season.html: chart labels {labels} != {want}")
    # stats.json: the same rule.
    if stats["teams"] != {"red": red, "blue": blue}:
        fail(f"stats.json teams {stats['teams']}")
    if {m["log"] for m in stats["matches"]} != logs:
        fail(f"stats.json logs {set(m['log'] for m in stats['matches'])} != {logs}")
    displays = {r["name"]: r["display"] for r in stats["season"]}
    want = {"ZED": as_text(TEXT_NAMES.split(b"\n")[1]), "IVO": as_text(TEXT_NAMES.split(b"\n")[3])}
    if {k: displays.get(k) for k in want} != want:
        fail(f"stats.json display names {displays} lack {want}")
    # The match pages keep the bytes of a single run.
    page = open(os.path.join(site, stats["matches"][0]["page"]), "rb").read()
    if TEXT_RED not in page or TEXT_BLUE not in page:
        fail("a match page does not hold the team names' own bytes")
    print(f"{len(stats['matches'])} matches, {len(stats['season'])} players: index, archive and "
          "season in UTF-8, names as text in tables, charts and stats.json")


def check_damage(root):
    prog = program_dir(root)
    log = os.path.join(root, "d.log")
    data = LogMaker(95).build(matches=6, open_end=True).data()
    site = os.path.join(root, "site")
    for cut in (len(data) // 3, 2 * len(data) // 3, len(data)):
        with open(log, "wb") as f:
            f.write(data[:cut])
        site_run(prog, site, [log])
    state_path = os.path.join(site, ".hexstat-site")
    good = open(state_path, "rb").read()
    files = site_files(site)
    rng = random.Random(96)
    trials = 150
    for _ in range(trials):
        bad = bytearray(good)
        at = rng.randrange(len(bad))
        bad[at] = (bad[at] + rng.randrange(1, 256)) % 256
        with open(state_path, "wb") as f:
            f.write(bad)
        r = site_run(prog, site, [log], check=False)
        if r.returncode != 1 or b"--recover" not in r.stderr:
            fail(f"a changed byte {at} of the state: exit {r.returncode}, {r.stderr!r}")
        if site_files(site) != files:
            fail("a refused state changed the site")
    r = site_run(prog, site, [log], "--recover", check=False)
    if r.returncode != 0 or b"previous state" not in r.stderr:
        fail(f"--recover: exit {r.returncode}, {r.stderr!r}")
    once = os.path.join(root, "once")
    site_run(prog, once, [log])
    compare_sites(site_files(site), site_files(once), "after --recover")
    os.remove(state_path)
    os.mkfifo(state_path)
    start = time.monotonic()
    r = subprocess.run([CLI, "--program-dir", prog, "--site", site, log], capture_output=True,
                       timeout=30)
    if r.returncode != 1 or time.monotonic() - start > 10:
        fail(f"a pipe as the state: exit {r.returncode} after {time.monotonic() - start:.1f} s")
    print(f"{trials} changed bytes of the state refused with nothing written, --recover "
          "rebuilt the site, a pipe as the state refused at once")


def check_stats_prefix(prog, root):
    data = LogMaker(67).build(matches=12, open_end=False, cut_short=0).data()
    starts = [m.start() for m in re.finditer(rb"\[ref\] round begins", data)]
    log = os.path.join(root, "p.log")
    site = os.path.join(root, "prefix-site")
    once = os.path.join(root, "prefix-once")

    def in_prefix(path):  # the first match's number, a byte of the part a rerun copies
        text = open(path, "rb").read()
        return text.index(b'"number": 1,') + len(b'"number": ')

    def flip_in_place(path, keep_times):
        st = os.stat(path)
        at = in_prefix(path)
        with open(path, "r+b") as f:
            f.seek(at)
            byte = f.read(1)
            f.seek(at)
            f.write(bytes([byte[0] ^ 0x01]))
        if keep_times:
            os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))

    def same_size_copy(path, keep_times):
        st = os.stat(path)
        text = bytearray(open(path, "rb").read())
        text[in_prefix(path)] ^= 0x01
        with open(path + ".new", "wb") as f:
            f.write(text)
        if keep_times:
            os.utime(path + ".new", ns=(st.st_atime_ns, st.st_mtime_ns))
        os.replace(path + ".new", path)

    def removed(path, keep_times):  # an admin's way of asking for it anew
        os.remove(path)

    planted = os.path.join(root, "prefix-planted.json")
    planted_text = []

    def linked(path, keep_times):  # a link to a stranger's copy of the same text
        shutil.copy(path, planted)
        planted_text.append(open(planted, "rb").read())
        os.remove(path)
        os.symlink(planted, path)

    cases = [("untouched", None, False),
             ("removed", removed, False),
             ("replaced by a link to a copy", linked, False),
             ("a byte changed in place", flip_in_place, False),
             ("a byte changed in place, its times put back", flip_in_place, True),
             ("replaced by a file of the same size", same_size_copy, False),
             ("replaced by a file of the same size and times", same_size_copy, True)]
    upto = starts[-len(cases)]
    with open(log, "wb") as f:
        f.write(data[:upto])
    site_run(prog, site, [log])
    for (what, damage, keep_times), end in zip(cases, starts[-len(cases) + 1:] + [len(data)]):
        if damage:
            damage(os.path.join(site, "stats.json"), keep_times)
        with open(log, "ab") as f:
            f.write(data[upto:end])
        upto = end
        site_run(prog, site, [log])
        # The one-shot site of the same bytes, under the name the lists show.
        shutil.rmtree(once, ignore_errors=True)
        os.makedirs(os.path.join(root, "prefix-whole"), exist_ok=True)
        whole_log = os.path.join(root, "prefix-whole", "p.log")
        shutil.copy(log, whole_log)
        site_run(prog, once, [whole_log])
        got = open(os.path.join(site, "stats.json"), "rb").read()
        want = open(os.path.join(once, "stats.json"), "rb").read()
        if got != want:
            fail(f"stats.json {what}: the rerun's is not the one-shot site's")
        if damage is linked and (os.path.islink(os.path.join(site, "stats.json")) or
                                 open(planted, "rb").read() != planted_text[0]):
            fail("stats.json replaced by a link: the link is not replaced, or its target changed")
    print(f"stats.json {', '.join(c[0] for c in cases[1:])}: each written whole again by the "
          "rerun")


def check_blocks(root):
    prog = program_dir(root)
    data = LogMaker(61).build(matches=260, open_end=False, cut_short=0).data()
    log = os.path.join(root, "b.log")
    os.mkdir(os.path.join(root, "whole"))
    whole_log = os.path.join(root, "whole", "b.log")  # the name the lists show
    with open(whole_log, "wb") as f:
        f.write(data)
    cut = data.rindex(b"[ref] round begins")
    with open(log, "wb") as f:
        f.write(data[:cut])
    site = os.path.join(root, "site")
    site_run(prog, site, [log])

    def stats_of(pattern):
        return {n: os.stat(os.path.join(site, n)) for n in os.listdir(site)
                if re.fullmatch(pattern, n)}
    blocks = stats_of(r"\.hexstat-site\.b\d+\.g\d+")
    if sorted(blocks) != [".hexstat-site.b%04d.g1" % b for b in (1, 2, 3)]:
        fail(f"259 finished matches in the block files {sorted(blocks)}")
    kept = stats_of(r"archive-\d+\.html|match-\d+\.(html|json)")
    summary = os.stat(os.path.join(site, ".hexstat-site.summary"))
    # One match more: the finished blocks, archive pages and match pages stay as they are,
    # the last block and the summary file grow in place.
    with open(log, "ab") as f:
        f.write(data[cut:])
    site_run(prog, site, [log])
    after = stats_of(r"\.hexstat-site\.b\d+\.g\d+")
    same = lambda a, b: (a.st_ino, a.st_mtime_ns, a.st_size) == (b.st_ino, b.st_mtime_ns, b.st_size)
    for name in (".hexstat-site.b0001.g1", ".hexstat-site.b0002.g1"):
        if not same(after[name], blocks[name]):
            fail(f"{name}, a block of finished matches, was written again")
    last = ".hexstat-site.b0003.g1"
    grown_summary = os.stat(os.path.join(site, ".hexstat-site.summary"))
    for name, old, new in ((last, blocks[last], after[last]),
                           ("the summary file", summary, grown_summary)):
        if old.st_ino != new.st_ino or new.st_size <= old.st_size:
            fail(f"{name} was not appended to in place")
    now = stats_of(r"archive-\d+\.html|match-\d+\.(html|json)")
    rewritten = sorted(n for n in kept if not same(kept[n], now[n]))
    if rewritten:
        fail(f"a rerun after one match wrote again {rewritten[:5]}")
    if sorted(set(now) - set(kept)) != ["match-0260.html", "match-0260.json"]:
        fail(f"new files {sorted(set(now) - set(kept))}")
    once = os.path.join(root, "once")
    site_run(prog, once, [whole_log])
    compare_sites(site_files(site), site_files(once), "a site grown by one match")
    print("one match appended: 2 finished blocks, 2 archive pages and 518 match files untouched, "
          "the last block and the summary appended to")

    # stats.json changed between runs: a rerun copies the sealed matches' part of the last
    # one without reading it only while it is the very file that run left (its inode, size
    # and times); any other is read, found changed and written whole again.
    check_stats_prefix(prog, root)

    # A changed byte of a finished match's record: refused when the block is read, and
    # --recover keeps every other match.
    path = os.path.join(site, ".hexstat-site.b0001.g1")
    block = bytearray(open(path, "rb").read())
    at = block.index(b"\n=", len(block) // 2) + 2
    lost = int(re.findall(rb"^match (\d+) ", bytes(block[:at]), re.M)[-1])
    block[at] ^= 0x20
    with open(path, "wb") as f:
        f.write(block)
    files = site_files(site)
    names = NAMES + b"IVO\n<U>Ivo</U>\n"
    program_dir(root, names=names)
    r = site_run(prog, site, [log], check=False)
    if r.returncode != 1 or b"--recover" not in r.stderr or b"b0001" not in r.stderr:
        fail(f"a damaged block: exit {r.returncode}, {r.stderr!r}")
    if site_files(site) != files:
        fail("a refused block changed the site")
    r = site_run(prog, site, [log], "--recover", check=False)
    if r.returncode != 0 or b"1 matches of damaged block files" not in r.stderr:
        fail(f"--recover of a damaged block: exit {r.returncode}, {r.stderr!r}")
    shutil.rmtree(once)
    site_run(prog, once, [whole_log])
    want = [m for m in load_stats(once)["matches"] if m["number"] != lost]
    got = load_stats(site)["matches"]
    if [(m["number"], m["rows"]) for m in got] != [(m["number"], m["rows"]) for m in want]:
        fail(f"--recover did not keep every match but {lost}")
    if os.path.exists(os.path.join(site, "match-%04d.html" % lost)) or whole(site):
        fail(f"the lost match's page is still there, or {whole(site)}")
    with open(log, "ab") as f:
        f.write(b"[ref] round begins\nzed sides with red\nzed blasted ivo\n[ref] round over\n")
    site_run(prog, site, [log])
    if load_stats(site)["matches"][-1]["number"] != 261:
        fail("the lost match's number was given again")
    print(f"a damaged record of match {lost} refused; --recover kept the 259 others, and its "
          "number stays given")


def cpu_ticks(pid):
    """utime + stime of a process, in clock ticks, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_for(what, test, timeout):
    """Polls test() until it gives something true; returns it with the seconds it took."""
    start = time.monotonic()
    while True:
        got = test()
        if got:
            return got, time.monotonic() - start
        if time.monotonic() - start > timeout:
            fail(f"{what}: not seen within {timeout} s")
        time.sleep(0.01)


def read_or_empty(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


REFRESH = b'<meta http-equiv="refresh" content="%d">'


def follower(prog, site, logs, interval, *extra, ignore=()):
    """A follower started with the signals `ignore` ignored, as nohup starts a program."""
    def ignored():
        for sig in ignore:
            signal.signal(sig, signal.SIG_IGN)
    return subprocess.Popen([CLI, "--program-dir", prog, "--red", RED, "--blue", BLUE, "--date",
                             DATE, "--site", site, "--follow", "--interval", str(interval),
                             *extra, *logs], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=ignored)


def stop(p, sig=signal.SIGTERM, what="the follower"):
    p.send_signal(sig)
    try:
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        fail(f"{what} did not end on signal {sig}")
    if p.returncode != 0:
        fail(f"{what} ended by signal {sig} with exit {p.returncode}: {err!r}")
    return out


def check_follow(root):
    prog = program_dir(root)
    logs = os.path.join(root, "logs")
    os.mkdir(logs)
    log = os.path.join(logs, "console.log")
    site = os.path.join(root, "site")
    interval = 1
    # A match whose players all choose a side inside it: its page is a single run's over it.
    sides = [b"zed sides with red", b"ivo sides with blue", b"nox sides with red",
             b"<b>kim</b> sides with blue"]
    body = sides + [b"zed blasted ivo", b"nox took the blue flag", b"ivo blasted nox"]
    with open(log, "wb") as f:
        f.write(b"zed sides with blue\n[ref] round begins\n" + b"".join(l + b"\n" for l in body))
    site_run(prog, site, [log])  # a site of cron's first, whose open page has no refresh

    def single(lines):
        part = os.path.join(root, "part.log")
        with open(part, "wb") as f:
            f.write(b"".join(l + b"\n" for l in lines))
        return single_run(prog, part, os.path.join(root, "single.html"))

    page = os.path.join(site, "match-0001.html")
    index = os.path.join(site, "index.html")
    p = follower(prog, site, [log], interval)
    try:
        live, _ = wait_for("the refresh on the open match's page",
                           lambda: (lambda b: b if REFRESH % interval in b else None)(
                               read_or_empty(page)), 10)
        if live.replace(REFRESH % interval, b"", 1) != single(body):
            fail("the open page is not the single run's page and the refresh")
        if REFRESH % interval not in read_or_empty(index):
            fail("index.html has no refresh while a match is in progress")
        lock = read_or_empty(os.path.join(site, ".hexstat-lock"))
        for extra in (["--no-wait"], []):
            start = time.monotonic()
            r = site_run(prog, site, [log], *extra, check=False)
            if r.returncode != 1 or b"follower" not in r.stderr or b"%d" % p.pid not in r.stderr \
               or time.monotonic() - start > 5:
                fail(f"a run {extra} beside the follower: exit {r.returncode}, {r.stderr!r}, "
                     f"lock holds {lock!r}")
        # Kills appended one at a time: each shows within two intervals of its write.
        latencies = []
        for k in range(5):
            time.sleep(random.uniform(0, interval))
            line = b"zed blasted ivo"
            body.append(line)
            kills = sum(1 for l in body if l == line)
            with open(log, "ab") as f:
                f.write(line + b"\n")

            def shown():
                rows = [r for r in page_rows(read_or_empty(page)) if r[3] == b"<I>Zed the bold</I>"]
                return rows and rows[0][1][0] == kills
            _, took = wait_for(f"kill {k + 1} on the open page", shown, 2 * interval)
            latencies.append(took)
        live = read_or_empty(page)
        if live.replace(REFRESH % interval, b"", 1) != single(body):
            fail("the grown open page is not the single run's page and the refresh")
        # No change, no work: not one tick of processor time while the log stays as it is.
        time.sleep(interval + 0.5)
        before = cpu_ticks(p.pid)
        time.sleep(10)
        idle = cpu_ticks(p.pid) - before
        # ThreadSanitizer's runtime keeps a thread of its own that wakes every ~100 ms.
        tsan = "thread" in os.environ.get("HEXSTAT_SANITIZE", "") or "TSAN_OPTIONS" in os.environ
        allowed = 20 if tsan else 0
        if idle > allowed:
            fail(f"the follower used {idle} ticks of processor time in 10 s without a change")
        # The match ends: the page becomes the single run's, byte for byte.
        with open(log, "ab") as f:
            f.write(b"[ref] round over\n")
        ended, _ = wait_for("the end of the match",
                            lambda: (lambda b: b if b and REFRESH % interval not in b else None)(
                                read_or_empty(page)), 2 * interval)
        if ended != single(body):
            fail("the ended match's page is not the single run's")
        _, _ = wait_for("the index without refresh",
                        lambda: REFRESH % interval not in read_or_empty(index), 2 * interval)
        # Rotated: the old log renamed away, a new one begun under its name, then grown.
        os.rename(log, log + ".1")
        second = [b"ula sides with red", b"vex sides with blue", b"ula blasted vex"]
        with open(log, "wb") as f:
            f.write(b"[ref] round begins\n" + b"".join(l + b"\n" for l in second))
        second_page = os.path.join(site, "match-0002.html")
        wait_for("the new log's match", lambda: REFRESH % interval in read_or_empty(second_page),
                 2 * interval)
        second.append(b"vex blasted ula")
        with open(log, "ab") as f:
            f.write(second[-1] + b"\n")
        wait_for("a kill in the new log", lambda: read_or_empty(second_page).replace(
            REFRESH % interval, b"", 1) == single(second), 2 * interval)
    except BaseException:
        p.kill()
        raise
    stop(p)
    if REFRESH % interval in read_or_empty(second_page) + read_or_empty(index):
        fail("the refresh stayed on the pages after the follower ended")
    if read_or_empty(second_page) != single(second):
        fail("the open page after the follower ended is not the single run's")
    if b"follow" in read_or_empty(os.path.join(site, ".hexstat-lock")):
        fail("the follower's mark stayed in the lock")
    print(f"follow: appended kills shown after {', '.join('%.2f' % t for t in latencies)} s "
          f"(interval {interval} s); no processor time in 10 s idle; the ended page the single "
          "run's; a rotated log followed by its name; the refresh gone at the end")

    # A pattern file without boundaries makes the whole log one match, played for as long as
    # the log grows: its page reloads while followed, and is the single run's at the end.
    whole_prog = program_dir(os.path.join(root, "whole"), patterns=b"".join(
        l + b"\n" for l in PATTERNS.splitlines() if b"round" not in l))
    whole_log = os.path.join(logs, "whole.log")
    lines = sides + [b"zed blasted ivo"]
    with open(whole_log, "wb") as f:
        f.write(b"".join(l + b"\n" for l in lines))
    whole_site = os.path.join(root, "whole-site")
    p = follower(whole_prog, whole_site, [whole_log], interval, "--verbose",
                 ignore=[signal.SIGHUP])
    try:
        whole_page = os.path.join(whole_site, "match-0001.html")
        wait_for("the refresh on a whole log's page",
                 lambda: REFRESH % interval in read_or_empty(whole_page), 10)
        p.send_signal(signal.SIGHUP)
        time.sleep(2 * interval)
        if p.poll() is not None:
            fail("a follower started with SIGHUP ignored ended on SIGHUP")
        lines.append(b"nox blasted <b>kim</b>")
        with open(whole_log, "ab") as f:
            f.write(lines[-1] + b"\n")
        wait_for("a kill in the whole log", lambda: read_or_empty(whole_page).replace(
            REFRESH % interval, b"", 1) == single(lines), 2 * interval)
        # A kill every 20 ms for 3 s: at most one update per interval, not one per write, and
        # the last kill still shows.
        burst = 3.0
        start = time.monotonic()
        while time.monotonic() - start < burst:
            lines.append(b"zed blasted ivo")
            with open(whole_log, "ab") as f:
                f.write(lines[-1] + b"\n")
            time.sleep(0.02)
        wait_for("the last kill of a burst", lambda: read_or_empty(whole_page).replace(
            REFRESH % interval, b"", 1) == single(lines), 10)
    except BaseException:
        p.kill()
        raise
    listed = stop(p).splitlines()
    if read_or_empty(whole_page) != single(lines):
        fail("a whole log's page after the follower ended is not the single run's")
    # Besides the burst's: the first update, the one kill before it, the last without refresh.
    updates = sum(1 for path in listed if os.path.basename(path) == b"match-0001.html") - 3
    if not 2 <= updates <= burst / interval + 3:
        fail(f"{updates} updates of the page for {len(lines)} kills in {burst} s at an interval "
             f"of {interval} s: {listed}")
    print("a log without boundaries: its one match's page reloads while followed, and is the "
          "single run's when the follower ends; SIGHUP ignored at the start stays ignored; "
          f"a kill every 20 ms for {burst} s shown in {updates} updates")

    # A stop signal during an update: the update ends, the site is whole and as one run
    # without --follow makes it.
    big = os.path.join(root, "big.log")
    with open(big, "wb") as f:
        # Ten generations of 300 matches: an update long enough for a signal to land in it.
        f.write(LogMaker(41).build(matches=300, open_end=False).data() * 9 +
                LogMaker(42).build(matches=300, open_end=True).data())
    once = os.path.join(root, "once")
    start = time.monotonic()
    site_run(prog, once, [big])
    span = time.monotonic() - start
    rng = random.Random(6)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
        during = os.path.join(root, "during")
        shutil.rmtree(during, ignore_errors=True)
        p = follower(prog, during, [big], 2)
        time.sleep(max(0.05, rng.uniform(0.2, 0.8) * span))
        stop(p, sig, f"a follower signalled {sig} during its first update")
        problem = whole(during)
        if problem:
            fail(f"signal {sig} during an update: {problem}")
        compare_sites(site_files(during), site_files(once), f"signal {sig} during an update")
    print(f"SIGTERM, SIGINT and SIGHUP during an update of {span:.2f} s: exit 0, the site whole "
          "and as one run makes it")


def check_state(root):
    prog = program_dir(root)
    data = LogMaker(61).build(matches=6, open_end=True).data()
    log = os.path.join(root, "s.log")
    with open(log, "wb") as f:
        f.write(data)
    once = os.path.join(root, "once")
    site_run(prog, once, [log])
    want = site_files(once)
    kept = os.path.join(root, "kept")
    os.mkdir(kept)

    def parts(names):
        """The names, each block file of the state as STATE.bN."""
        return sorted({re.sub(r"\.b\d+\.g\d+$", ".bN", n) for n in names})

    def hidden(site):
        return parts(n for n in os.listdir(site) if n.startswith(".hexstat-"))

    def grown_runs(site, *extra):
        """Two runs, the log half and then whole; the site must be the one-run site."""
        with open(log, "wb") as f:
            f.write(data[: len(data) // 2])
        site_run(prog, site, [log], *extra)
        with open(log, "wb") as f:
            f.write(data)
        site_run(prog, site, [log], *extra)
        compare_sites(site_files(site), want, f"a site with {extra or 'its own state'}")

    # Where each case keeps its state, and what the site directory holds afterwards: the head,
    # the one before it, the finished matches' block, summary and appearance files, the lock.
    in_dir = [".hexstat-lock", ".hexstat-site", ".hexstat-site-previous", ".hexstat-site.bN",
              ".hexstat-site.players", ".hexstat-site.summary"]
    state = os.path.join(kept, "season.state")
    cases = [
        ("the state in the site", [], in_dir, []),
        ("--state elsewhere", ["--state", state], [],
         ["season.state", "season.state-previous", "season.state.bN", "season.state.lock",
          "season.state.players", "season.state.summary"]),
        ("--state naming the site's own", ["--state", "SITE/.hexstat-site"], in_dir, []),
    ]
    for what, extra, in_site, beside in cases:
        site = os.path.join(root, re.sub(r"\W", "_", what))
        extra = [e.replace("SITE", site) for e in extra]
        shutil.rmtree(kept)
        os.mkdir(kept)
        grown_runs(site, *extra)
        if hidden(site) != in_site or parts(os.listdir(kept)) != beside:
            fail(f"{what}: the site holds {hidden(site)}, beside the state {os.listdir(kept)}")
        print(f"{what}: the site as one run makes it; {in_site or 'nothing'} in the site")

    # A site kept with its state inside, moved out by the first run with --state.
    moved = os.path.join(root, "moved")
    shutil.rmtree(kept)
    os.mkdir(kept)
    with open(log, "wb") as f:
        f.write(data[: len(data) // 2])
    site_run(prog, moved, [log])
    old_state = open(os.path.join(moved, ".hexstat-site"), "rb").read()
    with open(log, "wb") as f:
        f.write(data)
    site_run(prog, moved, [log], "--state", state)
    compare_sites(site_files(moved), want, "a site whose state was moved")
    if hidden(moved) or open(state + "-previous", "rb").read() != old_state or \
       ".bN" not in "".join(parts(os.listdir(kept))):
        fail(f"after the move the site holds {hidden(moved)}; the previous state is not the "
             "one moved")
    # A move killed after the new state went into place leaves the old one, the same bytes as
    # FILE-previous: the next run takes it out. Any other state there is not its to remove.
    for planted, stays in ((old_state, False), (old_state + b"\n", True)):
        with open(os.path.join(moved, ".hexstat-site"), "wb") as f:
            f.write(planted)
        site_run(prog, moved, [log], "--state", state)
        if os.path.exists(os.path.join(moved, ".hexstat-site")) != stays:
            fail(f"a state left in the site {'was removed' if stays else 'stayed'}")
    os.remove(os.path.join(moved, ".hexstat-site"))
    before = site_files(moved)
    r = site_run(prog, moved, [log], check=False)
    # Its lock, empty, is all it leaves: a second state in the site would count matches twice.
    if r.returncode != 1 or hidden(moved) != [".hexstat-lock"] or site_files(moved) != before:
        fail(f"a run without --state after the move: exit {r.returncode}, {r.stderr!r}")
    # A damaged moved state is mended from the one kept beside it.
    os.remove(os.path.join(moved, ".hexstat-lock"))
    good = open(state, "rb").read()
    with open(state, "wb") as f:
        f.write(good.replace(b"next", b"nexT", 1))
    r = site_run(prog, moved, [log], "--state", state, check=False)
    if r.returncode != 1 or b"--recover" not in r.stderr:
        fail(f"a damaged state elsewhere: exit {r.returncode}, {r.stderr!r}")
    site_run(prog, moved, [log], "--state", state, "--recover", check=False)
    compare_sites(site_files(moved), want, "a moved site recovered")
    print("a site's state moved by --state: read once, taken out of the site, the site as one "
          "run makes it; a run without --state then refuses; --recover reads FILE-previous")

    # What stands in the state's or the lock's place must be a file of the site's own.
    target = os.path.join(root, "target")
    with open(target, "wb") as f:
        f.write(b"not a state")
    refused = [
        ("a link as the state", "", lambda p: os.symlink(target, p)),
        ("a pipe as the state", "", os.mkfifo),
        ("a link as the lock", ".lock", lambda p: os.symlink(target, p)),
        ("a pipe as the lock", ".lock", os.mkfifo),
    ]
    for what, suffix, plant in refused:
        site = os.path.join(root, "refused")
        shutil.rmtree(site, ignore_errors=True)
        shutil.rmtree(kept)
        os.mkdir(kept)
        plant(state + suffix)
        start = time.monotonic()
        r = subprocess.run([CLI, "--program-dir", prog, "--site", site, "--state", state, log],
                           capture_output=True, timeout=30)
        if r.returncode != 1 or time.monotonic() - start > 10 or \
           any(n != ".hexstat-lock" for n in os.listdir(site)) or \
           open(target, "rb").read() != b"not a state":
            fail(f"{what}: exit {r.returncode} after {time.monotonic() - start:.1f} s, "
                 f"{r.stderr!r}, the site holds {os.listdir(site)}")
        print(f"{what}: refused at once, nothing written")
    # The lock beside the state is the one runs take turns by.
    shutil.rmtree(kept)
    os.mkdir(kept)
    site = os.path.join(root, "locked")
    site_run(prog, site, [log], "--state", state)
    holder = open(state + ".lock", "a")
    fcntl.flock(holder, fcntl.LOCK_EX)
    r = site_run(prog, site, [log], "--state", state, "--no-wait", check=False)
    holder.close()
    if r.returncode != 1 or b"another run is updating this site" not in r.stderr:
        fail(f"--no-wait under a held FILE.lock: exit {r.returncode}, {r.stderr!r}")
    print("FILE.lock held: --no-wait fails at once")


ATOM = "{http://www.w3.org/2005/Atom}"
RFC3339 = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)")


# RFC 4287's RELAX NG schema of Atom (Appendix B) in its XML form, for xmllint.
ATOM_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atom.rng")


def atom_schema(path):
    """xmllint --relaxng on `path`: its exit status (0 valid, 3 invalid) and what it said."""
    try:
        r = subprocess.run(["xmllint", "--noout", "--relaxng", ATOM_SCHEMA, path],
                           capture_output=True)
    except FileNotFoundError:
        fail("no xmllint to validate the feed with (libxml2-utils; scripts/deps test)")
    return r.returncode, r.stderr.decode(errors="replace")


def feed_entries(site):
    """The feed validated by the Atom schema, parsed and checked for what the schema leaves
    to its Schematron rules and for the site's own forms; its entries as dicts."""
    path = os.path.join(site, "feed.xml")
    status, said = atom_schema(path)
    if status != 0:
        fail(f"{path} is not valid by the Atom schema (xmllint exit {status}): {said}")
    tree = ElementTree.parse(path)
    feed = tree.getroot()
    if feed.tag != ATOM + "feed":
        fail(f"the feed's root is {feed.tag}")
    for tag in ("id", "title", "updated"):
        if len(feed.findall(ATOM + tag)) != 1:
            fail(f"the feed has {len(feed.findall(ATOM + tag))} {tag} elements")
    if not RFC3339.fullmatch(feed.findtext(ATOM + "updated")):
        fail(f"the feed's updated is {feed.findtext(ATOM + 'updated')!r}")
    entries = []
    for e in feed.findall(ATOM + "entry"):
        for tag in ("id", "title", "updated"):
            if len(e.findall(ATOM + tag)) != 1:
                fail(f"an entry has {len(e.findall(ATOM + tag))} {tag} elements")
        # Either the feed or every entry names an author.
        if not feed.findall(ATOM + "author/" + ATOM + "name") and \
           not e.findall(ATOM + "author/" + ATOM + "name"):
            fail("an entry without an author in a feed without one")
        links = [l for l in e.findall(ATOM + "link") if l.get("rel", "alternate") == "alternate"]
        if len(links) != 1:
            fail(f"an entry has {len(links)} alternate links")
        if not RFC3339.fullmatch(e.findtext(ATOM + "updated")):
            fail(f"an entry's updated is {e.findtext(ATOM + 'updated')!r}")
        if not re.fullmatch(r"urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}",
                            e.findtext(ATOM + "id")):
            fail(f"an entry's id is {e.findtext(ATOM + 'id')!r}")
        entries.append({"id": e.findtext(ATOM + "id"), "title": e.findtext(ATOM + "title"),
                        "href": links[0].get("href"), "updated": e.findtext(ATOM + "updated")})
    if feed.findtext(ATOM + "updated") != max([e["updated"] for e in entries] or
                                              [feed.findtext(ATOM + "updated")]):
        fail("the feed's updated is not its newest entry's")
    return feed, entries


def check_feed(root):
    prog = program_dir(root)
    maker = LogMaker(71).build(matches=70, open_end=True, cut_short=4)
    data = maker.data()
    log = os.path.join(root, "f.log")
    site = os.path.join(root, "site")
    # The log in two runs, a day apart: entries keep their ids and dates.
    cut = data.index(b"round begins on map 40")
    with open(log, "wb") as f:
        f.write(data[:cut])
    site_run(prog, site, [log])
    _, early = feed_entries(site)
    with open(log, "wb") as f:
        f.write(data)
    r = subprocess.run([CLI, "--program-dir", prog, "--red", RED, "--blue", BLUE, "--date",
                        "07-01-2026", "--site", site, log], capture_output=True)
    if r.returncode != 0:
        fail(f"the second run failed: {r.stderr!r}")
    feed, entries = feed_entries(site)
    stats = json.load(open(os.path.join(site, "stats.json")))
    finished = [m for m in stats["matches"] if m["status"] == "finished"][::-1][:50]
    if len(finished) < 50 or len(entries) != 50:
        fail(f"{len(entries)} entries for {len(finished)} of the newest finished matches")
    for e, m in zip(entries, finished):
        if e["href"] != m["page"] or not os.path.exists(os.path.join(site, e["href"])):
            fail(f"entry {e['href']} where the newest finished match is {m['page']}")
        want = f"Match {m['number']}: {RED} {m['teams']['red']['kills']} : " \
               f"{m['teams']['blue']['kills']} {BLUE} (caps {m['teams']['red']['caps']} : " \
               f"{m['teams']['blue']['caps']})"
        if e["title"] != want:
            fail(f"entry title {e['title']!r}, not {want!r}")
        day = m["date"]
        if e["updated"] != f"{day[6:]}-{day[:2]}-{day[3:5]}T00:00:00Z":
            fail(f"entry {e['href']} updated {e['updated']} for a match of {day}")
    if len({e["id"] for e in entries}) != len(entries):
        fail("two entries share an id")
    ids = {e["href"]: e["id"] for e in entries}
    for e in early:
        if e["href"] in ids and ids[e["href"]] != e["id"]:
            fail(f"{e['href']} changed its id between runs")
    if not any(e["href"] in ids for e in early):
        fail("no entry of the first run to compare ids with")
    index = open(os.path.join(site, "index.html"), "rb").read()
    head = index[:index.index(b"</head>")]
    if b'<link rel="alternate" type="application/atom+xml" title="Finished matches" ' \
       b'href="feed.xml">' not in head:
        fail("index.html does not link the feed in its head")
    # Team names of any bytes: valid UTF-8 kept, other bytes as Windows-1252, controls replaced.
    names = [(b"\xe9quipe \x80", "\u00e9quipe \u20ac"), (b"Bl\xc3\xa5b\xc3\xa6r", "Bl\u00e5b\u00e6r"),
             (b"a\x01b]]>&", "a\ufffdb]]>&")]
    small = os.path.join(root, "small.log")
    with open(small, "wb") as f:
        f.write(LogMaker(72).build(matches=3, open_end=False, cut_short=0).data())
    for raw, shown in names:
        other = os.path.join(root, "names")
        shutil.rmtree(other, ignore_errors=True)
        r = subprocess.run([CLI, "--program-dir", prog, "--red", raw, "--blue", b"x", "--date",
                            DATE, "--site", other, small], capture_output=True)
        if r.returncode != 0:
            fail(f"team name {raw!r}: {r.stderr!r}")
        feed, entries = feed_entries(other)
        if not entries or not entries[0]["title"].startswith(f"Match 3: {shown} "):
            fail(f"team name {raw!r} shows in the feed as {entries and entries[0]['title']!r}")
    # Markup, UTF-8 and Windows-1252 bytes in team, display and log names, over two logs.
    text = os.path.join(root, "text")
    os.mkdir(text)
    texts = text_site(text, matches=(4, 3))
    _, shown = feed_entries(texts)
    stats = json.load(open(os.path.join(texts, "stats.json"), encoding="utf-8"))
    title = re.compile(f"Match \\d+: {re.escape(as_text(TEXT_RED))} \\d+ : \\d+ "
                       f"{re.escape(as_text(TEXT_BLUE))} \\(caps \\d+ : \\d+\\)")
    if len(shown) != len([m for m in stats["matches"] if m["status"] == "finished"]) or \
       not shown or any(not title.fullmatch(e["title"]) for e in shown):
        fail(f"the feed of the texts' site: {[e['title'] for e in shown]}")
    # A site with no finished match yet has a feed of no entries.
    none = os.path.join(root, "none.log")
    with open(none, "wb") as f:
        f.write(LogMaker(73).build(matches=1, open_end=True, cut_short=0).data())
    site_run(prog, os.path.join(root, "none"), [none])
    if feed_entries(os.path.join(root, "none"))[1]:
        fail("a feed of entries for a site without a finished match")
    # The schema tells faults from extensions: each change of a valid feed below is refused but
    # the last, which Atom allows.
    good = open(os.path.join(site, "feed.xml"), "rb").read()
    entry = re.search(rb"  <entry>\n.*?  </entry>\n", good, re.S).group(0)
    entry_id = re.search(rb"    <id>[^<]*</id>\n", entry).group(0)
    entry_updated = re.search(rb"    <updated>[^<]*</updated>\n", entry).group(0)
    # Each change is made at the first place its text stands, the newest entry's for its lines.
    faults = [
        ("an entry without its id", entry_id, b""),
        ("an entry without its updated", entry_updated, b""),
        ("the feed without its title", re.search(rb"  <title>[^<]*</title>\n", good).group(0),
         b""),
        ("an entry dated as the pages are", b"    <updated>2026-07-01T00:00:00Z",
         b"    <updated>07-01-2026"),
        ("an element Atom does not have", b"  <generator>", b"  <score/><generator>"),
        ("a link without its href", b'type="text/html" href=', b'type="text/html" ref='),
        ("an entry before the feed's own elements", b"  <id>", entry + b"  <id>"),
        (None, b"  <generator>", b'  <x:map xmlns:x="urn:x">de_dust</x:map><generator>'),
    ]
    broken = os.path.join(root, "broken.xml")
    for what, old, new in faults:
        if old not in good:
            fail(f"the feed holds no {old!r} to change for {what or 'an extension'}")
        with open(broken, "wb") as f:
            f.write(good.replace(old, new, 1))
        status, said = atom_schema(broken)
        if what is None and status != 0:
            fail(f"a feed with an extension element refused by the schema: {said}")
        if what is not None and (status != 3 or "fails to validate" not in said):
            fail(f"{what}: xmllint exit {status}, {said!r}, not the feed refused")
    print(f"feed.xml: {len(entries)} entries of the newest finished matches, newest first, "
          "valid by the Atom schema (which refuses a feed with a fault), links to pages that "
          "exist, ids kept across runs; team names of any bytes, and markup, UTF-8 and "
          "Windows-1252 names, valid and shown; a site with no finished match")


GROUPS = {
    "single-runs": check_single_runs,
    "incremental": check_incremental,
    "stats": check_stats,
    "rotation": check_rotation,
    "rerender": check_rerender,
    "lock": check_lock,
    "killed": check_killed,
    "cron": check_cron,
    "logrotate": check_logrotate,
    "patterns": check_patterns,
    "damage": check_damage,
    "blocks": check_blocks,
    "follow": check_follow,
    "state": check_state,
    "feed": check_feed,
    "text": check_text,
    "players": check_players,
    "player-archives": check_player_archives,
    "player-keys": check_player_keys,
    "player-recover": check_recovered_players,
    "upgrade": check_upgrade,
}

if __name__ == "__main__":
    group = sys.argv[2]
    with tempfile.TemporaryDirectory() as root:
        GROUPS[group](root)

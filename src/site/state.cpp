#include "site/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <utility>

#include "analysis/players.h"
#include "base/failure.h"
#include "base/paths.h"

namespace hexstat::site {
namespace {

constexpr std::string_view kMagic = "hexstat-site-state 3";
// The version before: no parts of the caps and grabs columns, no duels, no player pages.
constexpr std::string_view kMagicBefore = "hexstat-site-state 2";

constexpr std::pair<MatchStatus, std::string_view> kStatusWords[] = {
    {MatchStatus::kInProgress, "in-progress"}, {MatchStatus::kFinished, "finished"},
    {MatchStatus::kUnfinished, "unfinished"},  {MatchStatus::kWholeLog, "whole-log"},
    {MatchStatus::kFailed, "failed"},
};

// The longest line of a state: a row of a name of a whole chunk's length, escaped.
constexpr std::size_t kLongestLine = std::size_t{64} << 20;

// A text as one token: "=" and then the bytes, those outside "!" to "~" and "%" itself as %XX,
// so that a name with blanks, line ends or any other byte stays one word of one line.
void PutToken(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '=';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u > ' ' && u < 127 && u != '%') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
}

void PutNumber(std::string& out, long long n) {
  out += ' ';
  out += std::to_string(n);
}

void PutHex(std::string& out, std::uint64_t n) {
  char text[17];
  const auto end = std::to_chars(text, text + sizeof text, n, 16).ptr;
  out += ' ';
  out.append(text, end);
}

void PutRows(std::string& out, const std::vector<MatchRow>& rows) {
  for (const MatchRow& row : rows) {
    PutToken(out, row.name);
    for (const long long n : row.counts.Columns()) PutNumber(out, n);
    PutNumber(out, row.team);
    PutNumber(out, row.suicides);
    PutNumber(out, row.teamKills);
    out += '\n';
  }
}

// A row of kill counts, three victims a byte: counts 0 to 3 of victims 3g, 3g+1 and 3g+2 as
// the digit c0 + 4 c1 + 16 c2 of this alphabet, any other three as "(c0,c1,c2)". Most pairs
// of a match kill each other a few times or never, and a season of long matches holds
// thousands of pairs a match.
constexpr std::string_view kTriples =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";

// The value of each byte as a triple, -1 for a byte of none.
constexpr std::array<signed char, 256> kTripleOf = [] {
  std::array<signed char, 256> of{};
  of.fill(-1);
  for (std::size_t i = 0; i < kTriples.size(); ++i) {
    of[static_cast<unsigned char>(kTriples[i])] = static_cast<signed char>(i);
  }
  return of;
}();

// A line naming the lines of duels that follow, one per killer: the killer, his kills on
// each victim row from 0 ("null") as a row of triples (up to the last victim he killed, "0"
// for none), then VICTIM/TEAMKILLS for each victim of his team kills.
void PutDuels(std::string& out, std::string_view word, const std::vector<Duel>& duels) {
  // One pass over the duels, a line per killer written through a pointer and then appended:
  // a season holds millions of duels.
  auto decimal = [](char* at, std::uint32_t n) { return std::to_chars(at, at + 10, n).ptr; };
  std::string lines;
  long long killers = 0;
  std::array<std::uint32_t, kMaxPlayers + 4> row{};  // a killer's kills by victim, else 0
  std::array<std::pair<std::uint32_t, std::uint32_t>, kMaxPlayers + 1> teamKills;
  // At most: the killer, a blank, 84 triples of three 10-digit counts, a blank, a victim,
  // "/" and a count for each of 251 victims, and the line end.
  char line[4 + 84 * 35 + 251 * 15 + 1];
  for (std::size_t i = 0; i < duels.size();) {
    const std::uint8_t killer = duels[i].killer;
    std::size_t last = 0;  // one past the last victim with kills
    std::size_t teamKilled = 0;
    for (; i < duels.size() && duels[i].killer == killer; ++i) {
      const Duel& d = duels[i];
      row[d.victim] = d.kills;
      last = d.kills != 0 ? d.victim + std::size_t{1} : last;
      if (d.teamKills != 0) teamKills[teamKilled++] = {d.victim, d.teamKills};
    }
    ++killers;
    char* p = decimal(line, killer);
    *p++ = ' ';
    const std::size_t triples = last == 0 ? 1 : (last + 2) / 3;
    for (std::size_t t = 0; t < triples; ++t) {
      const std::uint32_t a = row[3 * t];
      const std::uint32_t b = row[3 * t + 1];
      const std::uint32_t c = row[3 * t + 2];
      if ((a | b | c) < 4) {
        *p++ = kTriples[a + 4 * b + 16 * c];
      } else {
        *p++ = '(';
        p = decimal(p, a);
        *p++ = ',';
        p = decimal(p, b);
        *p++ = ',';
        p = decimal(p, c);
        *p++ = ')';
      }
    }
    std::fill_n(row.begin(), 3 * triples, 0);
    for (std::size_t t = 0; t < teamKilled; ++t) {
      *p++ = ' ';
      p = decimal(p, teamKills[t].first);
      *p++ = '/';
      p = decimal(p, teamKills[t].second);
    }
    *p++ = '\n';
    lines.append(line, static_cast<std::size_t>(p - line));
  }
  out += word;
  PutNumber(out, killers);
  out += '\n';
  out += lines;
}

// A word of the file in double quotes, built by appending (GCC 12 at -O3 misreads a chain of
// + on a literal as an overlapping copy).
std::string Quoted(std::string_view word) {
  std::string out = "\"";
  out.append(word);
  out += '"';
  return out;
}

// Reads the state file's words line by line as it reads the file, and sums what it read;
// every fault names the file and the line.
class Reader {
 public:
  Reader(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  // False for a state of the version before (rows without their parts, no duels).
  bool current = true;

  bool AtEnd() {
    Fill();
    return pos_ >= buf_.size();
  }
  std::uint64_t sum() const { return sum_; }

  // The next line, split at blanks.
  void NextLine() {
    if (AtEnd()) Fail("it ends too early");
    ++line_;
    std::size_t end;
    while ((end = buf_.find('\n', pos_)) == std::string::npos) {
      if (buf_.size() - pos_ > kLongestLine) Fail("a line longer than any state writes");
      if (!Fill(true)) Fail("its last line has no line end");
    }
    text_.assign(buf_, pos_, end - pos_);
    sum_ = Hash(std::string_view(buf_).substr(pos_, end + 1 - pos_), sum_);
    pos_ = end + 1;
    words_.clear();
    std::size_t p = 0;
    while (p < text_.size()) {
      std::size_t q = text_.find(' ', p);
      if (q == std::string::npos) q = text_.size();
      words_.emplace_back(text_.data() + p, q - p);
      p = q + 1;
    }
    word_ = 0;
  }

  void Expect(std::string_view key, std::size_t words) {
    if (words_.empty() || words_[0] != key || words_.size() != words + 1) {
      Fail(Quoted(key).append(" with ").append(std::to_string(words)).append(" values expected"));
    }
    word_ = 1;
  }
  void ExpectWords(std::size_t words) {
    if (words_.size() != words) Fail(std::to_string(words) + " values expected");
    word_ = 0;
  }
  const std::vector<std::string_view>& words() const { return words_; }

  std::string_view Word() { return words_.at(word_++); }

  long long Number(long long low, long long high) { return Bounded(Word(), low, high); }
  long long Bounded(std::string_view w, long long low, long long high) {
    long long n = 0;
    const auto [end, err] = std::from_chars(w.data(), w.data() + w.size(), n);
    if (err != std::errc() || end != w.data() + w.size() || n < low || n > high) {
      Fail(Quoted(w)
               .append(" is not a number from ")
               .append(std::to_string(low))
               .append(" to ")
               .append(std::to_string(high)));
    }
    return n;
  }
  std::uint64_t Hex() {
    const std::string_view w = Word();
    std::uint64_t n = 0;
    const auto [end, err] = std::from_chars(w.data(), w.data() + w.size(), n, 16);
    if (err != std::errc() || end != w.data() + w.size()) Fail("a hexadecimal number expected");
    return n;
  }
  std::string Token() {
    const std::string_view w = Word();
    if (w.empty() || w[0] != '=') Fail("a text starting with \"=\" expected");
    std::string out;
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (w[i] != '%') {
        out += w[i];
        continue;
      }
      unsigned value = 0;
      if (i + 2 >= w.size()) Fail("a cut %XX escape");
      const auto [end, err] = std::from_chars(w.data() + i + 1, w.data() + i + 3, value, 16);
      if (err != std::errc() || end != w.data() + i + 3) Fail("a broken %XX escape");
      out += static_cast<char>(value);
      i += 2;
    }
    return out;
  }
  MatchStatus Status() {
    const std::string_view w = Word();
    for (const auto& [status, word] : kStatusWords) {
      if (word == w) return status;
    }
    Fail(Quoted(w).append(" is no match status"));
  }

  std::vector<MatchRow> Rows(long long count) {
    std::vector<MatchRow> rows(static_cast<std::size_t>(count));
    for (MatchRow& row : rows) {
      NextLine();
      ExpectWords(current ? 9 : 7);
      row.name = Token();
      std::array<long long, 5> c;
      for (long long& n : c) n = Number(0, kMaxCount);
      row.counts = {c[0], c[1], c[2], c[3], c[4]};
      row.team = Number(0, team::kRed);
      if (row.team != team::kNone && row.team != team::kBlue && row.team != team::kRed) {
        Fail("a team code other than 0, 2 or 5");
      }
      if (current) {
        row.suicides = Number(0, row.counts.caps);
        row.teamKills = Number(0, row.counts.grabs);
      }
    }
    return rows;
  }

  // The duels of a table of `rows` rows, after a line of `word` and their number; none in a
  // state of the version before.
  std::vector<Duel> Duels(std::string_view word, std::size_t rows) {
    std::vector<Duel> duels;
    if (!current) return duels;
    NextLine();
    Expect(word, 1);
    duels.reserve(rows * rows / 2);
    const long long n = Number(0, static_cast<long long>(rows + 1));
    for (long long i = 0; i < n; ++i) {
      NextLine();
      if (words_.size() < 2) Fail("a killer and his kills expected");
      const auto killer = static_cast<std::uint8_t>(Number(0, static_cast<long long>(rows)));
      if (!duels.empty() && duels.back().killer >= killer) Fail("duels out of order");
      const std::size_t first = duels.size();
      const std::string_view codes = Word();
      std::size_t triple = 0;  // the first victim of the triple
      // The victims kept without a branch each: about half of a long match's pairs count.
      std::array<Duel, kMaxPlayers + 4> kept;
      std::size_t n = 0;
      bool beyond = false;  // a count for a victim the table lacks
      for (std::size_t c = 0; c < codes.size(); ++c, triple += 3) {
        if (triple > rows) Fail("a row of kills longer than the table");
        std::array<long long, 3> kills{};
        if (codes[c] == '(') {
          const std::size_t close = codes.find(')', c);
          if (close == std::string_view::npos) Fail("a cut (N,N,N) in a row of kills");
          const std::string_view inner = codes.substr(c + 1, close - c - 1);
          const std::size_t a = inner.find(',');
          const std::size_t b = a == std::string_view::npos ? a : inner.find(',', a + 1);
          if (b == std::string_view::npos) Fail("a (N,N,N) of other than three counts");
          kills = {Bounded(inner.substr(0, a), 0, kMaxCount),
                   Bounded(inner.substr(a + 1, b - a - 1), 0, kMaxCount),
                   Bounded(inner.substr(b + 1), 0, kMaxCount)};
          c = close;
        } else {
          const int digit = kTripleOf[static_cast<unsigned char>(codes[c])];
          if (digit < 0) Fail("a byte of no count in a row of kills");
          kills = {static_cast<long long>(digit & 3), static_cast<long long>(digit >> 2 & 3),
                   static_cast<long long>(digit >> 4)};
        }
        for (std::size_t v = 0; v < 3; ++v) {
          kept[n] = {killer, static_cast<std::uint8_t>(triple + v),
                     static_cast<std::uint32_t>(kills[v]), 0};
          n += kills[v] != 0;
          beyond = beyond || (kills[v] != 0 && triple + v > rows);
        }
      }
      if (beyond) Fail("a row of kills longer than the table");
      duels.insert(duels.end(), kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n));
      // The team kills, merged into the victims' places.
      std::size_t at = first;
      long long last = -1;
      while (word_ < words_.size()) {
        const std::string_view w = Word();
        const std::size_t slash = w.find('/');
        if (slash == std::string_view::npos) Fail(Quoted(w).append(" is no VICTIM/TEAMKILLS"));
        const long long v = Bounded(w.substr(0, slash), 0, static_cast<long long>(rows));
        const long long t = Bounded(w.substr(slash + 1), 1, kMaxCount);
        if (v <= last) Fail("duels out of order");
        last = v;
        while (at < duels.size() && duels[at].victim < v) ++at;
        if (at < duels.size() && duels[at].victim == v) {
          duels[at].teamKills = static_cast<std::uint32_t>(t);
        } else {
          duels.insert(duels.begin() + static_cast<std::ptrdiff_t>(at),
                       {killer, static_cast<std::uint8_t>(v), 0, static_cast<std::uint32_t>(t)});
        }
      }
      if (duels.size() == first) Fail("a killer without a victim");
    }
    return duels;
  }

  // One match's record: its line, its rows, and its duels.
  Match MatchRecord(int next, int nextLog) {
    NextLine();
    Expect("match", 10);
    Match m;
    m.number = static_cast<int>(Number(1, next - 1));
    m.status = Status();
    m.date = Token();
    m.log = Token();
    m.logId = static_cast<int>(Number(1, nextLog - 1));
    m.start = static_cast<std::uint64_t>(Number(0, 1LL << 62));
    m.line = static_cast<std::uint64_t>(Number(1, 1LL << 62));
    m.patterns = Hex();
    m.reason = Token();
    const long long rows = Number(0, kMaxPlayers);
    m.rows = Rows(rows);
    m.split = current;
    if (current) {
      NextLine();
      Expect("split", 1);
      m.split = Number(0, 1) != 0;
      m.duels = Duels("duels", m.rows.size());
    }
    return m;
  }

  [[noreturn]] void Fail(const std::string& why) const {
    FailFile("cannot read", path_,
             "line " + std::to_string(line_) + " of the site's state: " + why +
                 "; the state is damaged (" + std::string(kPreviousStateFile) +
                 ", the state before it, is kept: --recover rebuilds the site from it and the "
                 "logs still there)");
  }

 private:
  // Reads on into the buffer: with `more`, even when unread bytes are left. False at the end.
  bool Fill(bool more = false) {
    if (!more && pos_ < buf_.size()) return true;
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    char block[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd_, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailFileErrno("cannot read", path_, errno);
      if (n == 0) return false;
      buf_.append(block, static_cast<std::size_t>(n));
      return true;
    }
  }

  std::string path_;
  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::string text_;  // the current line
  std::uint64_t sum_ = kHashSeed;
  int line_ = 0;
  std::vector<std::string_view> words_;
  std::size_t word_ = 0;
};

}  // namespace

bool ReadWhole(const std::string& path, std::string& text) {
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    FailFileErrno("cannot open", path, errno);
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      FailFileErrno("cannot read", path, err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string_view StatusText(MatchStatus status) {
  switch (status) {
    case MatchStatus::kInProgress:
      return "in progress";
    case MatchStatus::kFinished:
      return "finished";
    case MatchStatus::kUnfinished:
      return "unfinished";
    case MatchStatus::kWholeLog:
      return "whole log";
    case MatchStatus::kFailed:
      return "failed";
  }
  return "";
}

std::uint64_t Hash(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

namespace {

// Opens the state without following a link or waiting on a pipe; -1 when there is none.
int OpenState(const std::string& path) {
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    if (errno == ELOOP) {
      FailFile("cannot read", path,
               "the site's state is a symbolic link; the site keeps it as a file of its own");
    }
    FailFileErrno("cannot open", path, errno);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    FailFileErrno("cannot read", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    FailFile("cannot read", path,
             "the site's state is not a regular file (a directory, a pipe or a device)");
  }
  return fd;
}

// One match's record, as Reader::MatchRecord reads it.
void PutMatch(std::string& out, const Match& m) {
  out += "match";
  PutNumber(out, m.number);
  for (const auto& [status, word] : kStatusWords) {
    if (status == m.status) {
      out += ' ';
      out += word;
    }
  }
  out += ' ';
  PutToken(out, m.date);
  out += ' ';
  PutToken(out, m.log);
  PutNumber(out, m.logId);
  PutNumber(out, static_cast<long long>(m.start));
  PutNumber(out, static_cast<long long>(m.line));
  PutHex(out, m.patterns);
  out += ' ';
  PutToken(out, m.reason);
  PutNumber(out, static_cast<long long>(m.rows.size()));
  out += '\n';
  PutRows(out, m.rows);
  out += "split";
  PutNumber(out, m.split ? 1 : 0);
  out += '\n';
  PutDuels(out, "duels", m.duels);
}

std::string SumLine(std::uint64_t sum) {
  std::string line = "sum";
  PutHex(line, sum);
  return line;
}

}  // namespace

SiteState LoadState(const std::string& path) {
  const int fd = OpenState(path);
  if (fd < 0) return SiteState{};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return ReadState(fd, path);
}

SiteState ReadState(int fd, const std::string& path) {
  SiteState state;
  state.fresh = false;
  Reader in(path, fd);
  in.NextLine();
  const std::string magic = in.words().size() == 2
                                ? std::string(in.words()[0]) + " " + std::string(in.words()[1])
                                : std::string();
  if (magic != kMagic && magic != kMagicBefore) {
    in.Fail("not a state file of this version of hexstat-cli");
  }
  in.current = magic == kMagic;
  state.upgraded = !in.current;
  in.NextLine();
  in.Expect("patterns", 1);
  state.patterns = in.Hex();
  in.NextLine();
  in.Expect("render", 1);
  state.render = in.Hex();
  in.NextLine();
  in.Expect("next", 2);
  state.next = static_cast<int>(in.Number(1, kMaxMatches));
  state.nextLog = static_cast<int>(in.Number(1, kMaxMatches));

  in.NextLine();
  in.Expect("matches", 1);
  const long long matches = in.Number(0, state.next - 1);
  for (long long i = 0; i < matches; ++i) {
    Match m = in.MatchRecord(state.next, state.nextLog);
    if (!state.matches.emplace(m.number, std::move(m)).second) in.Fail("a match number twice");
  }

  in.NextLine();
  in.Expect("logs", 1);
  const long long logs = in.Number(0, state.nextLog - 1);
  for (long long i = 0; i < logs; ++i) {
    in.NextLine();
    in.Expect("log", 15);
    LogState log;
    log.id = static_cast<int>(in.Number(1, state.nextLog - 1));
    log.path = in.Token();
    log.read = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
    log.check = in.Hex();
    log.head = in.Hex();
    log.lines = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
    log.patterns = in.Hex();
    log.open = static_cast<int>(in.Number(0, state.next - 1));
    log.failed = in.Number(0, 1) != 0;
    log.openStart = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
    log.openLine = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
    log.redcarrier = static_cast<int>(in.Number(0, kMaxPlayers));
    log.bluecarrier = static_cast<int>(in.Number(0, kMaxPlayers));
    const long long rows = in.Number(0, kMaxPlayers);
    const long long carried = in.Number(0, 1LL << 40);
    log.openRows = in.Rows(rows);
    if (log.redcarrier > rows || log.bluecarrier > rows) in.Fail("a flag carrier without a row");
    for (long long c = 0; c < carried; ++c) {
      in.NextLine();
      in.ExpectWords(2);
      std::string name = in.Token();
      log.carried[std::move(name)] = in.Number(0, 5);
    }
    in.NextLine();
    if (in.words().empty() || in.words()[0] != "marks" || in.words().size() % 2 != 1 ||
        in.words().size() > 2 * kMarks + 1) {
      in.Fail("\"marks\" with pairs of a read point and a hash expected");
    }
    in.Expect("marks", in.words().size() - 1);
    for (std::size_t m = 1; m < in.words().size(); m += 2) {
      const auto at = static_cast<std::uint64_t>(in.Number(1, 1LL << 62));
      log.marks.emplace_back(at, in.Hex());
    }
    log.openDuels = in.Duels("openduels", log.openRows.size());
    // Read again from its start, for the parts and the duels the version before did not keep.
    if (state.upgraded) log.patterns = 0;
    for (const LogState& other : state.logs) {
      if (other.id == log.id) in.Fail("a log id twice");
    }
    state.logs.push_back(std::move(log));
  }
  if (in.current) {
    in.NextLine();
    in.Expect("players", 1);
    const long long players = in.Number(0, 1LL << 40);
    std::set<std::string> keys;
    for (long long i = 0; i < players; ++i) {
      in.NextLine();
      in.ExpectWords(3);
      std::string name = in.Token();
      SiteState::PlayerPage page;
      page.key = in.Token();
      page.hash = in.Hex();
      if (!PlayerKeyIsValid(page.key)) in.Fail("a player key of other than a-z, 0-9 and -");
      if (!keys.insert(page.key).second) in.Fail("a player key twice");
      if (!state.players.emplace(std::move(name), std::move(page)).second) {
        in.Fail("a player twice");
      }
    }
  }
  in.NextLine();
  in.Expect("end", 0);
  const std::string want = SumLine(in.sum());
  in.NextLine();
  if (in.words().size() != 2 || in.words()[0] != "sum" ||
      std::string(in.words()[0]) + " " + std::string(in.words()[1]) != want) {
    in.Fail("its checksum does not match its contents");
  }
  if (!in.AtEnd()) in.Fail("more follows its last line");
  return state;
}

bool PlayerKeyIsValid(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool CountsOutOfBounds(const std::vector<MatchRow>& rows) {
  for (const MatchRow& row : rows) {
    for (const long long n : row.counts.Columns()) {
      if (n > kMaxCount) return true;
    }
  }
  return false;
}

std::string StateText(const SiteState& state) {
  // Room for about all of it at once: a long season's state is tens of megabytes.
  std::size_t room = 4096;
  for (const auto& entry : state.matches) {
    room += 160 + 48 * entry.second.rows.size() + entry.second.duels.size();
  }
  std::string out;
  out.reserve(room);
  out += kMagic;
  out += "\npatterns";
  PutHex(out, state.patterns);
  out += "\nrender";
  PutHex(out, state.render);
  out += "\nnext";
  PutNumber(out, state.next);
  PutNumber(out, state.nextLog);
  out += "\nmatches";
  PutNumber(out, static_cast<long long>(state.matches.size()));
  out += '\n';
  for (const auto& entry : state.matches) PutMatch(out, entry.second);
  out += "logs";
  PutNumber(out, static_cast<long long>(state.logs.size()));
  out += '\n';
  for (const LogState& log : state.logs) {
    out += "log";
    PutNumber(out, log.id);
    out += ' ';
    PutToken(out, log.path);
    PutNumber(out, static_cast<long long>(log.read));
    PutHex(out, log.check);
    PutHex(out, log.head);
    PutNumber(out, static_cast<long long>(log.lines));
    PutHex(out, log.patterns);
    PutNumber(out, log.open);
    PutNumber(out, log.failed ? 1 : 0);
    PutNumber(out, static_cast<long long>(log.openStart));
    PutNumber(out, static_cast<long long>(log.openLine));
    PutNumber(out, log.redcarrier);
    PutNumber(out, log.bluecarrier);
    PutNumber(out, static_cast<long long>(log.openRows.size()));
    PutNumber(out, static_cast<long long>(log.carried.size()));
    out += '\n';
    PutRows(out, log.openRows);
    // Sorted, so that the same state always reads the same.
    std::map<std::string_view, long long> carried(log.carried.begin(), log.carried.end());
    for (const auto& [name, code] : carried) {
      PutToken(out, name);
      PutNumber(out, code);
      out += '\n';
    }
    out += "marks";
    for (const auto& [at, check] : log.marks) {
      PutNumber(out, static_cast<long long>(at));
      PutHex(out, check);
    }
    out += '\n';
    PutDuels(out, "openduels", log.openDuels);
  }
  out += "players";
  PutNumber(out, static_cast<long long>(state.players.size()));
  out += '\n';
  for (const auto& [name, page] : state.players) {
    PutToken(out, name);
    out += ' ';
    PutToken(out, page.key);
    PutHex(out, page.hash);
    out += '\n';
  }
  out += "end\n";
  out += SumLine(Hash(out));
  out += '\n';
  return out;
}

}  // namespace hexstat::site

/*
 * Turns a season site's state into lines of words and back, checking what it reads with checksums.
 * The head file comes from StateText and is read by ReadState in the same order; it says how many
 * blocks of sealed matches, summary bytes and appearance bytes count, so it has to be loaded
 * before those files. LoadState reads the head and then, through LoadBlocks, the sealed matches
 * into the same SiteState. Summaries are parsed in brief and completed on demand from the text
 * kept in the state, while a player's career is followed backwards through the appearance file
 * from his last line. Damage in the head ends in a RunFailure that names file and line; an
 * unusable summary file is reported as false instead.
 */
#include "site/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <queue>
#include <set>
#include <utility>

#include "analysis/players.h"
#include "base/failure.h"
#include "base/paths.h"

namespace hexstat::site {
namespace {

// The reader counts the words of nearly every line, so a field added to or taken from a line makes
// a new layout and needs a new number here, with the old one still recognised in ReadState if its
// states are to be read on.
constexpr std::string_view kMagic = "hexstat-site-state 4";
// LoadBlocks spells out this word and its version again when it checks a block's first line, so
// the two places have to change together.
constexpr std::string_view kBlockMagic = "hexstat-site-block 2";
constexpr std::string_view kSummaryMagic = "hexstat-site-summary 2";
constexpr std::string_view kAppearMagic = "hexstat-site-players 2";
// The layout before: no parts of the caps and grabs columns, no duels, no player pages.
constexpr std::string_view kMagicBefore = "hexstat-site-state 3";
// The layout before that: every match in the head, none sealed.
constexpr std::string_view kWholeMagic = "hexstat-site-state 2";

// The words for a status in the files. Each must stay a single word, since lines are split at
// blanks; StatusText gives the texts with blanks. A status without an entry would be written as no
// word at all, and the line would then fail its word count when read.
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
  // For example "a b%" becomes "=a%20b%25". The leading "=" makes an empty text a word too, so it
  // still counts when the line is split.
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '=';
  for (const char c : text) {
    // Without the cast a byte above 127 could be negative where char is signed, and the shift
    // below would index outside the digits.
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

// Puts its own blank in front, so it can follow any word directly. PutToken does not, which is why
// callers add a blank before a token that is not first on its line.
void PutNumber(std::string& out, long long n) {
  out += ' ';
  out += std::to_string(n);
}

void PutHex(std::string& out, std::uint64_t n) {
  // Sixteen digits hold any 64-bit value; to_chars writes no terminating zero, so the end pointer
  // sets the length.
  char text[17];
  const auto end = std::to_chars(text, text + sizeof text, n, 16).ptr;
  out += ' ';
  out.append(text, end);
}

// Nine words a row: the name, five columns, team, suicides and team kills. Reader::Rows checks for
// exactly that number in the current layout.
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

// One character holds three counts from 0 to 3, as a + 4b + 16c. Counts of 1, 0 and 2 give 33, the
// character "x". Neither "(" nor a blank may be in this alphabet, as the first opens a written-out
// triple and the second ends the word. Changing the order changes the meaning of every state
// already written.
constexpr std::string_view kTriples =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";

// The value of each byte as a triple, -1 for a byte of none.
constexpr std::array<signed char, 256> kTripleOf = [] {
  std::array<signed char, 256> of{};
  // Zero is the valid triple of no kills, so the bytes outside the alphabet need a value of their
  // own.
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
  // The four extra places take the zeros that fill up the last triple: with victims up to
  // kMaxPlayers, three times the number of triples is at most kMaxPlayers + 3.
  std::array<std::uint32_t, kMaxPlayers + 4> row{};  // a killer's kills by victim, else 0
  std::array<std::pair<std::uint32_t, std::uint32_t>, kMaxPlayers + 1> teamKills;
  // At most: the killer, a blank, 84 triples of three 10-digit counts, a blank, a victim,
  // "/" and a count for each of 251 victims, and the line end.
  char line[4 + 84 * 35 + 251 * 15 + 1];
  // The duels must come grouped by killer with victims ascending: a killer who appears in two
  // groups gets two lines, which Reader::Duels refuses, and `last` is taken from the latest victim
  // with kills. An empty list writes only the word and 0.
  for (std::size_t i = 0; i < duels.size();) {
    const std::uint8_t killer = duels[i].killer;
    std::size_t last = 0;  // one past the last victim with kills
    std::size_t teamKilled = 0;
    for (; i < duels.size() && duels[i].killer == killer; ++i) {
      const Duel& d = duels[i];
      row[d.victim] = d.kills;
      // A victim with team kills alone does not lengthen the row of triples; he appears only as
      // VICTIM/TEAMKILLS after it.
      last = d.kills != 0 ? d.victim + std::size_t{1} : last;
      if (d.teamKills != 0) teamKills[teamKilled++] = {d.victim, d.teamKills};
    }
    ++killers;
    char* p = decimal(line, killer);
    *p++ = ' ';
    // Rounded up to whole triples: if the last victim killed is 3, `last` is 4 and two triples
    // cover victims 0 to 5. With no kills one triple is still written, because the reader expects
    // a second word.
    const std::size_t triples = last == 0 ? 1 : (last + 2) / 3;
    for (std::size_t t = 0; t < triples; ++t) {
      const std::uint32_t a = row[3 * t];
      const std::uint32_t b = row[3 * t + 1];
      const std::uint32_t c = row[3 * t + 2];
      // The OR of the three is below 4 just when each of them is, so one test decides for the
      // short form. Counts of 5, 0 and 1 are written as "(5,0,1)".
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
    // Only the places written as triples can be other than zero, so clearing these is enough for
    // the next killer to start from an empty row.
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
  // The number of killers is known only after the pass, so the lines were gathered apart and
  // follow their heading here.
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
  // Reads at most `limit` bytes of the file: a block or summary file may hold a killed run's
  // bytes past the length its head knows.
  Reader(std::string path, int fd, std::uint64_t limit = UINT64_MAX)
      : path_(std::move(path)), fd_(fd), left_(limit) {}

  // False for a state of the layout before (rows without their parts, no duels).
  bool current = true;

  bool AtEnd() {
    // Asks the file when the buffer is used up, so the end of the buffer is not mistaken for the
    // end of the file. Once a Reader's byte limit is reached, that counts as the end too.
    Fill();
    return pos_ >= buf_.size();
  }
  std::uint64_t sum() const { return sum_; }
  // Starts a new checksum without moving in the file. LoadBlocks does this before each match, so
  // that every record is summed on its own.
  void ResetSum() { sum_ = kHashSeed; }
  int line() const { return line_; }

  // The next line, split at blanks.
  void NextLine() {
    if (AtEnd()) Fail("it ends too early");
    ++line_;
    std::size_t end;
    // The search starts over after each refill, because Fill drops the bytes already used and
    // moves pos_ back to 0; an index found before it would no longer fit.
    while ((end = buf_.find('\n', pos_)) == std::string::npos) {
      // Bounds the memory that a file without line ends can make the buffer take.
      if (buf_.size() - pos_ > kLongestLine) Fail("a line longer than any state writes");
      if (!Fill(true)) Fail("its last line has no line end");
    }
    // The words are views into this copy, not into the buffer, which the next refill may move.
    // They hold until the following NextLine, so anything needed longer has to be copied out.
    text_.assign(buf_, pos_, end - pos_);
    // The line end is part of the sum, as the writers hash their text with its line ends.
    sum_ = Hash(std::string_view(buf_).substr(pos_, end + 1 - pos_), sum_);
    pos_ = end + 1;
    words_.clear();
    std::size_t p = 0;
    while (p < text_.size()) {
      // Two blanks in a row make an empty word, which then fails the word count or the parse. An
      // empty line gives no words at all, so callers test for that before they look at the first.
      std::size_t q = text_.find(' ', p);
      if (q == std::string::npos) q = text_.size();
      words_.emplace_back(text_.data() + p, q - p);
      p = q + 1;
    }
    word_ = 0;
  }

  void Expect(std::string_view key, std::size_t words) {
    // `words` counts the values after the key, while ExpectWords counts every word of a line that
    // has no key. Both also set where Word goes on reading, so one of them comes before the values
    // are taken.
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

  // Takes the words in order. Going past the last one throws std::out_of_range, not a RunFailure
  // with file and line, so the number of words is to be checked first.
  std::string_view Word() { return words_.at(word_++); }

  long long Number(long long low, long long high) { return Bounded(Word(), low, high); }
  long long Bounded(std::string_view w, long long low, long long high) {
    long long n = 0;
    const auto [end, err] = std::from_chars(w.data(), w.data() + w.size(), n);
    // The number has to fill the word and lie in the range: "12x" stops early, an overflow and an
    // empty word give an error code, and a negative number falls below a low of 0.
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
    // Undoes PutToken. An escape is accepted for any byte, also for one that PutToken would have
    // written plainly.
    const std::string_view w = Word();
    if (w.empty() || w[0] != '=') Fail("a text starting with \"=\" expected");
    std::string out;
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (w[i] != '%') {
        out += w[i];
        continue;
      }
      unsigned value = 0;
      // Both digits must lie inside the word: "=%2" has three bytes, and with the "%" at 1 the
      // second digit would be at 3, past the end.
      if (i + 2 >= w.size()) Fail("a cut %XX escape");
      const auto [end, err] = std::from_chars(w.data() + i + 1, w.data() + i + 3, value, 16);
      // Both digits have to be used. In "%2G" the parse stops after the 2, which this comparison
      // catches.
      if (err != std::errc() || end != w.data() + i + 3) Fail("a broken %XX escape");
      out += static_cast<char>(value);
      i += 2;
    }
    return out;
  }
  MatchStatus Status() {
    // Needs no return at the end, since Fail is declared never to return.
    const std::string_view w = Word();
    for (const auto& [status, word] : kStatusWords) {
      if (word == w) return status;
    }
    Fail(Quoted(w).append(" is no match status"));
  }

  std::vector<MatchRow> Rows(long long count) {
    // The vector is made at its full size before a row is read, so callers bound the count first;
    // both pass at most kMaxPlayers.
    std::vector<MatchRow> rows(static_cast<std::size_t>(count));
    for (MatchRow& row : rows) {
      NextLine();
      ExpectWords(current ? 9 : 7);
      row.name = Token();
      std::array<long long, 5> c;
      for (long long& n : c) n = Number(0, kMaxCount);
      row.counts = {c[0], c[1], c[2], c[3], c[4]};
      row.team = Number(0, team::kRed);
      // The range above lets 1, 3 and 4 through, which are no team codes.
      if (row.team != team::kNone && row.team != team::kBlue && row.team != team::kRed) {
        Fail("a team code other than 0, 2 or 5");
      }
      if (current) {
        // Suicides are a part of the caps column and team kills a part of the grabs column, so
        // neither can exceed its column. Rows of an earlier layout lack both words and keep the
        // defaults of a MatchRow.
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
    // Only a guess at the size to save reallocations; the count of lines that follows is of
    // killers, not of duels.
    duels.reserve(rows * rows / 2);
    // Killers and victims are numbered from 0 (\"null\") to `rows`, so a table has one place more
    // than it has rows.
    const long long n = Number(0, static_cast<long long>(rows + 1));
    for (long long i = 0; i < n; ++i) {
      NextLine();
      if (words_.size() < 2) Fail("a killer and his kills expected");
      const auto killer = static_cast<std::uint8_t>(Number(0, static_cast<long long>(rows)));
      // Strictly ascending killers also rule out a killer given twice, and give back the order
      // PutDuels needs to write the duels again.
      if (!duels.empty() && duels.back().killer >= killer) Fail("duels out of order");
      const std::size_t first = duels.size();
      const std::string_view codes = Word();
      std::size_t triple = 0;  // the first victim of the triple
      // The victims kept without a branch each: about half of a long match's pairs count.
      std::array<Duel, kMaxPlayers + 4> kept;
      std::size_t n = 0;
      bool beyond = false;  // a count for a victim the table lacks
      for (std::size_t c = 0; c < codes.size(); ++c, triple += 3) {
        // Checked before the triple is stored, which keeps `kept` in bounds: the last triple
        // starts at `rows` at the latest, so at most rows + 3 entries are written.
        if (triple > rows) Fail("a row of kills longer than the table");
        std::array<long long, 3> kills{};
        if (codes[c] == '(') {
          const std::size_t close = codes.find(')', c);
          if (close == std::string_view::npos) Fail("a cut (N,N,N) in a row of kills");
          const std::string_view inner = codes.substr(c + 1, close - c - 1);
          const std::size_t a = inner.find(',');
          const std::size_t b = a == std::string_view::npos ? a : inner.find(',', a + 1);
          // Too few commas are caught here. With one too many, the last part still holds a comma
          // and fails in Bounded.
          if (b == std::string_view::npos) Fail("a (N,N,N) of other than three counts");
          kills = {Bounded(inner.substr(0, a), 0, kMaxCount),
                   Bounded(inner.substr(a + 1, b - a - 1), 0, kMaxCount),
                   Bounded(inner.substr(b + 1), 0, kMaxCount)};
          // Goes on from the closing bracket; the loop's own step then moves to the next code.
          c = close;
        } else {
          const int digit = kTripleOf[static_cast<unsigned char>(codes[c])];
          if (digit < 0) Fail("a byte of no count in a row of kills");
          // The reverse of the writer's sum: "x" is 33, which gives 33 & 3 = 1, 33 >> 2 & 3 = 0
          // and 33 >> 4 = 2.
          kills = {static_cast<long long>(digit & 3), static_cast<long long>(digit >> 2 & 3),
                   static_cast<long long>(digit >> 4)};
        }
        for (std::size_t v = 0; v < 3; ++v) {
          // Every count is written to the next free place, but the place is taken only if the
          // count is not zero; otherwise the next one overwrites it.
          kept[n] = {killer, static_cast<std::uint8_t>(triple + v),
                     static_cast<std::uint32_t>(kills[v]), 0};
          n += kills[v] != 0;
          // The last triple may reach past the table as long as its extra counts are zero. With
          // four rows the victims are 0 to 4, and the second triple covers 3, 4 and 5, of which 5
          // has to be 0.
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
        // From 1, as the writer leaves out victims without team kills.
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
      // A line such as "7 0" names a killer who killed nobody, which PutDuels would write only for
      // a duel with both counts zero.
      if (duels.size() == first) Fail("a killer without a victim");
    }
    return duels;
  }

  // One match as PutMatch writes it, its rows included; numbers below `next`, log ids below
  // `nextLog`.
  Match ReadMatch(int next, int nextLog) {
    NextLine();
    Expect("match", 10);
    Match m;
    // `next` is the number the next new match gets, so a stored match has to lie below it;
    // otherwise a later match could take the same number. The log ids follow the same rule.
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
    // A record of an earlier layout ends after its rows, so there `split` stays false and no duels
    // are read.
    m.split = current;
    if (current) {
      NextLine();
      Expect("split", 1);
      m.split = Number(0, 1) != 0;
      m.duels = MatchDuels(Duels("duels", m.rows.size()), m.rows.size());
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
    // Without `more`, unread bytes are enough and nothing is read. NextLine passes true when the
    // bytes it has hold no line end.
    if (!more && pos_ < buf_.size()) return true;
    // Drops the used bytes first, so the buffer holds little more than the current line and one
    // read, however large the file is.
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    char block[1 << 16];
    for (;;) {
      // The limit acts like the end of the file: bytes beyond it are neither parsed nor summed.
      if (left_ == 0) return false;
      const ssize_t n = ::read(
          fd_, block, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, left_)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailFileErrno("cannot read", path_, errno);
      if (n == 0) return false;
      left_ -= static_cast<std::uint64_t>(n);
      buf_.append(block, static_cast<std::size_t>(n));
      return true;
    }
  }

  std::string path_;
  int fd_;
  std::uint64_t left_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::string text_;  // the current line
  std::uint64_t sum_ = kHashSeed;
  int line_ = 0;
  std::vector<std::string_view> words_;
  std::size_t word_ = 0;
};

}  // namespace

// Returns false only when the file does not exist; other errors throw. The contents are added to
// what `text` already holds.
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
      // Kept before close, which may change errno.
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
  // There is no default, so a compiler can warn when a new status has no text here. The return
  // after the switch serves a value outside the enumeration.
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
  // Works byte by byte with the seed as the running value, so hashing two pieces in turn, the
  // second with the first's result as its seed, gives the same as hashing them joined.
  // Reader::NextLine relies on this: it sums line by line what StateText sums in one go.
  std::uint64_t h = seed;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

namespace {

// Opens a file of the state without following a link or waiting on a pipe; -1 when there is none.
int OpenState(const std::string& path) {
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK lets the open of a pipe
  // without a writer return at once, so that the check of the file type below is reached.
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
  // Asks about the descriptor, not the path, so the answer is about the very file that will be
  // read even if the path is replaced meanwhile.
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

std::string SumLine(std::uint64_t sum) {
  // Writers and readers both use this text, and a reader compares the whole line with it. The sum
  // therefore has to be spelled as PutHex does, in lower case and without leading zeros.
  std::string line = "sum";
  PutHex(line, sum);
  return line;
}

}  // namespace

std::string BlockPath(const std::string& path, int index, int gen) {
  char text[48];
  // Index 3 of generation 12 gives ".b0003.g12". The four digits are a minimum, so larger indexes
  // only make the name longer.
  std::snprintf(text, sizeof text, ".b%04d.g%d", index, gen);
  return path + text;
}

std::string SummaryPath(const std::string& path) { return path + ".summary"; }

std::string AppearancePath(const std::string& path) { return path + ".players"; }

void WordHash::Add(std::string_view bytes) {
  // The result must not depend on how the bytes are cut into calls, so up to seven bytes wait in
  // pending_ until a word is full. Adding 5 bytes and then 7 completes one word with the first 3
  // of the second call and holds the other 4.
  size_ += bytes.size();
  auto step = [&](const char* word) {
    std::uint64_t w;
    // Copied because the bytes need not be aligned for a 64-bit read. The word takes the machine's
    // byte order, so the hash differs between machines of different byte order.
    std::memcpy(&w, word, 8);
    h_ = (h_ ^ w) * 1099511628211ULL;
  };
  std::size_t i = 0;
  if (held_ > 0) {
    const std::size_t n = std::min(bytes.size(), 8 - held_);
    std::memcpy(pending_ + held_, bytes.data(), n);
    held_ += n;
    i = n;
    // All the bytes went into the unfinished word, so nothing is left to hash yet.
    if (held_ < 8) return;
    step(pending_);
    held_ = 0;
  }
  for (; i + 8 <= bytes.size(); i += 8) step(bytes.data() + i);
  held_ = bytes.size() - i;
  std::memcpy(pending_, bytes.data() + i, held_);
}

std::uint64_t WordHash::Value() const {
  // Changes nothing in the hash, so more bytes can still be added afterwards. The rest is filled
  // up with zeros, and the size is mixed in because of that: a text and the same text with a zero
  // byte added may give the same last word, but not the same size.
  std::uint64_t w = 0;
  std::memcpy(&w, pending_, held_);
  const std::uint64_t h = (h_ ^ w) * 1099511628211ULL;
  return (h ^ size_) * 1099511628211ULL;
}

std::uint64_t HashWords(std::string_view bytes) {
  WordHash h;
  h.Add(bytes);
  return h.Value();
}

void PutMatch(std::string& out, const Match& m) {
  // ReadMatch takes these ten values in this order. The number of rows comes last on the line, so
  // the reader knows how many row lines follow.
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
  PutDuels(out, "duels", m.duels.List());
}

std::string BlockHeader(int index) {
  // Names the block's index inside the file as well, so that LoadBlocks notices a file standing
  // under another block's name.
  std::string out(kBlockMagic);
  PutNumber(out, index);
  out += '\n';
  return out;
}

std::uint64_t PutMatchRecord(std::string& out, const Match& match) {
  const std::size_t from = out.size();
  PutMatch(out, match);
  // Covers only this match, from its first word to its last line end, and not the sum line itself.
  // That is what the reader has summed after ResetSum, and a damaged match can thus be told from
  // its neighbours.
  const std::uint64_t sum = Hash(std::string_view(out).substr(from));
  out += SumLine(sum);
  out += '\n';
  return sum;
}

std::string SummaryHeader() {
  std::string out(kSummaryMagic);
  out += '\n';
  return out;
}

void PutSummary(std::string& out, const MatchSummary& s) {
  // What every rerun reads first: the number, the status and the teams' kills and caps.
  out += 's';
  // A line has 26 words, and a brief parse stops after the first seven, so the number, the status
  // and these four counts have to stay in front. ParseSummary reads by position: a change of order
  // here needs the same change there.
  PutNumber(out, s.number);
  for (const auto& [status, word] : kStatusWords) {
    if (status == s.status) {
      out += ' ';
      out += word;
    }
  }
  // Kills and caps alternate by team: first team's kills, its caps, then the second's.
  for (const long long n : {s.kills[0], s.caps[0], s.kills[1], s.caps[1]}) PutNumber(out, n);
  out += ' ';
  PutToken(out, s.date);
  out += ' ';
  PutToken(out, BaseName(s.log));  // all that the lists show of it
  PutHex(out, s.patterns);
  PutNumber(out, static_cast<long long>(s.line));
  out += ' ';
  PutToken(out, s.reason);
  PutNumber(out, s.players);
  PutNumber(out, s.hasBest ? 1 : 0);
  out += ' ';
  PutToken(out, s.bestName);
  out += ' ';
  PutToken(out, s.bestDisplay);
  PutNumber(out, s.bestReplaced ? 1 : 0);
  PutNumber(out, s.split ? 1 : 0);
  for (int t = 0; t < 2; ++t) {
    for (const long long n : {s.captures[t], s.suicides[t], s.grabs[t], s.teamKills[t]}) {
      PutNumber(out, n);
    }
  }
  out += '\n';
}

namespace {

// Closes the descriptor on every way out, also when a parse fault throws; -1 stands for nothing to
// close.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

SiteState LoadHead(const std::string& path) {
  const int fd = OpenState(path);
  // No file means a site without a state yet, not a fault, and gives a default SiteState.
  // ReadState is what clears `fresh`, so that flag is left alone here.
  if (fd < 0) return SiteState{};
  const Closer closer{fd};
  return ReadState(fd, path);
}

SiteState LoadState(const std::string& path) {
  SiteState state = LoadHead(path);
  // Strict, so a missing or damaged block throws rather than leaving matches out.
  LoadBlocks(state, path);
  return state;
}

namespace {

// The head from its open matches on: the matches, the logs, the end and the checksum.
void ReadMatchesAndLogs(Reader& in, SiteState& state) {
  in.NextLine();
  in.Expect("matches", 1);
  // The head holds only matches not sealed into a block, or all of them in the oldest layout;
  // either way there cannot be more than numbers given out.
  const long long matches = in.Number(0, state.next - 1);
  for (long long i = 0; i < matches; ++i) {
    Match m = in.ReadMatch(state.next, state.nextLog);
    if (!state.matches.emplace(m.number, std::move(m)).second) in.Fail("a match number twice");
  }

  in.NextLine();
  in.Expect("logs", 1);
  const long long logs = in.Number(0, state.nextLog - 1);
  for (long long i = 0; i < logs; ++i) {
    in.NextLine();
    // The fifteen values end with the counts of the rows and of the carried entries, which follow
    // as lines of their own, then the marks and the duels of the open match.
    in.Expect("log", 15);
    LogState log;
    log.id = static_cast<int>(in.Number(1, state.nextLog - 1));
    log.path = in.Token();
    log.read = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
    log.check = in.Hex();
    log.head = in.Hex();
    log.lines = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
    log.patterns = in.Hex();
    // May be 0, which is no match's number, as those start at 1.
    log.open = static_cast<int>(in.Number(0, state.next - 1));
    log.failed = in.Number(0, 1) != 0;
    log.openStart = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
    log.openLine = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
    log.redcarrier = static_cast<int>(in.Number(0, kMaxPlayers));
    log.bluecarrier = static_cast<int>(in.Number(0, kMaxPlayers));
    const long long rows = in.Number(0, kMaxPlayers);
    const long long carried = in.Number(0, 1LL << 40);
    log.openRows = in.Rows(rows);
    // The row count is the last but one value on the line, so the two carriers can be checked
    // against it only here, after they were read with the wider bound.
    if (log.redcarrier > rows || log.bluecarrier > rows) in.Fail("a flag carrier without a row");
    for (long long c = 0; c < carried; ++c) {
      in.NextLine();
      in.ExpectWords(2);
      std::string name = in.Token();
      log.carried[std::move(name)] = in.Number(0, 5);
    }
    in.NextLine();
    // The key and its pairs make an odd number of words, at most kMarks pairs. A line with the key
    // alone is valid and means no marks.
    if (in.words().empty() || in.words()[0] != "marks" || in.words().size() % 2 != 1 ||
        in.words().size() > 2 * kMarks + 1) {
      in.Fail("\"marks\" with pairs of a read point and a hash expected");
    }
    // The count has just been checked; this call sets the reading place to the first value after
    // the key.
    in.Expect("marks", in.words().size() - 1);
    for (std::size_t m = 1; m < in.words().size(); m += 2) {
      // Read in a statement of its own, because the order in which the arguments of one call are
      // evaluated is not fixed and the hash comes second on the line.
      const auto at = static_cast<std::uint64_t>(in.Number(1, 1LL << 62));
      log.marks.emplace_back(at, in.Hex());
    }
    log.openDuels = in.Duels("openduels", log.openRows.size());
    // Read again from its start, for the parts and the duels the layout before did not keep.
    if (state.upgraded) log.patterns = 0;
    for (const LogState& other : state.logs) {
      if (other.id == log.id) in.Fail("a log id twice");
    }
    state.logs.push_back(std::move(log));
  }
  in.NextLine();
  in.Expect("end", 0);
  // Taken after the "end" line and before the sum line is read, as NextLine would add that line to
  // the sum. StateText hashes up to the same place.
  const std::string want = SumLine(in.sum());
  in.NextLine();
  if (in.words().size() != 2 || in.words()[0] != "sum" ||
      std::string(in.words()[0]) + " " + std::string(in.words()[1]) != want) {
    in.Fail("its checksum does not match its contents");
  }
  if (!in.AtEnd()) in.Fail("more follows its last line");
  // With blocks named, the sealed matches are still missing until LoadBlocks has run; without any,
  // the head was everything.
  state.complete = state.blocks.empty();
}

}  // namespace

SiteState ReadState(int fd, const std::string& path) {
  constexpr long long kMaxTotal = kMaxCount * kMaxMatches;
  SiteState state;
  state.fresh = false;
  Reader in(path, fd);
  in.NextLine();
  const std::string magic =
      in.words().size() == 2 ? std::string(in.words()[0]) + " " + std::string(in.words()[1]) : "";
  // The layout before kept no parts of the caps and grabs columns and no duels, and the one
  // before that every match in this one file (read as a state whose matches are not sealed
  // yet): both are read on, their logs read again from their start and every page made anew.
  const bool whole = magic == kWholeMagic;
  if (magic != kMagic && magic != kMagicBefore && !whole) {
    in.Fail("not a state file of this version of hexstat-cli");
  }
  // This flag decides how many words Rows expects and whether duels are read at all, so it has to
  // be set before the first row.
  in.current = magic == kMagic;
  state.upgraded = !in.current;
  in.NextLine();
  in.Expect("patterns", 1);
  state.patterns = in.Hex();
  in.NextLine();
  in.Expect("render", 1);
  state.render = in.Hex();
  in.NextLine();
  // The oldest layout had no blocks and so no generation counter.
  in.Expect("next", whole ? 2 : 3);
  state.next = static_cast<int>(in.Number(1, kMaxMatches));
  state.nextLog = static_cast<int>(in.Number(1, kMaxMatches));
  // The upper bound leaves room to raise the counter once without overflow.
  if (!whole) state.nextGen = static_cast<int>(in.Number(1, INT_MAX - 1));
  if (whole) {
    // The stored value is read to keep the place in the file and then dropped. The sections on
    // blocks, summary and season are not in this layout, so reading goes straight to the matches.
    state.render = 0;
    ReadMatchesAndLogs(in, state);
    return state;
  }
  const int maxBlock = BlockOf(kMaxMatches);

  in.NextLine();
  in.Expect("blocks", 1);
  const long long blocks = in.Number(0, maxBlock);
  for (long long i = 0; i < blocks; ++i) {
    in.NextLine();
    in.Expect("block", 4);
    BlockFile b;
    b.index = static_cast<int>(in.Number(1, BlockOf(state.next - 1)));
    // Generations are given out from nextGen, so a file in use always has a smaller one.
    b.gen = static_cast<int>(in.Number(1, state.nextGen - 1));
    b.count = static_cast<int>(in.Number(1, kBlockMatches));
    b.bytes = static_cast<std::uint64_t>(in.Number(1, 1LL << 40));
    if (!state.blocks.emplace(b.index, b).second) in.Fail("a block twice");
  }
  in.NextLine();
  in.Expect("retired", 1);
  const long long retired = in.Number(0, maxBlock);
  for (long long i = 0; i < retired; ++i) {
    in.NextLine();
    in.ExpectWords(2);
    // Read before the generation and in its own statement, since both words come from one line and
    // their order matters.
    const int index = static_cast<int>(in.Number(1, maxBlock));
    state.retired.emplace_back(index, static_cast<int>(in.Number(1, state.nextGen - 1)));
  }
  in.NextLine();
  in.Expect("summary", 3);
  state.summaryCount = static_cast<std::uint64_t>(in.Number(0, kMaxMatches));
  state.summaryBytes = static_cast<std::uint64_t>(in.Number(0, 1LL << 40));
  state.summarySum = in.Hex();
  in.NextLine();
  // A head of the layout before has no mark of the file.
  const bool marked = in.words().size() == 11;
  // The short form leaves statsWords and statsFile at their defaults.
  in.Expect("stats", marked ? 10 : 4);
  state.statsBytes = static_cast<std::uint64_t>(in.Number(0, 1LL << 40));
  state.statsLast = static_cast<int>(in.Number(0, state.next - 1));
  state.statsCount = static_cast<std::uint64_t>(in.Number(0, kMaxMatches));
  state.statsSum = in.Hex();
  if (marked) {
    state.statsWords = in.Hex();
    state.statsFile.device = in.Hex();
    state.statsFile.inode = in.Hex();
    state.statsFile.size = static_cast<std::uint64_t>(in.Number(0, 1LL << 40));
    state.statsFile.modified = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
    state.statsFile.changed = static_cast<std::uint64_t>(in.Number(0, 1LL << 62));
  }
  in.NextLine();
  in.Expect("season", 1);
  const long long players = in.Number(0, 1LL << 40);
  for (long long i = 0; i < players; ++i) {
    in.NextLine();
    // Nine words up to the first row, then eight more for the parts of the columns and `last` in
    // the current layout.
    in.ExpectWords(in.current ? 17 : 9);
    SeasonTotal t;
    t.name = in.Token();
    t.matches = in.Number(1, kMaxMatches);
    std::array<long long, 5> c;
    for (long long& n : c) n = in.Number(0, kMaxTotal);
    t.totals = {c[0], c[1], c[2], c[3], c[4]};
    t.firstMatch = static_cast<int>(in.Number(1, state.next - 1));
    t.firstRow = static_cast<int>(in.Number(0, kMaxPlayers - 1));
    if (in.current) {
      // Captures and suicides share the caps column, grabs and team kills the grabs column, so
      // each second part is bounded by what the first leaves over.
      t.captures = in.Number(0, t.totals.caps);
      t.suicides = in.Number(0, t.totals.caps - t.captures);
      t.grabs = in.Number(0, t.totals.grabs);
      t.teamKills = in.Number(0, t.totals.grabs - t.grabs);
      // Low and high are the same, so only the exact remainder passes: with 10 caps, 6 captures
      // and 3 suicides, the word must be 1. The value is thus redundant and serves to show parts
      // that do not add up.
      t.unsplitCaps = in.Number(t.totals.caps - t.captures - t.suicides,
                                t.totals.caps - t.captures - t.suicides);
      t.unsplitGrabs =
          in.Number(t.totals.grabs - t.grabs - t.teamKills, t.totals.grabs - t.grabs - t.teamKills);
      t.unsplitMatches = in.Number(0, t.matches);
      t.last = static_cast<std::uint64_t>(in.Number(0, 1LL << 50));
    } else {
      // Nothing is known of the parts in the earlier layout, so the whole columns and all matches
      // count as unsplit, which keeps the sum of the parts equal to the column.
      t.unsplitCaps = t.totals.caps;
      t.unsplitGrabs = t.totals.grabs;
      t.unsplitMatches = t.matches;
    }
    state.season.push_back(std::move(t));
  }
  if (in.current) {
    in.NextLine();
    in.Expect("versus", 1);
    const long long pairs = in.Number(0, 1LL << 40);
    // The count is only a claim until the lines have been read, so the space reserved up front is
    // capped at 1 << 20 entries; beyond that the vector grows as usual.
    state.versus.reserve(static_cast<std::size_t>(std::min(pairs, 1LL << 20)));
    for (long long i = 0; i < pairs; ++i) {
      in.NextLine();
      in.ExpectWords(7);
      VersusTotal v;
      v.player = in.Token();
      v.opponent = in.Token();
      v.kind = static_cast<int>(in.Number(0, 2));
      v.kills = in.Number(0, kMaxTotal);
      v.deaths = in.Number(0, kMaxTotal);
      v.teamKills = in.Number(0, kMaxTotal);
      v.teamKilledBy = in.Number(0, kMaxTotal);
      state.versus.push_back(std::move(v));
    }
    in.NextLine();
    in.Expect("appearances", 3);
    state.appearGen = static_cast<int>(in.Number(0, state.nextGen - 1));
    state.appearCount = static_cast<std::uint64_t>(in.Number(0, 1LL << 40));
    state.appearBytes = static_cast<std::uint64_t>(in.Number(0, 1LL << 50));
    in.NextLine();
    in.Expect("players", 1);
    const long long pages = in.Number(0, 1LL << 40);
    // The map is kept by player name, so one key given to two players would not show there; this
    // set finds it.
    std::set<std::string> keys;
    for (long long i = 0; i < pages; ++i) {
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

  ReadMatchesAndLogs(in, state);
  return state;
}

int LoadBlocks(SiteState& state, const std::string& path, bool lenient) {
  // With `lenient`, as for a rebuild from a damaged state, a fault costs the matches it touches
  // and they are counted here; otherwise the first fault throws. The head must have been read
  // before: the blocks, the bounds on match and log numbers and the layout come from it.
  int lost = 0;
  for (auto& [index, block] : state.blocks) {
    const std::string file = BlockPath(path, index, block.gen);
    const int fd = OpenState(file);
    if (fd < 0) {
      // This Reader never reads; it only lends its message, with the file's name.
      if (!lenient) Reader(file, -1).Fail("the block file is missing");
      lost += block.count;
      continue;
    }
    const Closer closer{fd};
    block.records.clear();
    // Reads just the bytes the head knows of; anything after them is left alone.
    Reader in(file, fd, block.bytes);
    try {
      in.NextLine();
      in.Expect("hexstat-site-block", 2);
      // A state of the layout before names blocks of the layout before.
      const int version = state.upgraded ? 1 : 2;
      // Equal bounds make Number itself refuse any other value, so both words are checked as they
      // are read.
      if (in.Number(version, version) != version || in.Number(index, index) != index) {
        in.Fail("not a block file of this version");
      }
      in.current = !state.upgraded;
    } catch (const RunFailure&) {
      if (!lenient) throw;
      lost += block.count;
      continue;
    }
    int read = 0;
    while (read < block.count) {
      // Counted before the attempt, so a damaged record uses up its turn and the loop cannot run
      // past the number of records the head gives.
      ++read;
      try {
        in.ResetSum();
        Match m = in.ReadMatch(state.next, state.nextLog);
        // Taken before the sum line is read, which would otherwise be summed too.
        const std::uint64_t sum = in.sum();
        in.NextLine();
        if (in.words().size() != 2 ||
            std::string(in.words()[0]) + " " + std::string(in.words()[1]) != SumLine(sum)) {
          in.Fail("a match's checksum does not match its record");
        }
        if (BlockOf(m.number) != index) in.Fail("a match of another block");
        // Looks also at the open matches of the head and at the blocks read so far, since they
        // share one map.
        if (state.matches.count(m.number) != 0 || block.records.count(m.number) != 0) {
          in.Fail("a match number twice");
        }
        // The sum is kept by match number along with the match, which is marked as sealed so that
        // StateText leaves it out of the head.
        block.records.emplace(m.number, sum);
        m.sealed = true;
        state.matches.emplace(m.number, std::move(m));
      } catch (const RunFailure&) {
        if (!lenient) throw;
        // A damaged record costs itself: the next one starts after its checksum line.
        try {
          while (in.words().empty() || in.words()[0] != "sum") in.NextLine();
        } catch (const RunFailure&) {
          // The end of the block came before another sum line, so the remaining records cannot be
          // found and count as lost below.
          break;
        }
      }
    }
    if (!lenient && !in.AtEnd()) in.Fail("more follows its last record");
    lost += block.count - static_cast<int>(block.records.size());
  }
  // Set even if records were lost: it says the blocks have been gone through, and the return value
  // says what is missing.
  state.complete = true;
  return lost;
}

namespace {

bool SummaryToken(std::string_view word, std::string& out) {
  // The same text form as Reader::Token reads, but a fault is returned rather than thrown, so the
  // caller can word its own failure or give the file up.
  if (word.empty() || word[0] != '=') return false;
  // Most words need no unescaping, so they are copied in one piece.
  if (std::find(word.begin(), word.end(), '%') == word.end()) {
    out.assign(word.data() + 1, word.size() - 1);
    return true;
  }
  out.clear();
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    unsigned v = 0;
    if (i + 2 >= word.size() ||
        std::from_chars(word.data() + i + 1, word.data() + i + 3, v, 16).ptr !=
            word.data() + i + 3) {
      return false;
    }
    out += static_cast<char>(v);
    i += 2;
  }
  return true;
}

bool SummaryNumber(std::string_view word, long long& n) {
  // An empty word needs its own test, since for it the parse ends where it started, which is also
  // the end of the word.
  return !word.empty() && std::from_chars(word.data(), word.data() + word.size(), n).ptr ==
                              word.data() + word.size();
}

// One line of the summary file, as PutSummary writes it; `brief` takes only what the season's
// chart and the order need (number, status, team kills and caps).
bool ParseSummary(std::string_view line, MatchSummary& s, bool brief) {
  // In brief only the first seven words.
  const std::size_t words = brief ? 7 : 26;
  std::string_view w[26];
  std::size_t count = 0;
  // Runs up to and including the line's size, so that a blank at the very end yields an empty last
  // word, which the parse then refuses.
  for (std::size_t p = 0; p <= line.size() && count < words; ++count) {
    std::size_t q = line.find(' ', p);
    if (q == std::string_view::npos) q = line.size();
    w[count] = line.substr(p, q - p);
    p = q + 1;
  }
  if (count != words || w[0] != "s") return false;
  long long n[9];
  bool ok = SummaryNumber(w[1], n[0]);
  // Fills n[2] to n[5] with the first team's kills and caps and then the second's, which is why
  // kills are taken from 2 and 4 and caps from 3 and 5 below. n[1] is left for the line number of
  // the full parse.
  for (int k = 0; ok && k < 4; ++k) ok = SummaryNumber(w[3 + k], n[2 + k]);
  if (!ok) return false;
  bool known = false;
  for (const auto& [status, word] : kStatusWords) {
    if (word == w[2]) {
      s.status = status;
      known = true;
    }
  }
  if (!known) return false;
  s.number = static_cast<int>(n[0]);
  s.kills = {n[2], n[4]};
  s.caps = {n[3], n[5]};
  s.brief = brief;
  if (brief) return true;
  // Evaluated from left to right and stopped at the first fault. The last condition refuses a line
  // with more than 26 words, as the splitting above stops at that number without looking further.
  ok = SummaryToken(w[7], s.date) && SummaryToken(w[8], s.log) &&
       std::from_chars(w[9].data(), w[9].data() + w[9].size(), s.patterns, 16).ptr ==
           w[9].data() + w[9].size() &&
       SummaryNumber(w[10], n[1]) && SummaryToken(w[11], s.reason) && SummaryNumber(w[12], n[6]) &&
       SummaryNumber(w[13], n[7]) && SummaryToken(w[14], s.bestName) &&
       SummaryToken(w[15], s.bestDisplay) && SummaryNumber(w[16], n[8]) &&
       line.find(' ', w[25].data() - line.data()) == std::string_view::npos;
  long long parts[9];
  for (int k = 0; ok && k < 9; ++k) ok = SummaryNumber(w[17 + k], parts[k]);
  if (!ok) return false;
  s.split = parts[0] != 0;
  for (int t = 0; t < 2; ++t) {
    // Each team has four values after the split flag, so the second team's start four places on:
    // captures at 1 and 5, suicides at 2 and 6.
    s.captures[t] = parts[1 + 4 * t];
    s.suicides[t] = parts[2 + 4 * t];
    s.grabs[t] = parts[3 + 4 * t];
    s.teamKills[t] = parts[4 + 4 * t];
  }
  s.line = static_cast<std::uint64_t>(n[1]);
  s.players = n[6];
  s.hasBest = n[7] != 0;
  s.bestReplaced = n[8] != 0;
  return true;
}

}  // namespace

bool ReadSummaryFile(SiteState& state, const std::string& path) {
  state.summaries.clear();
  state.summaryText.clear();
  state.summaryWords = 0;
  const std::string file = SummaryPath(path);
  int fd = -1;
  try {
    fd = OpenState(file);
  } catch (const RunFailure&) {
    // Anything wrong with the file is answered with false, not with a failure, and leaves the
    // choice of what to do to the caller.
    return false;
  }
  // A missing file is right only for a state that has no summary lines.
  if (fd < 0) return state.summaryCount == 0 && state.summaryBytes == 0;
  const Closer closer{fd};
  // Room for the lines this run appends to it.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(state.summaryBytes) + (std::size_t{1} << 16));
  bytes.resize(static_cast<std::size_t>(state.summaryBytes));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // An end of file before the bytes the head counts means the file was cut short.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  // The hash over its whole words is kept: the run that appends to the file goes on from it.
  const std::size_t whole = bytes.size() / 8 * 8;
  WordHash hash;
  hash.Add(std::string_view(bytes).substr(0, whole));
  const std::uint64_t words = hash.Words();
  hash.Add(std::string_view(bytes).substr(whole));
  if (hash.Value() != state.summarySum || !bytes.starts_with(SummaryHeader())) return false;
  state.summaryText = std::move(bytes);
  state.summaryWords = words;
  return true;
}

bool ParseSummaries(std::string_view text, std::uint64_t count, std::size_t room,
                    std::vector<MatchSummary>& out, const std::atomic<bool>* stop) {
  out.clear();
  // A rerun reads one line per finished match of the season: in brief, the rest of a line
  // only for the matches a page of this run lists.
  out.reserve(static_cast<std::size_t>(count) + room);
  for (std::size_t at = text.empty() ? 0 : SummaryHeader().size(); at < text.size();) {
    // Looked at once in 1024 lines, to cost little in a long season. The flag carries no other
    // data with it, so relaxed order is enough.
    if (stop != nullptr && (out.size() & 1023) == 0 && stop->load(std::memory_order_relaxed)) {
      return false;
    }
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    MatchSummary s;
    if (!ParseSummary(text.substr(at, end - at), s, true)) return false;
    // Kept as an offset, not as a view, so it stays right when the text is moved or more lines are
    // added at its end. CompleteSummary needs it to fetch the rest of the line.
    s.raw = at;
    s.rawSize = end - at;
    out.push_back(std::move(s));
    at = end + 1;
  }
  // Guards against a text that parses but holds other than the number of matches the head gives.
  if (out.size() != count) return false;
  auto byNumber = [](const MatchSummary& a, const MatchSummary& b) { return a.number < b.number; };
  // Sealed mostly in number order.
  if (!std::is_sorted(out.begin(), out.end(), byNumber)) {
    std::sort(out.begin(), out.end(), byNumber);
  }
  return true;
}

bool LoadSummaries(SiteState& state, const std::string& path) {
  std::vector<MatchSummary> summaries;
  // Room for the matches the run adds to them.
  if (!ReadSummaryFile(state, path) || !ParseSummaries(state.summaryText, state.summaryCount,
                                                       state.matches.size() + 64, summaries)) {
    // Leaves no text behind that a later step could take for a valid one.
    state.summaryText.clear();
    return false;
  }
  state.summaries = std::move(summaries);
  return true;
}

std::string AppearanceHeader(int gen) {
  // The generation is part of the first line, so a file from another generation than the head's is
  // told apart by AppearancesReadable.
  std::string out(kAppearMagic);
  PutNumber(out, gen);
  out += '\n';
  return out;
}

void PutAppearance(std::string& out, const std::string& name, const Appearance& a,
                   std::uint64_t previous, const AppearanceTail& tail) {
  // The line names the byte where the same player's line before it starts, which makes a chain
  // from his newest line backwards. 0 ends the chain; no line can start there, as the header does.
  // ReadCareer reads these words by position.
  const std::size_t from = out.size();
  out += 'a';
  out += ' ';
  PutToken(out, name);
  PutNumber(out, a.number);
  PutNumber(out, static_cast<long long>(previous));
  out += ' ';
  PutToken(out, a.date);
  for (const auto& [status, word] : kStatusWords) {
    if (status == a.status) {
      out += ' ';
      out += word;
    }
  }
  PutNumber(out, a.team);
  PutNumber(out, a.rank);
  for (const long long n : a.counts.Columns()) PutNumber(out, n);
  PutNumber(out, a.suicides);
  PutNumber(out, a.teamKills);
  PutNumber(out, a.split ? 1 : 0);
  PutNumber(out, tail.high);
  PutNumber(out, tail.best.number);
  PutNumber(out, tail.best.kills);
  PutNumber(out, tail.best.deaths);
  PutNumber(out, tail.best.captures);
  // The hash is computed before anything is appended, so it covers the line from "a" up to but not
  // including the blank before the sum.
  PutHex(out, HashWords(std::string_view(out).substr(from)));
  out += '\n';
}

bool AppearancesReadable(const SiteState& state, const std::string& path) {
  // With no bytes recorded the file is not looked at, and only a count of zero agrees with that.
  if (state.appearBytes == 0) return state.appearCount == 0;
  const std::string want = AppearanceHeader(state.appearGen);
  int fd = -1;
  try {
    fd = OpenState(AppearancePath(path));
  } catch (const RunFailure&) {
    return false;
  }
  if (fd < 0) return false;
  const Closer closer{fd};
  std::string head(want.size(), '\0');
  struct stat st;
  // Checks the size and the first line only; the lines themselves are checked one by one through
  // their own sums when ReadCareer reaches them. A longer file is fine, as bytes past the head's
  // size are not used.
  return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= state.appearBytes &&
         ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
         head == want;
}

AppearanceReader::AppearanceReader(const SiteState& state, const std::string& statePath)
    : file_(AppearancePath(statePath)),
      size_(state.appearBytes),
      headSize_(AppearanceHeader(state.appearGen).size()) {
  // A missing file gives -1 and is reported by Line when a line is asked for; a link or another
  // kind of file throws here.
  fd_ = OpenState(file_);
}

AppearanceReader::~AppearanceReader() {
  if (fd_ >= 0) ::close(fd_);
}

const std::string& AppearanceReader::Piece(std::uint64_t index) {
  // One lookup both finds a piece already read and makes the place for a new one, so each piece is
  // read from the file once and serves the lines of many players.
  const auto [it, added] = pieces_.try_emplace(index);
  if (!added) return it->second;
  std::string& bytes = it->second;
  const std::uint64_t from = index * kPiece;
  // The last piece ends at the size the head gives. The index has to lie below that size, or the
  // subtraction would wrap around; Line sees to it by its check of the place.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size_ - from)));
  std::size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    const ssize_t n =
        ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A short or failed read leaves a shorter piece, which Line reports as a line without an end.
  bytes.resize(done);
  return bytes;
}

std::string_view AppearanceReader::Line(std::uint64_t at, std::uint64_t below,
                                        std::string& scratch) {
  auto bad = [&](const std::string& why) {
    FailFile("cannot read", file_,
             "the line at byte " + std::to_string(at) + ": " + why +
                 "; the state is damaged (--recover rebuilds the site from the previous "
                 "state and the logs still there)");
  };
  if (fd_ < 0) bad("the appearance file is missing");
  // A place has to lie after the header and before `below`. As ReadCareer passes the previous
  // line's start as `below`, the chain can only go backwards and so has to end.
  if (at < headSize_ || at >= below || below > size_) bad("a place outside the lines before it");
  scratch.clear();
  for (std::uint64_t p = at;;) {
    const std::string& piece = Piece(p / kPiece);
    const std::size_t from = static_cast<std::size_t>(p % kPiece);
    // `p - from` is where the piece starts, so this is the nearer of the piece's end and `below`,
    // counted from that start.
    const std::size_t end =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), below - (p - from)));
    if (from >= end) bad("it has no line end");
    const char* nl = static_cast<const char*>(std::memchr(piece.data() + from, '\n', end - from));
    if (nl != nullptr) {
      const std::size_t n = static_cast<std::size_t>(nl - (piece.data() + from));
      // A line within one piece is returned as a view into it, without a copy. Only a line that
      // crosses into another piece is put together in `scratch`, and such a view lasts until the
      // next call with the same scratch.
      if (scratch.empty()) return std::string_view(piece.data() + from, n);
      scratch.append(piece.data() + from, n);
      return scratch;
    }
    scratch.append(piece.data() + from, end - from);
    p += end - from;
  }
}

Career ReadCareer(AppearanceReader& reader, const std::string& name, std::uint64_t last,
                  std::size_t most) {
  Career career;
  // 0 is no line's place and stands for a player without lines.
  if (last == 0) return career;
  std::vector<Appearance> read;  // newest line first
  // The numbers of the newest `most` read, smallest on top: a line whose tail is below it
  // and all lines before it are older than every one kept.
  std::priority_queue<int, std::vector<int>, std::greater<>> kept;
  std::string scratch;
  std::vector<std::string_view> w;
  for (std::uint64_t at = last, below = reader.size(); at != 0;) {
    auto bad = [&](const std::string& why) {
      FailFile("cannot read", reader.file(),
               "the line at byte " + std::to_string(at) + ": " + why +
                   "; the state is damaged (--recover rebuilds the site from the previous "
                   "state and the logs still there)");
    };
    const std::string_view line = reader.Line(at, below, scratch);
    const std::size_t sumAt = line.rfind(' ');
    std::uint64_t sum = 0;
    // The sum is checked before any word is used, so the tail and the link to the line before are
    // taken only from a line that is as it was written.
    if (sumAt == std::string::npos ||
        std::from_chars(line.data() + sumAt + 1, line.data() + line.size(), sum, 16).ptr !=
            line.data() + line.size() ||
        HashWords(line.substr(0, sumAt)) != sum) {
      bad("its checksum does not match");
    }
    w.clear();
    // By hand: hundreds of thousands of short lines, a search call per word would cost more.
    for (std::size_t p = 0, q = 0; q <= sumAt; ++q) {
      // The blank before the sum counts as the end of the last word, so the sum itself is not
      // among the 21 words.
      if (q == sumAt || line[q] == ' ') {
        w.emplace_back(line.data() + p, q - p);
        p = q + 1;
      }
    }
    constexpr std::size_t kNumbers = 17;
    std::string token;
    long long n[kNumbers];
    // `token` is used twice: first for the name, which has to be this player's, then for the date,
    // which is what it holds when a.date is set below.
    bool ok = w.size() == 21 && w[0] == "a" && SummaryToken(w[1], token) && token == name &&
              SummaryToken(w[4], token);
    for (std::size_t k = 0; ok && k < kNumbers; ++k) {
      // Words 4 and 5 are the date and the status, so the numbers come from words 2 and 3 and then
      // from 6 to 20: k = 2 is the team at word 6, k = 16 the best match's captures at word 20.
      const std::size_t word = k < 2 ? 2 + k : 4 + k;
      ok = SummaryNumber(w[word], n[k]) && n[k] >= 0 && (k > 1 || n[k] < (1LL << 50));
    }
    if (!ok) bad("not a line of this player");
    AppearanceTail tail;
    // Capped before the conversion, since a larger value would not fit an int unchanged.
    tail.high = static_cast<int>(std::min<long long>(n[12], kMaxMatches));
    tail.best = {static_cast<int>(std::min<long long>(n[13], kMaxMatches)), n[14], n[15], n[16]};
    if (read.empty()) {
      career.tail = tail;
    } else if (most != SIZE_MAX && kept.size() >= most && (most == 0 || tail.high < kept.top())) {
      break;  // this line and all before it are older than the newest `most`
    }
    // With nothing to keep, the first line was read for its tail alone.
    if (most == 0) break;
    Appearance a;
    a.number = static_cast<int>(n[0]);
    a.date = token;
    bool known = false;
    for (const auto& [status, word] : kStatusWords) {
      if (word == w[5]) {
        a.status = status;
        known = true;
      }
    }
    if (!known) bad("no match status");
    a.team = n[2];
    a.rank = n[3];
    a.counts = {n[4], n[5], n[6], n[7], n[8]};
    a.suicides = n[9];
    a.teamKills = n[10];
    a.split = n[11] != 0;
    if (most != SIZE_MAX) {
      kept.push(a.number);
      // Drops the smallest number, so the queue holds the newest `most` and its top is the one a
      // further match has to beat.
      if (kept.size() > most) kept.pop();
    }
    read.push_back(std::move(a));
    // The next line has to end before this one starts.
    below = at;
    at = static_cast<std::uint64_t>(n[1]);
  }
  // Lines stand in the order they were added, which need not be that of the match numbers.
  std::sort(read.begin(), read.end(),
            [](const Appearance& x, const Appearance& y) { return x.number < y.number; });
  if (most != SIZE_MAX && read.size() > most) {
    // More than `most` may have been read before the search could stop; after the sort the surplus
    // oldest ones are in front.
    read.erase(read.begin(), read.end() - static_cast<std::ptrdiff_t>(most));
  }
  career.newest = std::move(read);
  return career;
}

void CompleteSummary(const SiteState& state, MatchSummary& summary) {
  // A second call does nothing, as a full parse clears `brief`. The state must still hold the text
  // the offsets were taken from, which may have grown at its end.
  if (!summary.brief) return;
  if (summary.raw + summary.rawSize > state.summaryText.size() ||
      !ParseSummary(std::string_view(state.summaryText).substr(summary.raw, summary.rawSize),
                    summary, false)) {
    FailFile("cannot read", "summary", "a summary line that its checksum passed does not parse");
  }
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
      // Rows beyond this limit could be written but not read back, as Reader::Rows refuses larger
      // counts.
      if (n > kMaxCount) return true;
    }
  }
  return false;
}

std::string StateText(const SiteState& state) {
  // Each section has to stand where ReadState looks for it. A key that starts with a line end
  // closes the line before it, so moving such a piece means moving its line end as well.
  std::string out;
  out += kMagic;
  out += "\npatterns";
  PutHex(out, state.patterns);
  out += "\nrender";
  PutHex(out, state.render);
  out += "\nnext";
  PutNumber(out, state.next);
  PutNumber(out, state.nextLog);
  PutNumber(out, state.nextGen);
  out += "\nblocks";
  PutNumber(out, static_cast<long long>(state.blocks.size()));
  out += '\n';
  for (const auto& [index, b] : state.blocks) {
    out += "block";
    PutNumber(out, index);
    PutNumber(out, b.gen);
    PutNumber(out, b.count);
    PutNumber(out, static_cast<long long>(b.bytes));
    out += '\n';
  }
  out += "retired";
  PutNumber(out, static_cast<long long>(state.retired.size()));
  out += '\n';
  for (const auto& [index, gen] : state.retired) {
    out += std::to_string(index);
    PutNumber(out, gen);
    out += '\n';
  }
  out += "summary";
  PutNumber(out, static_cast<long long>(state.summaryCount));
  PutNumber(out, static_cast<long long>(state.summaryBytes));
  PutHex(out, state.summarySum);
  out += "\nstats";
  PutNumber(out, static_cast<long long>(state.statsBytes));
  PutNumber(out, state.statsLast);
  PutNumber(out, static_cast<long long>(state.statsCount));
  PutHex(out, state.statsSum);
  PutHex(out, state.statsWords);
  PutHex(out, state.statsFile.device);
  PutHex(out, state.statsFile.inode);
  PutNumber(out, static_cast<long long>(state.statsFile.size));
  PutNumber(out, static_cast<long long>(state.statsFile.modified));
  PutNumber(out, static_cast<long long>(state.statsFile.changed));
  out += "\nseason";
  PutNumber(out, static_cast<long long>(state.season.size()));
  out += '\n';
  for (const SeasonTotal& t : state.season) {
    PutToken(out, t.name);
    PutNumber(out, t.matches);
    for (const long long n : t.totals.Columns()) PutNumber(out, n);
    PutNumber(out, t.firstMatch);
    PutNumber(out, t.firstRow);
    for (const long long n : {t.captures, t.suicides, t.grabs, t.teamKills, t.unsplitCaps,
                              t.unsplitGrabs, t.unsplitMatches}) {
      PutNumber(out, n);
    }
    PutNumber(out, static_cast<long long>(t.last));
    out += '\n';
  }
  out += "versus";
  PutNumber(out, static_cast<long long>(state.versus.size()));
  out += '\n';
  for (const VersusTotal& v : state.versus) {
    PutToken(out, v.player);
    out += ' ';
    PutToken(out, v.opponent);
    for (const long long n :
         {static_cast<long long>(v.kind), v.kills, v.deaths, v.teamKills, v.teamKilledBy}) {
      PutNumber(out, n);
    }
    out += '\n';
  }
  out += "appearances";
  PutNumber(out, state.appearGen);
  PutNumber(out, static_cast<long long>(state.appearCount));
  PutNumber(out, static_cast<long long>(state.appearBytes));
  out += "\nplayers";
  PutNumber(out, static_cast<long long>(state.players.size()));
  out += '\n';
  for (const auto& [name, page] : state.players) {
    PutToken(out, name);
    out += ' ';
    PutToken(out, page.key);
    PutHex(out, page.hash);
    out += '\n';
  }
  long long open = 0;
  // Counted beforehand because the number precedes the matches. Sealed matches are left out, as
  // their records stand in the block files and only the blocks are named here.
  for (const auto& entry : state.matches) open += entry.second.sealed ? 0 : 1;
  out += "matches";
  PutNumber(out, open);
  out += '\n';
  for (const auto& entry : state.matches) {
    if (!entry.second.sealed) PutMatch(out, entry.second);
  }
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
  out += "end\n";
  // Covers everything up to and including the "end" line; the reader takes its own sum at that
  // point.
  out += SumLine(Hash(out));
  out += '\n';
  return out;
}

MatchDuels::MatchDuels(const std::vector<Duel>& duels, std::size_t rows) : side(rows + 1) {
  // Takes the smaller of two forms: a plain list, or a table with a byte for each pair of killer
  // and victim. If a Duel takes 12 bytes, 20 rows make a table of 21 * 21 = 441 bytes, so 36 duels
  // (432 bytes) stay a list and 37 (444) become a table.
  if (duels.size() * sizeof(Duel) < side * side) {
    big = duels;
    return;
  }
  cells.assign(side * side, 0);
  for (const Duel& d : duels) {
    const bool small = d.kills < kSmall && d.teamKills < kSmall;
    // Kills go in the lower four bits and team kills in the upper four: 3 kills and 2 team kills
    // give 3 + 32 = 35. If either is too large, the cell holds only the mark kBig and the duel
    // itself goes into `big`. A cell of 0 means no duel.
    cells[d.killer * side + d.victim] =
        small ? static_cast<std::uint8_t>(d.kills | d.teamKills << 4) : kBig;
    if (!small) big.push_back(d);
  }
}

std::vector<Duel> MatchDuels::List() const {
  std::vector<Duel> duels;
  // PutDuels writes what this returns, so the duels have to come out by killer and then by victim.
  ForEach([&](const Duel& d) { duels.push_back(d); });
  return duels;
}

bool MatchDuels::empty() const {
  // A table can exist with nothing in it, so its cells are looked at rather than its size.
  return big.empty() &&
         std::all_of(cells.begin(), cells.end(), [](std::uint8_t c) { return c == 0; });
}

void MatchDuels::Shrink(std::size_t count) {
  // `count` is the number of duels held. The table is given up only when a list of that many takes
  // less space; without a table there is nothing to gain.
  if (cells.empty() || count * sizeof(Duel) >= cells.size()) return;
  std::vector<Duel> all;
  all.reserve(count);
  // Gathered in a separate list first, because ForEach still reads the cells and `big` while it
  // runs.
  ForEach([&](const Duel& d) { all.push_back(d); });
  big = std::move(all);
  // Swapping with an empty vector gives the memory back, which clear would keep as capacity.
  std::vector<std::uint8_t>().swap(cells);
}

}  // namespace hexstat::site

#include "site/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "analysis/logchunk.h"
#include "base/failure.h"
#include "base/lineends.h"
#include "base/paths.h"

namespace hexstat::site {
namespace {

// A plain descriptor beside the reader's, for the few bytes read out of order.
class RandomAccess {
 public:
  // The file at `path`, or the descriptor `bytes` when it is not -1.
  RandomAccess(const std::string& path, int bytes) : path_(path) {
    fd_ = bytes >= 0 ? ::fcntl(bytes, F_DUPFD_CLOEXEC, 0)
                     : OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) FailFileErrno("cannot open", path, errno);
  }
  ~RandomAccess() { ::close(fd_); }
  RandomAccess(const RandomAccess&) = delete;
  RandomAccess& operator=(const RandomAccess&) = delete;

  std::uint64_t Size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) FailFileErrno("cannot read", path_, errno);
    return static_cast<std::uint64_t>(st.st_size);
  }
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

void ReadAt(int fd, const std::string& path, std::uint64_t offset, std::size_t n, char* out) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) FailFileErrno("cannot read", path, errno);
    if (r == 0) FailFile("cannot read", path, "the log became shorter while it was read");
    got += static_cast<std::size_t>(r);
  }
}

// The start of the line that ends at `end` (its line end, if any, excluded), not before
// `floor`, which is a line start.
std::uint64_t LastLineStart(int fd, const std::string& path, std::uint64_t floor,
                            std::uint64_t end) {
  char c;
  std::uint64_t p = end;
  if (p > floor) {
    ReadAt(fd, path, p - 1, 1, &c);
    if (c == '\r') --p;
  }
  char buf[1 << 14];
  while (p > floor) {
    const std::uint64_t from = p - std::min<std::uint64_t>(sizeof buf, p - floor);
    const auto n = static_cast<std::size_t>(p - from);
    ReadAt(fd, path, from, n, buf);
    for (std::size_t i = n; i-- > 0;) {
      if (IsLineEnd(buf[i])) return from + i + 1;
    }
    p = from;
  }
  return floor;
}

// A chunk as the worker that examined it leaves it for the ordered step: its size and line
// ends, and where it holds boundaries, the index and line of each (counted from the chunk's
// start) and the runs of events between them as chunks of their own.
struct ChunkPieces {
  std::size_t size = 0;
  std::uint64_t lines = 0;
  std::vector<std::size_t> boundaries;
  std::vector<std::uint64_t> boundaryLines;
  std::vector<ExaminedChunk> pieces;  // boundaries.size() + 1 in use, kept for their room
  std::vector<std::uint32_t> numbers;
  // Per piece (the chunk itself when it holds no boundary) who killed whom: its names + 1,
  // 0 for no player, as the accounting's rows are.
  struct Duels {
    // The pairs whose names + 1 and counts are below 256, a word each: killer << 24 | victim
    // << 16 | kills << 8 | team kills. The ordered step reads them from another core's cache,
    // a quarter of the bytes of the pairs below.
    std::vector<std::uint32_t> small;
    std::vector<std::uint64_t> pairs;                  // killer << 32 | victim, each once
    std::vector<std::array<std::uint32_t, 2>> counts;  // per pair: kills, team kills
    std::vector<std::array<std::uint32_t, 2>> parts;   // per name + 1: suicides, team kills
  };
  std::vector<Duels> duels;
};

// What the duels and the parts need of each event type, copied for the workers.
struct DuelKind {
  bool boundary = false;
  bool player = false;  // not a flag event
  std::uint32_t kill = 0;
  std::uint32_t teamkill = 0;
  std::uint32_t suicide = 0;
};

// Who killed whom in the events of `piece`, counted on the worker.
void CountDuels(const ExaminedChunk& piece, const DuelKind* kinds, ChunkPieces::Duels& out) {
  // The worker's own, not the slot's: a slot goes from worker to worker, and every line of
  // its square came from another core's cache (two thirds of this function's samples).
  // Per pair of the piece's names + 1, kills and team kills, all 0 between pieces.
  thread_local std::vector<std::array<std::uint32_t, 2>> square;
  thread_local std::vector<std::uint64_t> scratch;  // a pair per event, then sorted; or cells
  auto row = [](std::uint32_t name) -> std::uint64_t {
    return name < ChunkEvent::kNoName ? name + 1 : 0;
  };
  out.parts.assign(piece.names.size() + 1, {0, 0});
  out.small.clear();
  out.pairs.clear();
  out.counts.clear();
  // A square of the piece's names, unless large for its events: each kill counted in place
  // and the pairs read off in order, instead of a sort of one entry per kill (7 % of a first
  // site run's samples on matches of 60 players, whose pieces hold about 70 names). At most
  // 512 KiB: each thread of the pass keeps its own.
  const std::size_t side = piece.names.size() + 1;
  const bool dense = side <= 256 && side * side <= 32 * piece.events.size() + 4096;
  // Dense: the cells as first counted, killer << 8 | victim in `scratch`, so that the listing
  // reads those alone (about a seventh of the square on those matches) and not the square.
  std::size_t touched = 0;
  if (dense) {
    if (square.size() < side * side) square.resize(side * side);
    if (scratch.size() < piece.events.size()) scratch.resize(piece.events.size());
  } else {
    scratch.clear();
  }
  for (const ChunkEvent& e : piece.events) {
    const DuelKind& kind = kinds[e.record];
    if (!kind.player) continue;
    const std::uint64_t k = row(e.name1);
    const std::uint64_t v = row(e.name2);
    out.parts[k][1] += kind.teamkill;
    out.parts[v][0] += kind.suicide;
    if ((kind.kill | kind.teamkill) == 0) continue;
    if (dense) {
      std::array<std::uint32_t, 2>& counts = square[k * side + v];
      // Without a branch: whether a pair is new is a coin toss, kill after kill.
      scratch[touched] = k << 8 | v;
      touched += (counts[0] | counts[1]) == 0;
      counts[0] += kind.kill;
      counts[1] += kind.teamkill;
    } else {
      // Two bits below the pair: a kill, a team kill.
      scratch.push_back((k << 32 | v) << 2 | kind.kill | kind.teamkill << 1);
    }
  }
  if (dense) {
    for (std::size_t i = 0; i < touched; ++i) {
      const std::uint64_t pair = scratch[i];
      std::array<std::uint32_t, 2>& counts = square[(pair >> 8) * side + (pair & 0xFF)];
      if ((counts[0] | counts[1]) < 256) {
        out.small.push_back(static_cast<std::uint32_t>(pair << 16) | counts[0] << 8 | counts[1]);
      } else {
        out.pairs.push_back((pair >> 8) << 32 | (pair & 0xFF));
        out.counts.push_back(counts);
      }
      counts = {0, 0};
    }
    return;
  }
  std::sort(scratch.begin(), scratch.end());
  for (const std::uint64_t x : scratch) {
    const std::uint64_t pair = x >> 2;
    if (out.pairs.empty() || out.pairs.back() != pair) {
      out.pairs.push_back(pair);
      out.counts.push_back({0, 0});
    }
    out.counts.back()[0] += static_cast<std::uint32_t>(x & 1);
    out.counts.back()[1] += static_cast<std::uint32_t>(x >> 1 & 1);
  }
}

struct Snapshot {
  std::vector<MatchRow> rows;
  FlagCarriers carriers;
  int open = 0;
  std::unordered_map<std::string, long long> carried;
};

}  // namespace

bool HasMatchStarts(const LineMatcher& matcher) {
  for (const EventType& type : matcher.types()) {
    if (type.matchStart) return true;
  }
  return false;
}

int NumberSource::Take(std::uint64_t start) {
  if (const auto it = starts.find(start); it != starts.end()) {
    const int n = it->second;
    starts.erase(it);
    return n;
  }
  if (!reuse.empty()) {
    const int n = reuse.front();
    reuse.erase(reuse.begin());
    return n;
  }
  return (*next)++;
}

std::vector<MatchRow> TableRows(const PlayerTable& table) {
  std::vector<MatchRow> rows(static_cast<std::size_t>(table.Maxim));
  for (int i = 1; i <= table.Maxim; ++i) {
    MatchRow& row = rows[static_cast<std::size_t>(i - 1)];
    row.name = table.Names[i];
    row.counts = CountsOf(table, i);
    row.team = table.stats[i][col::kTeam];
  }
  return rows;
}

void FillTable(PlayerTable& table, const std::vector<MatchRow>& rows) {
  table.Maxim = static_cast<int>(rows.size());
  for (int i = 1; i <= table.Maxim; ++i) {
    const MatchRow& row = rows[static_cast<std::size_t>(i - 1)];
    table.Names[i] = row.name;
    table.stats[i][0] = 0;
    const std::array<long long, 5> c = row.counts.Columns();
    for (int k = 0; k < 5; ++k) table.stats[i][col::kKills + k] = c[k];
    table.stats[i][col::kTeam] = row.team;
  }
}

std::uint64_t CheckHash(int fd, const std::string& path, std::uint64_t offset) {
  constexpr std::uint64_t kPieces = kCheckSamples + 2;
  std::uint64_t h = Hash(std::to_string(offset));
  std::string bytes;
  auto piece = [&](std::uint64_t from, std::uint64_t n) {
    bytes.resize(static_cast<std::size_t>(n));
    ReadAt(fd, path, from, bytes.size(), bytes.data());
    h = Hash(bytes, h);
  };
  if (offset <= kPieces * kCheckBytes) {
    piece(0, offset);
    return h;
  }
  piece(0, kCheckBytes);
  const std::uint64_t between = offset - 2 * kCheckBytes;
  for (std::uint64_t i = 1; i <= kCheckSamples; ++i) {
    piece(kCheckBytes + between * i / (kCheckSamples + 1) - kCheckBytes / 2, kCheckBytes);
  }
  piece(offset - kCheckBytes, kCheckBytes);
  return h;
}

std::uint64_t HeadHash(int fd, const std::string& path, std::uint64_t offset) {
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(offset, kCheckBytes)), '\0');
  ReadAt(fd, path, 0, bytes.size(), bytes.data());
  return Hash(bytes);
}

std::uint64_t CountLineEnds(const char* text, std::size_t from, std::size_t to) {
  if (from >= to) return 0;
  const char* const begin = text + from;
  const char* const end = text + to;
  auto n = static_cast<std::uint64_t>(std::count(begin, end, '\n'));
  // A CR ends a line of its own unless a LF follows it.
  for (const char* p = begin;
       (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)))) !=
       nullptr;
       ++p) {
    if (p + 1 >= end || p[1] != '\n') ++n;
  }
  return n;
}

namespace {

// The log from where the last read stopped up to the end of its last certain line.
class ChunkSource : public LogSource {
 public:
  ChunkSource(InputFile& log, std::uint64_t bytes)
      : log_(log), base_(log.BytesRead()), bytes_(bytes), left_(bytes) {}
  std::size_t Read(char* to, std::size_t size) override {
    const auto n =
        log_.ReadBlock(to, static_cast<std::size_t>(std::min<std::uint64_t>(size, left_)));
    left_ -= n;
    return n;
  }
  std::string_view path() const override { return log_.path(); }
  std::optional<std::uint64_t> PositionalSize() override {
    if (!log_.Positional()) return std::nullopt;
    return bytes_;
  }
  std::size_t ReadAt(char* to, std::size_t size, std::uint64_t offset) override {
    if (offset >= bytes_) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_ - offset));
    return log_.ReadAt(to, n, base_ + offset);
  }

 private:
  InputFile& log_;
  const std::uint64_t base_;   // where the read starts in the file
  const std::uint64_t bytes_;  // how many bytes it reads
  std::uint64_t left_;
};

}  // namespace

LogRead ReadLog(const LogState& before, const LineMatcher& matcher, bool splitMatches,
                std::uint64_t patterns, const std::string& date, NumberSource& numbers,
                const LogPassOptions& pass,
                const std::function<void(std::uint64_t done, std::uint64_t total)>& progress,
                int bytes) {
  LogRead out;
  out.state = before;
  LogState& st = out.state;
  const std::string& path = st.path;

  std::optional<InputFile> opened;
  if (bytes >= 0) {
    opened.emplace(path, bytes);
  } else {
    opened.emplace(path);
  }
  InputFile& log = *opened;
  const RandomAccess raw(path, bytes);
  const std::uint64_t size = raw.Size();
  if (st.read > 0) {
    if (size < st.read) {
      out.restarted = "it is shorter than when it was read last";
    } else if (CheckHash(raw.fd(), path, st.read) != st.check) {
      out.restarted = "its bytes before the point read last have changed";
    }
    if (!out.restarted.empty()) {
      out.abandoned = st.open;
      st = LogState{};
      st.id = before.id;
      st.path = before.path;
    }
  }
  st.patterns = patterns;
  // Bytes a game appends while this run reads are left for the next run. A last line without
  // a line end, or ended by a CR that a LF may still join, is read after the rest on its own.
  std::uint64_t certain = size;
  if (size > st.read) {
    char lastByte = 0;
    ReadAt(raw.fd(), path, size - 1, 1, &lastByte);
    if (lastByte != '\n') certain = LastLineStart(raw.fd(), path, st.read, size);
  }

  // The open match's table and its accounting, made anew at each match start.
  auto table = std::make_unique<PlayerTable>();
  FlagCarriers carriers{st.redcarrier, st.bluecarrier};
  FillTable(*table, st.openRows);
  // What the table does not keep: per row the suicides and team kills inside its columns 4
  // and 3, and per pair of rows (0 for none) the kills and team kills, a square of the rows
  // in use: an index per kill, and the duels come out in order without a sort. The square
  // is laid out shell by shell (the pairs whose larger row is m follow those below m), so
  // that the pairs of the rows in use lie together whatever their number: with rows 251
  // apart, a match of 60 players took 23 us to list its duels, most of its end.
  // Counts fit 32 bits: a match whose counts pass kMaxCount fails before its duels are kept.
  constexpr std::size_t kSide = kMaxPlayers + 1;
  // Without a branch: which of the two is larger is a coin toss, pair after pair.
  auto pairAt = [](std::size_t k, std::size_t v) {
    const std::size_t below = std::size_t{0} - static_cast<std::size_t>(k < v);
    const std::size_t m = k ^ ((k ^ v) & below);
    return m * m + v + ((k + 1) & below);
  };
  std::vector<std::array<long long, 2>> parts(kSide);
  std::vector<std::array<std::uint32_t, 2>> duelCounts(kSide * kSide);  // kills, team kills
  for (std::size_t i = 0; i < st.openRows.size(); ++i) {
    parts[i + 1] = {st.openRows[i].suicides, st.openRows[i].teamKills};
  }
  for (const Duel& d : st.openDuels)
    duelCounts[pairAt(d.killer, d.victim)] = {d.kills, d.teamKills};
  auto rowsNow = [&] {
    std::vector<MatchRow> rows = TableRows(*table);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].suicides = parts[i + 1][0];
      rows[i].teamKills = parts[i + 1][1];
    }
    return rows;
  };
  // The match's duels from the square read in the order it lies, shell by shell, written killer
  // by killer into a byte a pair: listing it killer by killer took 13 us of a match's end.
  auto matchDuels = [&] {
    const auto rows = static_cast<std::size_t>(table->Maxim) + 1;
    MatchDuels out;
    out.side = rows;
    out.cells.assign(rows * rows, 0);
    std::uint8_t* const cells = out.cells.data();
    std::size_t count = 0;
    auto put = [&](const std::array<std::uint32_t, 2>& counts, std::size_t k, std::size_t v) {
      const auto [kills, teamKills] = counts;
      count += (kills | teamKills) != 0;
      const bool small = kills < MatchDuels::kSmall && teamKills < MatchDuels::kSmall;
      cells[k * rows + v] =
          small ? static_cast<std::uint8_t>(kills | teamKills << 4) : MatchDuels::kBig;
      if (!small) [[unlikely]] {
        out.big.push_back(
            {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(v), kills, teamKills});
      }
    };
    // The pair (0, 0), shell 0, counts for nobody.
    for (std::size_t m = 1; m < rows; ++m) {
      const std::array<std::uint32_t, 2>* const shell = duelCounts.data() + m * m;
      for (std::size_t v = 0; v <= m; ++v) put(shell[v], m, v);
      for (std::size_t k = 0; k < m; ++k) put(shell[m + 1 + k], k, m);
    }
    std::sort(out.big.begin(), out.big.end(), [](const Duel& a, const Duel& b) {
      return std::pair(a.killer, a.victim) < std::pair(b.killer, b.victim);
    });
    out.Shrink(count);
    return out;
  };
  // Every row of a duel is a row of the table, or 0.
  auto duelsNow = [&] { return matchDuels().List(); };
  // Before the table is emptied: its rows bound the square in use.
  auto clearParts = [&] {
    const auto rows = static_cast<std::size_t>(table->Maxim) + 1;
    std::fill_n(parts.begin(), rows, std::array<long long, 2>{});
    std::fill_n(duelCounts.begin(), rows * rows, std::array<std::uint32_t, 2>{});
  };
  std::optional<ChunkAccounting> accounting;
  accounting.emplace(matcher, *table, carriers, path);
  auto open = [&](std::uint64_t start, std::uint64_t line) {
    st.open = numbers.Take(start);
    st.openStart = start;
    st.openLine = line;
    st.failed = false;
  };
  if (!splitMatches && st.open == 0 && size > st.read) open(0, 1);

  auto record = [&](MatchStatus status) {
    Match m;
    m.number = st.open;
    m.log = path;
    m.status = status;
    m.date = date;
    m.rows = rowsNow();
    m.logId = before.id;
    m.start = st.openStart;
    m.line = st.openLine;
    m.patterns = patterns;
    m.duels = matchDuels();
    return m;
  };
  auto clear = [&] {
    st.open = 0;
    st.failed = false;
    clearParts();
    *table = PlayerTable{};
    carriers = FlagCarriers{};
  };
  auto fail = [&](const std::string& why) {
    Match m = record(MatchStatus::kFailed);
    m.rows.clear();
    m.duels.clear();
    m.reason = why;
    out.failures.push_back(QuotePath(path) + ", match " + std::to_string(st.open) + " from line " +
                           std::to_string(st.openLine) + ": not counted: " + why);
    out.matches.push_back(std::move(m));
    clearParts();
    *table = PlayerTable{};
    carriers = FlagCarriers{};
    st.failed = true;
  };
  auto endMatch = [&](MatchStatus status) {
    if (st.failed) {
      clear();  // shown as failed already
      return;
    }
    Match m = record(status);
    for (const MatchRow& row : m.rows) {
      if (row.team != team::kNone) st.carried[row.name] = row.team;
    }
    if (CountsOutOfBounds(m.rows)) {
      fail("a count above " + std::to_string(kMaxCount));
    } else {
      out.matches.push_back(std::move(m));
    }
    clear();
  };

  // The events of one chunk, in log order; the chunk starts at byte `from` of the log after
  // `lines` lines, and `boundaryLines` gives each boundary event's line in the chunk.
  // The cause without the log's name, which the failed match names already.
  auto failWith = [&](const RunFailure& failure) {
    const std::string text = failure.what();
    const std::string named = QuotePath(path) + ": ";
    const std::size_t at = text.find(named);
    fail(at == std::string::npos ? text : text.substr(at + named.size()));
  };
  // A player the events from `known` on added without a team takes the code he had last.
  auto carryIn = [&](int known) {
    for (int i = known + 1; i <= table->Maxim; ++i) {
      if (table->stats[i][col::kTeam] != team::kNone) continue;
      const auto it = st.carried.find(table->Names[i]);
      if (it != st.carried.end()) table->stats[i][col::kTeam] = it->second;
    }
  };
  // A run of events between two boundaries, cut on the worker into a chunk of its own: inside
  // a match it is accounted from its sums, as a single run accounts a chunk: a team code is
  // the piece's last, so a new player's carried code stands where no event of it gave him
  // one, as event by event.
  std::vector<std::size_t> pieceRows;
  auto accountPiece = [&](const ExaminedChunk& piece, const ChunkPieces::Duels& duels) {
    if (piece.events.empty()) return;
    if (st.open != 0) {
      if (st.failed) return;
      const int known = table->Maxim;
      try {
        accounting->Account(piece);
      } catch (const RunFailure& failure) {
        failWith(failure);
        return;
      }
      carryIn(known);
      // Every name of the piece has its row now; flag events bring none.
      pieceRows.resize(piece.names.size() + 1);
      pieceRows[0] = 0;
      for (std::uint32_t i = 0; i < piece.names.size(); ++i) {
        pieceRows[i + 1] = static_cast<std::size_t>(std::max(accounting->RowOf(i, piece), 0));
      }
      for (std::size_t i = 0; i < duels.parts.size(); ++i) {
        parts[pieceRows[i]][0] += duels.parts[i][0];
        parts[pieceRows[i]][1] += duels.parts[i][1];
      }
      for (const std::uint32_t d : duels.small) {
        std::array<std::uint32_t, 2>& counts =
            duelCounts[pairAt(pieceRows[d >> 24], pieceRows[d >> 16 & 0xFF])];
        counts[0] += d >> 8 & 0xFF;
        counts[1] += d & 0xFF;
      }
      for (std::size_t i = 0; i < duels.pairs.size(); ++i) {
        const std::size_t k = pieceRows[duels.pairs[i] >> 32];
        const std::size_t v = pieceRows[duels.pairs[i] & 0xFFFFFFFF];
        std::array<std::uint32_t, 2>& counts = duelCounts[pairAt(k, v)];
        counts[0] += duels.counts[i][0];
        counts[1] += duels.counts[i][1];
      }
      return;
    }
    // Outside a match only the first player's team code can change, and only by red and blue
    // events: the piece's last code of each name.
    for (std::size_t i = 0; i < piece.names.size(); ++i) {
      if (piece.sums[i].team != 0) st.carried[std::string(piece.names[i])] = piece.sums[i].team;
    }
  };
  // The events of one chunk, in log order; the chunk starts at byte `from` of the log after
  // `lines` lines.
  auto account = [&](const ExaminedChunk& chunk, const ChunkPieces& cut, std::uint64_t from,
                     std::uint64_t lines) {
    if (cut.boundaries.empty()) {
      accountPiece(chunk, cut.duels[0]);
      return;
    }
    for (std::size_t b = 0; b < cut.boundaries.size(); ++b) {
      accountPiece(cut.pieces[b], cut.duels[b]);
      const ChunkEvent& event = chunk.events[cut.boundaries[b]];
      const EventType& type = matcher.type(event.record);
      if (!splitMatches) continue;
      if (type.matchStart) {
        if (st.open != 0) endMatch(MatchStatus::kUnfinished);
        open(from + event.at, lines + cut.boundaryLines[b] + 1);
        accounting.emplace(matcher, *table, carriers, path);
      } else if (st.open != 0) {
        endMatch(MatchStatus::kFinished);
      }
    }
    accountPiece(cut.pieces[cut.boundaries.size()], cut.duels[cut.boundaries.size()]);
  };
  std::vector<DuelKind> kinds;
  for (const EventType& type : matcher.types()) {
    kinds.push_back({type.boundary, !type.flag, type.kill, type.teamkill, type.suicide});
  }
  // On the worker that examined the chunk: its line ends counted, a chunk that holds
  // boundaries cut at them into pieces, each a chunk of its own, and who killed whom in each.
  // `kinds` is read here alone, a copy of the matcher's types that no thread writes near.
  auto cutChunk = [kinds](const ChunkExaminer& examiner, const char* text, std::size_t size,
                          const ExaminedChunk& chunk, ChunkPieces& cut) {
    const DuelKind* const kind = kinds.data();
    cut.size = size;
    cut.boundaries.clear();
    cut.boundaryLines.clear();
    std::size_t at = 0;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < chunk.events.size(); ++i) {
      const ChunkEvent& e = chunk.events[i];
      if (!kind[e.record].boundary) continue;
      n += CountLineEnds(text, at, std::min<std::size_t>(e.at, size));
      at = std::max<std::size_t>(at, e.at);
      cut.boundaries.push_back(i);
      cut.boundaryLines.push_back(n);
    }
    cut.lines = n + CountLineEnds(text, at, size);
    const std::size_t pieces = cut.boundaries.size() + 1;
    if (cut.duels.size() < pieces) cut.duels.resize(pieces);
    if (cut.boundaries.empty()) {
      CountDuels(chunk, kind, cut.duels[0]);
      return;
    }
    if (cut.pieces.size() < pieces) cut.pieces.resize(pieces);
    std::size_t from = 0;
    for (std::size_t b = 0; b < pieces; ++b) {
      const std::size_t to = b < cut.boundaries.size() ? cut.boundaries[b] : chunk.events.size();
      examiner.Cut(chunk, from, to, cut.numbers, cut.pieces[b]);
      CountDuels(cut.pieces[b], kind, cut.duels[b]);
      from = to + 1;
    }
  };

  const std::uint64_t startRead = st.read;
  if (certain > st.read) {
    log.Seek(st.read);
    ChunkSource source(log, certain - st.read);
    // The match splitter: the pass's consumer. Each chunk's lines are counted and its
    // pieces cut on the worker that examined it; the pieces are accounted in log order on
    // this thread.
    struct Splitter : ChunkConsumer {
      std::vector<ChunkPieces> places;
      std::function<void(const ChunkExaminer&, const char*, std::size_t, const ExaminedChunk&,
                         ChunkPieces&)>
          cut;
      std::function<void(const ExaminedChunk&, const ChunkPieces&, std::uint64_t)> consume;
      void Prepare(std::size_t n) override { places.resize(n); }
      void Examine(ChunkExaminer& examiner, char* text, std::size_t size, std::size_t slot,
                   ExaminedChunk& chunk) override {
        examiner.Examine(text, size, chunk);
        cut(examiner, text, size, chunk, places[slot]);
      }
      void Consume(const ExaminedChunk& chunk, std::size_t slot, std::uint64_t through) override {
        consume(chunk, places[slot], through);
      }
    } splitter;
    splitter.cut = cutChunk;
    splitter.consume = [&](const ExaminedChunk& chunk, const ChunkPieces& place,
                           std::uint64_t through) {
      account(chunk, place, startRead + through - place.size, st.lines);
      st.lines += place.lines;
      if (progress) progress(startRead + through, size);
    };
    RunLogPass(source, matcher, certain - st.read, pass, splitter);
  }
  std::optional<LogState> snapshot;
  std::optional<FlagCarriers> snapshotCarriers;
  if (size > certain) {
    // The next read starts at this line again: keep the state from before it.
    snapshot = st;
    snapshot->openRows = rowsNow();
    snapshot->openDuels = duelsNow();
    snapshotCarriers = carriers;
    std::string line(static_cast<std::size_t>(size - certain), '\0');
    ReadAt(raw.fd(), path, certain, line.size(), line.data());
    ChunkExaminer examiner(matcher);
    ExaminedChunk chunk;
    examiner.Examine(line.data(), line.size(), chunk);
    ChunkPieces cut;
    cutChunk(examiner, line.data(), line.size(), chunk, cut);
    account(chunk, cut, certain, st.lines);
  }
  out.bytes = size > startRead ? size - startRead : 0;

  if (st.open != 0 && !st.failed &&
      (out.bytes > 0 || !out.restarted.empty() || st.open != before.open)) {
    out.matches.push_back(record(splitMatches ? MatchStatus::kInProgress : MatchStatus::kWholeLog));
  }
  if (snapshot) {
    st = std::move(*snapshot);
    st.redcarrier = snapshotCarriers->redcarrier;
    st.bluecarrier = snapshotCarriers->bluecarrier;
  } else {
    st.openRows = st.failed ? std::vector<MatchRow>{} : rowsNow();
    st.openDuels = st.failed ? std::vector<Duel>{} : duelsNow();
    st.redcarrier = carriers.redcarrier;
    st.bluecarrier = carriers.bluecarrier;
  }
  st.read = certain;
  st.check = CheckHash(raw.fd(), path, certain);
  st.head = HeadHash(raw.fd(), path, certain);
  if (st.read > 0 && (st.marks.empty() || st.marks.back().first != st.read)) {
    st.marks.emplace_back(st.read, st.check);
    if (st.marks.size() > kMarks) st.marks.erase(st.marks.begin());
  }
  return out;
}

}  // namespace hexstat::site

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
  // in use: an index per kill, and the duels come out in order without a sort.
  // Counts fit 32 bits: a match whose counts pass kMaxCount fails before its duels are kept.
  constexpr std::size_t kSide = kMaxPlayers + 1;
  std::vector<std::array<long long, 2>> parts(kSide);
  std::vector<std::uint32_t> duelKills(kSide * kSide);
  std::vector<std::uint32_t> duelTeamKills(kSide * kSide);
  std::vector<Duel> duelScratch(kSide * kSide);
  for (std::size_t i = 0; i < st.openRows.size(); ++i) {
    parts[i + 1] = {st.openRows[i].suicides, st.openRows[i].teamKills};
  }
  for (const Duel& d : st.openDuels) {
    duelKills[d.killer * kSide + d.victim] = d.kills;
    duelTeamKills[d.killer * kSide + d.victim] = d.teamKills;
  }
  auto rowsNow = [&] {
    std::vector<MatchRow> rows = TableRows(*table);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].suicides = parts[i + 1][0];
      rows[i].teamKills = parts[i + 1][1];
    }
    return rows;
  };
  // Every row of a duel is a row of the table, or 0; the pair (0, 0) counts for nobody.
  auto duelsNow = [&] {
    const auto rows = static_cast<std::size_t>(table->Maxim) + 1;
    // Every pair written and kept only when it counts, without a branch: about half of the
    // pairs of a long match count, in no order a processor can foresee.
    std::size_t n = 0;
    for (std::size_t k = 0; k < rows; ++k) {
      for (std::size_t v = 0; v < rows; ++v) {
        const std::uint32_t kills = duelKills[k * kSide + v];
        const std::uint32_t teamKills = duelTeamKills[k * kSide + v];
        duelScratch[n] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(v), kills,
                          teamKills};
        n += (kills | teamKills) != 0 && (k | v) != 0;
      }
    }
    return std::vector<Duel>(duelScratch.begin(),
                             duelScratch.begin() + static_cast<std::ptrdiff_t>(n));
  };
  // Before the table is emptied: its rows bound the square in use.
  auto clearParts = [&] {
    const auto rows = static_cast<std::size_t>(table->Maxim) + 1;
    std::fill_n(parts.begin(), rows, std::array<long long, 2>{});
    for (std::size_t k = 0; k < rows; ++k) {
      std::fill_n(duelKills.begin() + static_cast<std::ptrdiff_t>(k * kSide), rows, 0);
      std::fill_n(duelTeamKills.begin() + static_cast<std::ptrdiff_t>(k * kSide), rows, 0);
    }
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
    m.duels = duelsNow();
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
  // Who killed whom, and the parts of two columns: arithmetic on the type's flags, not a
  // branch per flag (as ApplyPlayerEvent); row 0 stands for no player, its counts never kept.
  auto addDuel = [&](const EventType& type, const ChunkAccounting::Players& players) {
    const auto k = static_cast<std::size_t>(std::max(players.first, 0));
    const auto v = static_cast<std::size_t>(std::max(players.second, 0));
    duelKills[k * kSide + v] += type.kill;
    duelTeamKills[k * kSide + v] += type.teamkill;
    parts[k][1] += type.teamkill;
    parts[v][0] += type.suicide;
  };
  auto account = [&](const ExaminedChunk& chunk, std::uint64_t from, std::uint64_t lines,
                     const std::vector<std::uint64_t>& boundaryLines) {
    // A chunk inside one match is accounted from its sums, as a single run accounts it: a
    // team code is the chunk's last, so a new player's carried code stands where no event
    // of the chunk gave him one, as event by event.
    if (boundaryLines.empty() && st.open != 0 && !st.failed) {
      const int known = table->Maxim;
      try {
        accounting->Account(chunk);
      } catch (const RunFailure& failure) {
        failWith(failure);
        return;
      }
      carryIn(known);
      for (const ChunkEvent& event : chunk.events) {
        const EventType& type = matcher.type(event.record);
        if (!type.flag) addDuel(type, accounting->RowsOf(event, chunk));
      }
      return;
    }
    accounting->Begin(chunk);
    std::size_t boundary = 0;
    for (const ChunkEvent& event : chunk.events) {
      const EventType& type = matcher.type(event.record);
      if (type.boundary) {
        const std::uint64_t line = lines + boundaryLines[boundary++] + 1;
        if (!splitMatches) continue;
        if (type.matchStart) {
          if (st.open != 0) endMatch(MatchStatus::kUnfinished);
          open(from + event.at, line);
          accounting.emplace(matcher, *table, carriers, path);
          accounting->Begin(chunk);
        } else if (st.open != 0) {
          endMatch(MatchStatus::kFinished);
        }
        continue;
      }
      if (st.open != 0) {
        if (st.failed) continue;
        const int known = table->Maxim;
        ChunkAccounting::Players players;
        try {
          players = accounting->One(event, chunk);
        } catch (const RunFailure& failure) {
          failWith(failure);
          continue;
        }
        addDuel(type, players);
        carryIn(known);
        continue;
      }
      // Outside a match only the first player's team code can change, and only by these.
      if ((type.red || type.blue) && event.name1 < ChunkEvent::kNoName) {
        st.carried[std::string(chunk.names[event.name1])] = type.red ? team::kRed : team::kBlue;
      }
    }
  };
  std::vector<bool> isBoundary;
  for (const EventType& type : matcher.types()) isBoundary.push_back(type.boundary);
  auto boundaryLinesOf = [&](const char* text, std::size_t size, const ExaminedChunk& chunk,
                             std::vector<std::uint64_t>& lines) {
    lines.clear();
    std::size_t at = 0;
    std::uint64_t n = 0;
    for (const ChunkEvent& e : chunk.events) {
      if (!isBoundary[e.record]) continue;
      n += CountLineEnds(text, at, std::min<std::size_t>(e.at, size));
      at = std::max<std::size_t>(at, e.at);
      lines.push_back(n);
    }
    return n + CountLineEnds(text, at, size);
  };

  const std::uint64_t startRead = st.read;
  if (certain > st.read) {
    log.Seek(st.read);
    ChunkSource source(log, certain - st.read);
    // The match splitter: the pass's consumer. Each chunk's lines are counted on the worker
    // that examined it; the events are accounted in log order on this thread.
    struct Splitter : ChunkConsumer {
      struct Place {
        std::size_t size = 0;
        std::uint64_t lines = 0;
        std::vector<std::uint64_t> boundaryLines;
      };
      std::vector<Place> places;
      std::function<std::uint64_t(const char*, std::size_t, const ExaminedChunk&,
                                  std::vector<std::uint64_t>&)>
          count;
      std::function<void(const ExaminedChunk&, const Place&, std::uint64_t)> consume;
      void Prepare(std::size_t n) override { places.resize(n); }
      void Examine(ChunkExaminer& examiner, char* text, std::size_t size, std::size_t slot,
                   ExaminedChunk& chunk) override {
        examiner.Examine(text, size, chunk);
        Place& place = places[slot];
        place.size = size;
        place.lines = count(text, size, chunk, place.boundaryLines);
      }
      void Consume(const ExaminedChunk& chunk, std::size_t slot, std::uint64_t through) override {
        consume(chunk, places[slot], through);
      }
    } splitter;
    splitter.count = boundaryLinesOf;
    splitter.consume = [&](const ExaminedChunk& chunk, const Splitter::Place& place,
                           std::uint64_t through) {
      account(chunk, startRead + through - place.size, st.lines, place.boundaryLines);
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
    std::vector<std::uint64_t> boundaryLines;
    boundaryLinesOf(line.data(), line.size(), chunk, boundaryLines);
    account(chunk, certain, st.lines, boundaryLines);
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

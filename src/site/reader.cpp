#include "site/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  explicit RandomAccess(const std::string& path) : path_(path) {
    fd_ = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

int NumberSource::Take() {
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
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(offset, kCheckBytes));
  std::string bytes(n, '\0');
  ReadAt(fd, path, offset - n, n, bytes.data());
  return Hash(bytes, Hash(std::to_string(offset)));
}

namespace {

// The log from where the last read stopped up to the end of its last certain line.
class ChunkSource : public LogSource {
 public:
  ChunkSource(InputFile& log, std::uint64_t bytes) : log_(log), left_(bytes) {}
  std::size_t Read(char* to, std::size_t size) override {
    const auto n =
        log_.ReadBlock(to, static_cast<std::size_t>(std::min<std::uint64_t>(size, left_)));
    left_ -= n;
    return n;
  }
  std::string_view path() const override { return log_.path(); }

 private:
  InputFile& log_;
  std::uint64_t left_;
};

}  // namespace

LogRead ReadLog(const LogState& before, const LineMatcher& matcher, bool splitMatches,
                const std::string& date, NumberSource& numbers, const LogPassOptions& pass,
                const std::function<void(std::uint64_t done, std::uint64_t total)>& progress) {
  LogRead out;
  out.state = before;
  LogState& st = out.state;
  const std::string& path = st.path;

  InputFile log(path);
  const RandomAccess raw(path);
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
      st.path = before.path;
    }
  }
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
  std::optional<ChunkAccounting> accounting;
  accounting.emplace(matcher, *table, carriers, path);
  if (!splitMatches && st.open == 0 && size > st.read) st.open = numbers.Take();

  auto endMatch = [&](MatchStatus status) {
    Match m{st.open, path, status, date, TableRows(*table)};
    for (const MatchRow& row : m.rows) {
      if (row.team != team::kNone) st.carried[row.name] = row.team;
    }
    out.matches.push_back(std::move(m));
    st.open = 0;
    *table = PlayerTable{};
    carriers = FlagCarriers{};
  };

  // The events of one chunk, in log order.
  auto account = [&](const ExaminedChunk& chunk) {
    accounting->Begin(chunk);
    for (const ChunkEvent& event : chunk.events) {
      const EventType& type = matcher.type(event.record);
      if (type.boundary) {
        if (!splitMatches) continue;
        if (type.matchStart) {
          if (st.open != 0) endMatch(MatchStatus::kUnfinished);
          st.open = numbers.Take();
          accounting.emplace(matcher, *table, carriers, path);
          accounting->Begin(chunk);
        } else if (st.open != 0) {
          endMatch(MatchStatus::kFinished);
        }
        continue;
      }
      if (st.open != 0) {
        const int known = table->Maxim;
        accounting->One(event, chunk);
        for (int i = known + 1; i <= table->Maxim; ++i) {
          if (table->stats[i][col::kTeam] != team::kNone) continue;
          const auto it = st.carried.find(table->Names[i]);
          if (it != st.carried.end()) table->stats[i][col::kTeam] = it->second;
        }
        continue;
      }
      // Outside a match only the first player's team code can change, and only by these.
      if ((type.red || type.blue) && event.name1 < ChunkEvent::kNoName) {
        st.carried[std::string(chunk.names[event.name1])] = type.red ? team::kRed : team::kBlue;
      }
    }
  };

  if (certain > st.read) {
    log.Seek(st.read);
    ChunkSource source(log, certain - st.read);
    // The match splitter: the pass's consumer, in log order on this thread.
    struct Splitter : ChunkConsumer {
      std::function<void(const ExaminedChunk&, std::uint64_t)> consume;
      void Consume(const ExaminedChunk& chunk, std::size_t, std::uint64_t through) override {
        consume(chunk, through);
      }
    } splitter;
    splitter.consume = [&](const ExaminedChunk& chunk, std::uint64_t through) {
      account(chunk);
      if (progress) progress(st.read + through, size);
    };
    RunLogPass(source, matcher, certain - st.read, pass, splitter);
  }
  std::optional<Snapshot> snapshot;
  if (size > certain) {
    // The next read starts at this line again: keep the state from before it.
    snapshot = Snapshot{TableRows(*table), carriers, st.open, st.carried};
    std::string line(static_cast<std::size_t>(size - certain), '\0');
    ReadAt(raw.fd(), path, certain, line.size(), line.data());
    ChunkExaminer examiner(matcher);
    ExaminedChunk chunk;
    examiner.Examine(line.data(), line.size(), chunk);
    account(chunk);
  }
  out.bytes = size > st.read ? size - st.read : 0;

  if (st.open != 0 && (out.bytes > 0 || !out.restarted.empty() || st.open != before.open)) {
    out.matches.push_back(Match{st.open, path,
                                splitMatches ? MatchStatus::kInProgress : MatchStatus::kWholeLog,
                                date, TableRows(*table)});
  }
  if (snapshot) {
    st.openRows = std::move(snapshot->rows);
    st.redcarrier = snapshot->carriers.redcarrier;
    st.bluecarrier = snapshot->carriers.bluecarrier;
    st.open = snapshot->open;
    st.carried = std::move(snapshot->carried);
  } else {
    st.openRows = TableRows(*table);
    st.redcarrier = carriers.redcarrier;
    st.bluecarrier = carriers.bluecarrier;
  }
  st.read = certain;
  st.check = CheckHash(raw.fd(), path, certain);
  return out;
}

}  // namespace hexstat::site

// The log pass in chunks against the pass line by line (the reference's getnames, then
// AccountEvent):
// the same table, the same carriers and the same failure, however the log is cut and
// however many threads examine it.
#include "run/logpass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/patterns.h"
#include "base/failure.h"
#include "run/run.h"
#include "tests/model/linebyline.h"
#include "testutil.h"

namespace hexstat {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

PatternTable Table() {
  const std::vector<std::array<std::string, 5>> records = {
      {"(start)", " fragged ", "fragged", "(end)", "kill"},
      {"(start)", " takes the red flag", "(start)", " takes", "redflag"},
      {"(start)", " takes the blue flag", "(start)", " takes", "blueflag"},
      {"the ", " flag returns", "(start)", "(end)", "flagreturn"},
      {"the ", " flag is dropped", "(start)", "(end)", "flagdrop"},
      {"(start)", " betrays ", "betrays", "(end)", "teamkill"},
      {"(start)", " falls", "(start)", " falls", "suicide"},
      {"(start)", " waves at ", "at", "(end)", "wave"},
  };
  PatternTable t;
  for (const auto& r : records) {
    for (int k = 0; k < 5; ++k) t.deathz[t.wordon].field[k] = r[k];
    ++t.wordon;
  }
  return t;
}

class Silent : public RunObserver {
 public:
  void ShowStatus(std::string_view text) override { last.assign(text); }
  void SetCreateEnabled(bool) override {}
  std::string last;
};

struct Outcome {
  PlayerTable table;
  FlagCarriers carriers;
  std::string failure;  // "" when the pass went through
};

void ExpectSame(const Outcome& want, const Outcome& got, const std::string& label) {
  ASSERT_EQ(want.failure, got.failure) << label;
  ASSERT_EQ(want.table.Maxim, got.table.Maxim) << label;
  for (int i = 1; i <= want.table.Maxim; ++i) {
    ASSERT_EQ(want.table.Names[i], got.table.Names[i]) << label << ", row " << i;
    ASSERT_EQ(want.table.stats[i], got.table.stats[i]) << label << ", row " << i;
  }
  EXPECT_EQ(want.carriers.redcarrier, got.carriers.redcarrier) << label;
  EXPECT_EQ(want.carriers.bluecarrier, got.carriers.bluecarrier) << label;
}

// The pass as the run's loop made it, one getnames call after another.
Outcome LineByLine(const std::string& path, const PatternTable& table) {
  Outcome o;
  const LineMatcher matcher(table);
  MatchScratch scratch(matcher);
  InputFile log(path);
  linebyline::MatchedEvent event;
  try {
    do {
      linebyline::getnames(log, matcher, scratch, event);
      if (event.found == 1) linebyline::AccountEvent(event, o.table, o.carriers, path);
    } while (!log.AtEnd());
  } catch (const RunFailure& f) {
    o.failure = f.what();
  }
  return o;
}

Outcome InChunks(LogSource& source, const std::string& path, std::uint64_t size,
                 const PatternTable& table, int threads, std::size_t chunkBytes,
                 std::string* lastStatus = nullptr) {
  Outcome o;
  const LineMatcher matcher(table);
  Silent ui;
  LogPassOptions options;
  options.threads = threads;
  options.chunkBytes = chunkBytes;
  try {
    AccountLog(source, matcher, o.table, o.carriers, path, size, options, ui);
  } catch (const RunFailure& f) {
    o.failure = f.what();
  }
  if (lastStatus) *lastStatus = ui.last;
  return o;
}

// The log file read in order only, as gzip data or a stream is: the chunks are cut one after
// the other instead of each at its offset.
class InOrderSource : public LogSource {
 public:
  explicit InOrderSource(InputFile& file) : file_(file) {}
  std::size_t Read(char* to, std::size_t size) override { return file_.ReadBlock(to, size); }
  std::string_view path() const override { return file_.path(); }

 private:
  InputFile& file_;
};

enum class Cut { kAtOffsets, kInOrder };

Outcome InChunks(const std::string& path, const PatternTable& table, int threads,
                 std::size_t chunkBytes, Cut cut = Cut::kAtOffsets) {
  InputFile log(path);
  FileSource atOffsets(log);
  InOrderSource inOrder(log);
  LogSource& source = cut == Cut::kAtOffsets ? static_cast<LogSource&>(atOffsets) : inOrder;
  return InChunks(source, path, fs::file_size(path), table, threads, chunkBytes);
}

std::string CutName(Cut cut) { return cut == Cut::kAtOffsets ? "at offsets" : "in order"; }

// A log of every kind of line: events of each record in any letter case, names that the
// fix-ups change ("'s", "team's ", a trailing comma, dot or quote, "null"), skipped console and
// chat lines, the quoted field phrase, empty lines, and CR LF, CR and LF line ends in a mix.
std::string RandomLog(std::mt19937& rnd, int lines, int players) {
  auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
  auto name = [&] {
    static const char* const odd[] = {"null", "team's ann", "bo's", "team's", "c,", "d.", "e\""};
    if (pick(10) == 0) return std::string(odd[pick(7)]);
    std::string n = "p" + std::to_string(pick(players));
    if (pick(3) == 0) n += "\xC4";
    return n;
  };
  std::string log;
  for (int i = 0; i < lines; ++i) {
    std::string line;
    switch (pick(13)) {
      case 0:
        line = name() + " takes the red flag";
        break;
      case 1:
        line = name() + " takes the blue flag";
        break;
      case 2:
        line = std::string("The ") + (pick(2) ? "RED" : "blue") + " flag returns";
        break;
      case 3:
        line = std::string("the ") +
               (pick(3) == 0 ? "the"
                : pick(2)    ? "red"
                             : "blue") +
               " flag is dropped";
        break;
      case 4:
        line = name() + " betrays " + name();
        break;
      case 5:
        line = name() + " falls";
        break;
      case 6:
        line = name() + " waves at " + name() + " \"off my field!!!\"";
        break;
      case 7:
        line = "]status";
        break;
      case 8:
        line = name() + ": gg " + name() + " fragged " + name();
        break;
      case 9:
        line = "";
        break;
      default:
        line = name() + " FRAGGED " + name();
        break;
    }
    if (pick(4) == 0) {
      for (char& c : line) c = static_cast<char>(UpperCode(static_cast<unsigned char>(c)));
    }
    static const char* const ends[] = {"\n", "\r\n", "\r"};
    log += line;
    if (i + 1 < lines || pick(2) == 0) log += ends[pick(3)];
  }
  return log;
}

TEST(LogPass, RandomLogsAgreeWithTheLineByLinePassHoweverCut) {
  const PatternTable table = Table();
  TempDir dir;
  std::mt19937 rnd(12345);
  for (int round = 0; round < 12; ++round) {
    const std::string path = dir / ("log" + std::to_string(round));
    WriteFile(path, RandomLog(rnd, 40 + round * 60, round < 6 ? 20 : 100));
    const Outcome want = LineByLine(path, table);
    ASSERT_EQ(want.failure, "");
    for (Cut cut : {Cut::kAtOffsets, Cut::kInOrder}) {
      for (int threads : {1, 2, 3, 8}) {
        for (std::size_t chunk : {1, 2, 3, 5, 7, 16, 61, 4096, 1 << 18}) {
          ExpectSame(want, InChunks(path, table, threads, chunk, cut),
                     "round " + std::to_string(round) + ", " + std::to_string(threads) +
                         " threads, chunks of " + std::to_string(chunk) + ", " + CutName(cut));
        }
      }
    }
  }
}

// Logs that put line ends on every side of a cut, each with the chunk sizes that do it.
TEST(LogPass, LinesAcrossCuts) {
  const PatternTable table = Table();
  const std::string huge(5000, 'x');
  // Longer than a chunk's buffer at any of the chunk sizes below, which must then grow.
  const std::string longer(40000, 'y');
  const struct {
    const char* name;
    std::string log;
    std::vector<std::size_t> chunks;
  } cases[] = {
      {"CR LF split between two chunks",
       "ann fragged bo\r\nbo fragged ann\r\ncy fragged bo\r\n",
       {15, 16, 17, 31, 32}},
      // A chunk of one byte after a CR holds only the LF: a chunk without a line.
      {"chunks that hold nothing but the LF of a CR LF",
       "a fragged b\r\n\r\n\r\nb fragged a\r\n",
       {1, 2, 13}},
      {"one line longer than many chunks",
       "ann fragged bo\n" + std::string("cy fragged ") + huge + "\nbo fragged ann\n",
       {7, 64, 4096}},
      {"a huge last line without a line end", "ann fragged bo\nbo fragged " + huge, {7, 4096}},
      {"lines longer than a chunk's buffer, one after the other and with short lines between",
       "ann fragged " + longer + "\r\nbo fragged " + longer + "\rcy fragged bo\n" + longer +
           " fragged ann\nann fragged bo\n" + longer,
       {7, 64, 4096}},
      {"a CR at the very end", "ann fragged bo\r", {1, 14, 15, 16}},
      {"a lone CR before a line that starts with LF-free text",
       "ann fragged bo\rbo fragged ann\rcy takes the red flag",
       {1, 15, 16}},
      {"only line ends", "\r\n\r\r\n\n\n\r", {1, 2, 3}},
      {"a skipped line across a cut, then an event", "]console line\nann fragged bo", {3, 14}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / "game.log";
    WriteFile(path, c.log);
    const Outcome want = LineByLine(path, table);
    for (std::size_t chunk : c.chunks) {
      for (Cut cut : {Cut::kAtOffsets, Cut::kInOrder}) {
        for (int threads : {1, 2, 4}) {
          ExpectSame(want, InChunks(path, table, threads, chunk, cut),
                     std::string(c.name) + ", " + std::to_string(threads) + " threads, chunks of " +
                         std::to_string(chunk) + ", " + CutName(cut));
        }
      }
    }
  }
}

// A log in which the 251st distinct player comes at line `at`, of `lines` lines of 20 bytes.
std::string CrowdedLog(int lines, int at) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    char line[32];
    // Before `at`, 250 names in turn; at `at` a new one; after it, new names again.
    const int who = i < at ? i % 250 : 1000 + i;
    std::snprintf(line, sizeof line, "q%04d fragged q%04d\n", who, who);
    log += line;
  }
  return log;
}

TEST(LogPass, The251stPlayerFailsInWhicheverChunkItComes) {
  const PatternTable table = Table();
  TempDir dir;
  const std::string path = dir / "game.log";
  constexpr int kLines = 400;
  constexpr std::size_t kChunk = 20 * 37;  // 37 lines a chunk, 11 chunks
  for (int at = 250; at < kLines; at += 37) {
    WriteFile(path, CrowdedLog(kLines, at));
    const Outcome want = LineByLine(path, table);
    ASSERT_NE(want.failure.find("250"), std::string::npos);
    for (int threads : {1, 2, 8}) {
      InputFile log(path);
      FileSource source(log);
      std::string status;
      const Outcome got =
          InChunks(source, path, fs::file_size(path), table, threads, kChunk, &status);
      ExpectSame(want, got, "at line " + std::to_string(at) + ", " + std::to_string(threads));
      EXPECT_EQ(status, "Getnames");
    }
  }
}

// A chunk cut at any events into pieces, each accounted as a chunk of its own in order (a
// season's match ends inside a chunk), gives the table, carriers and failure of the chunk
// accounted whole, the line-by-line pass's.
TEST(LogPass, AChunkCutIntoPiecesAccountsAsTheWhole) {
  const PatternTable table = Table();
  const LineMatcher matcher(table);
  TempDir dir;
  std::mt19937 rnd(777);
  const std::string path = dir / "game.log";
  auto pieces = [&](std::string text, const std::vector<std::size_t>& cuts) {
    ChunkExaminer examiner(matcher);
    ExaminedChunk chunk;
    examiner.Examine(text.data(), text.size(), chunk);
    Outcome o;
    ChunkAccounting accounting(matcher, o.table, o.carriers, path);
    ExaminedChunk piece;
    std::vector<std::uint32_t> numbers;
    std::size_t from = 0;
    try {
      for (std::size_t b = 0; b <= cuts.size(); ++b) {
        const std::size_t to =
            b < cuts.size() ? std::min(cuts[b], chunk.events.size()) : chunk.events.size();
        examiner.Cut(chunk, std::min(from, to), to, numbers, piece);
        accounting.Account(piece);
        from = to;
      }
    } catch (const RunFailure& f) {
      o.failure = f.what();
    }
    return o;
  };
  const struct {
    int lines;
    int players;
  } logs[] = {{30, 4}, {200, 20}, {600, 100}, {400, 300}};  // the last fails at its 251st name
  for (const auto& l : logs) {
    const std::string text = RandomLog(rnd, l.lines, l.players);
    WriteFile(path, text);
    const Outcome want = LineByLine(path, table);
    ASSERT_EQ(want.failure.empty(), l.players <= kMaxPlayers) << want.failure;
    for (int round = 0; round < 20; ++round) {
      // Cuts anywhere, several at one place (an empty piece) and at the very ends.
      std::vector<std::size_t> cuts(round % 7);
      for (std::size_t& c : cuts) c = rnd() % static_cast<unsigned>(l.lines + 1);
      std::sort(cuts.begin(), cuts.end());
      std::string label = std::to_string(l.lines) + " lines, cuts at";
      for (std::size_t c : cuts) label += " " + std::to_string(c);
      ExpectSame(want, pieces(text, cuts), label);
    }
  }
}

// The log's bytes with a read failure at a chosen offset.
class FailingSource : public LogSource {
 public:
  FailingSource(std::string data, std::size_t failAt) : data_(std::move(data)), failAt_(failAt) {}
  std::size_t Read(char* to, std::size_t size) override {
    if (pos_ >= failAt_) throw RunFailure("cannot read \"game.log\": the disk went away");
    const std::size_t n = std::min({size, data_.size() - pos_, failAt_ - pos_});
    data_.copy(to, n, pos_);
    pos_ += n;
    return n;
  }
  std::string_view path() const override { return "game.log"; }

 private:
  std::string data_;
  std::size_t failAt_;
  std::size_t pos_ = 0;
};

// The same read at offsets: a read that reaches the byte at `failAt` fails.
class FailingAtOffsets : public LogSource {
 public:
  FailingAtOffsets(std::string data, std::size_t failAt)
      : data_(std::move(data)), failAt_(failAt) {}
  std::size_t Read(char*, std::size_t) override { throw std::logic_error("read in order"); }
  std::string_view path() const override { return "game.log"; }
  std::optional<std::uint64_t> PositionalSize() override { return data_.size(); }
  std::size_t ReadAt(char* to, std::size_t size, std::uint64_t offset) override {
    if (offset + size > failAt_) throw RunFailure("cannot read \"game.log\": the disk went away");
    return data_.copy(to, size, offset);
  }

 private:
  std::string data_;
  std::size_t failAt_;
};

TEST(LogPass, TheFirstFailureInLogOrderIsTheOneReported) {
  const PatternTable table = Table();
  constexpr std::size_t kChunk = 20 * 10;
  const std::string log = CrowdedLog(600, 300);  // the 251st player at byte 6000
  const struct {
    const char* name;
    std::size_t failAt;
    const char* want;
    bool inOrderOnly;  // read at offsets, the chunk's read goes on a little past its end
  } cases[] = {
      {"a read failure after the 251st player", 9000, "250", false},
      {"a read failure just after the 251st player's chunk", 6200, "250", true},
      {"a read failure before the 251st player", 2000, "the disk went away", false},
      {"a read failure at the first byte", 0, "the disk went away", false},
  };
  for (const auto& c : cases) {
    for (Cut cut : {Cut::kInOrder, Cut::kAtOffsets}) {
      if (cut == Cut::kAtOffsets && c.inOrderOnly) continue;
      for (int threads : {1, 2, 8}) {
        FailingSource inOrder(log, c.failAt);
        FailingAtOffsets atOffsets(log, c.failAt);
        LogSource& source = cut == Cut::kInOrder ? static_cast<LogSource&>(inOrder) : atOffsets;
        std::string status;
        const Outcome got =
            InChunks(source, "game.log", log.size(), table, threads, kChunk, &status);
        EXPECT_NE(got.failure.find(c.want), std::string::npos)
            << c.name << ", " << threads << " threads, " << CutName(cut) << ": " << got.failure;
        EXPECT_EQ(status, "Getnames") << c.name;
      }
    }
  }
}

// --- Through MainProg ---

std::size_t ThreadsOfThisProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Records the thread of every call and throws from the call chosen.
class Canceller : public RunObserver {
 public:
  struct Cancelled {};
  enum class From { kNothing, kStatus, kProgress };
  Canceller(From from, int at) : from_(from), at_(at) {}

  void ShowStatus(std::string_view text) override {
    Note();
    if (from_ == From::kStatus && text == "Getnames" && ++count_ == at_) throw Cancelled{};
  }
  void ShowProgress(std::uint64_t, std::uint64_t) override {
    Note();
    if (from_ == From::kProgress && ++count_ == at_) throw Cancelled{};
  }
  void SetCreateEnabled(bool) override { Note(); }

  std::set<std::thread::id> threads;
  int calls = 0;

 private:
  void Note() {
    threads.insert(std::this_thread::get_id());
    ++calls;
  }
  From from_;
  int at_;
  int count_ = 0;
};

class ParallelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "names.dat", "ann\r\n<b>Ann</b>\r\n");
    std::string between;
    const PatternTable t = Table();
    for (int i = 0; i < t.wordon; ++i) {
      for (int k = 0; k < 5; ++k) between += (k ? ",\"" : "\"") + t.deathz[i].field[k] + "\"";
      between += "\r\n";
    }
    WriteFile(dir / "between.dat", between);
    WriteFile(dir / "header.htm", "<HTML><BODY><TABLE>\r\n");
    std::mt19937 rnd(7);
    WriteFile(dir / "game.log", RandomLog(rnd, 200000, 40));  // about 4 MB
    settings.dataDirectory = dir.path();
    settings.logFileName = dir / "game.log";
    settings.outputFileName = dir / "game.html";
    settings.sortChoice = 0;
    settings.matchDate = "01-02-2003";
  }

  TempDir dir;
  RunSettings settings;
};

TEST_F(ParallelRun, AnExceptionFromAnObserverCallLeavesWithTheWorkersJoined) {
  // Counted after a whole parallel run: a sanitizer starts a thread of its own with the first.
  settings.threads = 2;
  Canceller quiet(Canceller::From::kNothing, 0);
  MainProg(settings, quiet);
  fs::remove(dir / "game.html");
  const std::size_t before = ThreadsOfThisProcess();
  const struct {
    const char* name;
    Canceller::From from;
    int at;
  } cases[] = {
      {"first progress report", Canceller::From::kProgress, 1},
      {"a later progress report", Canceller::From::kProgress, 5},
      {"the first Getnames", Canceller::From::kStatus, 1},
      {"a later Getnames", Canceller::From::kStatus, 4},
  };
  for (const auto& c : cases) {
    for (int threads : {2, 8}) {
      settings.threads = threads;
      settings.chunkBytes = 64 << 10;
      Canceller ui(c.from, c.at);
      EXPECT_THROW(MainProg(settings, ui), Canceller::Cancelled) << c.name;
      EXPECT_EQ(ThreadsOfThisProcess(), before) << c.name << ": a worker outlived the run";
      EXPECT_EQ(ui.threads, std::set<std::thread::id>{std::this_thread::get_id()}) << c.name;
      EXPECT_FALSE(fs::exists(dir / "game.html")) << c.name;
    }
  }
}

TEST_F(ParallelRun, ObserverCallsStayOnTheCallingThread) {
  settings.threads = 8;
  settings.chunkBytes = 16 << 10;
  Canceller ui(Canceller::From::kNothing, 0);
  MainProg(settings, ui);
  EXPECT_GT(ui.calls, 200);  // a progress report per chunk of 16 KiB
  EXPECT_EQ(ui.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// Every golden case's and the example's logs: the page of a parallel run in small chunks
// is the page of the run on one thread, byte for byte (or the failure is the same).
TEST(ParallelPages, GoldenLogsGiveTheOneThreadPage) {
  std::vector<fs::path> dirs = {fs::path(HEXSTAT_SOURCE_DIR) / "examples"};
  for (const auto& e :
       fs::directory_iterator(fs::path(HEXSTAT_SOURCE_DIR) / "tests/golden/cases")) {
    dirs.push_back(e.path());
  }
  int pages = 0;
  for (const fs::path& d : dirs) {
    if (!fs::exists(d / "between.dat") || !fs::exists(d / "names.dat") ||
        !fs::exists(d / "header.htm")) {
      continue;
    }
    for (const auto& e : fs::directory_iterator(d)) {
      if (e.path().extension() != ".log" || fs::file_size(e.path()) == 0) continue;
      // A copy of the case, since each run writes clean.lst beside the data files.
      TempDir out;
      for (const char* f : {"between.dat", "names.dat", "header.htm"}) {
        fs::copy_file(d / f, fs::path(out.path()) / f);
      }
      RunSettings s;
      s.dataDirectory = out.path();
      s.logFileName = e.path().string();
      s.sortChoice = 0;
      s.matchDate = "01-02-2003";
      auto page = [&](int threads, std::size_t chunk) {
        s.threads = threads;
        s.chunkBytes = chunk;
        s.outputFileName = out / "page.html";
        struct : RunObserver {
          void ShowStatus(std::string_view) override {}
          void SetCreateEnabled(bool) override {}
        } ui;
        try {
          MainProg(s, ui);
        } catch (const RunFailure& f) {
          return std::string("failed: ") + f.what();
        }
        return ReadFile(out / "page.html");
      };
      const std::string want = page(1, 0);
      for (int threads : {2, 4, 8}) {
        for (std::size_t chunk : {1, 5, 64, 1024}) {
          EXPECT_EQ(page(threads, chunk), want)
              << e.path() << ", " << threads << " threads, chunks of " << chunk;
        }
      }
      ++pages;
    }
  }
  EXPECT_GE(pages, 10);  // the example and the golden cases' logs were all found
}

}  // namespace
}  // namespace hexstat

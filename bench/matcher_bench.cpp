// Micro-benchmark of the matcher: the cost of one getnames call (read, skip test,
// normalisation, record test) for a typical event line and a line that matches nothing,
// with 1, 10 and 50 pattern records. The event line matches only the last record, so every
// record before it is tried.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "analysis/matcher.h"
#include "bench/wording.h"

namespace {

using hexstat::bench::OwnWording;

// "\x90Mako\x91 was knocked flat by V\xC5x's hammer": an 8-bit victim and killer.
constexpr int kTarget = 6;  // index of the knocked-flat wording in OwnWording()
const std::string kVictim = "\x90Mako\x91";
const std::string kKiller = "V\xC5x";
const std::string kMiss = "Kestr\xE9l left the match with 14 points";

std::string EventLine() {
  std::string line;
  for (char c : OwnWording()[kTarget].line) {
    if (c == '\1') {
      line += kKiller;
    } else if (c == '\2') {
      line += kVictim;
    } else {
      line += c;
    }
  }
  return line;
}

// `count` records, the event line's own record last.
hexstat::PatternTable Table(int count) {
  hexstat::PatternTable table;
  int i = 0;
  for (int w = 0; i < count - 1; ++w) {
    if (w == kTarget) continue;
    for (int k = 0; k < 5; ++k) table.deathz[i].field[k] = OwnWording()[w].record[k];
    ++i;
  }
  for (int k = 0; k < 5; ++k) table.deathz[i].field[k] = OwnWording()[kTarget].record[k];
  table.wordon = count;
  return table;
}

// A log file holding `line` many times over, removed when the benchmark ends.
class LineFile {
 public:
  explicit LineFile(const std::string& line) {
    char name[] = "/tmp/hexstat-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    std::string data;
    for (int i = 0; i < 100000; ++i) data += line + "\r\n";
    const bool ok =
        fd >= 0 && ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    if (fd >= 0) ::close(fd);
    if (!ok) std::abort();
  }
  ~LineFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void Getnames(benchmark::State& state, const std::string& line, bool matches) {
  const hexstat::PatternTable table = Table(static_cast<int>(state.range(0)));
  const hexstat::LineMatcher matcher(table);
  hexstat::MatchScratch scratch(matcher);
  const std::string want = matches ? table.deathz[table.wordon - 1].field[4] : "";
  LineFile file(line);
  std::optional<hexstat::InputFile> log(std::in_place, file.path());
  hexstat::MatchedEvent event;
  getnames(*log, matcher, scratch, event);
  if (event.found != (matches ? 1 : 0) || (matches && event.howdie != want)) {
    state.SkipWithError("the line does not give the expected result");
    return;
  }
  for (auto _ : state) {
    if (log->AtEnd()) {
      state.PauseTiming();
      log.reset();
      log.emplace(file.path());
      state.ResumeTiming();
    }
    getnames(*log, matcher, scratch, event);
    benchmark::DoNotOptimize(event.found);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(line.size() + 2));
}

void BM_GetnamesEvent(benchmark::State& state) { Getnames(state, EventLine(), true); }
void BM_GetnamesMiss(benchmark::State& state) { Getnames(state, kMiss, false); }

BENCHMARK(BM_GetnamesEvent)->Arg(1)->Arg(10)->Arg(50);
BENCHMARK(BM_GetnamesMiss)->Arg(1)->Arg(10)->Arg(50);

}  // namespace

BENCHMARK_MAIN();

// Micro-benchmark of the log pass, piece by piece, on the logs that hexstat-loggen writes
// (scripts/bench passes its two shapes): the first chunks of 128 KiB of each log, cut at
// line ends as the log pass cuts them, and per chunk
//   Lower    LowerChunk: the chunk lowered in place and its maps of line ends and
//            quotes;
//   Walk     LineMatcher::WalkChunk (Automaton::WalkAll): the automaton over the chunk;
//   Match    MatchWalked for each examined line, from the ends that the walk found;
//   Examine  ChunkExaminer::Examine: all of a worker's work, the three above and the cutting
//            into lines, the field phrase, the name fix-ups and the name table;
//   Account  ChunkAccounting::Account: the ordered step, the chunk's names and sums into
//            the player table.
// Examine less Lower, Walk and Match is what the lines, the names and their table cost.
// Usage: matcher_bench [benchmark options] DIR...  (each holding between.dat and bench.log)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/logchunk.h"
#include "analysis/matcher.h"
#include "analysis/patterns.h"
#include "analysis/players.h"
#include "base/failure.h"
#include "base/textfile.h"

namespace {

using namespace hexstat;

constexpr std::size_t kChunkBytes = std::size_t{128} << 10;  // the log pass's default
constexpr int kChunks = 32;                                  // 4 MiB of each log

// A line of a chunk that the matcher examines: where it starts and its normalised length.
struct Line {
  std::size_t from;
  std::size_t size;
};

// One log's chunks, each as read and as the examination leaves it, and the matcher.
struct Shape {
  std::unique_ptr<PatternTable> table = std::make_unique<PatternTable>();
  std::unique_ptr<LineMatcher> matcher;
  std::vector<std::string> read;      // per chunk: its bytes as read
  std::vector<std::string> examined;  // per chunk: normalised in place by Examine
  std::vector<std::vector<Line>> lines;
  std::vector<std::vector<Automaton::End>> ends;  // per chunk: what the walk found
  std::vector<std::size_t> found;                 // per chunk: how many of them
  std::vector<ExaminedChunk> chunks;
  std::size_t bytes = 0;
};

// The first kChunks chunks of `path`, each cut after its last line end.
std::vector<std::string> ReadChunks(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw RunFailure("cannot open \"" + path + "\"");
  std::vector<std::string> out;
  std::string carry;
  std::string block(kChunkBytes, '\0');
  while (out.size() < kChunks) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), f);
    if (n == 0) break;
    std::string text = carry + block.substr(0, n);
    const std::size_t end = text.find_last_of("\r\n");
    if (end == std::string::npos) throw RunFailure("no line end in a chunk of \"" + path + "\"");
    carry = text.substr(end + 1);
    text.resize(end + 1);
    out.push_back(std::move(text));
  }
  std::fclose(f);
  if (out.empty()) throw RunFailure("\"" + path + "\" is empty");
  return out;
}

// The examined lines of a chunk as read, and their normalised lengths: what the log pass's
// walk of the chunk hands the record test.
std::vector<Line> LinesOf(const std::string& read) {
  std::vector<Line> lines;
  std::string text = read;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t stop = text.find_first_of("\r\n", from);
    if (stop == std::string::npos) stop = text.size();
    char* line = text.data() + from;
    const std::size_t length = stop - from;
    if (!SkippedLine(std::string_view(line, length))) {
      lines.push_back({from, NormaliseLine(line, length)});
    }
    from = stop + 1;
    if (stop < text.size() && text[stop] == '\r' && from < text.size() && text[from] == '\n') {
      ++from;
    }
  }
  return lines;
}

Shape Load(const std::string& dir) {
  Shape s;
  {
    InputFile patterns(dir + "/between.dat");
    *s.table = readdeaths(patterns);
  }
  s.matcher = std::make_unique<LineMatcher>(*s.table);
  if (!s.matcher->WalksChunks()) throw RunFailure("the table of \"" + dir + "\" is not walked");
  s.read = ReadChunks(dir + "/bench.log");
  ChunkExaminer examiner(*s.matcher);
  s.chunks.resize(s.read.size());
  for (std::size_t i = 0; i < s.read.size(); ++i) {
    s.bytes += s.read[i].size();
    s.examined.push_back(s.read[i]);
    examiner.Examine(s.examined[i].data(), s.examined[i].size(), s.chunks[i]);
    s.lines.push_back(LinesOf(s.read[i]));
    s.ends.emplace_back();
    s.found.push_back(s.matcher->WalkChunk(s.examined[i], s.ends[i]));
    // The record test below must see the lines the examination saw: the same events.
    MatchScratch scratch(*s.matcher);
    const Automaton::End* e = s.ends[i].data();
    const Automaton::End* const last = e + s.found[i];
    std::size_t matched = 0;
    for (const Line& line : s.lines[i]) {
      const std::string_view word(s.examined[i].data() + line.from, line.size);
      matched += s.matcher->MatchWalked(word, line.from, e, last, scratch).record >= 0;
    }
    if (matched != s.chunks[i].events.size() || matched == 0) {
      throw RunFailure("the lines of a chunk of \"" + dir +
                       "/bench.log\" are not the examined ones");
    }
  }
  return s;
}

// Each benchmark's iteration is one round over all the chunks.
void Lower(benchmark::State& state, const Shape& s) {
  std::vector<std::string> text = s.read;
  ChunkMaps maps;
  for (auto _ : state) {
    // Lowering is arithmetic without a branch on the bytes, so a chunk lowered again costs
    // what it cost the first time.
    for (std::string& t : text) {
      LowerChunk(t.data(), t.size(), maps);
      benchmark::DoNotOptimize(maps.ends.data());
    }
  }
  state.SetBytesProcessed(static_cast<long long>(s.bytes) * state.iterations());
}

void Walk(benchmark::State& state, const Shape& s) {
  std::vector<Automaton::End> ends;
  for (auto _ : state) {
    for (const std::string& t : s.examined) {
      benchmark::DoNotOptimize(s.matcher->WalkChunk(t, ends));
    }
  }
  state.SetBytesProcessed(static_cast<long long>(s.bytes) * state.iterations());
}

void Match(benchmark::State& state, const Shape& s) {
  MatchScratch scratch(*s.matcher);
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.examined.size(); ++i) {
      const char* text = s.examined[i].data();
      const Automaton::End* e = s.ends[i].data();
      const Automaton::End* const last = e + s.found[i];
      for (const Line& line : s.lines[i]) {
        const std::string_view word(text + line.from, line.size);
        benchmark::DoNotOptimize(s.matcher->MatchWalked(word, line.from, e, last, scratch));
      }
    }
  }
  state.SetBytesProcessed(static_cast<long long>(s.bytes) * state.iterations());
}

void Examine(benchmark::State& state, const Shape& s) {
  ChunkExaminer examiner(*s.matcher);
  std::vector<std::string> text = s.read;
  ExaminedChunk chunk;
  for (auto _ : state) {
    state.PauseTiming();  // the chunks as read again: the field phrase loses its quotes
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::memcpy(text[i].data(), s.read[i].data(), s.read[i].size());
    }
    state.ResumeTiming();
    for (std::string& t : text) {
      examiner.Examine(t.data(), t.size(), chunk);
      benchmark::DoNotOptimize(chunk.events.data());
    }
  }
  state.SetBytesProcessed(static_cast<long long>(s.bytes) * state.iterations());
}

void Account(benchmark::State& state, const Shape& s) {
  // Rows keep their names across rounds, as across the chunks of one log: after the first
  // round every name is known, as it is soon in a run.
  auto table = std::make_unique<PlayerTable>();
  FlagCarriers carriers;
  ChunkAccounting accounting(*s.matcher, *table, carriers, "bench.log");
  for (auto _ : state) {
    for (const ExaminedChunk& chunk : s.chunks) accounting.Account(chunk);
    benchmark::DoNotOptimize(table->stats.data());
  }
  state.SetBytesProcessed(static_cast<long long>(s.bytes) * state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s [benchmark options] DIR...\n"
                 "  each DIR as hexstat-loggen writes it, with between.dat and bench.log\n",
                 argv[0]);
    return 2;
  }
  std::vector<std::unique_ptr<Shape>> shapes;  // alive while the benchmarks run
  try {
    for (int i = 1; i < argc; ++i) {
      std::string dir = argv[i];
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      const std::string name = dir.substr(dir.find_last_of('/') + 1);
      shapes.push_back(std::make_unique<Shape>(Load(dir)));
      const Shape& s = *shapes.back();
      benchmark::RegisterBenchmark(("Lower/" + name).c_str(),
                                   [&s](benchmark::State& st) { Lower(st, s); });
      benchmark::RegisterBenchmark(("Walk/" + name).c_str(),
                                   [&s](benchmark::State& st) { Walk(st, s); });
      benchmark::RegisterBenchmark(("Match/" + name).c_str(),
                                   [&s](benchmark::State& st) { Match(st, s); });
      benchmark::RegisterBenchmark(("Examine/" + name).c_str(),
                                   [&s](benchmark::State& st) { Examine(st, s); });
      benchmark::RegisterBenchmark(("Account/" + name).c_str(),
                                   [&s](benchmark::State& st) { Account(st, s); });
    }
  } catch (const RunFailure& failure) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The log's second pass, the run's "Getnames" step: the log is cut into chunks at line
// ends, worker threads examine the chunks (analysis/logchunk.h), and the calling thread
// accounts them strictly in log order. Every observer call stays on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/logchunk.h"
#include "analysis/matcher.h"
#include "analysis/players.h"
#include "base/textfile.h"
#include "run/observer.h"

namespace hexstat {

// Where the pass reads the log's bytes; a test may stand in for the log file.
class LogSource {
 public:
  virtual ~LogSource() = default;
  // Up to `size` bytes into `to`; 0 only at the end. A failure throws RunFailure.
  virtual std::size_t Read(char* to, std::size_t size) = 0;
  // The log's path, for failures of the pass itself.
  virtual std::string_view path() const = 0;
  // A source that ReadAt can read anywhere, from several threads at once, tells the bytes it
  // holds as the pass starts, which is all the pass reads; a stream (gzip data) tells none and
  // is read in order with Read.
  virtual std::optional<std::uint64_t> PositionalSize() { return std::nullopt; }
  // Up to `size` bytes from byte `offset` of the source, short only at its end. A failure
  // throws RunFailure.
  virtual std::size_t ReadAt(char* to, std::size_t size, std::uint64_t offset);
};

// The log file from where it stands: read in place at offsets unless it is gzip data.
class FileSource : public LogSource {
 public:
  explicit FileSource(InputFile& file) : file_(file), base_(file.BytesRead()) {}
  std::size_t Read(char* to, std::size_t size) override { return file_.ReadBlock(to, size); }
  std::string_view path() const override { return file_.path(); }
  std::optional<std::uint64_t> PositionalSize() override;
  std::size_t ReadAt(char* to, std::size_t size, std::uint64_t offset) override {
    return file_.ReadAt(to, size, base_ + offset);
  }

 private:
  InputFile& file_;
  std::uint64_t base_;  // where the file stood when the source was made
};

// The most threads a run takes when none are asked for: past it the reads, not the
// matching, set the pace.
inline constexpr int kDefaultThreadsCap = 16;

// The matching threads of a run when none are asked for: the processors this process may
// use, at most kDefaultThreadsCap.
int DefaultThreads();

struct LogPassOptions {
  int threads = 1;  // 1: read, examined and accounted on the calling thread; 0: DefaultThreads
  // Bytes per chunk. Against 256 KiB, 128 KiB took the peak memory of a run on 15 threads
  // from 26 to 15 MiB and its time 1.02 times as long (paired runs, 256 MiB logs, load 13).
  std::size_t chunkBytes = std::size_t{128} << 10;
  // Chunks read ahead of the accounting; 0: three times the threads, six when the consumer
  // keeps no chunk's text (ChunkConsumer::KeepsText). A worker that the system sets aside
  // holds up the chunks after its own once the ring is full: against twice the threads, a
  // run on 15 threads took 0.94 to 0.96 times as long on a loaded machine (four times: 0.93,
  // but 22.9 MiB on the mixed shape), 15 paired runs a shape; six without the text, against
  // three with it, 0.88 to 0.95 at the same peak.
  int chunksInFlight = 0;
  // Memory for the lines the threads keep with what they give (ChunkExaminer::KeepLines),
  // shared out among them, on a pass of at most keptThreadsMost threads; 0: none kept. On more
  // threads the pass is bound by reading, and each thread's share and scratch (some 0.6 MiB
  // more a thread) would take a run on 15 threads over 24 MB.
  std::size_t keptLineBytes = std::size_t{8} << 20;
  int keptThreadsMost = 4;
};

// What a log pass hands its chunks to, in the manner of a search's sink: each chunk is
// examined on some thread of the pass (a worker, or the calling thread while it waits), then
// consumed on the calling thread strictly in log order.
// A chunk occupies one of the places from its examination until it is consumed, so a
// consumer can keep per-chunk state of its own (the pattern report's tallies) without a lock.
class ChunkConsumer {
 public:
  virtual ~ChunkConsumer() = default;
  // Before the first chunk: at most `places` chunks are in flight at once, in places 0 to places
  // - 1.
  virtual void Prepare(std::size_t places) { static_cast<void>(places); }
  // On any thread of the pass, one call per slot at a time: examines text[0, size) into `out`.
  virtual void Examine(ChunkExaminer& examiner, char* text, std::size_t size, std::size_t slot,
                       ExaminedChunk& out) {
    static_cast<void>(slot);
    examiner.Examine(text, size, out);
  }
  // On the calling thread, in log order; `through` counts the bytes of the log in this
  // chunk and every one before it.
  virtual void Consume(const ExaminedChunk& chunk, std::size_t slot, std::uint64_t through) = 0;
  // Whether Consume reads the chunk's text, or anything Examine kept of it but the chunk's
  // names: if not, the pass copies the names and gives the text's buffer to the next chunk
  // as soon as it is examined.
  virtual bool KeepsText() const { return true; }
};

// The log pass: cuts `log` into chunks of whole lines, examines them on the worker threads
// and hands them to `consumer`. A failure (a read failure, whatever the consumer throws)
// leaves with the workers stopped and joined; one in a chunk of the log is reported only
// when every chunk before it has been consumed. Threads are a resource like memory: when
// the system refuses to start one, the pass goes on with those it has, down to the calling
// thread alone; running out of memory fails as "not enough memory to examine" the log.
void RunLogPass(LogSource& log, const LineMatcher& matcher, std::uint64_t logSize,
                const LogPassOptions& options, ChunkConsumer& consumer);

// The run's consumer: accounts every chunk into one player table, exactly as reading and
// accounting it one line at a time would; shows "Getnames" before each chunk and the
// bytes accounted through ShowProgress after it. A 251st player fails at its own event.
class TableAccounting : public ChunkConsumer {
 public:
  TableAccounting(const LineMatcher& matcher, PlayerTable& table, FlagCarriers& carriers,
                  std::string_view logPath, std::uint64_t logSize, RunObserver& ui);
  void Consume(const ExaminedChunk& chunk, std::size_t slot, std::uint64_t through) override;
  bool KeepsText() const override { return false; }

 private:
  ChunkAccounting accounting_;
  std::uint64_t logSize_;
  RunObserver& ui_;
};

// Shows "Getnames", then runs the pass with a TableAccounting.
void AccountLog(LogSource& log, const LineMatcher& matcher, PlayerTable& table,
                FlagCarriers& carriers, std::string_view logPath, std::uint64_t logSize,
                const LogPassOptions& options, RunObserver& ui);

}  // namespace hexstat

// The log's second pass, the run's "Getnames" step: the log is cut into stretches at line
// ends, worker threads examine the stretches (analysis/logchunk.h), and the calling thread
// accounts them strictly in log order. Every observer call stays on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "analysis/explain.h"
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
};

class FileSource : public LogSource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  std::size_t Read(char* to, std::size_t size) override { return file_.ReadBlock(to, size); }

 private:
  InputFile& file_;
};

// The matching threads of a run when none are asked for: the processors this process may
// use, at most 16.
int DefaultThreads();

struct LogPassOptions {
  int threads = 1;  // 1: read, examined and accounted on the calling thread; 0: DefaultThreads
  std::size_t chunkBytes = std::size_t{256} << 10;  // bytes read per stretch
  int chunksInFlight = 0;  // stretches read ahead of the accounting; 0: twice the threads
};

// Reads `log` to its end and accounts every recognised event into `table` and `carriers`, in
// log order, exactly as reading and accounting it one line at a time would. Shows
// "Getnames" before it reads and before it accounts each stretch, and the bytes accounted
// through ShowProgress after each. A failure (a 251st player, a read failure, whatever an
// observer call throws) leaves with the workers stopped and joined; one in a stretch of the
// log is reported only when every stretch before it has been accounted.
// With `tally` (the pattern report), every line is counted there as well, each stretch on
// the thread that examines it, the stretches' tallies appended to `tally` in log order.
void AccountLog(LogSource& log, const LineMatcher& matcher, PlayerTable& table,
                FlagCarriers& carriers, std::string_view logPath, std::uint64_t logSize,
                const LogPassOptions& options, RunObserver& ui, ExplainTally* tally = nullptr);

// The pass for a caller with an accounting of its own (the season site's, which splits the
// log into matches): cuts `log` into stretches and examines them as AccountLog does, and
// hands each to `account` on the calling thread, strictly in log order, with the bytes of
// the log in it and every stretch before it. Failures leave as AccountLog's do. With
// `tally`, each stretch is tallied as AccountLog tallies it, appended after `account`.
using StretchAccount = std::function<void(const ExaminedChunk& stretch, std::uint64_t through)>;
void ExamineLog(LogSource& log, const LineMatcher& matcher, const std::vector<EventType>& types,
                std::uint64_t logSize, const LogPassOptions& options, const StretchAccount& account,
                ExplainTally* tally = nullptr);

}  // namespace hexstat

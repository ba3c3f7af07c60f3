#include "run/logpass.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/logchunk.h"

namespace hexstat {
namespace {

constexpr std::size_t kPage = 4096;
constexpr int kMaxThreads = 16;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// One stretch of the log on its way from the reader to the accounting. Its buffer holds
// `room` bytes for the start of a line carried over from the stretch before, then the bytes
// read. A plain allocation: one that starts the read on a page boundary measured the same.
struct Chunk {
  std::unique_ptr<char[]> buffer;
  std::size_t room = 0;
  std::size_t capacity = 0;  // bytes after the room

  char* text = nullptr;  // the stretch: whole lines, the last line of the log perhaps unended
  std::size_t size = 0;
  std::uint64_t through = 0;   // bytes of the log in this stretch and every one before it
  bool last = false;           // the log ends with this stretch
  std::exception_ptr failure;  // instead of the stretch: what failed at this point of the log
  ExaminedChunk examined;
  ExplainTally tally;  // the pattern report's counts of this stretch, when it asks for them

  std::uint64_t number = 0;  // which stretch of the log
  enum class State { kFree, kBusy, kReady } state = State::kFree;

  char* data() { return buffer.get() + room; }
  void Reserve(std::size_t needRoom, std::size_t needCapacity) {
    if (buffer && room >= needRoom && capacity >= needCapacity) return;
    room = RoundUp(std::max(needRoom, kPage), kPage);
    capacity = RoundUp(std::max(needCapacity, kPage), kPage);
    buffer = std::make_unique_for_overwrite<char[]>(room + capacity);
  }
};

// Cuts the log into stretches of whole lines, one after the other.
class Cutter {
 public:
  Cutter(LogSource& log, std::size_t chunkBytes) : log_(log), chunkBytes_(chunkBytes) {}

  // Fills `chunk` with the next stretch; after the one marked last there is none.
  void Next(Chunk& chunk);

 private:
  std::size_t Read(char* to, std::size_t size) {
    const std::size_t n = log_.Read(to, size);
    read_ += n;
    return n;
  }

  LogSource& log_;
  const std::size_t chunkBytes_;
  std::string carry_;     // the start of the line that the last stretch's read cut
  bool afterCR_ = false;  // the last stretch ended with a CR, whose LF may open the next read
  std::uint64_t read_ = 0;
};

// The last CR or LF of text[0, size), or nullptr.
const char* LastLineEnd(const char* text, std::size_t size) {
  const auto* lf = static_cast<const char*>(::memrchr(text, '\n', size));
  const char* from = lf ? lf + 1 : text;
  const auto* cr =
      static_cast<const char*>(::memrchr(from, '\r', static_cast<std::size_t>(text + size - from)));
  return cr ? cr : lf;
}

void Cutter::Next(Chunk& chunk) {
  chunk.Reserve(carry_.size(), chunkBytes_);
  char* data = chunk.data();
  char* text = data - carry_.size();
  std::memcpy(text, carry_.data(), carry_.size());
  std::size_t n = Read(data, chunkBytes_);
  const bool ended = n == 0;
  if (afterCR_ && n > 0 && data[0] == '\n') {  // the rest of a CR LF: carry_ is empty
    ++text;
    --n;
  }
  afterCR_ = false;
  std::size_t total = carry_.size() + n;
  carry_.clear();
  chunk.last = ended;
  const char* end = ended ? nullptr : LastLineEnd(text, total);
  // A line longer than what was read: read on into a larger buffer until it ends.
  while (!ended && end == nullptr) {
    Chunk larger;
    larger.Reserve(0, std::max(2 * total, chunkBytes_));
    std::memcpy(larger.data(), text, total);
    chunk.buffer = std::move(larger.buffer);
    chunk.room = larger.room;
    chunk.capacity = larger.capacity;
    text = chunk.data();
    const std::size_t more = Read(text + total, chunk.capacity - total);
    if (more == 0) {
      chunk.last = true;
      break;
    }
    end = LastLineEnd(text + total, more);
    total += more;
  }
  std::size_t cut = total;
  if (end != nullptr) {
    cut = static_cast<std::size_t>(end - text) + 1;
    carry_.assign(text + cut, total - cut);
    afterCR_ = *end == '\r' && cut == total;
  }
  chunk.text = text;
  chunk.size = cut;
  chunk.through = read_ - carry_.size();
}

// Examines a stretch; for the pattern report (`blank`, an empty tally), tallies it as well.
void ExamineChunk(ChunkExaminer& examiner, Chunk& c, const ExplainTally* blank) {
  if (blank == nullptr) {
    examiner.Examine(c.text, c.size, c.examined);
    return;
  }
  c.tally = *blank;
  examiner.Examine(c.text, c.size, c.examined, c.tally);
}

// Worker threads that read and examine stretches ahead of the accounting, in a ring of
// chunks: stretch k goes into chunk k mod the ring's size once the accounting is done with
// stretch k - size. The calling thread takes them in order.
class Workers {
 public:
  Workers(Cutter& cutter, const LineMatcher& matcher, const std::vector<EventType>& types,
          int threads, std::size_t ring, const ExplainTally* blank)
      : cutter_(cutter), ring_(ring), blank_(blank) {
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, &matcher, &types] { Work(matcher, types); });
    }
  }

  ~Workers() {
    {
      std::lock_guard<std::mutex> hold(state_);
      stop_ = true;
    }
    freed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Waits for stretch `number`, examined (or its failure).
  Chunk& Take(std::uint64_t number) {
    Chunk& c = ring_[number % ring_.size()];
    std::unique_lock<std::mutex> hold(state_);
    ready_.wait(hold, [&] { return c.state == Chunk::State::kReady && c.number == number; });
    return c;
  }

  // The accounting is done with a stretch: its chunk takes a later one.
  void Release(Chunk& c) {
    {
      std::lock_guard<std::mutex> hold(state_);
      c.state = Chunk::State::kFree;
    }
    freed_.notify_all();
  }

 private:
  void Work(const LineMatcher& matcher, const std::vector<EventType>& types) {
    ChunkExaminer examiner(matcher, types);
    for (;;) {
      Chunk* c = nullptr;
      {
        // One reader at a time: the stretches must be cut in order.
        std::lock_guard<std::mutex> reading(reading_);
        {
          std::unique_lock<std::mutex> hold(state_);
          if (ended_ || stop_) return;
          c = &ring_[next_ % ring_.size()];
          freed_.wait(hold, [&] { return stop_ || c->state == Chunk::State::kFree; });
          if (stop_) return;
          c->state = Chunk::State::kBusy;
          c->number = next_++;
        }
        c->failure = nullptr;
        try {
          cutter_.Next(*c);
        } catch (...) {
          c->failure = std::current_exception();
        }
        if (c->failure || c->last) {
          std::lock_guard<std::mutex> hold(state_);
          ended_ = true;
        }
      }
      if (!c->failure) {
        try {
          ExamineChunk(examiner, *c, blank_);
        } catch (...) {
          c->failure = std::current_exception();
        }
      }
      {
        std::lock_guard<std::mutex> hold(state_);
        c->state = Chunk::State::kReady;
      }
      ready_.notify_all();
    }
  }

  Cutter& cutter_;
  std::vector<Chunk> ring_;
  const ExplainTally* blank_;  // read by every worker, written by none
  std::vector<std::thread> threads_;
  std::mutex reading_;  // held while a stretch is cut
  std::mutex state_;    // guards the chunks' states and numbers and the fields below
  std::condition_variable ready_;
  std::condition_variable freed_;
  std::uint64_t next_ = 0;  // the next stretch to cut
  bool ended_ = false;      // the last stretch, or a failure, has been cut
  bool stop_ = false;
};

}  // namespace

int DefaultThreads() {
  cpu_set_t set;
  int cores = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxThreads);
}

void ExamineLog(LogSource& log, const LineMatcher& matcher, const std::vector<EventType>& types,
                std::uint64_t logSize, const LogPassOptions& options, const StretchAccount& account,
                ExplainTally* tally) {
  std::optional<ExplainTally> blank;
  if (tally != nullptr) blank = tally->Empty();
  const ExplainTally* const tallied = blank ? &*blank : nullptr;
  Cutter cutter(log, std::max<std::size_t>(options.chunkBytes, 1));
  int threads = options.threads > 0 ? options.threads : DefaultThreads();
  // A log of a few stretches is not worth a thread per core.
  const std::uint64_t stretches = logSize / std::max<std::size_t>(options.chunkBytes, 1) + 1;
  threads =
      static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), stretches));

  if (threads <= 1) {
    ChunkExaminer examiner(matcher, types);
    Chunk c;
    do {
      cutter.Next(c);
      ExamineChunk(examiner, c, tallied);
      account(c.examined, c.through);
      if (tally != nullptr) tally->Append(c.tally);
    } while (!c.last);
    return;
  }

  const int inFlight = options.chunksInFlight > 0 ? options.chunksInFlight : 2 * threads;
  Workers workers(cutter, matcher, types, threads, static_cast<std::size_t>(inFlight), tallied);
  for (std::uint64_t k = 0;; ++k) {
    Chunk& c = workers.Take(k);
    if (c.failure) std::rethrow_exception(c.failure);
    account(c.examined, c.through);
    if (tally != nullptr) tally->Append(c.tally);
    const bool last = c.last;
    workers.Release(c);
    if (last) return;
  }
}

void AccountLog(LogSource& log, const LineMatcher& matcher, PlayerTable& table,
                FlagCarriers& carriers, std::string_view logPath, std::uint64_t logSize,
                const LogPassOptions& options, RunObserver& ui, ExplainTally* tally) {
  const std::vector<EventType> types = RecordTypes(matcher);
  ChunkAccounting accounting(types, table, carriers, logPath);
  ui.ShowStatus(status::kGetnames);
  ExamineLog(
      log, matcher, types, logSize, options,
      [&](const ExaminedChunk& stretch, std::uint64_t through) {
        ui.ShowStatus(status::kGetnames);
        accounting.Account(stretch);
        ui.ShowProgress(through, logSize);
      },
      tally);
}

}  // namespace hexstat

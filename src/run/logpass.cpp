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
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/logchunk.h"
#include "base/failure.h"
#include "base/mapped.h"

namespace hexstat {
namespace {

constexpr std::size_t kPage = 4096;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// One chunk of the log on its way from the reader to the accounting. Its buffer holds
// `room` bytes for the start of a line carried over from the chunk before, then the bytes
// read, in mapped memory that can grow in place for a line longer than a chunk (a read
// into a page boundary measured the same as one into a plain allocation).
struct Chunk {
  MappedBuffer buffer;
  std::size_t room = 0;

  char* text = nullptr;  // the chunk: whole lines, the last line of the log perhaps unended
  std::size_t size = 0;
  std::uint64_t through = 0;   // bytes of the log in this chunk and every one before it
  bool last = false;           // the log ends with this chunk
  bool grown = false;          // its buffer grew for a line longer than a chunk
  std::exception_ptr failure;  // instead of the chunk: what failed at this point of the log
  ExaminedChunk examined;
  std::string names;  // the bytes of examined.names once the text is let go

  std::uint64_t number = 0;  // which chunk of the log
  std::size_t slot = 0;      // its place in the ring, for the consumer
  enum class State { kFree, kBusy, kReady } state = State::kFree;
  // Only the workers that wait for this place wake: a wake of every worker at each
  // chunk accounted took the run on 15 threads from 0.13 s to 0.24 s (short lines, 256 MiB).
  std::condition_variable freed;

  char* data() { return buffer.data() + room; }
  std::size_t capacity() const { return buffer.size() - room; }
  void Reserve(std::size_t needRoom, std::size_t needCapacity) {
    if (buffer.data() != nullptr && room >= needRoom && capacity() >= needCapacity) return;
    room = RoundUp(std::max(needRoom, kPage), kPage);
    buffer.Reset(room + RoundUp(std::max(needCapacity, kPage), kPage));
  }
};

constexpr std::size_t kNotKnown = static_cast<std::size_t>(-1);
// Bytes read past a chunk with it: lines are mostly much shorter.
constexpr std::size_t kPeek = 512;

// The first line start at or after index `i` (at least 1) of the bytes d[0, n): the byte
// before it is a LF, or a CR that no LF follows. `ended`: the log ends at n, which then
// counts as a line start. kNotKnown when the bytes read do not tell.
std::size_t LineStartFrom(const char* d, std::size_t i, std::size_t n, bool ended) {
  if (i > n) return ended ? n : kNotKnown;
  const char* p = FindLineEnd(d + i - 1, d + n);
  const auto at = static_cast<std::size_t>(p - d);
  if (at < n && *p == '\n') return at + 1;
  if (at + 1 < n) return d[at + 1] == '\n' ? at + 2 : at + 1;
  return ended ? n : kNotKnown;
}

// Cuts the log into chunks of whole lines, one after the other.
//
// A log that can be read at offsets (a file, not gzip data) is cut without a read in order:
// chunk k holds the lines that start in bytes [k C, (k + 1) C) of the log, C the chunk's
// bytes, none when a longer line covers them all. The worker of chunk k reads those bytes,
// the one before them and, to the end of its last line, the bytes after, at their offset;
// so chunk k ends where chunk k + 1 finds its first line start, and no worker waits on
// another's read.
class Cutter {
 public:
  Cutter(LogSource& log, std::size_t chunkBytes)
      : log_(log), chunkBytes_(chunkBytes), size_(log.PositionalSize()) {}

  // The log is cut at offsets: At, not Next.
  bool positional() const { return size_.has_value(); }
  // How many chunks At cuts: the last of them ends the log.
  std::uint64_t chunks() const {
    return size_ ? std::max<std::uint64_t>(1, (*size_ + chunkBytes_ - 1) / chunkBytes_) : 0;
  }

  // Fills `chunk` with the next chunk; after the one marked last there is none.
  void Next(Chunk& chunk);
  // Fills `chunk` with chunk `number` of a positional log; any thread, any order. With
  // `mayWait` false it returns false instead of waiting for the chunks before it to be done
  // with (a line longer than the chunk): the calling thread, which does them, calls it so.
  bool At(Chunk& chunk, std::uint64_t number, bool mayWait = true);

  // The accounting is done with `chunk`: a buffer that grew for a long line goes back to the
  // system, and the next long line may grow one. One such buffer at a time keeps the memory
  // of a pass at its chunks plus the longest line, whatever the number of threads.
  void Done(Chunk& chunk);
  // Wakes a Next that waits for Done, which throws: the pass is stopping.
  void Abort();

 private:
  // Waits until no other chunk holds a grown buffer.
  void TakeGrowth();
  // Waits until every chunk before chunk `number` is done with, so that no other chunk
  // holds a grown buffer nor will take one before this one is done.
  // Without waiting: false when it would wait.
  void TakeGrowthInTurn(std::uint64_t number);
  bool TryTakeGrowthInTurn(std::uint64_t number);

  std::size_t Read(char* to, std::size_t size) {
    const std::size_t n = log_.Read(to, size);
    read_ += n;
    return n;
  }

  LogSource& log_;
  const std::size_t chunkBytes_;
  std::string carry_;  // the start of the line that the last chunk's read cut
  CarriedCR afterCR_;  // the last chunk ended with a CR, whose LF may open the next read
  std::uint64_t read_ = 0;
  const std::optional<std::uint64_t> size_;  // a positional log's bytes
  std::mutex growth_;
  std::condition_variable grown_;
  bool growing_ = false;    // a chunk holds a grown buffer
  std::uint64_t done_ = 0;  // chunks done with, for TakeGrowthInTurn
  bool aborted_ = false;
};

void Cutter::TakeGrowthInTurn(std::uint64_t number) {
  std::unique_lock<std::mutex> hold(growth_);
  grown_.wait(hold, [&] { return done_ == number || aborted_; });
  if (aborted_) throw RunFailure("the pass stopped");  // seen by no one: the pass is ending
}

bool Cutter::TryTakeGrowthInTurn(std::uint64_t number) {
  std::lock_guard<std::mutex> hold(growth_);
  if (aborted_) throw RunFailure("the pass stopped");  // seen by no one: the pass is ending
  return done_ == number;
}

void Cutter::TakeGrowth() {
  std::unique_lock<std::mutex> hold(growth_);
  grown_.wait(hold, [&] { return !growing_ || aborted_; });
  if (aborted_) throw RunFailure("the pass stopped");  // seen by no one: the pass is ending
  growing_ = true;
}

void Cutter::Done(Chunk& chunk) {
  const bool grown = chunk.grown;
  if (grown) {
    chunk.grown = false;
    chunk.buffer.Reset(0);
  }
  if (!grown && !positional()) return;
  {
    std::lock_guard<std::mutex> hold(growth_);
    growing_ = false;
    ++done_;
  }
  grown_.notify_all();
}

void Cutter::Abort() {
  {
    std::lock_guard<std::mutex> hold(growth_);
    aborted_ = true;
  }
  grown_.notify_all();
}

// The last line end of text[0, size), or nullptr.
const char* LastLineEnd(const char* text, std::size_t size) {
  return FindLastLineEnd(text, text + size);
}

void Cutter::Next(Chunk& chunk) {
  chunk.Reserve(carry_.size(), chunkBytes_);
  char* data = chunk.data();
  char* text = data - carry_.size();
  std::memcpy(text, carry_.data(), carry_.size());
  std::size_t n = Read(data, chunkBytes_);
  const bool ended = n == 0;
  if (afterCR_.Take(data, n) != 0) {  // the rest of a CR LF: carry_ is empty
    ++text;
    --n;
  }
  std::size_t total = carry_.size() + n;
  carry_.clear();
  chunk.last = ended;
  const char* end = ended ? nullptr : LastLineEnd(text, total);
  // A line longer than what was read: the buffer grows in place, and the line is read on
  // a chunk at a time until it ends, so that little of the next line comes with it.
  while (!ended && end == nullptr) {
    if (!chunk.grown) {
      TakeGrowth();
      chunk.grown = true;
    }
    const auto at = static_cast<std::size_t>(text - chunk.buffer.data());
    if (chunk.buffer.size() - at - total < chunkBytes_) {
      chunk.buffer.Grow(at + std::max(2 * total, total + chunkBytes_));
      text = chunk.buffer.data() + at;
    }
    const std::size_t more = Read(text + total, chunkBytes_);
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
    if (carry_.capacity() > 4 * chunkBytes_ && carry_.size() <= chunkBytes_) carry_.shrink_to_fit();
    if (cut == total) afterCR_.Ended(*end);
  }
  chunk.text = text;
  chunk.size = cut;
  chunk.through = read_ - carry_.size();
}

bool Cutter::At(Chunk& chunk, std::uint64_t number, bool mayWait) {
  const std::uint64_t size = *size_;
  const std::uint64_t begin = number * chunkBytes_;
  const std::uint64_t limit = std::min<std::uint64_t>(begin + chunkBytes_, size);
  const std::uint64_t from = begin == 0 ? 0 : begin - 1;
  // Room for a line that runs on past the chunk by up to a chunk, in pages not touched
  // unless it does.
  const std::size_t want = 2 * chunkBytes_ + kPage;
  if (chunk.buffer.size() < want) {
    chunk.buffer.Reset(want);
    chunk.buffer.Populate(chunkBytes_ + kPeek + 1);
  }
  chunk.room = 0;
  char* d = chunk.buffer.data();
  // The chunk's bytes and a little past them, where its last line most likely ends, in one
  // read.
  const auto span = static_cast<std::size_t>(limit - from);
  const auto past = static_cast<std::size_t>(std::min<std::uint64_t>(kPeek, size - limit));
  std::size_t n = log_.ReadAt(d, span + past, from);
  bool ended = n < span + past || limit + past == size;  // short: the log shrank meanwhile
  // Where its first line starts: at the log's start, else after the first line end from the
  // byte before it on.
  std::size_t start = 0;
  if (begin != 0) {
    start = n < 1 ? kNotKnown : LineStartFrom(d, 1, n, ended);
    if (start != kNotKnown && from + start >= limit) start = kNotKnown;
  }
  if (start == kNotKnown) {  // a line from an earlier chunk covers this one
    chunk.text = d;
    chunk.size = 0;
    chunk.through = limit;
    chunk.last = ended && from + n <= limit;
    return true;
  }
  // Where the next chunk's first line starts: read on, a little first, while no line ends.
  std::size_t i = span;
  std::size_t end = kNotKnown;
  for (std::size_t step = std::min<std::size_t>(kPage, chunkBytes_);; step = chunkBytes_) {
    end = LineStartFrom(d, std::max<std::size_t>(i, 1), n, ended);
    if (end != kNotKnown) break;
    i = n;
    const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(step, size - (from + n)));
    if (n + more > chunk.buffer.size()) {
      // A line longer than a chunk: the buffer grows in place, one such buffer at a time.
      if (!chunk.grown) {
        if (mayWait) {
          TakeGrowthInTurn(number);
        } else if (!TryTakeGrowthInTurn(number)) {
          return false;
        }
        chunk.grown = true;
      }
      chunk.buffer.Grow(std::max(2 * n, n + more));
      d = chunk.buffer.data();
    }
    const std::size_t got = log_.ReadAt(d + n, more, from + n);
    n += got;
    ended = got < more || from + n >= size;
  }
  chunk.text = d + start;
  chunk.size = end - start;
  chunk.through = from + end;
  chunk.last = ended && end == n;
  return true;
}

// Worker threads that read and examine chunks ahead of the accounting, in a ring of
// slots: chunk k goes into slot k mod the ring's size once the accounting is done with
// chunk k - size. The calling thread takes them in order, and on a log cut at offsets it
// examines chunks itself while the one it waits for is not ready (Take), so that a run on
// n threads is n threads on n processors, not n workers and an accounting thread that
// waits for a processor whenever it is woken.
class Workers {
 public:
  Workers(Cutter& cutter, const LineMatcher& matcher, int threads, std::size_t kept,
          std::size_t ring, ChunkConsumer& consumer)
      : cutter_(cutter),
        ring_(ring),
        consumer_(consumer),
        chunks_(cutter.positional() ? cutter.chunks() : UINT64_MAX),
        dropText_(!consumer.KeepsText()) {
    for (std::size_t k = 0; k < ring_.size(); ++k) ring_[k].slot = k;
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this, &matcher, kept] { Work(matcher, kept); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had (a process limit, no memory for a stack)
      } catch (const std::bad_alloc&) {
        break;
      }
    }
  }

  // How many workers started; with none, nothing would ever be cut.
  std::size_t started() const { return threads_.size(); }

  ~Workers() {
    {
      std::lock_guard<std::mutex> hold(state_);
      stop_ = true;
    }
    WakeAll();
    cutter_.Abort();
    for (std::thread& t : threads_) t.join();
  }

  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Waits for chunk `number`, examined (or its failure). With `examiner` (a log cut at
  // offsets), the calling thread meanwhile cuts and examines the next chunks whose places
  // are free, one at a time, and looks again after each.
  Chunk& Take(std::uint64_t number, ChunkExaminer* examiner) {
    Chunk& c = ring_[number % ring_.size()];
    const auto ready = [&] { return c.state == Chunk::State::kReady && c.number == number; };
    for (;;) {
      Chunk* own = nullptr;
      {
        std::unique_lock<std::mutex> hold(state_);
        if (ready()) return c;
        if (examiner != nullptr) {
          // A chunk whose long line had to wait for the ones before it is cut again once
          // they are done with: it is then the one awaited.
          if (held_ != nullptr) {
            if (held_->number == number) std::swap(own, held_);
          } else {
            own = ClaimNow();
          }
        }
        if (own == nullptr) {
          ready_.wait(hold, ready);
          return c;
        }
      }
      if (!Fill(*own, *examiner, false)) held_ = own;
    }
  }

  // The accounting is done with a chunk: its chunk takes a later one.
  void Release(Chunk& c) {
    cutter_.Done(c);
    {
      std::lock_guard<std::mutex> hold(state_);
      c.state = Chunk::State::kFree;
      ++released_;
    }
    c.freed.notify_all();  // a worker that ran ahead may wait here for the chunk after next
  }

 private:
  void Work(const LineMatcher& matcher, std::size_t kept) {
    ChunkExaminer examiner(matcher);
    examiner.KeepLines(kept);
    const bool positional = cutter_.positional();
    for (;;) {
      // A log read in order has one reader at a time, so that its chunks are cut in order;
      // one read at offsets is read by each worker for itself (Cutter::At).
      std::unique_lock<std::mutex> reading(reading_, std::defer_lock);
      if (!positional) reading.lock();
      Chunk* c = nullptr;
      {
        // Chunk k takes place k mod the ring's size once the chunk before it there is done.
        std::unique_lock<std::mutex> hold(state_);
        if (stop_ || next_ > endAt_ || next_ >= chunks_) return;
        const std::uint64_t number = next_++;
        c = &ring_[number % ring_.size()];
        c->freed.wait(hold, [&] {
          return stop_ || number > endAt_ ||
                 (c->state == Chunk::State::kFree && number < released_ + ring_.size());
        });
        if (stop_ || number > endAt_) return;  // past the end: a chunk before it was the last
        c->state = Chunk::State::kBusy;
        c->number = number;
        TakeSpare(*c);
      }
      Fill(*c, examiner, true, &reading);
    }
  }

  // Under state_: the next chunk, when its place is free now; else nullptr.
  Chunk* ClaimNow() {
    if (stop_ || next_ > endAt_ || next_ >= chunks_) return nullptr;
    Chunk& c = ring_[next_ % ring_.size()];
    if (c.state != Chunk::State::kFree || next_ >= released_ + ring_.size()) return nullptr;
    c.state = Chunk::State::kBusy;
    c.number = next_++;
    TakeSpare(c);
    return &c;
  }

  // Under state_: a chunk without a buffer takes one that an examined chunk gave up.
  void TakeSpare(Chunk& c) {
    if (c.buffer.data() != nullptr || spare_.empty()) return;
    c.buffer = std::move(spare_.back());
    spare_.pop_back();
  }

  // The chunk's names copied out of its text, which is then no longer needed.
  static void KeepNames(Chunk& c) {
    std::size_t bytes = 0;
    for (std::string_view n : c.examined.names) bytes += n.size();
    c.names.resize(bytes);
    char* to = c.names.data();
    for (std::string_view& n : c.examined.names) {
      std::memcpy(to, n.data(), n.size());
      n = std::string_view(to, n.size());
      to += n.size();
    }
  }

  // Cuts the chunk claimed, examines it and makes it ready; `reading` is let go once it is
  // cut. False, with nothing made ready, when `mayWait` is false and the cut would wait.
  bool Fill(Chunk& c, ChunkExaminer& examiner, bool mayWait,
            std::unique_lock<std::mutex>* reading = nullptr) {
    c.failure = nullptr;
    try {
      if (cutter_.positional()) {
        if (!cutter_.At(c, c.number, mayWait)) return false;
      } else {
        cutter_.Next(c);
      }
    } catch (...) {
      c.failure = std::current_exception();
    }
    if (c.failure || c.last) {
      {
        std::lock_guard<std::mutex> hold(state_);
        endAt_ = std::min(endAt_, c.number);
      }
      WakeAll();
    }
    if (reading != nullptr && reading->owns_lock()) reading->unlock();
    if (!c.failure) {
      try {
        consumer_.Examine(examiner, c.text, c.size, c.slot, c.examined);
      } catch (...) {
        c.failure = std::current_exception();
      }
    }
    if (dropText_) {
      if (!c.failure) KeepNames(c);
      c.text = nullptr;
      // A buffer grown for a long line goes back to the system now; Cutter::Done still
      // lets the next long line grow one only once this chunk is accounted.
      if (c.grown) c.buffer.Reset(0);
    }
    {
      std::lock_guard<std::mutex> hold(state_);
      if (dropText_ && c.buffer.data() != nullptr) spare_.push_back(std::move(c.buffer));
      c.state = Chunk::State::kReady;
    }
    ready_.notify_all();
    return true;
  }

  Cutter& cutter_;
  std::vector<Chunk> ring_;
  ChunkConsumer& consumer_;
  const std::uint64_t chunks_;       // how many chunks a log cut at offsets has
  const bool dropText_;              // the consumer needs no chunk's text once it is examined
  std::vector<MappedBuffer> spare_;  // buffers of chunks examined, for the next chunks
  std::vector<std::thread> threads_;
  std::mutex reading_;  // held while a chunk of a log read in order is cut
  std::mutex state_;    // guards the chunks' states and numbers and the fields below
  std::condition_variable ready_;

  void WakeAll() {
    for (Chunk& c : ring_) c.freed.notify_all();
  }
  std::uint64_t next_ = 0;      // the next chunk to cut
  std::uint64_t released_ = 0;  // chunks the accounting is done with
  // The first chunk cut that is the last or a failure: chunks cut at offsets end out of order.
  std::uint64_t endAt_ = UINT64_MAX;
  bool stop_ = false;
  Chunk* held_ = nullptr;  // the calling thread's chunk that waits to be cut again
};

}  // namespace

std::size_t LogSource::ReadAt(char*, std::size_t, std::uint64_t) {
  throw RunFailure("cannot read " + QuotePath(path()) + ": not at an offset");
}

std::optional<std::uint64_t> FileSource::PositionalSize() {
  if (!file_.Positional()) return std::nullopt;
  const std::uint64_t size = file_.Size();
  return size > base_ ? size - base_ : 0;
}

int DefaultThreads() {
  cpu_set_t set;
  int cores = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kDefaultThreadsCap);
}

namespace {

// The pass on the calling thread alone.
void PassAlone(Cutter& cutter, const LineMatcher& matcher, std::size_t kept,
               ChunkConsumer& consumer) {
  consumer.Prepare(1);
  ChunkExaminer examiner(matcher);
  examiner.KeepLines(kept);
  Chunk c;
  std::uint64_t through = 0;
  for (std::uint64_t k = 0;; ++k) {
    if (cutter.positional()) {
      cutter.At(c, k);
    } else {
      cutter.Next(c);
    }
    consumer.Examine(examiner, c.text, c.size, 0, c.examined);
    through = std::max(through, c.through);  // a chunk that a long line covers tells less
    consumer.Consume(c.examined, 0, through);
    cutter.Done(c);
    if (c.last) return;
  }
}

void Pass(LogSource& log, const LineMatcher& matcher, std::uint64_t logSize,
          const LogPassOptions& options, ChunkConsumer& consumer) {
  Cutter cutter(log, std::max<std::size_t>(options.chunkBytes, 1));
  int threads = options.threads > 0 ? options.threads : DefaultThreads();
  // A log of a few chunks is not worth a thread per core.
  const std::uint64_t chunks = cutter.positional()
                                   ? cutter.chunks()
                                   : logSize / std::max<std::size_t>(options.chunkBytes, 1) + 1;
  threads = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), chunks));
  if (threads <= 1) return PassAlone(cutter, matcher, options.keptLineBytes, consumer);
  const std::size_t kept = threads <= options.keptThreadsMost
                               ? options.keptLineBytes / static_cast<std::size_t>(threads)
                               : 0;

  // A chunk whose text is let go once examined holds only its events: twice as many fit in
  // the same memory, so that a worker the system sets aside holds up the others later.
  const int perThread = consumer.KeepsText() ? 3 : 6;
  const int inFlight = options.chunksInFlight > 0 ? options.chunksInFlight : perThread * threads;
  consumer.Prepare(static_cast<std::size_t>(inFlight));
  // On a log cut at offsets the calling thread is one of the threads that examine.
  std::optional<ChunkExaminer> own;
  if (cutter.positional()) {
    own.emplace(matcher);
    own->KeepLines(kept);
  }
  std::optional<Workers> workers;
  workers.emplace(cutter, matcher, own ? threads - 1 : threads, kept,
                  static_cast<std::size_t>(inFlight), consumer);
  if (workers->started() == 0) {
    workers.reset();
    return PassAlone(cutter, matcher, options.keptLineBytes, consumer);
  }
  ChunkExaminer* helper = own ? &*own : nullptr;
  std::uint64_t through = 0;
  for (std::uint64_t k = 0;; ++k) {
    Chunk& c = workers->Take(k, helper);
    if (c.failure) std::rethrow_exception(c.failure);
    through = std::max(through, c.through);  // a chunk that a long line covers tells less
    consumer.Consume(c.examined, c.slot, through);
    const bool last = c.last;
    workers->Release(c);
    if (last) return;
  }
}

}  // namespace

void RunLogPass(LogSource& log, const LineMatcher& matcher, std::uint64_t logSize,
                const LogPassOptions& options, ChunkConsumer& consumer) {
  try {
    Pass(log, matcher, logSize, options, consumer);
  } catch (const std::bad_alloc&) {
    throw RunFailure("not enough memory to examine " + QuotePath(log.path()));
  }
}

TableAccounting::TableAccounting(const LineMatcher& matcher, PlayerTable& table,
                                 FlagCarriers& carriers, std::string_view logPath,
                                 std::uint64_t logSize, RunObserver& ui)
    : accounting_(matcher, table, carriers, logPath), logSize_(logSize), ui_(ui) {}

void TableAccounting::Consume(const ExaminedChunk& chunk, std::size_t, std::uint64_t through) {
  ui_.ShowStatus(status::kLogPass);
  accounting_.Account(chunk);
  ui_.ShowProgress(through, logSize_);
}

void AccountLog(LogSource& log, const LineMatcher& matcher, PlayerTable& table,
                FlagCarriers& carriers, std::string_view logPath, std::uint64_t logSize,
                const LogPassOptions& options, RunObserver& ui) {
  TableAccounting accounting(matcher, table, carriers, logPath, logSize, ui);
  ui.ShowStatus(status::kLogPass);
  RunLogPass(log, matcher, logSize, options, accounting);
}

}  // namespace hexstat

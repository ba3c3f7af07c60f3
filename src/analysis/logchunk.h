// The log pass in chunks: a chunk of whole lines is examined on its own (skip test,
// normalisation, record test, name fix-ups, what the event type means) into a compact list of
// events, which may happen on any thread; the lists are then accounted strictly in log
// order, where only the player lookups and the counters are left to do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/matcher.h"
#include "analysis/players.h"

namespace hexstat {

// Why a line was passed over: it starts with "]" (the console's own), or its first ":" comes
// before its first blank (chat).
enum class SkipRule : std::uint8_t { kConsole, kChat };
SkipRule SkipRuleOf(std::string_view skippedLine);

// What an examination tells of each line besides its events, for a consumer that asks for
// it (the pattern report): in log order, every line skipped, matched or left unmatched.
// Lines are as read; names are views that last for the call only.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // A line passed over by `rule`; `record` is the record that would take it, normalised, had
  // it been examined (from 0), or -1.
  virtual void Skipped(SkipRule rule, std::string_view line, int record) = 0;
  // A line passed over that the sink has met before and so knows which record would take it:
  // told as Skipped would be, and true; false when it is to be told by Skipped.
  virtual bool SkippedAgain(SkipRule rule, std::string_view line) {
    static_cast<void>(rule);
    static_cast<void>(line);
    return false;
  }
  // An examined line that the records of `mask` match; the lowest bit is the record a run
  // takes, and `name1`, `name2` its names after the fix-ups (empty for a record of NamesDone).
  virtual void Matched(std::uint64_t mask, std::string_view name1, std::string_view name2) = 0;
  // An examined line that no record matches.
  virtual void Unmatched(std::string_view line) = 0;

  // The records, a bit each, whose names the sink keeps no more: their lines' names are
  // numbered as cut, as a run's are, and not taken for Matched.
  std::uint64_t NamesDone() const { return namesDone_; }

 protected:
  std::uint64_t namesDone_ = 0;
};

// One recognised event of a chunk, its names tidied and numbered within the chunk.
struct ChunkEvent {
  static constexpr std::uint32_t kNull = 0xFFFFFFFF;    // the name "null": no player
  static constexpr std::uint32_t kNoName = 0xFFFFFFFE;  // a second name "team's": not looked up
  std::uint32_t name1 = kNull;                          // index into ExaminedChunk::names
  std::uint32_t name2 = kNull;
  std::uint8_t record = 0;               // the matching record, for its EventType
  FlagName flagName = FlagName::kOther;  // the first name of a flag event
  std::uint32_t at = 0;                  // where the event's line starts in the chunk
};

// What the events of a chunk add to the counters of one of its names.
struct NameSums {
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t grabs = 0;  // flag grabs and team kills
  std::uint32_t caps = 0;   // flag captures and suicides
  std::uint32_t carrierKills = 0;
  std::int8_t team = 0;  // the last team code the chunk gives the name, 0 for none
};

// A kill whose victim may be a flag carrier that an earlier chunk recorded: only the
// accounting knows whom the carriers were when the chunk began.
struct OpenKill {
  std::uint32_t first;    // the killer's name
  std::uint32_t second;   // the victim's name
  std::uint32_t colours;  // bit 0: compare with the red carrier, bit 1 with the blue one
};

// The events of one chunk, and their sum for the accounting. The names are views into the
// chunk's own text, which must outlive the accounting of the list.
struct ExaminedChunk {
  static constexpr std::uint32_t kCarrierAsBefore = 0xFFFFFFFF;  // the carrier the chunk found
  static constexpr std::uint32_t kNoCarrier = 0xFFFFFFFE;

  std::vector<ChunkEvent> events;
  std::vector<std::string_view> names;  // each distinct name of the chunk once
  std::vector<NameSums> sums;           // per name
  std::vector<OpenKill> openKills;      // in log order
  // Per colour (0 red, 1 blue): the carrier when the chunk ends, a name, kNoCarrier or
  // kCarrierAsBefore; and whether a flag return scored for the carrier the chunk found.
  std::array<std::uint32_t, 2> carrier{};
  std::array<bool, 2> returnedAsBefore{};
};

// A name's length and first and last bytes (ChunkExaminer's hash key).
struct NameKey {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::uint32_t size = 0;
};

// The state a thread needs to examine chunks: its matcher scratch and name numbering.
class ChunkExaminer {
 public:
  explicit ChunkExaminer(const LineMatcher& matcher);

  // Keeps what the record test gave the lines it met, by their normalised text, in about
  // `bytes` of memory (none: every line is tested), so that a line met again is not walked
  // or tested: a log repeats most of its event lines, case aside. The run's examination only.
  void KeepLines(std::size_t bytes);

  // Examines the lines of text[0, size): each ends with CR LF, a lone CR or a lone LF,
  // except that the last may have none. Lines are normalised in place (the whole chunk
  // lowered, lines passed over too). Replaces `out`.
  void Examine(char* text, std::size_t size, ExaminedChunk& out);
  // The same, and every line told to `lines`: skipped (with the record that would take it),
  // matched (with each record that matches it and the names taken) or unmatched. The run's
  // examination above does none of this work.
  void Examine(char* text, std::size_t size, ExaminedChunk& out, LineSink& lines);
  // The events [from, to) of `chunk`, examined with this examiner's matcher, as a chunk of
  // their own: names numbered anew in the order the events bring them, sums and carriers as
  // the examination of those lines alone gives them (a season's match ends inside a chunk).
  // `numbers` is scratch.
  void Cut(const ExaminedChunk& chunk, std::size_t from, std::size_t to,
           std::vector<std::uint32_t>& numbers, ExaminedChunk& out) const;

 private:
  // kTell: every line goes to `lines` as well.
  template <bool kTell>
  void ExamineLines(char* text, std::size_t size, ExaminedChunk& out, LineSink* lines);
  // The lines normalised first, then the chunk walked at once.
  template <bool kTell>
  void ExamineWalked(char* text, std::size_t size, ExaminedChunk& out, LineSink* lines);
  // ExamineWalked for a run, through the lines kept: only the lines not met before are walked.
  void ExamineKept(char* text, std::size_t size, ExaminedChunk& out);
  // Cuts the lowered chunk into lines_ (analysis/examiner.h).
  template <bool kTell>
  void CutLines(char* text, std::size_t size);
  void Begin(ExaminedChunk& out);
  void Add(std::string_view word, const RecordHit& m, ExaminedChunk& out);
  // The same for names already taken (a line sink is told them first).
  void Add(const char* line, const RecordHit& m, std::string_view name1, std::string_view name2,
           ExaminedChunk& out);
  std::uint32_t Number(std::string_view name, ExaminedChunk& out);
  void Grow();
  // The number of a name as cut from its line, before TrimBlanks and TidyNames; `second` for a
  // second name. The first time in the chunk, `tidied()` gives it.
  template <typename Tidied>
  std::uint32_t CutNumber(std::string_view cut, bool second, Tidied tidied);
  void GrowCuts();
  // Adds an event to the chunk's sums and carriers, as ChunkAccounting::One would to the
  // table.
  void Sum(const ChunkEvent& e, ExaminedChunk& out) const;

  const LineMatcher& matcher_;
  const char* base_ = nullptr;  // the chunk being examined, for each event's place
  // A copy of the worker's own: read per event, and the caller's vector may share its cache
  // line with data the accounting thread writes (the season site's pass took twice the
  // processor time of a run until this was a copy).
  const std::vector<EventType> types_;
  MatchScratch scratch_;
  // The names of the chunk by a hash of their ends, open addressing: each slot holds 32
  // bits of a name's hash and its number + 1, or 0, and keys_ the key of each number; a name
  // of up to 16 bytes is compared by its key alone. Against a std::unordered_map of views, a
  // run in 0.82x (short lines) and 0.91x (long lines) the time (scripts/bench logs, one thread;
  // 0.85x, 0.92x on default threads): the map hashes every byte, divides, and calls memcmp.
  // Slots of 8 bytes in place of 32 keep the table in the first-level cache.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t number = 0;
  };
  std::vector<Slot> slots_;
  std::vector<NameKey> keys_;        // per name of the chunk
  std::vector<std::uint32_t> used_;  // the slots filled since the chunk began
  // The names as cut from their lines, numbered in a table of the same kind: a player's name is
  // cut the same way on most of his lines, so a line's names are tidied only the first time in
  // the chunk that they appear so cut. A name's fix-ups depend on it alone, except that a second
  // name may become the first (kSameAsFirst). Against TakeNames and Number on every line, a run
  // in 0.96x (mixed shape) and 0.94x (short lines) the time (one thread, 256 MiB logs, 21 pairs;
  // instructions 0.94, 0.92).
  static constexpr std::uint32_t kSameAsFirst = 0xFFFFFFFD;
  struct CutName {
    NameKey key;  // the size's top bit set for a second name
    const char* data;
    std::uint32_t number;  // a name's number, kNull, kNoName or kSameAsFirst
  };
  std::vector<Slot> cutSlots_;
  std::vector<CutName> cuts_;
  std::vector<std::uint32_t> cutUsed_;
  std::string asRead_;  // for a line sink: the line (or the chunk) before it was normalised
  struct Line {
    std::uint32_t from;  // where in the chunk
    std::uint32_t size;  // normalised
  };
  std::vector<Line> lines_;  // the lines of the chunk not passed over (for a line sink: all)
  // For a line sink: per line of lines_ its length as read, with kPassedOver for a line
  // passed over (a walked chunk holds at most kMostWalked bytes).
  static constexpr std::uint32_t kPassedOver = 0x80000000;
  std::vector<std::uint32_t> lengths_;
  std::vector<Automaton::End> ends_;  // the walk of the chunk
  ChunkMaps maps_;                    // of the chunk

  // What a line gives, from its normalised text alone: its record and its event's names
  // after the fix-ups, each a name of the thread's own dictionary (its number there) at a
  // place in the line, "null", none ("team's") or the first name again.
  enum class NameIs : std::uint8_t { kInLine, kNull, kNoName, kFirst };
  struct Given {
    std::int8_t record = -1;  // -1: no record matches
    FlagName flagName = FlagName::kOther;
    std::array<NameIs, 2> is{NameIs::kNull, NameIs::kNull};
    std::array<std::uint8_t, 4> at{};  // each name's place and length in the line
    std::array<std::uint32_t, 2> id{};
  };
  // A line kept: what it gives, and its normalised text, in 64 bytes (a cache line).
  static constexpr std::size_t kKeptMost = 47;
  struct KeptLine {
    Given given;
    std::uint8_t size = 0;  // 0: an empty slot (an empty line is never kept)
    std::array<char, kKeptMost> text{};
  };
  struct Free {
    void operator()(KeptLine* p) const { std::free(p); }
  };
  // The names of the lines given, each once, by a hash of their ends, as slots_ are.
  std::uint32_t IdOf(std::string_view name);
  // What a line that `m` matched gives; `at` the names' places and lengths in full.
  Given Give(std::string_view word, const RecordHit& m, std::array<std::uint32_t, 4>& at);
  // A line too long for Given's places: what it gives, and its places in full.
  static constexpr std::int8_t kLong = -2;
  struct LongGiven {
    Given given;
    std::array<std::uint32_t, 4> at;
  };
  std::vector<LongGiven> long_;
  // The chunk's number of name `id` of the dictionary, at `name` in the line.
  std::uint32_t NumberOfId(std::uint32_t id, std::string_view name, ExaminedChunk& out);
  // The chunk's number of name k of a line, `first` the number of its first name.
  std::uint32_t NameOf(const Given& g, int k, std::string_view name, std::uint32_t first,
                       ExaminedChunk& out);
  // Forgets every line kept and every name of the dictionary.
  void ForgetKept();

  std::unique_ptr<KeptLine[], Free> kept_;  // direct-mapped by a hash of the text
  std::size_t keptBits_ = 0;
  std::vector<Slot> idSlots_;
  std::vector<NameKey> idKeys_;      // per id
  std::string idTexts_;              // the names of ids over 16 bytes, one after the other
  std::vector<std::uint32_t> idAt_;  // per id, where in idTexts_
  // Per id: the chunk that numbered it last (1 on) and its number there.
  std::vector<std::uint32_t> idChunk_;
  std::vector<std::uint32_t> idNumber_;
  std::uint32_t chunkStamp_ = 0;
  // Per line of lines_: its slot, then what it gives.
  std::vector<std::uint32_t> slotOf_;
  std::vector<Given> given_;
  std::vector<std::uint32_t> missedAt_;  // the lines of lines_ not kept, in order
  std::string missed_;                   // those lines, each followed by a LF, to walk
};

// Accounts examined chunks one after the other, in log order, into one player table.
class ChunkAccounting {
 public:
  ChunkAccounting(const LineMatcher& matcher, PlayerTable& table, FlagCarriers& carriers,
                  std::string_view source);

  // The same as One for each event of the list, in order; a 251st player throws at
  // the event that brings it, with the events before it accounted.
  void Account(const ExaminedChunk& chunk);

  // The same, an event at a time, for an accounting that stops inside a chunk (a match
  // that ends there): Begin once for the chunk, then One for each of its events in order.
  void Begin(const ExaminedChunk& chunk);
  // Returns the rows of its two players (kNoPlayer for none, and for a flag event), for an
  // accounting that keeps more than the table (the season site's killer and victim).
  struct Players {
    int first = kNoPlayer;
    int second = kNoPlayer;
  };
  Players One(const ChunkEvent& event, const ExaminedChunk& chunk) {
    const EventType& type = matcher_.type(event.record);
    if (type.flag) {
      ApplyFlagEvent(type, event.flagName, table_, carriers_);
      return {};
    }
    const int first = Row(event.name1, chunk);
    const int second = Row(event.name2, chunk);
    ApplyPlayerEvent(type, first, second, table_, carriers_);
    return {first, second};
  }
  // The rows of an event's two players of the chunk last accounted (after Account, which
  // gave every name of its player events a row).
  Players RowsOf(const ChunkEvent& event, const ExaminedChunk& chunk) {
    return {Row(event.name1, chunk), Row(event.name2, chunk)};
  }
  // The row of a name of the chunk last accounted.
  int RowOf(std::uint32_t name, const ExaminedChunk& chunk) { return Row(name, chunk); }

 private:
  // Event by event: for a chunk that brings more players than the table has room for.
  void OneByOne(const ExaminedChunk& chunk);

  // The row of a name of the chunk; the first time, through Resolve.
  int Row(std::uint32_t name, const ExaminedChunk& chunk) {
    if (name >= ChunkEvent::kNoName) return kNoPlayer;  // kNoName or kNull
    const int row = rows_[name];
    return row != 0 ? row : Resolve(name, chunk);
  }
  [[gnu::noinline]] int Resolve(std::uint32_t name, const ExaminedChunk& chunk);

  // A transparent hash, so that a name is looked up as a view without a copy.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  const LineMatcher& matcher_;
  PlayerTable& table_;
  FlagCarriers& carriers_;
  std::string_view source_;
  // The rows of names already in the table: rows keep their names during the log pass, so
  // picked runs once per distinct name of the whole log.
  std::unordered_map<std::string, int, Hash, std::equal_to<>> rowOf_;
  // The table was empty at the start, so that rowOf_ holds every row's name: a name it does
  // not hold is added without searching the rows (a season's match starts a table of its own,
  // 48,000 times).
  const bool allKnown_;
  std::vector<int> rows_;  // per name of the chunk being accounted: its row, once known
  std::vector<std::uint32_t> unknown_;  // the names of the chunk new to the table
};

}  // namespace hexstat

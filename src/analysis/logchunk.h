// The log pass in stretches: a stretch of whole lines is examined on its own (skip test,
// normalisation, record test, name fix-ups, what the event type means) into a compact list of
// events, which may happen on any thread; the lists are then accounted strictly in log
// order, where only the player lookups and the counters are left to do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/explain.h"
#include "analysis/matcher.h"
#include "analysis/players.h"

namespace hexstat {

// What the event types of a pattern table mean, per record.
std::vector<EventType> RecordTypes(const LineMatcher& matcher);

// One recognised event of a stretch, its names tidied and numbered within the stretch.
struct ChunkEvent {
  static constexpr std::uint32_t kNull = 0xFFFFFFFF;    // the name "null": no player
  static constexpr std::uint32_t kNoName = 0xFFFFFFFE;  // a second name "team's": not looked up
  std::uint32_t name1 = kNull;                          // index into ExaminedChunk::names
  std::uint32_t name2 = kNull;
  std::uint8_t record = 0;               // the matching record, for its EventType
  FlagName flagName = FlagName::kOther;  // the first name of a flag event
};

// What the events of a stretch add to the counters of one of its names.
struct NameSums {
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t grabs = 0;  // flag grabs and team kills
  std::uint32_t caps = 0;   // flag captures and suicides
  std::uint32_t carrierKills = 0;
  std::int8_t team = 0;  // the last team code the stretch gives the name, 0 for none
};

// A kill whose victim may be a flag carrier that an earlier stretch recorded: only the
// accounting knows whom the carriers were when the stretch began.
struct OpenKill {
  std::uint32_t first;    // the killer's name
  std::uint32_t second;   // the victim's name
  std::uint32_t colours;  // bit 0: compare with the red carrier, bit 1 with the blue one
};

// The events of one stretch, and their sum for the accounting. The names are views into the
// stretch's own text, which must outlive the accounting of the list.
struct ExaminedChunk {
  static constexpr std::uint32_t kCarrierAsBefore = 0xFFFFFFFF;  // the carrier the stretch found
  static constexpr std::uint32_t kNoCarrier = 0xFFFFFFFE;

  std::vector<ChunkEvent> events;
  std::vector<std::string_view> names;  // each distinct name of the stretch once
  std::vector<NameSums> sums;           // per name
  std::vector<OpenKill> openKills;      // in log order
  // Per colour (0 red, 1 blue): the carrier when the stretch ends, a name, kNoCarrier or
  // kCarrierAsBefore; and whether a flag return scored for the carrier the stretch found.
  std::array<std::uint32_t, 2> carrier{};
  std::array<bool, 2> returnedAsBefore{};
};

// A name's length and first and last bytes (ChunkExaminer's hash key).
struct NameKey {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::uint32_t size = 0;
};

// The state a thread needs to examine stretches: its matcher scratch and name numbering.
class ChunkExaminer {
 public:
  ChunkExaminer(const LineMatcher& matcher, const std::vector<EventType>& types);

  // Examines the lines of text[0, size): each ends with CR LF, a lone CR or a lone LF,
  // except that the last may have none. Lines are normalised in place (the whole stretch
  // lowered, lines passed over too). Replaces `out`.
  void Examine(char* text, std::size_t size, ExaminedChunk& out);
  // The same, and every line added to `tally` as the pattern report counts it: skipped,
  // matched (with each record that matches it) or unmatched (by its shape as read).
  void Examine(char* text, std::size_t size, ExaminedChunk& out, ExplainTally& tally);

 private:
  template <bool kTally>
  void ExamineLines(char* text, std::size_t size, ExaminedChunk& out, ExplainTally* tally);
  // The lines normalised first, then the stretch walked at once.
  template <bool kTally>
  void ExamineWalked(char* text, std::size_t size, ExaminedChunk& out, ExplainTally* tally);
  void Begin(ExaminedChunk& out);
  void Add(std::string_view word, const LineMatch& m, ExaminedChunk& out);
  std::uint32_t Number(std::string_view name, ExaminedChunk& out);
  void Grow();
  // Adds an event to the stretch's sums and carriers, as AccountEvent would to the table.
  void Sum(const ChunkEvent& e, ExaminedChunk& out) const;

  const LineMatcher& matcher_;
  // A copy of the worker's own: read per event, and the caller's vector may share its cache
  // line with data the accounting thread writes (the season site's pass took twice the
  // processor time of a run until this was a copy).
  const std::vector<EventType> types_;
  MatchScratch scratch_;
  // The names of the stretch by a hash of their ends, open addressing: each slot holds 32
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
  std::vector<NameKey> keys_;        // per name of the stretch
  std::vector<std::uint32_t> used_;  // the slots filled since the stretch began
  std::string asRead_;  // with a tally: the line (or the stretch) before it was normalised
  struct Line {
    std::uint32_t from;  // where in the stretch
    std::uint32_t size;  // normalised
  };
  std::vector<Line> lines_;  // the lines of the stretch not passed over (with a tally: all)
  // With a tally: per line of lines_ its length as read, or kPassedOver.
  static constexpr std::uint32_t kPassedOver = 0xFFFFFFFF;
  std::vector<std::uint32_t> lengths_;
  std::vector<Automaton::End> ends_;  // the walk of the stretch
  StretchMaps maps_;                  // of the stretch
};

// Accounts examined stretches one after the other, in log order, into one player table.
class ChunkAccounting {
 public:
  ChunkAccounting(const std::vector<EventType>& types, PlayerTable& table, FlagCarriers& carriers,
                  std::string_view source);

  // The same as AccountEvent for each event of the list, in order; a 251st player throws at
  // the event that brings it, with the events before it accounted.
  void Account(const ExaminedChunk& chunk);

  // The same, an event at a time, for an accounting that stops inside a stretch (a match
  // that ends there): Begin once for the stretch, then One for each of its events in order.
  void Begin(const ExaminedChunk& chunk);
  void One(const ChunkEvent& event, const ExaminedChunk& chunk) {
    const EventType& type = types_[event.record];
    if (type.flag) {
      ApplyFlagEvent(type, event.flagName, table_, carriers_);
      return;
    }
    const int first = Row(event.name1, chunk);
    const int second = Row(event.name2, chunk);
    ApplyPlayerEvent(type, first, second, table_, carriers_);
  }

 private:
  // Event by event: for a stretch that brings more players than the table has room for.
  void AccountEvents(const ExaminedChunk& chunk);

  // The row of a name of the stretch; the first time, through Resolve.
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

  const std::vector<EventType>& types_;
  PlayerTable& table_;
  FlagCarriers& carriers_;
  std::string_view source_;
  // The rows of names already in the table: rows keep their names during the log pass, so
  // picked runs once per distinct name of the whole log.
  std::unordered_map<std::string, int, Hash, std::equal_to<>> rowOf_;
  std::vector<int> rows_;  // per name of the stretch being accounted: its row, once known
  std::vector<std::uint32_t> unknown_;  // the names of the stretch new to the table
};

}  // namespace hexstat

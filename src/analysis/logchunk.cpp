#include "analysis/logchunk.h"

#include "base/textfile.h"

namespace hexstat {
namespace {

constexpr int kUnknownRow = 0;  // rows count from 1

}  // namespace

std::vector<EventType> RecordTypes(const LineMatcher& matcher) {
  std::vector<EventType> types;
  for (int i = 0; i < matcher.records(); ++i) types.push_back(ClassifyEvent(matcher.howdie(i)));
  return types;
}

ChunkExaminer::ChunkExaminer(const LineMatcher& matcher, const std::vector<EventType>& types)
    : matcher_(matcher), types_(types), scratch_(matcher) {}

std::uint32_t ChunkExaminer::Number(std::string_view name, ExaminedChunk& out) {
  if (name == "null") return ChunkEvent::kNull;
  const auto [at, added] = numbers_.try_emplace(name, static_cast<std::uint32_t>(out.names.size()));
  if (added) out.names.push_back(name);
  return at->second;
}

void ChunkExaminer::Examine(char* text, std::size_t size, ExaminedChunk& out) {
  out.events.clear();
  out.names.clear();
  numbers_.clear();
  char* p = text;
  char* const end = text + size;
  while (p < end) {
    char* const stop = const_cast<char*>(FindLineEnd(p, end));
    char* const line = p;
    const std::size_t length = static_cast<std::size_t>(stop - p);
    p = stop;
    if (p < end) p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;

    if (SkippedLine(std::string_view(line, length))) continue;
    const std::string_view word(line, NormaliseLine(line, length));
    const LineMatch m = matcher_.Match(word, scratch_);
    if (m.record < 0) continue;
    const auto& l = m.location;
    std::string_view name1 = TrimBlanks(MidText(word, l[0], l[1] - l[0]));
    std::string_view name2 = TrimBlanks(MidText(word, l[2], l[3] - l[2]));
    TidyNames(name1, name2);
    ChunkEvent e;
    e.record = static_cast<std::uint8_t>(m.record);
    if (types_[static_cast<std::size_t>(m.record)].flag) {
      e.flagName = FlagNameOf(name1);
    } else {
      e.name1 = Number(name1, out);
      e.name2 = HasSecondPlayer(name2) ? Number(name2, out) : ChunkEvent::kNoName;
    }
    out.events.push_back(e);
  }
}

ChunkAccounting::ChunkAccounting(const std::vector<EventType>& types, PlayerTable& table,
                                 FlagCarriers& carriers, std::string_view source)
    : types_(types), table_(table), carriers_(carriers), source_(source) {}

int ChunkAccounting::Row(std::uint32_t name, const ExaminedChunk& chunk) {
  if (name == ChunkEvent::kNull || name == ChunkEvent::kNoName) return kNoPlayer;
  int& row = rows_[name];
  if (row != kUnknownRow) return row;
  const std::string_view text = chunk.names[name];
  if (const auto known = rowOf_.find(text); known != rowOf_.end()) {
    row = known->second;
  } else {
    std::string key(text);
    picked(table_, key, row, source_);
    rowOf_.emplace(std::move(key), row);
  }
  return row;
}

void ChunkAccounting::Account(const ExaminedChunk& chunk) {
  rows_.assign(chunk.names.size(), kUnknownRow);
  for (const ChunkEvent& e : chunk.events) {
    const EventType& type = types_[e.record];
    if (type.flag) {
      ApplyFlagEvent(type, e.flagName, table_, carriers_);
      continue;
    }
    const int first = Row(e.name1, chunk);
    const int second = Row(e.name2, chunk);
    ApplyPlayerEvent(type, first, second, table_, carriers_);
  }
}

}  // namespace hexstat

// Where lines end, for every reader of lines: CR LF, a lone CR and a lone LF each end a
// line, CR LF counting once, and a last line without a line end is still a line. A reader of
// blocks carries a CR that ends one block to the next, whose opening LF belongs to it.
#pragma once

#include <cstddef>

namespace hexstat {

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first line end in [p, end), or end.
const char* FindLineEnd(const char* p, const char* end);

// The last line end in [p, end), or nullptr.
const char* FindLastLineEnd(const char* p, const char* end);

// Where the next line starts after the line end at `stop`, which is before `end`: past a
// CR LF as one. A CR that is the last byte before `end` is left to a CarriedCR.
inline const char* PastLineEnd(const char* stop, const char* end) {
  return stop + (*stop == '\r' && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
}

// A CR at the end of one block, whose LF, if any, opens the next.
class CarriedCR {
 public:
  // The block before ended with a line end at `last`, its last byte.
  void Ended(char last) { pending_ = last == '\r'; }
  void Clear() { pending_ = false; }
  // The bytes that open the next block and belong to the carried CR: 1 for its LF, else 0.
  std::size_t Take(const char* block, std::size_t size) {
    const bool lf = pending_ && size > 0 && block[0] == '\n';
    pending_ = false;
    return lf ? 1 : 0;
  }

 private:
  bool pending_ = false;
};

}  // namespace hexstat

// The progress line of hexstat-cli: while a run reads a big log, one line on a terminal's
// standard error tells how far it got, how fast it goes and how long it has left.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace hexstat::cli {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Shows nothing at all unless `enabled`; `start` is when the run began. A terminal that
  // takes no escape sequences (`plain`, see PlainTerminal) has the rest of a line blanked.
  ProgressLine(std::FILE* out, bool enabled, Clock::time_point start = Clock::now(),
               bool plain = PlainTerminal());
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // True when `out` is a terminal and the user did not ask for quiet.
  static bool Wanted(std::FILE* out, bool quiet);
  // True when TERM is unset, empty or "dumb": a terminal, or a mail from cron, that would
  // show an escape sequence as it is.
  static bool PlainTerminal();

  // `done` of `total` bytes read. Drawn once the run has taken a second, then redrawn at
  // most kRedraws times a second.
  void Show(std::uint64_t done, std::uint64_t total, Clock::time_point now = Clock::now());
  // Wipes the line, if one was drawn, so that what follows starts on a clean line.
  void Clear();
  // Wipes the line and begins again for a new run at `start` (a follower's next update).
  void Restart(Clock::time_point start = Clock::now()) {
    Clear();
    start_ = start;
    last_ = {};
  }

  // The text of the line after `seconds` of the run.
  static std::string Text(std::uint64_t done, std::uint64_t total, double seconds);

  static constexpr int kRedraws = 4;

 private:
  std::FILE* out_;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point last_{};
  bool plain_;
  bool drawn_ = false;
  std::size_t width_ = 0;  // the characters of the line drawn last, for a plain terminal
};

}  // namespace hexstat::cli

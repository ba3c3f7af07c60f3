// The progress line of hexstat-cli: while a run reads a big log, one line on a terminal's
// standard error tells how far it got, how fast it goes and how long it has left.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace hexstat::cli {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Shows nothing at all unless `enabled`; `start` is when the run began.
  ProgressLine(std::FILE* out, bool enabled, Clock::time_point start = Clock::now());
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // True when `out` is a terminal and the user did not ask for quiet.
  static bool Wanted(std::FILE* out, bool quiet);

  // `done` of `total` bytes read. Drawn once the run has taken a second, then redrawn at
  // most kRedraws times a second.
  void Show(std::uint64_t done, std::uint64_t total, Clock::time_point now = Clock::now());
  // Wipes the line, if one was drawn, so that what follows starts on a clean line.
  void Clear();

  // The text of the line after `seconds` of the run.
  static std::string Text(std::uint64_t done, std::uint64_t total, double seconds);

  static constexpr int kRedraws = 4;

 private:
  std::FILE* out_;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point last_{};
  bool drawn_ = false;
};

}  // namespace hexstat::cli

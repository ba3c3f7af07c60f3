// What a run asks of the front end that started it. The run calls ShowStatus once per
// matcher call, so an implementation must make a repeated text cost next to nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace hexstat {

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The status label now reads `text`; each text replaces the previous one whole.
  virtual void ShowStatus(std::string_view text) = 0;
  // "Create HTML" is enabled or disabled; a run calls it once, with false, as its last act.
  virtual void SetCreateEnabled(bool enabled) = 0;
  // The log's second pass has consumed `done` of its `total` bytes. Called often (at least
  // once per MiB and once at the end of the pass) during "Getnames"; front ends that show
  // progress throttle their own redraws. The default shows nothing.
  virtual void ShowProgress(std::uint64_t done, std::uint64_t total) {
    static_cast<void>(done);
    static_cast<void>(total);
  }
};

// The status texts of a run, in the order a run shows them.
namespace status {
inline constexpr std::string_view kWorking = "Working";
inline constexpr std::string_view kReadDeaths = "ReadDeaths";
inline constexpr std::string_view kBetween = "Between";
inline constexpr std::string_view kOpenFile = "OpenFile";
inline constexpr std::string_view kFname = "Fname";
inline constexpr std::string_view kPassed = "passed";
inline constexpr std::string_view kGetnames = "Getnames";
inline constexpr std::string_view kSort = "Sort";
inline constexpr std::string_view kCleanNames = "CleanNames";
inline constexpr std::string_view kFilez = "filez";
inline constexpr std::string_view kHeader = "Header";
inline constexpr std::string_view kFinished = "Finished";
// The caption of the status label before the first run.
inline constexpr std::string_view kDone = "Done";
}  // namespace status

}  // namespace hexstat

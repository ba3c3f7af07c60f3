// What a run asks of the front end that started it. The run calls ShowStatus again before
// every chunk of the log it accounts, so an implementation must make a repeated text cost
// next to nothing.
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
  // The log's first pass (the read to its end, during "Fname") has reached byte `done` of
  // the `total` the file had when it began (0 when unknown). Called at least once per
  // 8 MiB; what it throws ends the run there, as from any other call. The default shows
  // nothing.
  virtual void ShowFirstPass(std::uint64_t done, std::uint64_t total) {
    static_cast<void>(done);
    static_cast<void>(total);
  }
  // Something the user should know of a run that did not fail (a page that lists no player,
  // a likely typo in the pattern file): one line of text without a line end. The default
  // shows nothing.
  virtual void ShowWarning(std::string_view text) { static_cast<void>(text); }
};

// An observer for a job that shows nothing (the season site reports through its own).
class QuietObserver : public RunObserver {
 public:
  void ShowStatus(std::string_view) override {}
  void SetCreateEnabled(bool) override {}
};

// The status texts of a run, in the order a run shows them, each before its stage. They are
// what users have always seen, kept as they are.
namespace status {
inline constexpr std::string_view kWorking = "Working";        // loading "names.dat"
inline constexpr std::string_view kReadDeaths = "ReadDeaths";  // the pattern table next
inline constexpr std::string_view kBetween = "Between";        // loading "between.dat"
inline constexpr std::string_view kOpenFile = "OpenFile";      // openfile's turn
inline constexpr std::string_view kFname = "Fname";            // the log's first pass
inline constexpr std::string_view kPassed = "passed";          // the first pass is done
inline constexpr std::string_view kLogPass = "Getnames";       // the log's second pass
inline constexpr std::string_view kSort = "Sort";              // the ranking
inline constexpr std::string_view kCleanNames = "CleanNames";  // the name cleaning
inline constexpr std::string_view kFilez = "filez";            // creating the page file
inline constexpr std::string_view kHeader = "Header";  // copying "header.htm", writing the page
inline constexpr std::string_view kFinished = "Finished";
// The caption of the status label before the first run.
inline constexpr std::string_view kDone = "Done";
}  // namespace status

}  // namespace hexstat

/*
 * Draws one status line on a stream and rewrites it in place. Show decides by time whether to
 * draw, Text composes the words, and Clear wipes the line; the destructor clears too, so no line
 * stays behind. A caller must call Clear before it prints anything else to the same terminal, or
 * the output lands on the line.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace hexstat::cli {
namespace {

// Wipes from the cursor to the end of the line, so a shorter text leaves nothing behind.
constexpr const char* kEraseLine = "\x1b[K";

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", bytes / 1e6);
  return text;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* out, bool enabled, Clock::time_point start, bool plain)
    : out_(out), enabled_(enabled), start_(start), plain_(plain) {}

ProgressLine::~ProgressLine() { Clear(); }

bool ProgressLine::Wanted(std::FILE* out, bool quiet) {
  return !quiet && ::isatty(::fileno(out)) == 1;
}

bool ProgressLine::PlainTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::string_view(term) == "dumb";
}

std::string ProgressLine::Text(std::uint64_t done, std::uint64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string text = "hexstat-cli: " + Megabytes(static_cast<double>(done)) + " of " +
                     Megabytes(static_cast<double>(total)) + " MB, " + Megabytes(rate) + " MB/s";
  // Were done to pass total, the unsigned total - done would wrap, so no time is given then. 50 MB
  // of 200 MB after 10 seconds is 5 MB/s, and 150 / 5 = 30 gives "0:30 left".
  if (rate > 0 && done <= total) {
    const auto left = static_cast<long long>(std::ceil(static_cast<double>(total - done) / rate));
    char eta[48];
    std::snprintf(eta, sizeof eta, ", %lld:%02lld left", left / 60, left % 60);
    text += eta;
  }
  return text;
}

void ProgressLine::Show(std::uint64_t done, std::uint64_t total, Clock::time_point now) {
  if (!enabled_ || now - start_ < std::chrono::seconds(1)) return;
  // With kRedraws at 4 this skips calls less than 250 ms after the last drawing; the first drawing
  // has no predecessor to wait for.
  if (drawn_ && now - last_ < std::chrono::milliseconds(1000 / kRedraws)) return;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Appended rather than "\r" + ...: GCC 12 warns falsely (-Wrestrict) on that form at -O2.
  std::string text = "\r";
  const std::string line = Text(done, total, seconds);
  text += line;
  if (plain_) {
    // Without an erase sequence, spaces cover what a longer earlier line left.
    if (line.size() < width_) text.append(width_ - line.size(), ' ');
    width_ = line.size();
  } else {
    text += kEraseLine;
  }
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  last_ = now;
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  if (plain_) {
    const std::string blank = "\r" + std::string(width_, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), out_);
    width_ = 0;
  } else {
    std::fputs("\r", out_);
    std::fputs(kEraseLine, out_);
  }
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace hexstat::cli

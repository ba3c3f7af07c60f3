#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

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

ProgressLine::ProgressLine(std::FILE* out, bool enabled, Clock::time_point start)
    : out_(out), enabled_(enabled), start_(start) {}

ProgressLine::~ProgressLine() { Clear(); }

bool ProgressLine::Wanted(std::FILE* out, bool quiet) {
  return !quiet && ::isatty(::fileno(out)) == 1;
}

std::string ProgressLine::Text(std::uint64_t done, std::uint64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string text = "hexstat-cli: " + Megabytes(static_cast<double>(done)) + " of " +
                     Megabytes(static_cast<double>(total)) + " MB, " + Megabytes(rate) + " MB/s";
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
  if (drawn_ && now - last_ < std::chrono::milliseconds(1000 / kRedraws)) return;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Appended rather than "\r" + ...: GCC 12 warns falsely (-Wrestrict) on that form at -O2.
  std::string text = "\r";
  text += Text(done, total, seconds);
  text += kEraseLine;
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  last_ = now;
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  std::fputs("\r", out_);
  std::fputs(kEraseLine, out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace hexstat::cli

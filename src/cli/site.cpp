#include "cli/site.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "site/site.h"

namespace hexstat::cli {
namespace {

void PrintError(std::string_view text) {
  std::fwrite("hexstat-cli: ", 1, 13, stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

// Failures and notices one line each on standard error; with --verbose the files written on
// standard output; a progress line on a terminal once the run has taken a second.
class CronReporter : public site::SiteObserver {
 public:
  CronReporter(bool verbose, bool terminal) : verbose_(verbose), terminal_(terminal) {}

  void LogFailed(std::string_view description) override {
    EndProgress();
    PrintError(description);
  }
  void Notice(std::string_view text) override {
    EndProgress();
    PrintError(text);
  }
  void Wrote(std::string_view path) override {
    if (!verbose_) return;
    EndProgress();
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fputc('\n', stdout);
  }
  void Progress(std::string_view log, std::uint64_t done, std::uint64_t total) override {
    if (!terminal_ || total == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - shown_ < std::chrono::milliseconds(200)) {
      return;
    }
    shown_ = now;
    const std::size_t slash = log.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? log : log.substr(slash + 1);
    std::fprintf(stderr, "\rhexstat-cli: reading %.*s %3d%%", static_cast<int>(name.size()),
                 name.data(), static_cast<int>(std::min(done, total) * 100 / total));
    std::fflush(stderr);
    showing_ = true;
  }
  void EndProgress() {
    if (!showing_) return;
    std::fputs("\r\033[K", stderr);
    showing_ = false;
  }

 private:
  bool verbose_;
  bool terminal_;
  bool showing_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_{};
};

}  // namespace

int RunSite(const Options& o, const ConfigValues& config) {
  site::SiteSettings settings;
  settings.siteDirectory = *o.site;
  settings.dataDirectory = o.programDir.value_or(config.ProgramDir);
  settings.redTeamName = o.red.value_or(config.TeamRed);
  settings.blueTeamName = o.blue.value_or(config.TeamBlue);
  settings.sortChoice = o.sortChoice;
  settings.date = o.date.value_or("");
  settings.logs = o.logs;
  CronReporter reporter(o.verbose, ::isatty(2) == 1);
  int failed = 0;
  try {
    const site::SiteLock lock(settings.siteDirectory, !o.noWait);
    failed = site::UpdateSite(settings, reporter);
  } catch (const RunFailure& failure) {
    reporter.EndProgress();
    PrintError(failure.what());
    return 1;
  }
  reporter.EndProgress();
  return failed > 0 ? 1 : 0;
}

}  // namespace hexstat::cli

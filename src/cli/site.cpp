#include "cli/site.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "cli/follow.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "site/site.h"

namespace hexstat::cli {
namespace {

void PrintError(std::string_view text) {
  std::fwrite("hexstat-cli: ", 1, 13, stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

// Failures and notices one line each on standard error (--quiet drops the notices, which no
// one need act on, so that cron mails only a failure); with --verbose the files written on
// standard output; the progress line of a single run (cli/progress.h) while a log is read.
class CronReporter : public site::SiteObserver {
 public:
  CronReporter(bool verbose, bool quiet, ProgressLine& progress)
      : verbose_(verbose), quiet_(quiet), progress_(progress) {}

  void LogFailed(std::string_view description) override {
    progress_.Clear();
    PrintError(description);
  }
  void Notice(std::string_view text) override {
    if (quiet_) return;
    progress_.Clear();
    PrintError(text);
  }
  void Wrote(std::string_view path) override {
    if (!verbose_) return;
    progress_.Clear();
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fputc('\n', stdout);
  }
  void Progress(std::string_view, std::uint64_t done, std::uint64_t total) override {
    progress_.Show(done, total);
  }

 private:
  bool verbose_;
  bool quiet_;
  ProgressLine& progress_;
};

}  // namespace

int RunSite(const Options& o, const JobSettings& job) {
  site::SiteSettings settings;
  static_cast<JobSettings&>(settings) = job;
  settings.siteDirectory = *o.site;
  settings.logs = o.logs;
  settings.recover = o.recover;
  settings.force = o.force;
  settings.stateFile = o.state.value_or("");
  if (o.minMatches) settings.minMatches = *o.minMatches;
  ProgressLine progress(stderr, ProgressLine::Wanted(stderr, o.quiet));
  CronReporter reporter(o.verbose, o.quiet, progress);
  int failed = 0;
  try {
    if (o.follow) {
      // Each update's progress line of its own, and --verbose's list as each is done.
      failed =
          FollowSite(settings, o.interval.value_or(kDefaultInterval), !o.noWait, reporter, [&] {
            progress.Restart();
            std::fflush(stdout);
          });
    } else {
      const site::SiteLock lock(settings.siteDirectory, !o.noWait, settings.stateFile);
      failed = site::UpdateSite(settings, reporter);
    }
  } catch (const std::bad_alloc&) {
    progress.Clear();
    PrintError("not enough memory to update the site " + QuotePath(settings.siteDirectory));
    return 1;
  } catch (const std::exception& failure) {
    progress.Clear();
    PrintError(FailureText(failure));
    return 1;
  }
  progress.Clear();
  // --verbose names the files written on standard output; a lost list is a failure too.
  if (o.verbose && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
    PrintError(std::string("cannot write to standard output: ") + std::strerror(errno));
    return 1;
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace hexstat::cli

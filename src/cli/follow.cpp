#include "cli/follow.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "base/failure.h"
#include "base/watch.h"

namespace hexstat::cli {
namespace {

// The stop signals, held off from every thread from now on (the log pass's workers inherit
// the mask) and read from a descriptor between updates instead: one never lands inside an
// update. A signal the process was started ignoring stays ignored.
class StopSignals {
 public:
  StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      // A blocked signal is queued even when ignored: one ignored (nohup) is left out.
      struct sigaction action {};
      if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
      sigaddset(&set, sig);
    }
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
      const int err = errno;
      ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
      FailFileErrno("cannot follow", "signals", err);
    }
  }
  // The signals stay held: one that came during the last update would end the process
  // before it returns its status.
  ~StopSignals() { ::close(fd_); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int fd() const { return fd_; }

 private:
  sigset_t old_;
  int fd_ = -1;
};

using Clock = std::chrono::steady_clock;

// Waits for `fds` until `deadline` (none: for as long as it takes); false when it passed.
bool Wait(pollfd* fds, nfds_t count, std::optional<Clock::time_point> deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return false;
      timeout = static_cast<int>(left.count());
    }
    const int r = ::poll(fds, count, timeout);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) FailFileErrno("cannot follow", "the logs", errno);
  }
}

}  // namespace

int FollowSite(site::SiteSettings settings, int interval, bool wait, site::SiteObserver& observer,
               const std::function<void()>& afterUpdate) {
  const StopSignals stop;
  const site::SiteLock lock(settings.siteDirectory, wait, settings.stateFile, site::FollowerMark());
  // Watched before the first update: a line written while it runs is not missed.
  FileWatch watch(settings.logs);
  auto update = [&] {
    site::UpdateSite(settings, observer);
    afterUpdate();
  };
  settings.refresh = interval;
  settings.refreshChanged = true;  // pages written without --follow reload from now on
  Clock::time_point last = Clock::now();
  update();
  settings.refreshChanged = false;
  const auto period = std::chrono::seconds(interval);
  for (;;) {
    pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {watch.fd(), POLLIN, 0}};
    Wait(fds, 2, std::nullopt);
    if (fds[0].revents != 0) break;
    if (!watch.Take()) continue;  // another file of a log's directory
    // At most one update per interval: the lines written meanwhile wait for it.
    if (Wait(fds, 1, last + period)) break;
    watch.Take();
    last = Clock::now();
    update();
  }
  // The pages as a run without --follow leaves them: no match page reloads itself.
  settings.refresh = 0;
  settings.refreshChanged = true;
  update();
  return 0;
}

}  // namespace hexstat::cli

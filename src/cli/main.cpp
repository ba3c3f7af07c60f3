// hexstat-cli: one generation run per log, for scripts and for pages made after every match.
// Exit 0 when every page was written, 1 when a run failed, 2 for a usage or settings error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/pagefile.h"
#include "base/paths.h"
#include "cli/explain.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/site.h"
#include "run/run.h"
#include "settings/config.h"
#include "settings/pagename.h"

namespace {

class StatusKeeper : public hexstat::RunObserver {
 public:
  explicit StatusKeeper(hexstat::cli::ProgressLine& progress) : progress_(progress) {}
  // Called again with "Getnames" before every chunk: a repeated text costs one short compare.
  void ShowStatus(std::string_view text) override {
    if (text != last_) last_.assign(text);
  }
  void SetCreateEnabled(bool) override {}
  void ShowProgress(std::uint64_t done, std::uint64_t total) override {
    progress_.Show(done, total);
  }
  // Kept until the run is over: the progress line may stand where they would go.
  void ShowWarning(std::string_view text) override { warnings_.emplace_back(text); }
  const std::string& last() const { return last_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  hexstat::cli::ProgressLine& progress_;
  std::string last_{hexstat::status::kDone};
  std::vector<std::string> warnings_;
};

void PrintError(std::string_view text) {
  std::fwrite("hexstat-cli: ", 1, 13, stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

// The one line of a failed run, and of a failed report: the status reached, then the cause.
void PrintFailure(const StatusKeeper& ui, const std::exception& failure) {
  PrintError("error at " + hexstat::QuotePath(ui.last()) + ": " + hexstat::FailureText(failure));
}

// What --help, --version and the like print: a write that fails is a failure of its own.
int PrintOut(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    PrintError(std::string("cannot write to standard output: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

// A standard descriptor that the caller closed would be taken by the next file opened (the
// lock, a page), and what is printed would land there: hold each closed one with /dev/null,
// read-only, so that writes to it still fail as writes to a closed descriptor do.
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

int main(int argc, char** argv) {
  using namespace hexstat;
  HoldClosedStandardDescriptors();
  RemoveTemporaryPageOnSignals();
  const cli::ParseResult parsed =
      cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    PrintError(parsed.error);
    std::fputs(cli::kUsage, stderr);
    return 2;
  }
  const cli::Options& o = parsed.options;
  if (o.help) return PrintOut(cli::kUsage);
  if (o.version) return PrintOut(cli::kVersion);

  ConfigValues config;
  try {
    if (o.config) {
      config = ReadConfiguration(*o.config);
    } else if (Exists("hexstat.ini")) {
      config = ReadConfiguration("hexstat.ini");
    }
  } catch (const RunFailure& failure) {
    PrintError(failure.what());
    return 2;
  }

  const JobSettings job = cli::JobFrom(o, config);
  if (o.site) return cli::RunSite(o, job);

  RunSettings base;
  static_cast<JobSettings&>(base) = job;
  const std::string outDir = o.outDir.value_or(config.OutputFileDir);

  if (o.explain) {
    RunSettings settings = base;
    settings.logFileName = o.logs.front();
    cli::ProgressLine progress(stderr, cli::ProgressLine::Wanted(stderr, o.quiet));
    StatusKeeper ui(progress);
    std::string report;
    try {
      report = cli::Explain(
          settings, o.format == "json" ? cli::ReportFormat::kJson : cli::ReportFormat::kText,
          o.top.value_or(cli::kDefaultTop), ui);
    } catch (const std::exception& failure) {
      progress.Clear();
      PrintFailure(ui, failure);
      return 1;
    }
    progress.Clear();  // before the report, which may go to the same terminal
    try {
      cli::PrintReport(report);
    } catch (const RunFailure& failure) {
      PrintError(failure.what());  // no step of the run failed
      return 1;
    }
    return 0;
  }

  int exitCode = 0;
  for (const std::string& log : o.logs) {
    RunSettings settings = base;
    settings.logFileName = log;
    if (o.out) {
      settings.outputFileName = *o.out;
    } else {
      settings.outputDirectory = outDir;
      settings.outputFileName = SuggestPageName(BaseName(log));
    }
    cli::ProgressLine progress(stderr, cli::ProgressLine::Wanted(stderr, o.quiet));
    StatusKeeper ui(progress);
    try {
      MainProg(settings, ui);
      progress.Clear();
      if (!o.quiet) {
        for (const std::string& warning : ui.warnings()) PrintError("warning: " + warning);
      }
    } catch (const std::exception& failure) {
      progress.Clear();
      PrintFailure(ui, failure);
      exitCode = 1;
    }
  }
  return exitCode;
}

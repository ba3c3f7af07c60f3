// hexstat-cli: one generation run per log, for scripts and for pages made after every match.
// Exit 0 when every page was written, 1 when a run failed, 2 for a usage or settings error.
#include <fcntl.h>
#include <malloc.h>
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

// Where the program directory of a job came from, for the hint after a failure.
struct ProgramDirOrigin {
  std::string words;  // "came from --program-dir" and the like
};

ProgramDirOrigin OriginOf(const hexstat::cli::Options& o, const std::string& configPath,
                          const hexstat::ConfigValues& config) {
  using hexstat::QuotePath;
  if (o.programDir) return {"came from --program-dir"};
  if (!config.ProgramDir.empty()) return {"came from ProgramDir in " + QuotePath(configPath)};
  if (!configPath.empty()) {
    return {"is the current directory, as " + QuotePath(configPath) + " sets no ProgramDir"};
  }
  return {"is the current directory, as neither --program-dir nor a hexstat.ini names one"};
}

// The one line of a failed run, and of a failed report: the status reached, then the cause.
// When a file of the program directory could not be opened, a second line tells which
// directory that was, why, and where an example of one is.
void PrintFailure(const StatusKeeper& ui, const std::exception& failure,
                  const hexstat::JobSettings& job, const ProgramDirOrigin& origin) {
  using hexstat::QuotePath;
  const std::string text = hexstat::FailureText(failure);
  PrintError("error at " + QuotePath(ui.last()) + ": " + text);
  for (const char* name : {"names.dat", "between.dat", "header.htm"}) {
    std::string path;
    try {
      path = hexstat::DataFilePath(job, name);
    } catch (const hexstat::RunFailure&) {
      return;  // no current directory: nothing to point at
    }
    if (text.rfind("cannot open " + QuotePath(path), 0) != 0) continue;
    const std::string dir = path.substr(0, path.size() - std::strlen(name) - 1);
    PrintError("hint: the program directory " + QuotePath(hexstat::AbsoluteNormalPath(dir)) + " " +
               origin.words + "; it holds names.dat, between.dat and header.htm (an example: " +
               hexstat::cli::kInstalledExamples + ")");
    return;
  }
}

// A usage error: its line, then where to read more.
int UsageError(const std::string& text) {
  PrintError(text);
  std::fputs(hexstat::cli::kTryHelp, stderr);
  return 2;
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
  // Each worker's arena grows in steps of this much rather than 128 KiB: every step is an
  // mprotect under the process's memory-map lock, which the other threads' starts wait on.
  // Pages not touched stay out of the resident set. Paired runs on 15 threads, 256 MiB logs:
  // 0.97 long lines, 0.95 short; 1 MiB steps 1.03 / 1.06 and 16 MiB 1.02 / 1.04 against 4 MiB.
  ::mallopt(M_TOP_PAD, 4 << 20);
  HoldClosedStandardDescriptors();
  RemoveTemporaryPageOnSignals();
  const cli::ParseResult parsed =
      cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) return UsageError(parsed.error);
  const cli::Options& o = parsed.options;
  if (o.help) return PrintOut(cli::kUsage);
  if (o.version) return PrintOut(cli::kVersion);

  ConfigValues config;
  std::string configPath;
  try {
    if (o.config) {
      configPath = *o.config;
    } else if (Exists("hexstat.ini")) {
      configPath = "hexstat.ini";
    }
    if (!configPath.empty()) {
      std::vector<std::string> warnings;
      config = ReadConfiguration(configPath, &warnings);
      for (const std::string& warning : warnings) PrintError("warning: " + warning);
      if (o.config) cli::ResolveFromConfigDirectory(config, configPath);
    }
  } catch (const RunFailure& failure) {
    PrintError(failure.what());
    return 2;
  }

  const JobSettings job = cli::JobFrom(o, config);
  if (o.site) return cli::RunSite(o, job);
  const ProgramDirOrigin origin = OriginOf(o, configPath, config);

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
      PrintFailure(ui, failure, job, origin);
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

  // Every page is named before any run, so that two logs never write one page.
  std::vector<RunSettings> runs;
  for (const std::string& log : o.logs) {
    RunSettings settings = base;
    settings.logFileName = log;
    settings.logKinds = LogKinds::kStreamsAndGzip;
    settings.tracePath = o.trace.value_or("");
    if (o.out) {
      settings.outputFileName = *o.out;
    } else if (log == "-") {
      return UsageError("a LOG of - (standard input) needs --out PAGE");
    } else {
      settings.outputDirectory = outDir;
      settings.outputFileName = SuggestPageName(BaseName(log));
    }
    for (const RunSettings& earlier : runs) {
      if (earlier.outputFileName != settings.outputFileName) continue;
      return UsageError(QuotePath(earlier.logFileName) + " and " + QuotePath(log) +
                        " would both write the page " +
                        QuotePath(outDir == "." ? settings.outputFileName
                                                : JoinPath(outDir, settings.outputFileName)) +
                        ": give them one call each with its own --out-dir, or rename one");
    }
    runs.push_back(std::move(settings));
  }

  int exitCode = 0;
  for (const RunSettings& settings : runs) {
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
      PrintFailure(ui, failure, settings, origin);
      exitCode = 1;
    }
  }
  return exitCode;
}

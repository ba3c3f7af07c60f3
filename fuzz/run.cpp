// A whole run over a program directory and a log cut from one input:
//   flags byte, then names.dat, between.dat, header.htm, the log, the red and the blue team
//   name, separated by "\n%%\n". A piece that is not there is a file that is missing.
// Flags: bits 0-2 the sort key (6 and 7: none), bit 3 an old page to keep, bit 4 the page
// path names the log. Whatever the bytes, the run either ends with a whole page and six
// trace lines or fails with the old page kept, no temporary file left and no input touched.
#include "run/run.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/failure.h"
#include "fuzz/support.h"
#include "report/page_text.h"

namespace {

using namespace hexstat;

constexpr std::string_view kOldPage = "<HTML>the page of the last match</HTML>\r\n";

void RemoveDir();

// One directory per process, removed at exit; held on the heap so that it outlives the
// static destructors that run before the exit handler.
const std::string& Dir() {
  static const std::string* dir = [] {
    // Memory-backed when the system has it: every finished page is synced to its disk.
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    auto* path = new std::string(std::string(base) + "/hexstat-fuzz-XXXXXX");
    if (::mkdtemp(path->data()) == nullptr) fuzz::Fault("mkdtemp");
    return path;
  }();
  static const bool removed = std::atexit(RemoveDir) == 0;
  (void)removed;
  return *dir;
}

void RemoveDir() {
  const std::string& d = Dir();
  for (const char* name :
       {"names.dat", "between.dat", "header.htm", "match.log", "match.html", "clean.lst"}) {
    ::unlink((d + "/" + name).c_str());
  }
  ::rmdir(d.c_str());
}

void Put(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fuzz::Fault("cannot write a fuzz input file");
}

bool Get(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Names in the directory other than the files a run is given or writes.
bool StrayFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool stray = false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || name == "names.dat" || name == "between.dat" ||
        name == "header.htm" || name == "match.log" || name == "match.html" ||
        name == "clean.lst") {
      continue;
    }
    stray = true;
  }
  ::closedir(d);
  return stray;
}

std::vector<std::string> TraceLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", from);
    HEXSTAT_FUZZ_CHECK(end != std::string::npos);  // every trace line ends in CR LF
    lines.push_back(bytes.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const auto parts =
      fuzz::Split(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 6);

  const std::string& dir = Dir();
  const char* const inputs[] = {"names.dat", "between.dat", "header.htm", "match.log"};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string path = dir + "/" + inputs[i];
    if (i < parts.size()) {
      Put(path, parts[i]);
    } else {
      ::unlink(path.c_str());
    }
  }
  const std::string logPath = dir + "/match.log";
  const std::string pagePath = (flags & 0x10) ? logPath : dir + "/match.html";
  ::unlink((dir + "/match.html").c_str());
  ::unlink((dir + "/clean.lst").c_str());
  const bool oldPage = (flags & 0x08) != 0;
  if (oldPage) Put(dir + "/match.html", kOldPage);

  RunSettings settings;
  settings.dataDirectory = dir;
  settings.logFileName = logPath;
  settings.outputFileName = pagePath;
  settings.redTeamName = parts.size() > 4 ? std::string(parts[4]) : "Red";
  settings.blueTeamName = parts.size() > 5 ? std::string(parts[5]) : "Blue";
  const int sortKey = static_cast<int>(flags & 7);
  if (sortKey <= 5) settings.sortChoice = sortKey;
  settings.matchDate = "07-04-2026";

  fuzz::QuietObserver ui;
  bool failed = false;
  try {
    MainProg(settings, ui);
  } catch (const RunFailure& failure) {
    failed = true;
    // The description names the file that failed, one of the run's own.
    const std::string_view what = failure.what();
    bool named = false;
    for (const char* name : {"clean.lst", "names.dat", "between.dat", "header.htm"}) {
      named = named || what.find(QuotePath(dir + "/" + name)) != std::string_view::npos;
    }
    named = named || what.find(QuotePath(logPath)) != std::string_view::npos ||
            what.find(QuotePath(pagePath)) != std::string_view::npos;
    HEXSTAT_FUZZ_CHECK(named);
  }

  // No input file touched.
  for (std::size_t i = 0; i < 4 && i < parts.size(); ++i) {
    std::string now;
    HEXSTAT_FUZZ_CHECK(Get(dir + "/" + inputs[i], now));
    HEXSTAT_FUZZ_CHECK(now == parts[i]);
  }
  HEXSTAT_FUZZ_CHECK(!StrayFiles(dir));

  const std::vector<std::string> traceAll = {"names.dat", "between.dat", logPath,
                                             logPath,     pagePath,      "header.htm"};
  std::string trace;
  HEXSTAT_FUZZ_CHECK(Get(dir + "/clean.lst", trace));
  const std::vector<std::string> lines = TraceLines(trace);
  HEXSTAT_FUZZ_CHECK(lines.size() <= traceAll.size());
  for (std::size_t i = 0; i < lines.size(); ++i) HEXSTAT_FUZZ_CHECK(lines[i] == traceAll[i]);

  std::string page;
  const bool pageThere = Get(dir + "/match.html", page);
  if (failed) {
    // The status a run stops at tells how many files it had opened, and so traced.
    struct Stop {
      std::string_view status;
      std::size_t fewest, most;
    };
    static constexpr Stop kStops[] = {
        {status::kDone, 0, 0},   {status::kWorking, 1, 1}, {status::kBetween, 1, 2},
        {status::kFname, 2, 3},  {status::kLogPass, 4, 4}, {status::kFilez, 4, 4},
        {status::kHeader, 5, 6},
    };
    bool known = false;
    for (const Stop& stop : kStops) {
      if (ui.last != stop.status) continue;
      known = true;
      HEXSTAT_FUZZ_CHECK(lines.size() >= stop.fewest && lines.size() <= stop.most);
    }
    HEXSTAT_FUZZ_CHECK(known);
    HEXSTAT_FUZZ_CHECK(pageThere == oldPage);
    if (oldPage) HEXSTAT_FUZZ_CHECK(page == kOldPage);
  } else {
    HEXSTAT_FUZZ_CHECK(ui.last == status::kFinished);
    HEXSTAT_FUZZ_CHECK(lines.size() == traceAll.size());
    HEXSTAT_FUZZ_CHECK((flags & 0x10) == 0);  // a page over the log always fails
    HEXSTAT_FUZZ_CHECK(pageThere);
    const std::string tail = std::string(page::kPageEnd) + "\r\n";
    HEXSTAT_FUZZ_CHECK(page.size() >= tail.size() &&
                       page.compare(page.size() - tail.size(), tail.size(), tail) == 0);
  }
  return 0;
}

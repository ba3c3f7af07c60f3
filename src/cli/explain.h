// hexstat-cli --explain: the pattern report. Reads "between.dat" and the log as a run does,
// through the same status texts and failures, writes no page and no trace list, and prints
// per record, per shape of unmatched line and in total what the pass found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/observer.h"
#include "run/patternreport.h"
#include "run/run.h"

namespace hexstat::cli {

enum class ReportFormat { kText, kJson };

// The JSON report's "version": raised when a field changes meaning or goes away, never for
// a field added.
inline constexpr int kReportVersion = 2;

// The shapes of unmatched and of skipped lines shown when --top is not given.
inline constexpr std::size_t kDefaultTop = 20;

// The report on settings.logFileName (with logDirectory) and the data directory's pattern
// file, made by the run's log pass (settings.threads and chunkBytes apply), with the `top`
// most frequent shapes (0: all). Throws RunFailure where a run would fail, with `ui` showing
// the status a run would show.
std::string Explain(const RunSettings& settings, ReportFormat format, std::size_t top,
                    RunObserver& ui);

// The report on standard output; throws RunFailure when it cannot take it.
void PrintReport(const std::string& report);

std::string TextReport(const PatternReport& in);
std::string JsonReport(const PatternReport& in);

// Bytes made safe for a terminal: control codes and DEL as \xNN, a backslash as \\.
std::string Visible(std::string_view bytes);

}  // namespace hexstat::cli

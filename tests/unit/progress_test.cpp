// hexstat-cli's --threads and --quiet, and its progress line.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/options.h"

namespace hexstat {
namespace {

using cli::ParseArguments;
using cli::ProgressLine;
using namespace std::chrono_literals;

// No valid count is 0, so 0 can mark the values that must be refused. The whole text has to be a
// number: "4x" fails instead of being read as 4.
TEST(ThreadsOption, TakesACountFromOneToTheLimit) {
  const struct {
    const char* value;
    int want;  // 0: a usage error
  } cases[] = {{"1", 1},  {"16", 16}, {"256", 256}, {"0", 0},   {"257", 0},
               {"-2", 0}, {"4x", 0},  {"", 0},      {"1000", 0}};
  for (const auto& c : cases) {
    const auto parsed = ParseArguments({"--threads", c.value, "a.log"});
    if (c.want == 0) {
      EXPECT_NE(parsed.error.find("--threads"), std::string::npos) << c.value;
    } else {
      EXPECT_EQ(parsed.error, "") << c.value;
      EXPECT_EQ(parsed.options.threads, c.want) << c.value;
    }
  }
  EXPECT_EQ(ParseArguments({"a.log"}).options.threads, 0);  // one per processor
  EXPECT_TRUE(ParseArguments({"--quiet", "a.log"}).options.quiet);
  EXPECT_FALSE(ParseArguments({"a.log"}).options.quiet);
}

// What a progress line wrote to a file standing in for the terminal.
class Terminal {
 public:
  Terminal() : file_(std::tmpfile()) {}
  ~Terminal() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Returns everything written since the start, not just the latest drawing, so expectations build
  // on earlier text. Reading on to the end of the file matters: it leaves the position there for
  // the next write, and C lets a stream go from reading to writing without a seek only after a
  // read has met the end.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

// The times are handed in, so the test needs no waiting. At 2 s, 20 MB are done, which is 10 MB/s
// and leaves 80 MB for 8 s; at 3 s, 30 MB leave 70 MB for 7 s.
TEST(ProgressLine, DrawnAfterASecondAtMostFourTimesASecondAndClearedAtTheEnd) {
  Terminal term;
  const auto t0 = ProgressLine::Clock::time_point{} + 100s;
  {
    ProgressLine line(term.file(), true, t0, false);
    line.Show(10'000'000, 100'000'000, t0 + 900ms);
    EXPECT_EQ(term.Text(), "") << "a run shorter than a second shows nothing";
    line.Show(20'000'000, 100'000'000, t0 + 2s);
    const std::string first = term.Text();
    EXPECT_EQ(first, "\rhexstat-cli: 20 of 100 MB, 10 MB/s, 0:08 left\x1b[K");
    line.Show(21'000'000, 100'000'000, t0 + 2s + 100ms);
    EXPECT_EQ(term.Text(), first) << "redrawn within a quarter of a second";
    line.Show(30'000'000, 100'000'000, t0 + 3s);
    EXPECT_EQ(term.Text(), first + "\rhexstat-cli: 30 of 100 MB, 10 MB/s, 0:07 left\x1b[K");
    line.Clear();
    EXPECT_EQ(term.Text().substr(term.Text().size() - 4), "\r\x1b[K");
  }
  // The text already ends in the clearing sequence here, so the size is kept to prove that the
  // second line really wrote something more.
  const std::size_t cleared = term.Text().size();
  {
    ProgressLine line(term.file(), true, t0, false);
    line.Show(1, 2, t0 + 5s);
  }  // a line left drawn is wiped when it goes
  EXPECT_EQ(term.Text().substr(term.Text().size() - 4), "\r\x1b[K");
  EXPECT_GT(term.Text().size(), cleared);
}

TEST(ProgressLine, NothingWhenNotWanted) {
  Terminal term;
  const auto t0 = ProgressLine::Clock::time_point{} + 100s;
  {
    ProgressLine line(term.file(), false, t0, false);
    // Five seconds in, a wanted line would be drawn, so the silence comes from the false flag
    // alone.
    line.Show(1, 2, t0 + 5s);
    line.Clear();
  }
  EXPECT_EQ(term.Text(), "");
  // A file is not a terminal, and --quiet silences even a terminal.
  EXPECT_FALSE(ProgressLine::Wanted(term.file(), false));
  // Holds whether or not the tests' stderr is a terminal.
  EXPECT_FALSE(ProgressLine::Wanted(stderr, true));
}

// A terminal that shows escape sequences as they are gets blanks over the rest of the line.
TEST(ProgressLine, PlainTerminalGetsBlanksInsteadOfEscapes) {
  Terminal term;
  const auto t0 = ProgressLine::Clock::time_point{} + 100s;
  {
    ProgressLine line(term.file(), true, t0, true);
    line.Show(1'000'000'000, 5'000'000'000, t0 + 2s);
    // 4990 MB in 10 s is 499 MB/s; the last 10 MB need about 0.02 s, which is shown as 0:01, not
    // 0:00.
    line.Show(4'990'000'000, 5'000'000'000, t0 + 10s);
    line.Clear();
  }
  const std::string first = "hexstat-cli: 1000 of 5000 MB, 500 MB/s, 0:08 left";
  const std::string second = "hexstat-cli: 4990 of 5000 MB, 499 MB/s, 0:01 left";
  // Both drawings are 49 characters long, so the second covers the first without padding, and only
  // the clearing writes blanks.
  EXPECT_EQ(term.Text(),
            "\r" + first + "\r" + second + "\r" + std::string(second.size(), ' ') + "\r");
  Terminal shorter;
  {
    ProgressLine line(shorter.file(), true, t0, true);
    line.Show(1'000'000'000, 5'000'000'000, t0 + 2s);
    line.Show(6'000'000'000, 5'000'000'000, t0 + 10s);  // past the size: no time left shown
  }
  const std::string past = "hexstat-cli: 6000 of 5000 MB, 600 MB/s";
  // The new text has 38 characters against 49, so 11 blanks cover the old tail. The wipe when the
  // line goes then needs only 38 blanks, as the rest of the row is blank already.
  EXPECT_EQ(shorter.Text(), "\r" + first + "\r" + past +
                                std::string(first.size() - past.size(), ' ') + "\r" +
                                std::string(past.size(), ' ') + "\r");

  const struct {
    const char* term;  // nullptr: unset
    bool plain;
  } cases[] = {{nullptr, true}, {"", true}, {"dumb", true}, {"xterm", false}, {"linux", false}};
  const char* saved = std::getenv("TERM");
  // The value is copied because setenv and unsetenv may invalidate the pointer that getenv
  // returned. After the loop, saved only tells whether TERM was set at all, so that it is put back
  // or unset again for later tests.
  const std::string keep = saved ? saved : "";
  for (const auto& c : cases) {
    if (c.term) {
      ::setenv("TERM", c.term, 1);
    } else {
      ::unsetenv("TERM");
    }
    EXPECT_EQ(ProgressLine::PlainTerminal(), c.plain) << (c.term ? c.term : "(unset)");
  }
  if (saved) {
    ::setenv("TERM", keep.c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
}

TEST(ProgressLine, Text) {
  // With nothing done the speed is 0, so no time left can be worked out and that part is omitted.
  EXPECT_EQ(ProgressLine::Text(0, 5'000'000'000, 2.0), "hexstat-cli: 0 of 5000 MB, 0 MB/s");
  EXPECT_EQ(ProgressLine::Text(1'000'000'000, 5'000'000'000, 2.0),
            "hexstat-cli: 1000 of 5000 MB, 500 MB/s, 0:08 left");
  // 9900 MB remain at 100 MB/s, which is 99 s, or 1:39.
  EXPECT_EQ(ProgressLine::Text(100'000'000, 10'000'000'000, 1.0),
            "hexstat-cli: 100 of 10000 MB, 100 MB/s, 1:39 left");
}

}  // namespace
}  // namespace hexstat

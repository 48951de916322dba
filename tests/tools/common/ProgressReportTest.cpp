// The progress rule: a bar on a terminal, plain lines every few seconds
// elsewhere, never silent while work runs, quick work silent.

#include "ProgressReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// What the file holds so far, read beside the stream (which the report's
// thread may be writing to) without moving it.
std::string contents(FILE* file) {
  // pread sees only what has reached the file, so the stream's buffer is flushed first.
  std::fflush(file);
  std::string text;
  char buffer[4096];
  // The length read so far is the next offset, so a file longer than the buffer comes in pieces
  // until pread returns 0 at the end or -1 on an error.
  for (ssize_t got; (got = pread(fileno(file), buffer, sizeof buffer, off_t(text.size()))) > 0;)
    text.append(buffer, size_t(got));
  return text;
}

// Waits (up to two seconds) until the file holds `text`.
bool eventuallyHolds(FILE* file, const std::string& text) {
  // Polling returns as soon as the text appears, so the full wait is spent only on a failure.
  for (int i = 0; i < 200; ++i) {
    if (contents(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ProgressReport, PlainLinesKeepComingAfterTheCountIsFull) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // The arguments after the name choose plain lines instead of a bar, switch the report on and
    // set 30 ms between lines, which keeps the test short.
    quilt::ProgressReport progress(out, "tool", false, true, 30ms);
    progress.stage("reading faces", 10);
    progress.advance(4);
    EXPECT_TRUE(eventuallyHolds(out, "tool: reading faces: 40% (4/10)\n")) << contents(out);
    // advance adds to the count: 4 + 6 = 10.
    progress.advance(6);
    EXPECT_TRUE(eventuallyHolds(out, "tool: reading faces: 100% (10/10)\n")) << contents(out);
    // Nothing moves, yet the lines go on.
    EXPECT_TRUE(eventuallyHolds(
        out, "tool: reading faces: 100% (10/10)\ntool: reading faces: 100% (10/10)\n"))
        << contents(out);
    // A step has no total, so its line shows a time in place of a percentage.
    progress.step("writing out.png");
    EXPECT_TRUE(eventuallyHolds(out, "tool: writing out.png (0 s)\n")) << contents(out);
  }
  // Read after the report is destroyed, so anything it wrote while ending is checked too.
  const std::string text = contents(out);
  EXPECT_EQ(text.find('\r'), std::string::npos) << "no terminal control in a log";
  std::fclose(out);
}

TEST(ProgressReport, PlainLinesKeepTheirPaceOverStagesShorterThanIt) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    quilt::ProgressReport progress(out, "tool", false, true, 100ms);
    // Each stage lasts 40 ms, less than the 100 ms between lines. If a new stage restarted that
    // wait, the whole 400 ms would pass without a line. Which stage gets printed depends on
    // timing, so the number is not checked.
    for (int i = 0; i < 10; ++i) {
      progress.stage("stage " + std::to_string(i), 1);
      std::this_thread::sleep_for(40ms);
    }
  }
  EXPECT_NE(contents(out).find("tool: stage "), std::string::npos) << contents(out);
  std::fclose(out);
}

TEST(ProgressReport, TerminalBarShowsPercentAndEndsItsLine) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    quilt::ProgressReport progress(out, "tool", true);
    progress.stage("shading", 200);
    // 50 of 200 fills 7.5 of the 30 cells, and the half cell is left empty.
    progress.advance(50);
    EXPECT_TRUE(eventuallyHolds(out, "\rshading [#######.......................]  25% (50/200)"))
        << contents(out);
    // Finishing shows the full count although only 50 were reported, clears the rest of the line
    // and moves to the next one.
    progress.finish();
    EXPECT_TRUE(
        eventuallyHolds(out, "\rshading [##############################] 100% (200/200)\x1b[K\n"))
        << contents(out);
  }
  std::fclose(out);
}

TEST(ProgressReport, QuickWorkAndDisabledReportsPrintNothing) {
  for (bool terminal : {false, true}) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      // This report keeps the default timing and ends at once, before anything is due to be
      // printed.
      quilt::ProgressReport progress(out, "tool", terminal);
      progress.stage("reading", 3);
      progress.advance(3);
      progress.step("writing");
    }
    {
      // With 1 ms between lines and a 50 ms sleep there is ample time to print, so the silence
      // must come from the fourth argument being false.
      quilt::ProgressReport silent(out, "tool", terminal, false, 1ms);
      silent.stage("reading", 3);
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(contents(out), "") << "terminal " << terminal;
    std::fclose(out);
  }
}

TEST(ProgressReport, TheBarShowsTheShareDone) {
  const struct {
    int64_t done, total;
    const char* expected;
  } cases[] = {
      {0, 10, "bake [..........]   0% (0/10)"},
      {5, 10, "bake [#####.....]  50% (5/10)"},
      {10, 10, "bake [##########] 100% (10/10)"},
      {12, 10, "bake [##########] 100% (10/10)"},  // never past the end
      {0, 0, "bake [##########] 100% (0/0)"},      // nothing to do is done
  };
  // The bar is 10 cells wide here. Both the share and the printed count are capped, so 12 of 10
  // reads as 10/10, and a total of 0 must not lead to a division by it.
  for (const auto& c : cases) {
    char line[128];
    quilt::formatProgressLine(line, sizeof line, "bake", c.done, c.total, 10);
    EXPECT_STREQ(line, c.expected);
  }
  // Eight bytes hold seven characters and the terminator, so the line is cut after "bake [#".
  char tiny[8];
  quilt::formatProgressLine(tiny, sizeof tiny, "bake", 5, 10, 10);
  EXPECT_STREQ(tiny, "bake [#");
}

TEST(ProgressReport, LinesPrintedDuringABarGoAboveIt) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    quilt::ProgressReport progress(out, "tool", true);
    progress.stage("baking", 4);
    progress.advance(1);
    // The bar must be on show before lineAbove is called, or the callback would be told there is
    // none; hence the ASSERT.
    ASSERT_TRUE(eventuallyHolds(out, "\rbaking [")) << contents(out);
    bool toldOfTheBar = false;
    // The callback has to run before lineAbove returns, because toldOfTheBar is a captured local
    // that is read right after.
    progress.lineAbove([out, &toldOfTheBar](bool underBar) {
      toldOfTheBar = underBar;
      std::fputs("tool: a note\n", out);
    });
    EXPECT_TRUE(toldOfTheBar);
    const std::string text = contents(out);
    // The carriage return and erase sequence wipe the bar, so the note starts on a clean line.
    const size_t note = text.find("\r\x1b[Ktool: a note\n");
    ASSERT_NE(note, std::string::npos) << text;
    // The bar comes back on the line below.
    EXPECT_EQ(text.find("\rbaking [", note), note + std::strlen("\r\x1b[Ktool: a note\n")) << text;
  }
  {
    // Without a bar on show the line is printed as it is.
    quilt::ProgressReport progress(out, "tool", false);
    progress.lineAbove([out](bool underBar) {
      EXPECT_FALSE(underBar);
      std::fputs("tool: plain\n", out);
    });
  }
  // The leading newline also shows that the first report ended its bar's line when it went out of
  // scope.
  EXPECT_NE(contents(out).find("\ntool: plain\n"), std::string::npos) << contents(out);
  std::fclose(out);
}

// From an hour up the seconds are dropped and the minutes take two digits: 3725 s is 1 h, 2 min
// and 5 s, shown as "1 h 02 min".
TEST(ProgressReport, DurationsReadAsUsersSayThem) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.2, "0 s"}, {12.4, "12 s"}, {65, "1 min 5 s"}, {3599, "59 min 59 s"}, {3725, "1 h 02 min"}};
  for (const auto& c : cases) EXPECT_EQ(quilt::formatDuration(c.seconds), c.text);
}

}  // namespace

// The progress rule: a bar on a terminal, plain lines every few seconds
// elsewhere, never silent while work runs, quick work silent.

#include "ProgressReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Flushes first so that text still in the stream's buffer is read too. The final seek puts the
// position back at the end, since C requires a seek between reading and writing one stream, and
// later lines must follow the earlier ones.
std::string contents(FILE* file) {
  std::fflush(file);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
  std::fseek(file, 0, SEEK_END);
  return text;
}

// Waits (up to two seconds) until the file holds `text`.
bool eventuallyHolds(FILE* file, const std::string& text) {
  // 200 tries with 10 ms of sleep between them make the two seconds; a match returns at once, so
  // only a failing expectation waits them out.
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
    quilt::ProgressReport progress(out, "tool", false, true, 30ms);
    progress.stage("reading faces", 10);
    // advance() adds to the count: 4 of 10 is 40%, and the 6 given later make it 10 of 10.
    progress.advance(4);
    EXPECT_TRUE(eventuallyHolds(out, "tool: reading faces: 40% (4/10)\n")) << contents(out);
    progress.advance(6);
    EXPECT_TRUE(eventuallyHolds(out, "tool: reading faces: 100% (10/10)\n")) << contents(out);
    // Nothing moves, yet the lines go on.
    EXPECT_TRUE(eventuallyHolds(out, "tool: reading faces: 100% (10/10)\ntool: reading faces: 100% (10/10)\n"))
        << contents(out);
    progress.step("writing out.png");
    EXPECT_TRUE(eventuallyHolds(out, "tool: writing out.png (0 s)\n")) << contents(out);
  }
  // Read after the block, so that whatever the report prints on destruction is checked as well.
  const std::string text = contents(out);
  EXPECT_EQ(text.find('\r'), std::string::npos) << "no terminal control in a log";
  std::fclose(out);
}

TEST(ProgressReport, TerminalBarShowsPercentAndEndsItsLine) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    quilt::ProgressReport progress(out, "tool", true);
    progress.stage("shading", 200);
    // 50 of 200 is 25%, which is 7.5 of the bar's 30 cells; 7 are drawn, so the bar rounds down.
    progress.advance(50);
    EXPECT_TRUE(eventuallyHolds(out, "\rshading [#######.......................]  25% (50/200)")) << contents(out);
    // Only 50 units were counted, yet finish() must show 200/200, clear the rest of the line with
    // the escape sequence and end it.
    progress.finish();
    EXPECT_TRUE(eventuallyHolds(out, "\rshading [##############################] 100% (200/200)\x1b[K\n"))
        << contents(out);
  }
  std::fclose(out);
}

TEST(ProgressReport, QuickWorkAndDisabledReportsPrintNothing) {
  for (bool terminal : {false, true}) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      quilt::ProgressReport progress(out, "tool", terminal);
      progress.stage("reading", 3);
      progress.advance(3);
      progress.step("writing");
    }
    {
      // With an interval of 1 ms and a sleep of 50 ms a line would be long due, so the silence
      // here comes from the fourth argument, not from quick work.
      quilt::ProgressReport silent(out, "tool", terminal, false, 1ms);
      silent.stage("reading", 3);
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(contents(out), "") << "terminal " << terminal;
    std::fclose(out);
  }
}

TEST(ProgressReport, DurationsReadAsUsersSayThem) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0.2, "0 s"}, {12.4, "12 s"}, {65, "1 min 5 s"}, {3599, "59 min 59 s"}, {3725, "1 h 02 min"}};
  // 3725 s is 1 h, 2 min and 5 s: from an hour on the seconds are dropped and the minutes take two
  // digits.
  for (const auto& c : cases) EXPECT_EQ(quilt::formatDuration(c.seconds), c.text);
}

}  // namespace

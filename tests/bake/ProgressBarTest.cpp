/*
 * Checks the formatted progress line by itself, then what a bar writes into a temporary file
 * standing in for a terminal. Each bar lives in an inner block, so it is destroyed before the file
 * is read back and closed, and output from its destructor would be seen too.
 */
#include "ProgressBar.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quilt {
namespace {

// Flushing and rewinding are needed to switch the stream from writing to reading. The character is
// held in an int so that EOF stays distinct from every byte value.
std::string contents(FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
  return text;
}

TEST(ProgressBar, formatsTheShareDone) {
  struct Case {
    int64_t done, total;
    const char* expected;
  };
  const Case cases[] = {
      {0, 10, "bake [..........]   0% (0/10)"},
      {5, 10, "bake [#####.....]  50% (5/10)"},
      {10, 10, "bake [##########] 100% (10/10)"},
      {12, 10, "bake [##########] 100% (10/10)"},  // never past the end
      {0, 0, "bake [##########] 100% (0/0)"},     // nothing to do is done
  };
  for (const Case& c : cases) {
    char line[128];
    formatProgressLine(line, sizeof line, "bake", c.done, c.total, 10);
    EXPECT_STREQ(line, c.expected);
  }
  // Eight bytes hold seven characters and the terminating zero, so the line is cut after the first
  // '#'.
  char tiny[8];
  formatProgressLine(tiny, sizeof tiny, "bake", 5, 10, 10);
  EXPECT_STREQ(tiny, "bake [#");
}

TEST(ProgressBar, printsNothingWhenNotDrawing) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ProgressBar bar("bake", 4, out, false);
    for (int i = 0; i < 4; ++i) bar.advance();
  }
  EXPECT_EQ(contents(out), "");
  // A file is not a terminal, so the default is not to draw either.
  {
    ProgressBar bar("bake", 4, out);
    EXPECT_FALSE(bar.enabled());
    bar.advance(4);
  }
  EXPECT_EQ(contents(out), "");
  std::fclose(out);
}

TEST(ProgressBar, endsOnOneFullLineWhenAdvancedFromManyThreads) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // Eight threads of 1000 steps make exactly the total of 8000, so a lost update would keep the
    // last line below 100%.
    ProgressBar bar("render", 8000, out, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&bar] {
        for (int i = 0; i < 1000; ++i) bar.advance();
      });
    for (std::thread& t : threads) t.join();
    bar.finish();
    bar.finish();  // a second finish adds nothing
  }
  const std::string text = contents(out);
  std::fclose(out);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);  // all redraws share one line
  // Each redraw returns to the line's start with '\r', so the text after the last one is the final
  // state. Without a '\r', npos + 1 wraps to 0 and the whole text is taken.
  const std::string last = text.substr(text.rfind('\r') + 1);
  EXPECT_EQ(last.rfind("render [", 0), 0u) << last;
  EXPECT_NE(last.find("100% (8000/8000)"), std::string::npos) << last;
}

}  // namespace
}  // namespace quilt

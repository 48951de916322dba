/*
 * Hands argument lists to parseBakeCommandLine and compares the outcome, the filled-in
 * BakeCommandLine and the text of the problem with what is expected. Lists go through one helper,
 * which puts the program's name in front and returns the outcome with the problem, while the
 * options land in an object the test owns. Accepted lines are checked field by field, refused ones
 * by a part of their reason.
 */
#include "BakeCommandLine.h"

#include <vector>

#include <gtest/gtest.h>

namespace quilt {
namespace {

struct Parsed {
  CommandLine::Outcome outcome;
  std::string problem;
};

// Takes the list by value, so that adding the program's name leaves the caller's table as it was;
// the count passed on includes that name, as argc does.
Parsed parse(std::vector<const char*> args, BakeCommandLine& line) {
  args.insert(args.begin(), "quilt-bake");
  Parsed parsed;
  parsed.outcome = parseBakeCommandLine(int(args.size()), args.data(), line, parsed.problem);
  return parsed;
}

TEST(BakeCommandLine, readsEveryOption) {
  BakeCommandLine line;
  ASSERT_EQ(parse({"--res", "64", "--pattern=noise", "--scale", "2.5", "--data-type", "half",
                   "--threads", "3", "-q", "in.obj", "out.ptx"},
                  line)
                .outcome,
            CommandLine::Outcome::run);
  EXPECT_EQ(line.meshPath, "in.obj");
  EXPECT_EQ(line.outputPath, "out.ptx");
  // The resolution is kept as an exponent of two: 64 is 2^6.
  EXPECT_EQ(line.options.faceResLog2, 6);
  EXPECT_EQ(line.options.pattern, PatternKind::noise);
  EXPECT_FLOAT_EQ(line.options.patternScale, 2.5f);
  EXPECT_EQ(line.options.dataType, Ptex::dt_half);
  EXPECT_EQ(line.options.threads, 3);
  EXPECT_TRUE(line.quiet);

  ASSERT_EQ(parse({"in.obj", "--image", "tex.png", "out.ptx"}, line).outcome,
            CommandLine::Outcome::run);
  EXPECT_EQ(line.options.pattern, PatternKind::image);
  EXPECT_EQ(line.imagePath, "tex.png");

  // The same object has been through two parses by now, so this also shows that 64 texels, half
  // floats and three threads do not linger when a line leaves them out.
  ASSERT_EQ(parse({"in.obj", "out.ptx"}, line).outcome, CommandLine::Outcome::run);
  EXPECT_EQ(line.options.faceResLog2, 5);
  EXPECT_EQ(line.options.pattern, PatternKind::checkerNoise);
  EXPECT_EQ(line.options.dataType, Ptex::dt_uint8);
  EXPECT_EQ(line.options.threads, 0);
}

// In the table, -qo joins a flag with an option that takes the next word, and after -- a word with
// a leading dash is a file name. Of --res 8 and --res=16 the second counts, giving 4 since 16 is
// 2^4.
TEST(BakeCommandLine, takesTheOutputEitherWayAndTheLaterOfTwoValues) {
  const struct {
    std::vector<const char*> args;
    const char* output;
    int resLog2;
  } cases[] = {
      {{"-qo", "out.ptx", "in.obj"}, "out.ptx", 5},
      {{"in.obj", "--output=out.ptx"}, "out.ptx", 5},
      {{"in.obj", "-o", "-"}, "-", 5},
      {{"in.obj", "-"}, "-", 5},
      {{"--res", "8", "in.obj", "out.ptx", "--res=16"}, "out.ptx", 4},
      {{"--", "in.obj", "-out.ptx"}, "-out.ptx", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    BakeCommandLine line;
    const Parsed parsed = parse(c.args, line);
    ASSERT_EQ(parsed.outcome, CommandLine::Outcome::run) << parsed.problem;
    EXPECT_EQ(line.meshPath, "in.obj");
    EXPECT_EQ(line.outputPath, c.output);
    EXPECT_EQ(line.options.faceResLog2, c.resLog2);
  }
}

TEST(BakeCommandLine, rejectsBadLinesWithAReason) {
  struct Case {
    std::vector<const char*> args;
    const char* reasonPart;
  };
  // 8192 is a power of two as well, 2^13, but is refused with the same reason: the resolution has
  // an upper limit too.
  const Case cases[] = {
      {{"--res", "48", "a.obj", "b.ptx"}, "--res: bad value '48': expected a power of two"},
      {{"--res", "0", "a.obj", "b.ptx"}, "power of two"},
      {{"--res", "8192", "a.obj", "b.ptx"}, "power of two"},
      {{"--res", "16x", "a.obj", "b.ptx"}, "power of two"},
      {{"a.obj", "b.ptx", "--res"}, "--res"},
      {{"--pattern", "stripes", "a.obj", "b.ptx"}, "checker, noise or both"},
      {{"--scale", "-1", "a.obj", "b.ptx"}, "above 0"},
      {{"--data-type", "int", "a.obj", "b.ptx"}, "uint8, uint16, half or float"},
      {{"--threads", "-1", "a.obj", "b.ptx"}, "a thread count from 0"},
      {{"--image", "t.png", "--pattern", "noise", "a.obj", "b.ptx"}, "exclude each other"},
      {{"--bogus", "a.obj", "b.ptx"}, "--bogus"},
      {{"a.obj"}, "a mesh file and an output file"},
      {{"a.obj", "b.ptx", "c.ptx"}, "At Most 2"},
      {{"-o", "c.ptx", "a.obj", "b.ptx"}, "two outputs"},
      {{}, "files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    BakeCommandLine line;
    const Parsed parsed = parse(c.args, line);
    EXPECT_EQ(parsed.outcome, CommandLine::Outcome::bad);
    EXPECT_NE(parsed.problem.find(c.reasonPart), std::string::npos) << parsed.problem;
  }
}

}  // namespace
}  // namespace quilt

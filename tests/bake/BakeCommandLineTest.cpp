/*
 * Feeds argument lists to the parser and checks the fields it fills, its defaults and its
 * refusals. An empty returned string means the line was accepted; otherwise the string gives the
 * reason. Refusals are matched on a fragment, so the rest of the wording may change freely.
 */
#include "BakeCommandLine.h"

#include <vector>

#include <gtest/gtest.h>

namespace quilt {
namespace {

// Puts a program name in front, where argv[0] would be. The list is taken by value, so the
// insertion leaves the caller's table of cases alone.
std::string parse(std::vector<const char*> args, BakeCommandLine& line) {
  args.insert(args.begin(), "quilt-bake");
  return parseBakeCommandLine(int(args.size()), args.data(), line);
}

TEST(BakeCommandLine, readsEveryOption) {
  BakeCommandLine line;
  // Mixes the "--name value" and "--name=value" forms. The resolution is stored as a logarithm: 64
  // is 2^6, hence 6 below.
  ASSERT_EQ(parse({"--res", "64", "--pattern=noise", "--scale", "2.5", "--data-type", "half", "--threads", "3",
                   "-q", "in.obj", "out.ptx"},
                  line),
            "");
  EXPECT_EQ(line.meshPath, "in.obj");
  EXPECT_EQ(line.outputPath, "out.ptx");
  EXPECT_EQ(line.options.faceResLog2, 6);
  EXPECT_EQ(line.options.pattern, PatternKind::noise);
  EXPECT_FLOAT_EQ(line.options.patternScale, 2.5f);
  EXPECT_EQ(line.options.dataType, Ptex::dt_half);
  EXPECT_EQ(line.options.threads, 3);
  EXPECT_TRUE(line.quiet);

  // The same object is parsed into again, with the option between the two files. An image path
  // selects the image pattern by itself, replacing the noise left from the first parse.
  ASSERT_EQ(parse({"in.obj", "--image", "tex.png", "out.ptx"}, line), "");
  EXPECT_EQ(line.options.pattern, PatternKind::image);
  EXPECT_EQ(line.imagePath, "tex.png");

  // A bare line must bring back the defaults, not keep the half type and 3 threads set earlier.
  // The default resolution is 2^5 = 32.
  ASSERT_EQ(parse({"in.obj", "out.ptx"}, line), "");
  EXPECT_EQ(line.options.faceResLog2, 5);
  EXPECT_EQ(line.options.pattern, PatternKind::checkerNoise);
  EXPECT_EQ(line.options.dataType, Ptex::dt_uint8);
  EXPECT_EQ(line.options.threads, 0);
}

TEST(BakeCommandLine, helpNeedsNothingElse) {
  BakeCommandLine line;
  EXPECT_EQ(parse({"--help"}, line), "");
  EXPECT_TRUE(line.help);
  EXPECT_NE(std::string(bakeUsageText()).find("usage: quilt-bake"), std::string::npos);
}

TEST(BakeCommandLine, rejectsBadLinesWithAReason) {
  struct Case {
    std::vector<const char*> args;
    const char* reasonPart;
  };
  // 48 lies between two powers of two, while 8192 is itself one (2^13) and is refused all the
  // same. With "--res" last there is no value to take, so the reason quotes an empty one.
  const Case cases[] = {
      {{"--res", "48", "a.obj", "b.ptx"}, "power of two"},
      {{"--res", "0", "a.obj", "b.ptx"}, "power of two"},
      {{"--res", "8192", "a.obj", "b.ptx"}, "power of two"},
      {{"--res", "16x", "a.obj", "b.ptx"}, "power of two"},
      {{"a.obj", "b.ptx", "--res"}, "'' for --res"},
      {{"--pattern", "stripes", "a.obj", "b.ptx"}, "checker, noise or both"},
      {{"--scale", "-1", "a.obj", "b.ptx"}, "above 0"},
      {{"--data-type", "int", "a.obj", "b.ptx"}, "uint8, uint16, half or float"},
      {{"--threads", "-1", "a.obj", "b.ptx"}, "a thread count from 0"},
      {{"--image", "t.png", "--pattern", "noise", "a.obj", "b.ptx"}, "exclude each other"},
      {{"--bogus", "a.obj", "b.ptx"}, "unknown option '--bogus'"},
      {{"a.obj"}, "a mesh file and an output file"},
      {{"a.obj", "b.ptx", "c.ptx"}, "a mesh file and an output file"},
  };
  for (const Case& c : cases) {
    BakeCommandLine line;
    const std::string reason = parse(c.args, line);
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << c.args[0] << ": " << reason;
  }
}

}  // namespace
}  // namespace quilt

// quilt-preview's command line: what each option sets, and the errors a
// user sees for values it cannot take.
#include <gtest/gtest.h>

#include "PreviewCommandLine.h"

namespace quilt {
namespace {

// Puts a program name in front, as argv has one, so tests list only the real arguments. The list
// is taken by value, which leaves a shared test parameter unchanged. The result is the error text,
// empty on success.
std::string parse(std::vector<const char*> args, PreviewCommandLine& line) {
  args.insert(args.begin(), "quilt-preview");
  return parsePreviewCommandLine(int(args.size()), args.data(), line);
}

TEST(PreviewCommandLine, defaultsMakeALitBoxFilteredPicture) {
  PreviewCommandLine line;
  ASSERT_EQ(parse({"mesh.obj", "texture.ptx"}, line), "");
  EXPECT_EQ(line.meshPath, "mesh.obj");
  EXPECT_EQ(line.ptexPath, "texture.ptx");
  EXPECT_EQ(line.outputPath, "quilt-preview.png");
  // Made a std::string so that the characters are compared; two char pointers would be compared by
  // address.
  EXPECT_EQ(std::string(filterTypeName(line.filterType)), "box");
  EXPECT_FLOAT_EQ(line.filterWidth, 0.1f);
  EXPECT_FLOAT_EQ(line.filterBlur, 0.0f);
  EXPECT_FALSE(line.lerp);
  EXPECT_TRUE(line.lighting);
  EXPECT_EQ(line.threads, 0);
  EXPECT_TRUE(line.uvOutputPath.empty() && line.pluginPath.empty() && line.shaderLibraryPath.empty());
}

TEST(PreviewCommandLine, everyOptionSetsItsField) {
  PreviewCommandLine line;
  // Both spellings of a value are used, "--width=0.25" and "--blur 0.5". Where the test above pins
  // a default, the value here differs from it, such as 4 threads against 0, so an option that was
  // ignored would show.
  ASSERT_EQ(parse({"--filter", "mitchell", "--width=0.25", "--blur", "0.5", "--lerp", "--size", "64x48", "--samples",
                   "3", "--no-light", "--threads", "4", "-o", "a.png", "--uv-out", "a.uv", "--plugin", "p.so",
                   "--shader", "s.so", "--declaration", "s.mi", "-q", "m.obj", "t.ptx"},
                  line),
            "");
  EXPECT_EQ(line.filterType, 7);
  EXPECT_FLOAT_EQ(line.filterWidth, 0.25f);
  EXPECT_FLOAT_EQ(line.filterBlur, 0.5f);
  EXPECT_TRUE(line.lerp);
  EXPECT_EQ(line.width, 64);
  EXPECT_EQ(line.height, 48);
  EXPECT_EQ(line.samplesPerSide, 3);
  EXPECT_FALSE(line.lighting);
  EXPECT_EQ(line.threads, 4);
  EXPECT_EQ(line.outputPath, "a.png");
  EXPECT_EQ(line.uvOutputPath, "a.uv");
  EXPECT_EQ(line.pluginPath, "p.so");
  EXPECT_EQ(line.shaderLibraryPath, "s.so");
  EXPECT_EQ(line.declarationPath, "s.mi");
  EXPECT_TRUE(line.quiet);
}

TEST(PreviewCommandLine, filtersByNameOrNumberAndALaterSwitchWins) {
  PreviewCommandLine line;
  // Each pair contradicts itself and the last one given counts: lerp ends up off and lighting on.
  ASSERT_EQ(parse({"--filter", "0", "--lerp", "--no-lerp", "--no-light", "--light", "m.obj", "t.ptx"}, line), "");
  EXPECT_EQ(line.filterType, 0);
  EXPECT_FALSE(line.lerp);
  EXPECT_TRUE(line.lighting);
  // A round trip: the name given for each number from 0 to 7 must parse back to that number. The
  // null for 8 marks the end of the range and agrees with "--filter 8" being refused below.
  for (int type = 0; type < 8; ++type) {
    const char* name = filterTypeName(type);
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(parse({"--filter", name, "m.obj", "t.ptx"}, line), "") << name;
    EXPECT_EQ(line.filterType, type);
  }
  EXPECT_EQ(filterTypeName(8), nullptr);
}

TEST(PreviewCommandLine, helpNeedsNoFiles) {
  PreviewCommandLine line;
  EXPECT_EQ(parse({"--help"}, line), "");
  EXPECT_TRUE(line.help);
  // Asking for help does not stop the parsing, so a bad option after -h is still reported.
  EXPECT_EQ(parse({"-h", "--bogus"}, line), "unknown option '--bogus'");
}

TEST(PreviewCommandLine, aDashDashEndsTheOptions) {
  PreviewCommandLine line;
  // After the "--" a leading dash no longer makes an option, and the two names fill the mesh and
  // the texture in that order.
  ASSERT_EQ(parse({"--", "-mesh.obj", "-t.ptx"}, line), "");
  EXPECT_EQ(line.meshPath, "-mesh.obj");
  EXPECT_EQ(line.ptexPath, "-t.ptx");
}

// A command line that must be refused, with a piece of the text its error must contain.
struct BadLine {
  std::vector<const char*> args;
  const char* error;
};

// GoogleTest finds this through the namespace of BadLine and uses it to show the parameter;
// without it the struct would be printed as raw bytes.
void PrintTo(const BadLine& line, std::ostream* out) {
  for (const char* arg : line.args) *out << arg << ' ';
}

class PreviewCommandLineErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(PreviewCommandLineErrors, sayWhatIsWrong) {
  PreviewCommandLine line;
  const std::string error = parse(GetParam().args, line);
  // Looks for a part of the message, so the words around it may change. No expected piece is
  // empty, so a line that is wrongly accepted and gives no error fails too.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// Many cases sit at an edge: 8 is one past the last filter type, "Box" differs from the accepted
// name only in case, and "800x600x2" has a valid size in front of surplus text. "--output=" has an
// empty value, which counts as none, and "--light=yes" gives a value to a switch that takes none.
INSTANTIATE_TEST_SUITE_P(
    Values, PreviewCommandLineErrors,
    ::testing::Values(BadLine{{"m.obj"}, "expected a mesh (.obj) and a Ptex file"},
                      BadLine{{"m.obj", "t.ptx", "u.ptx"}, "too many file names"},
                      BadLine{{"--filter", "8", "m.obj", "t.ptx"}, "bad value '8' for --filter"},
                      BadLine{{"--filter", "Box", "m.obj", "t.ptx"}, "bad value 'Box' for --filter"},
                      BadLine{{"--width", "-0.1", "m.obj", "t.ptx"}, "bad value '-0.1' for --width"},
                      BadLine{{"--blur", "wide", "m.obj", "t.ptx"}, "bad value 'wide' for --blur"},
                      BadLine{{"--size", "800", "m.obj", "t.ptx"}, "bad value '800' for --size"},
                      BadLine{{"--size", "0x600", "m.obj", "t.ptx"}, "bad value '0x600' for --size"},
                      BadLine{{"--size", "800x600x2", "m.obj", "t.ptx"}, "bad value '800x600x2' for --size"},
                      BadLine{{"--samples", "0", "m.obj", "t.ptx"}, "bad value '0' for --samples"},
                      BadLine{{"--samples", "17", "m.obj", "t.ptx"}, "bad value '17' for --samples"},
                      BadLine{{"--threads", "-1", "m.obj", "t.ptx"}, "bad value '-1' for --threads"},
                      BadLine{{"m.obj", "t.ptx", "-o"}, "-o needs a value: a file name"},
                      BadLine{{"--output=", "m.obj", "t.ptx"}, "--output needs a value"},
                      BadLine{{"--light=yes", "m.obj", "t.ptx"}, "unknown option '--light=yes'"},
                      BadLine{{"-x", "m.obj", "t.ptx"}, "unknown option '-x'"}));

}  // namespace
}  // namespace quilt

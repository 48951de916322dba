// quilt-preview's command line: what each option sets, and the errors a
// user sees for values it cannot take.
#include <gtest/gtest.h>

#include "PreviewCommandLine.h"

namespace quilt {
namespace {

// "" when the line is good to run, else the problem.
std::string parse(std::vector<const char*> args, PreviewCommandLine& line) {
  // The parser expects the program's name first, as in argv. The vector is the function's own
  // copy, so the caller's list stays as it was.
  args.insert(args.begin(), "quilt-preview");
  std::string problem;
  const CommandLine::Outcome outcome =
      parsePreviewCommandLine(int(args.size()), args.data(), line, problem);
  // A line that is not to be run but has no problem text gives "not run", so an empty result means
  // only that the line is good to run.
  return outcome == CommandLine::Outcome::run ? "" : problem.empty() ? "not run" : problem;
}

TEST(PreviewCommandLine, defaultsMakeALitBoxFilteredPicture) {
  PreviewCommandLine line;
  ASSERT_EQ(parse({"mesh.obj", "texture.ptx"}, line), "");
  EXPECT_EQ(line.meshPath, "mesh.obj");
  EXPECT_EQ(line.ptexPath, "texture.ptx");
  EXPECT_EQ(line.outputPath, "quilt-preview.png");
  // Made a std::string so that the characters are compared and not the pointers.
  EXPECT_EQ(std::string(filterTypeName(line.filterType)), "box");
  EXPECT_FLOAT_EQ(line.filterWidth, 0.1f);
  EXPECT_FLOAT_EQ(line.filterBlur, 0.0f);
  EXPECT_FALSE(line.lerp);
  EXPECT_TRUE(line.lighting);
  EXPECT_EQ(line.threads, 0);
  EXPECT_TRUE(line.uvOutputPath.empty() && line.pluginPath.empty() &&
              line.shaderLibraryPath.empty());
}

TEST(PreviewCommandLine, everyOptionSetsItsField) {
  PreviewCommandLine line;
  // The values come both as separate arguments and after an equals sign, and each differs from the
  // default that the test above checks.
  ASSERT_EQ(parse({"--filter",
                   "mitchell",
                   "--width=0.25",
                   "--blur",
                   "0.5",
                   "--lerp",
                   "--size",
                   "64x48",
                   "--samples",
                   "3",
                   "--no-light",
                   "--threads",
                   "4",
                   "-o",
                   "a.png",
                   "--uv-out",
                   "a.uv",
                   "--plugin",
                   "p.so",
                   "--shader",
                   "s.so",
                   "--declaration",
                   "s.mi",
                   "-q",
                   "-v",
                   "m.obj",
                   "t.ptx"},
                  line),
            "");
  // The name is stored as its number, the same one that filterTypeName takes.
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
  // Quiet and verbose do not exclude each other here; both fields are set.
  EXPECT_TRUE(line.quiet);
  EXPECT_TRUE(line.verbose);
}

TEST(PreviewCommandLine, takesOptionsTheGnuWaysAndTheTextureAlone) {
  PreviewCommandLine line;
  // In -qvo the first two letters are switches and the o takes the next argument, here a lone
  // dash, which is kept as the output path and not read as an option.
  ASSERT_EQ(parse({"-qvo", "-", "t.ptx", "--size=64x48", "--size", "32x24"}, line), "");
  EXPECT_TRUE(line.quiet && line.verbose);
  EXPECT_EQ(line.outputPath, "-");
  EXPECT_EQ(line.meshPath, "");  // the mesh the texture carries
  // A single file is taken as the texture, though with two files the mesh comes first.
  EXPECT_EQ(line.ptexPath, "t.ptx");
  EXPECT_EQ(line.width, 32);  // the later value
  // The value may be joined to the short option. The same object is parsed into again, so the mesh
  // path that was empty is now filled.
  ASSERT_EQ(parse({"-oout.png", "m.obj", "t.ptx"}, line), "");
  EXPECT_EQ(line.outputPath, "out.png");
  EXPECT_EQ(line.meshPath, "m.obj");
}

TEST(PreviewCommandLine, filtersByNameOrNumberAndALaterSwitchWins) {
  PreviewCommandLine line;
  // A filter may be given by its number, and of two opposite switches the last one counts: --lerp
  // then --no-lerp leaves it off.
  ASSERT_EQ(
      parse({"--filter", "0", "--lerp", "--no-lerp", "--no-light", "--light", "m.obj", "t.ptx"},
            line),
      "");
  EXPECT_EQ(line.filterType, 0);
  EXPECT_FALSE(line.lerp);
  EXPECT_TRUE(line.lighting);
  // Takes each number from 0 to 7 to its name and back through the parser, so the two directions
  // cannot drift apart unnoticed.
  for (int type = 0; type < 8; ++type) {
    const char* name = filterTypeName(type);
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(parse({"--filter", name, "m.obj", "t.ptx"}, line), "") << name;
    EXPECT_EQ(line.filterType, type);
  }
  // One past the last filter there is no name, and the null result says so.
  EXPECT_EQ(filterTypeName(8), nullptr);
}

TEST(PreviewCommandLine, aDashDashEndsTheOptions) {
  PreviewCommandLine line;
  // After the double dash, names that begin with a dash are files and not options.
  ASSERT_EQ(parse({"--", "-mesh.obj", "-t.ptx"}, line), "");
  EXPECT_EQ(line.meshPath, "-mesh.obj");
  EXPECT_EQ(line.ptexPath, "-t.ptx");
}

// A command line without the program's name, and a piece of the message it must bring. The piece
// need not be the whole message.
struct BadLine {
  std::vector<const char*> args;
  const char* error;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside BadLine. It makes a
// failed case show its arguments.
void PrintTo(const BadLine& line, std::ostream* out) {
  for (const char* arg : line.args) *out << arg << ' ';
}

class PreviewCommandLineErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(PreviewCommandLineErrors, sayWhatIsWrong) {
  PreviewCommandLine line;
  const std::string error = parse(GetParam().args, line);
  // A line wrongly accepted gives an empty string, which contains none of the expected pieces, so
  // that fails here too.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// The values lie at or just past a limit, or have the wrong form: filter 8 follows the last one,
// 7; Box differs from box only in case; 0x600 has no width; 800x600x2 has a part too many. Threads
// of -1 are refused although 0 is the default. A closing -o lacks its value, while an empty one is
// refused with a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Values, PreviewCommandLineErrors,
    ::testing::Values(BadLine{{}, "files is required"},
                      BadLine{{"m.obj", "t.ptx", "u.ptx"}, "At Most 2"},
                      BadLine{{"--filter", "8", "m.obj", "t.ptx"},
                              "--filter: bad value '8': expected a filter name"},
                      BadLine{{"--filter", "Box", "m.obj", "t.ptx"}, "--filter: bad value 'Box'"},
                      BadLine{{"--width", "-0.1", "m.obj", "t.ptx"}, "--width: bad value '-0.1'"},
                      BadLine{{"--blur", "wide", "m.obj", "t.ptx"}, "--blur: bad value 'wide'"},
                      BadLine{{"--size", "800", "m.obj", "t.ptx"}, "--size: bad value '800'"},
                      BadLine{{"--size", "0x600", "m.obj", "t.ptx"}, "--size: bad value '0x600'"},
                      BadLine{{"--size", "800x600x2", "m.obj", "t.ptx"},
                              "--size: bad value '800x600x2'"},
                      BadLine{{"--samples", "0", "m.obj", "t.ptx"}, "--samples: bad value '0'"},
                      BadLine{{"--samples", "17", "m.obj", "t.ptx"}, "--samples: bad value '17'"},
                      BadLine{{"--threads", "-1", "m.obj", "t.ptx"}, "--threads: bad value '-1'"},
                      BadLine{{"m.obj", "t.ptx", "-o"}, "-o"},
                      BadLine{{"-o", "", "m.obj", "t.ptx"}, "--output needs a file name"},
                      BadLine{{"--light=maybe", "m.obj", "t.ptx"}, "maybe"},
                      BadLine{{"-x", "m.obj", "t.ptx"}, "-x"}));

}  // namespace
}  // namespace quilt

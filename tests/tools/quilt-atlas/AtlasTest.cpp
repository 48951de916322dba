// quilt-atlas: its layout and tone mapping, and the program run on the
// conformance fixtures.

#include "AtlasLayout.h"
#include "ConformanceData.h"
#include "DamagedCopies.h"
#include "PngImage.h"
#include "ToneMap.h"
#include "ToolRun.h"

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using quilt::test::ScratchFolder;
using quilt::test::ToolResult;

// Runs the program with the default set-up, which keeps standard output and standard error apart,
// so a test can compare picture bytes in out while it looks for messages in err. The terminal case
// below needs its own RunSetup and calls runTool directly.
ToolResult runAtlas(const std::vector<std::string>& args) {
  return quilt::test::runTool(QUILT_ATLAS_PROGRAM, args);
}

TEST(ToneMap, MapsLowToHighOntoTheByteRangeAndClamps) {
  const float inf = std::numeric_limits<float>::infinity(),
              nan = std::numeric_limits<float>::quiet_NaN();
  // A default ToneMap covers 0 to 1. In that range 0.5 gives 127.5, which rounds up to 128, and
  // 0.2 gives 51. In -1:1 the value 0 lies halfway, so it also gives 128. Values outside the range
  // and infinities clamp to the nearer end, and NaN becomes 0.
  const quilt::ToneMap unit, signedRange{-1.0f, 1.0f};
  const struct {
    float value;
    quilt::ToneMap map;
    int expected;
  } cases[] = {
      {0.0f, unit, 0},  {1.0f, unit, 255},        {0.5f, unit, 128},       {0.2f, unit, 51},
      {-0.3f, unit, 0}, {7.0f, unit, 255},        {inf, unit, 255},        {-inf, unit, 0},
      {nan, unit, 0},   {0.0f, signedRange, 128}, {-1.0f, signedRange, 0}, {1.0f, signedRange, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(int(quilt::toneMapped(c.value, c.map)), c.expected)
        << c.value << " in " << c.map.low << ":" << c.map.high;

  quilt::ToneMap parsed;
  EXPECT_TRUE(quilt::parseToneMap("-1:1", parsed));
  EXPECT_EQ(parsed.low, -1.0f);
  EXPECT_EQ(parsed.high, 1.0f);
  // Both bounds must be present, finite and free of trailing characters, and low must be strictly
  // below high: 1:1 is refused as well as 2:1.
  for (const char* bad : {"", "1", "1:", ":1", "1:1", "2:1", "0:1x", "nan:1", "0:inf"})
    EXPECT_FALSE(quilt::parseToneMap(bad, parsed)) << bad;
}

TEST(AtlasLayout, PlacesBlocksInOrderWithoutOverlapInARoughSquare) {
  std::vector<quilt::BlockSize> blocks;
  // Widths cycle through 8, 16, 32, 64 and heights through 8, 16, 32, so the 12 combinations come
  // round in turn. Block 3 is 64 x 8 and block 4 is 8 x 16, which gives rows of mixed heights.
  for (int i = 0; i < 50; ++i) blocks.push_back({8 << (i % 4), 8 << (i % 3)});
  const int gutter = 2;
  const quilt::AtlasLayout layout = quilt::layOutBlocks(blocks, gutter);
  ASSERT_EQ(layout.places.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const quilt::BlockPlace& a = layout.places[i];
    // The gutter also runs round the outside: a block keeps 2 pixels from the left and top edges
    // here, and from the right and bottom edges below.
    EXPECT_GE(a.x, gutter);
    EXPECT_GE(a.y, gutter);
    EXPECT_LE(a.x + blocks[i].width + gutter, layout.width);
    EXPECT_LE(a.y + blocks[i].height + gutter, layout.height);
    if (i > 0) {  // face order: left to right, then down
      const quilt::BlockPlace& before = layout.places[i - 1];
      // Blocks of one row must share exactly the same y; a block that starts a new row must have a
      // larger y, whatever its x.
      EXPECT_TRUE(a.y > before.y || (a.y == before.y && a.x > before.x)) << i;
    }
    for (size_t j = 0; j < i; ++j) {
      const quilt::BlockPlace& b = layout.places[j];
      // Two blocks are apart if a full gutter separates them along at least one axis, in either
      // direction. Comparing each block with all earlier ones covers every pair once.
      const bool apart =
          a.x >= b.x + blocks[j].width + gutter || b.x >= a.x + blocks[i].width + gutter ||
          a.y >= b.y + blocks[j].height + gutter || b.y >= a.y + blocks[i].height + gutter;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  }
  // The sides may differ by less than a third of the longer one: 300 by 210 passes, as 90 is below
  // 100, while 300 by 200 does not.
  EXPECT_LT(std::abs(layout.width - layout.height), std::max(layout.width, layout.height) / 3)
      << layout.width << " x " << layout.height;
}

std::string fixture(const char* name) { return quilt::conformance::fixtureFile(name); }

quilt::RgbaImage readPicture(const std::string& path) {
  quilt::RgbaImage image;
  std::string error;
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed read is recorded
  // and the caller goes on with whatever the image holds.
  EXPECT_TRUE(quilt::readPng(path, image, error)) << error;
  return image;
}

// The texel of a face as the library reads it, channel c as a byte.
int texelByte(const char* name, int face, int u, int v, int c) {
  Ptex::String error;
  PtexPtr<PtexTexture> texture(PtexTexture::open(fixture(name).c_str(), error));
  float value = 0;
  // getPixel scales integer data to 0 to 1, so the default tone map brings an 8-bit texel back to
  // its stored byte: 128 is read as about 0.502 and becomes 128 again.
  texture->getPixel(face, u, v, &value, c, 1);
  return int(quilt::toneMapped(value, quilt::ToneMap()));
}

TEST(QuiltAtlas, OneFaceShowsItsTexelsWithVUp) {
  ScratchFolder scratch;
  const std::string out = scratch.file("face.png");
  // Face 3 of edits_u8_rgb is 8 x 4 texels; at scale 1 with a 2-pixel gutter.
  const ToolResult run = runAtlas({"-F3", "-s", "1", fixture("edits_u8_rgb"), "-o", out});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const quilt::RgbaImage picture = readPicture(out);
  // The 8 x 4 face gains a 2-pixel gutter on each side, which makes 12 x 8.
  ASSERT_EQ(picture.width, 12);
  ASSERT_EQ(picture.height, 8);
  for (int v = 0; v < 4; ++v) {
    for (int u = 0; u < 8; ++u) {
      // Picture rows count downwards and v counts upwards, so v = 0 is read from row 5 and v = 3
      // from row 2, the first row below the gutter.
      const uint8_t* pixel = picture.pixel(2 + u, 2 + 3 - v);
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(int(pixel[c]), texelByte("edits_u8_rgb", 3, u, v, c)) << u << " " << v;
      EXPECT_EQ(int(pixel[3]), 255);
    }
  }
}

TEST(QuiltAtlas, DrawsEveryDataTypeAndWritesToStandardOutput) {
  ScratchFolder scratch;
  for (const char* name :
       {"grid_u8_rgb", "grid_u16_rgba_periodic", "cube_half_tanvec", "tri_octa_float_rgba",
        "fan_u8_gray", "wide_float_6ch", "grid_half_specials"}) {
    SCOPED_TRACE(name);
    const std::string out = scratch.file(std::string(name) + ".png");
    const ToolResult run = runAtlas({"-qLb", fixture(name), "--output=" + out});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const quilt::RgbaImage picture = readPicture(out);
    EXPECT_GT(picture.width, 8);
    const ToolResult piped = runAtlas({"-qLb", fixture(name), "-o", "-"});
    EXPECT_EQ(piped.exitStatus, 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary PNG data into the
    // test log.
    EXPECT_TRUE(piped.out == quilt::test::readFile(out)) << "standard output differs from the file";
  }
}

TEST(QuiltAtlas, RangeLevelBordersAndAlphaChangeThePicture) {
  ScratchFolder scratch;
  // Signed tangent vectors: below 0 they are black in 0:1, grey about -1:1.
  const std::string unit = scratch.file("unit.png"), wide = scratch.file("wide.png");
  ASSERT_EQ(runAtlas({"-q", "-F0", fixture("cube_half_tanvec"), "-o", unit}).exitStatus, 0);
  ASSERT_EQ(
      runAtlas({"-q", "-F0", "--range=-1:1", fixture("cube_half_tanvec"), "-o", wide}).exitStatus,
      0);
  const quilt::RgbaImage a = readPicture(unit), b = readPicture(wide);
  // The loop below uses one index for both pictures, so they must have the same layout.
  ASSERT_EQ(a.width, b.width);
  int darker = 0;
  // Steps by 4 to compare only the red byte of each pixel. A value of 0.2 gives 51 in 0:1 but 153
  // in -1:1; values at or below -1, or at or above 1, come out equal in both.
  for (size_t i = 0; i < a.pixels.size(); i += 4) darker += a.pixels[i] < b.pixels[i];
  // There are 4 bytes to a pixel, so an eighth of the byte count is half the pixels: more than
  // half must be darker.
  EXPECT_GT(darker, int(a.pixels.size() / 8));

  // Level 1 halves every face; borders frame the face.
  const std::string full = scratch.file("full.png"), half = scratch.file("half.png");
  ASSERT_EQ(runAtlas({"-q", "-s1", "-F13", fixture("grid_u8_rgb"), "-o", full}).exitStatus, 0);
  ASSERT_EQ(runAtlas({"-q", "-s1", "-b", "-l", "1", "-F13", fixture("grid_u8_rgb"), "-o", half})
                .exitStatus,
            0);
  const quilt::RgbaImage fullPicture = readPicture(full), halfPicture = readPicture(half);
  // Taking off the two gutters, 4 pixels in all, leaves the face's own width. The border requested
  // only for the half-size picture does not upset this, because it is drawn inside the gutter.
  EXPECT_EQ(fullPicture.width - 4, 2 * (halfPicture.width - 4));
  // The face starts at (2, 2), so (1, 1) is the border's corner in the gutter. The bytes are
  // widened to int so that a failure prints them as numbers.
  EXPECT_EQ(std::vector<int>(halfPicture.pixel(1, 1), halfPicture.pixel(1, 1) + 4),
            (std::vector<int>{255, 200, 0, 255}));

  // --alpha: alpha 0 texels of the RGBA file become transparent.
  const std::string alpha = scratch.file("alpha.png");
  ASSERT_EQ(runAtlas({"-qa", fixture("grid_u16_rgba_periodic"), "-o", alpha}).exitStatus, 0);
  const quilt::RgbaImage withAlpha = readPicture(alpha);
  int transparent = 0;
  // Starts at 3 to visit the alpha byte of each RGBA pixel.
  for (size_t i = 3; i < withAlpha.pixels.size(); i += 4) transparent += withAlpha.pixels[i] == 0;
  EXPECT_GT(transparent, 0);
}

TEST(QuiltAtlas, RefusesWhatItCannotDoWithoutWriting) {
  ScratchFolder scratch;
  const std::string out = scratch.file("out.png");
  // Status 2 stands for a command line refused as it is written, status 1 for a request that fails
  // against the actual files, such as channel 3 of a file whose channels are 0 to 2.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* mention;
  } cases[] = {
      {{fixture("grid_u8_rgb")}, 2, "-o"},
      {{"--range", "1:0", fixture("grid_u8_rgb"), "-o", out}, 2, "LOW:HIGH"},
      {{"--scale", "0", fixture("grid_u8_rgb"), "-o", out}, 2, "--scale"},
      {{"-F", "20", fixture("grid_u8_rgb"), "-o", out}, 1, "no face 20"},
      {{"-c", "3", fixture("grid_u8_rgb"), "-o", out}, 1, "no channel 3"},
      {{scratch.file("missing.ptx"), "-o", out}, 1, "missing.ptx"},
      {{fixture("grid_u8_rgb"), "-o", fixture("grid_u8_rgb")}, 1, "input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolResult run = runAtlas(c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the program's name.
    EXPECT_EQ(run.err.rfind("quilt-atlas: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.mention), std::string::npos) << run.err;
    // All cases share one scratch folder, so a picture left by one case would also fail the cases
    // after it.
    EXPECT_FALSE(quilt::test::fileExists(out));
  }
  // A picture is not written onto a terminal.
  quilt::test::RunSetup terminal;
  // Gives the program a terminal as standard output; the same "-o -" succeeds when the output is
  // captured, as the piped run above shows.
  terminal.outputToTerminal = true;
  const ToolResult onTerminal =
      quilt::test::runTool(QUILT_ATLAS_PROGRAM, {fixture("grid_u8_rgb"), "-o", "-"}, terminal);
  EXPECT_EQ(onTerminal.exitStatus, 2);
  EXPECT_NE(onTerminal.err.find("standard output is a terminal"), std::string::npos)
      << onTerminal.err;
  EXPECT_EQ(onTerminal.out, "");
}

TEST(QuiltAtlas, DamagedTextureFailsAndWritesNothing) {
  // The file cut inside its level data opens, but its faces do not read.
  const std::string damaged =
      quilt::test::cutInsideLevelZero(quilt::test::readFile(fixture("grid_u8_rgb")));
  ASSERT_FALSE(damaged.empty());
  ScratchFolder scratch;
  const std::string cut = scratch.file("cut.ptx"), out = scratch.file("cut.png");
  quilt::test::writeFile(cut, damaged);
  const ToolResult run = runAtlas({"-q", cut, "-o", out});
  EXPECT_EQ(run.exitStatus, 1);
  // The wording shows that the failure came from reading texels; a file rejected at open would
  // give a different message.
  EXPECT_NE(run.err.find("read failed"), std::string::npos) << run.err;
  EXPECT_FALSE(quilt::test::fileExists(out));
}

}  // namespace

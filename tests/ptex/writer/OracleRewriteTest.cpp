// Re-writing the content of files made by the reference library must give the
// same file, byte for byte: same sections, reductions, constant values,
// neighbourhood flags, tiling, compression and meta data layout.

#include "WriterTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quilt::test {
namespace {

class OracleRewrite : public ::testing::TestWithParam<const char*> {};

// First differing byte, described for a failure message.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return "first difference at byte " + std::to_string(i);
  return a.size() == b.size()
             ? "identical"
             : "sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
}

TEST_P(OracleRewrite, GivesTheSameBytes) {
  std::string source = oracleFile(GetParam());
  RawPtexFile original;
  std::string error;
  ASSERT_TRUE(readRawPtexFile(source, original, error)) << error;

  std::string copy = scratchPath(std::string(GetParam()) + ".ptx");
  ASSERT_TRUE(rewriteRawFile(original, copy, error)) << error;

  std::vector<uint8_t> written = readFileBytes(copy);
  EXPECT_TRUE(written == original.bytes) << firstDifference(written, original.bytes);
}

// Every fixture but the one carrying incremental edits, whose edit records a
// main writer does not produce.
INSTANTIATE_TEST_SUITE_P(Fixtures, OracleRewrite,
                         ::testing::Values("grid_u8_rgb", "grid_u16_rgba_periodic",
                                           "cube_half_tanvec", "cup_float_subfaces", "fan_u8_gray",
                                           "wide_float_6ch", "tiled_float_rgba", "tri_ico_u16_rgb",
                                           "tri_grid_half_2ch", "meta_all_u8", "many_half_1ch",
                                           "shader_cube_u8_rgba", "shader_1200_u8_rgba",
                                           "ngon_u8_rgb", "tri_grid_u8_rgb", "tri_octa_float_rgba",
                                           "grid_half_specials"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quilt::test

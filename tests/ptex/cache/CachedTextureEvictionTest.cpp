// Which textures in use give up faces one block at a time, and which must be
// pruned whole: a texture whose face memory is in tiles has no block that can go.
#include "cache/CachedTexture.h"

#include "GeneratedTexture.h"
#include "ScratchFolder.h"

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

uint8_t texel(int face, size_t i) { return uint8_t(i * 13 + size_t(face) * 71 + (i >> 8)); }

// Reads every face of `path` (at a spread of points, so that every tile of a
// tiled face is loaded) through `cache`, then asks the texture, still held, to
// give up a block's worth of faces.
int64_t evictAfterReading(PtexCache* cache, const std::string& path, int faces) {
  Ptex::String error;
  PtexTexture* texture = cache->get(path.c_str(), error);
  EXPECT_TRUE(texture) << error;
  if (!texture) return 0;
  PtexFilter* filter = PtexFilter::getFilter(texture, PtexFilter::Options(PtexFilter::f_point));
  float out[4];
  for (int f = 0; f < faces; f++)
    for (int k = 0; k < 64; k++)
      filter->eval(out, 0, 4, f, (float(k % 8) + 0.5f) / 8, (float(k / 8) + 0.5f) / 8, 0, 0, 0, 0);
  filter->release();
  const int64_t taken =
      static_cast<Ptex::CachedTexture*>(texture)->evictFaces(int64_t(Ptex::FaceArena::kBlockBytes));
  texture->release();
  return taken;
}

TEST(CachedTextureEviction, FacesInBlocksGoWhileTilesMakeTheTexturePrunedWhole) {
  quilt::test::ScratchFolder scratch;
  const std::string blocks = scratch.file("blocks.ptx"), tiles = scratch.file("tiles.ptx");
  ASSERT_EQ(quilt::test::writeRgbaTexture(blocks, 1024, 6, texel), "");  // 16 MB of 16 KB faces
  ASSERT_EQ(quilt::test::writeRgbaTexture(tiles, 16, 9, texel), "");     // 16 MB of tiled faces
  PtexCache* cache = PtexCache::create(4, 0);
  EXPECT_GT(evictAfterReading(cache, blocks, 1024), 0);
  EXPECT_EQ(evictAfterReading(cache, tiles, 16), -1);
  cache->release();
}

}  // namespace

// The filters take short paths for the commonest kernels when the texture is
// the library's own (kernels within a face, across one edge, over four faces
// round a vertex; the point filter's texel read from a loaded face). Through
// any other texture every lookup goes the general way, so both must give the
// same bits for every lookup.
#include "FilterFixtures.h"
#include "SpyTexture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace quilt::ptexfilter;

// The 3x3 grid of the worked examples (face 5 turned a quarter turn, face 7
// half as wide), 16x16 uint8 RGBA texels varying across every face.
TextureDef rgbaGrid() {
  TextureDef def;
  def.channels = 4;
  def.alpha = 3;
  for (int f = 0; f < 9; f++) {
    std::vector<int> af, ae;
    gridAdjacency(f, af, ae);
    FaceDef face{faceInfo(f == 7 ? 3 : 4, 4, af, ae), {}, {}};
    face.texels = texels8(face.info, 4, [f](int c, int i, int j) {
      return (29 * f + 37 * i + 91 * j + 61 * c) % 256;
    });
    def.faces.push_back(face);
  }
  return def;
}

TEST(ShortPaths, GiveTheGeneralPathsBits) {
  ScratchFolder folder;
  const std::string path = writeTexture(folder, "grid", rgbaGrid());
  PtexCache* cache = PtexCache::create(10, 1 << 24);
  Ptex::String error;
  PtexTexture* own = cache->get(path.c_str(), error);
  ASSERT_TRUE(own) << error;
  quilt::test::SpyTexture other;
  other.real = own;
  other.references = 1;

  // 0.53125 is a texel centre of the 16-texel faces, where a box of one texel
  // has a single weight on the axis.
  const float positions[] = {0.0f, 0.01f, 0.03f, 0.3f, 0.5f, 0.53125f, 0.77f, 0.97f, 0.995f, 1.0f};
  const float widths[] = {0.01f, 0.0625f, 0.1f, 0.3f, 0.7f, 1.0f, 2.0f};
  const PtexFilter::FilterType types[] = {PtexFilter::f_box,        PtexFilter::f_bicubic,
                                          PtexFilter::f_bilinear,   PtexFilter::f_gaussian,
                                          PtexFilter::f_catmullrom, PtexFilter::f_point};
  int lookups = 0, differing = 0;
  for (PtexFilter::FilterType type : types)
    for (bool lerp : {false, true})
      for (float width : widths)
        for (int face = 0; face < 9; face++)
          for (float u : positions)
            for (float v : positions) {
              Lookup q = squareLookup(face, u, v, width);
              q.nchannels = 4;
              const PtexFilter::Options opts(type, lerp, 1.0f);
              const std::vector<float> direct = evalFilter(own, opts, q);
              const std::vector<float> general = evalFilter(&other, opts, q);
              lookups++;
              if (std::memcmp(direct.data(), general.data(), 4 * sizeof(float)) == 0) continue;
              if (differing++ < 5)
                ADD_FAILURE() << "type " << type << " lerp " << lerp << " width " << width
                              << " face " << face << " at (" << u << ", " << v << "): " << direct[0]
                              << " " << direct[1] << " " << direct[2] << " " << direct[3]
                              << " against " << general[0] << " " << general[1] << " " << general[2]
                              << " " << general[3];
            }
  EXPECT_EQ(differing, 0) << differing << " of " << lookups << " lookups differ";
  own->release();
  cache->release();
}

}  // namespace

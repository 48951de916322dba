// Rules a random lookup table rarely pins down, each on a small hand-built
// texture whose expected value follows from the rule by hand: subfaces beside
// a main face, black borders at the seam between face tiles, the width
// thresholds 0.25, 0.5 and 1, and tiled faces.

#include "FilterFixtures.h"

#include <utility>

namespace quilt::ptexfilter {
namespace {

using F = PtexFilter;

// Hermite falloff the wide kernels use: 1 at 0, 0 from 1.
float hermite(float t) { return ((2 * t - 3) * t) * t + 1; }

// ---------------------------------------------------------------------------
// A 4x4 main face M (texel (i, j) = 10 + 20i + 40j) whose top edge borders two of
// the three subfaces a triangle is split into. S0 meets M's left half, S1 (the
// subface M's adjacency names, met first along M's top edge) its right half.
// Subfaces are 2x2 and constant: S0 60, S1 200, S2 120.

enum { kMain = 0, kS0 = 1, kS1 = 2, kS2 = 3 };

TextureDef subfaceTexture() {
  TextureDef def;
  Ptex::FaceInfo main = faceInfo(2, 2, {-1, -1, kS1, -1}, {0, 0, 3, 0});
  def.faces.push_back(
      {main, texels8(main, 1, [](int, int i, int j) { return 10 + 20 * i + 40 * j; }), {}});
  def.faces.push_back({faceInfo(1, 1, {kMain, kS1, kS2, -1}, {2, 2, 1, 0}, true), {}, {60}});
  def.faces.push_back({faceInfo(1, 1, {-1, kS2, kS0, kMain}, {0, 2, 1, 2}, true), {}, {200}});
  def.faces.push_back({faceInfo(1, 1, {-1, kS0, kS1, -1}, {0, 2, 1, 0}, true), {}, {120}});
  return def;
}

TEST(SubfaceRules, PiecesCrossBetweenMainFaceAndSubfaces) {
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "subfaces", subfaceTexture()));
  ASSERT_TRUE(tx);
  struct Case {
    const char* why;
    Lookup q;
    float expected;  // in code values
  };
  // Box of width 1/4 at v = 0.95 on M: 0.7 of it on M's top row, 0.3 above the edge.
  // On a 2x2 subface the width 1/2 is built for a face twice the size: the same
  // texel grid, so again a 0.7 / 0.3 split of rows.
  const Case cases[] = {
      {"M left half: the piece goes to S0, the subface beside the one the adjacency names",
       squareLookup(kMain, 0.25f, 0.95f, 0.25f), 0.7f * 140 + 0.3f * 60},
      {"M right half: the piece goes to S1, the primary subface",
       squareLookup(kMain, 0.75f, 0.95f, 0.25f), 0.7f * 180 + 0.3f * 200},
      {"S0 near its bottom edge: the piece lands on M's top row, texels 0 and 1 (130, 150)",
       squareLookup(kS0, 0.5f, 0.1f, 0.5f), 0.7f * 60 + 0.3f * 140},
      {"S1 near its left edge: turned onto M's top row, texels 2 and 3 (170, 190)",
       squareLookup(kS1, 0.1f, 0.5f, 0.5f), 0.7f * 200 + 0.3f * 180},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(evalOne(tx.get(), F::f_box, c.q), c.expected / 255, 1e-6f) << c.why;
}

// ---------------------------------------------------------------------------
// Black borders. Faces L (constant 100) and R (constant 200) side by side, u
// border black. A sample at u = -0.05 on R is what the shader makes at a tile
// seam; u in (-1, 0) and (1, 2) on a black axis is where lookups leave the face.

TextureDef blackPairTexture() {
  TextureDef def;
  def.uBorder = Ptex::m_black;
  def.faces.push_back({faceInfo(1, 1, {-1, 1, -1, -1}, {0, 3, 0, 0}), {}, {100}});
  def.faces.push_back({faceInfo(1, 1, {-1, -1, -1, 0}, {0, 0, 0, 1}), {}, {200}});
  return def;
}

TEST(BlackBorderRules, LookupsJustOutsideAFaceGiveTheBlackBorderValue) {
  QUILT_ONLY_OUR_PTEX();
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "black", blackPairTexture()));
  ASSERT_TRUE(tx);
  // Width 1 puts the kernel at one texel a face: two weights, H(f) on the texel
  // left of the sample point's p = u - 1/2 and 1 - H(f) on the next one.
  const float h45 = hermite(0.45f), h55 = hermite(0.55f), h60 = hermite(0.6f), h40 = hermite(0.4f);
  struct Case {
    const char* why;
    int face;
    float u;
    float expected;
  };
  const Case cases[] = {
      {"R at u = -0.05: most of the kernel lies in L", 1, -0.05f, h45 * 100 + (1 - h45) * 200},
      {"L at u = 1.05: the kernel reaches into R", 0, 1.05f, h55 * 100 + (1 - h55) * 200},
      {"L at u = -0.05: the part past the mesh border is dropped, not renormalised", 0, -0.05f,
       (1 - h45) * 100},
      {"R at u = -0.9: the kernel lies wholly in L and past it; the part past L is dropped", 1,
       -0.9f, (1 - h60) * 100},
      {"L at u = 1.9: likewise past R", 0, 1.9f, h40 * 200},
      {"u = -1 and beyond is black", 1, -1.0f, 0},
      {"u = 2 and beyond is black", 0, 2.0f, 0},
  };
  const F::FilterType types[] = {F::f_gaussian, F::f_bspline, F::f_catmullrom, F::f_mitchell};
  for (const Case& c : cases) {
    Lookup q = squareLookup(c.face, c.u, 0.5f, 1.0f);
    for (F::FilterType type : types)
      EXPECT_NEAR(evalOne(tx.get(), type, q), c.expected / 255, 1e-6f)
          << c.why << ", filter type " << type;
  }
}

TEST(BlackBorderRules, EveryFilterStaysInsideTheDataAcrossTheWholeRange) {
  QUILT_ONLY_OUR_PTEX();
  // Sweeps u over (-1, 2) with every width class; constant faces of 100 and
  // 200 bound every non-negative kernel's result to [0, 200].
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "black", blackPairTexture()));
  ASSERT_TRUE(tx);
  const float widths[] = {0.001f, 0.1f, 0.2f, 0.3f, 0.6f, 1.0f, 2.0f};
  const F::FilterType nonNegative[] = {F::f_bilinear, F::f_box, F::f_gaussian, F::f_bspline};
  for (int face = 0; face < 2; face++) {
    for (float u = -0.99f; u < 2.0f; u += 0.0625f) {
      for (float w : widths) {
        for (F::FilterType type : nonNegative) {
          float r = evalOne(tx.get(), type, squareLookup(face, u, 0.5f, w));
          EXPECT_TRUE(r >= 0 && r <= 200.0f / 255 + 1e-6f)
              << "face " << face << " u " << u << " width " << w << " type " << type << ": " << r;
        }
        float r = evalOne(tx.get(), F::f_catmullrom, squareLookup(face, u, 0.5f, w));
        EXPECT_TRUE(std::isfinite(r)) << "face " << face << " u " << u << " width " << w;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Width thresholds.

// An isolated 8x8 checkerboard of 0 and 255: its stored 4x4 level is uniformly
// 127 (the 2x2 average 127.5 truncated).
TextureDef checkerTexture() {
  TextureDef def;
  Ptex::FaceInfo info = faceInfo(3, 3, {}, {});
  def.faces.push_back(
      {info, texels8(info, 1, [](int, int i, int j) { return (i + j) % 2 ? 255 : 0; }), {}});
  return def;
}

TEST(WidthThresholds, AtAQuarterTheFiltersReadTheFourTexelLevel) {
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "checker", checkerTexture()));
  ASSERT_TRUE(tx);
  // Just below 1/4 the kernels read the 8x8 texels, centred on a texel corner:
  // the checkerboard averages to exactly half. From 1/4 on they read the 4x4
  // level (box and bilinear at res 2, the width-4 family in its 0.25 case).
  const F::FilterType types[] = {F::f_bilinear, F::f_box, F::f_gaussian, F::f_catmullrom};
  for (F::FilterType type : types) {
    EXPECT_NEAR(evalOne(tx.get(), type, squareLookup(0, 0.5f, 0.5f, 0.2499f)), 0.5f, 1e-6f) << type;
    EXPECT_NEAR(evalOne(tx.get(), type, squareLookup(0, 0.5f, 0.5f, 0.25f)), 127.0f / 255, 1e-6f)
        << type;
  }
}

TEST(WidthThresholds, FromHalfAFaceTheWidth4FamilyUsesOnlyItsHermiteWeights) {
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "q2", q2Texture()));
  ASSERT_TRUE(tx);
  auto at = [&](F::FilterType type, float w, float sharpness = 0) {
    return evalOne(tx.get(), type, squareLookup(4, 0.3f, 0.6f, w), false, sharpness);
  };
  for (float w : {0.5f, 0.75f, 0.999f}) {
    float gaussian = at(F::f_gaussian, w);
    EXPECT_EQ(at(F::f_catmullrom, w), gaussian) << w;
    EXPECT_EQ(at(F::f_bspline, w), gaussian) << w;
    EXPECT_EQ(at(F::f_mitchell, w), gaussian) << w;
    EXPECT_EQ(at(F::f_bicubic, w, 0.25f), gaussian) << w;
  }
  // Below one half the filter's own kernel shapes the weights.
  EXPECT_GT(std::fabs(at(F::f_gaussian, 0.4999f) - at(F::f_catmullrom, 0.4999f)), 1e-4f);
}

TEST(WidthThresholds, FromAWholeFaceKernelsBlendPerFaceValues) {
  ScratchFolder folder;
  OpenTexture q1(writeTexture(folder, "q1", q1Texture()));
  OpenTexture q2(writeTexture(folder, "q2", q2Texture()));
  ASSERT_TRUE(q1 && q2);
  const F::FilterType separable[] = {F::f_bilinear, F::f_box,        F::f_gaussian, F::f_bicubic,
                                     F::f_bspline,  F::f_catmullrom, F::f_mitchell};
  // At the centre of a face the whole weight falls on the face's own 1x1
  // value, the average the writer stored: 132 for Q2's face 4.
  for (F::FilterType type : separable)
    for (float w : {1.0f, 1.5f, 8.0f})
      EXPECT_FLOAT_EQ(evalOne(q2.get(), type, squareLookup(4, 0.5f, 0.5f, w)), 132.0f / 255)
          << type << " " << w;

  // Off-centre the neighbour's value comes in: Q1 face 4 (130) and face 5
  // (215) at u = 0.75, where p = 0.25. Bilinear weighs linearly (0.75 / 0.25),
  // the width-4 family by H(0.25) = 0.84375; wider footprints change nothing.
  for (float w : {1.0f, 4.0f}) {
    EXPECT_NEAR(evalOne(q1.get(), F::f_bilinear, squareLookup(4, 0.75f, 0.5f, w)),
                (0.75f * 130 + 0.25f * 215) / 255, 1e-6f);
    for (F::FilterType type : {F::f_gaussian, F::f_catmullrom})
      EXPECT_NEAR(evalOne(q1.get(), type, squareLookup(4, 0.75f, 0.5f, w)),
                  (0.84375f * 130 + 0.15625f * 215) / 255, 1e-6f);
  }
}

// ---------------------------------------------------------------------------
// Triangles: a point past the hypotenuse of a face lies across its edge 1.

TEST(TriangleRules, APointOffTheTriangleReadsTheNeighbourOrNothing) {
  ScratchFolder folder;
  TextureDef def = t1Texture();
  OpenTexture pair(writeTexture(folder, "t1", def));
  def.faces.resize(1);
  def.faces[0].info = faceInfo(2, 2, {}, {});
  OpenTexture single(writeTexture(folder, "t1single", def));
  ASSERT_TRUE(pair && single);
  Lookup q = squareLookup(0, 0.9f, 0.9f, 0.05f);
  // With face 1 across edge 1 the whole kernel lies in face 1, whose texels
  // span 60 .. 240.
  float r = evalOne(pair.get(), F::f_gaussian, q);
  EXPECT_TRUE(r >= 60.0f / 255 && r <= 240.0f / 255) << r;
  // Without a neighbour no texel carries weight: nothing is written.
  EXPECT_TRUE(std::isnan(evalOne(single.get(), F::f_gaussian, q)));
}

// ---------------------------------------------------------------------------
// Tiled faces. The same 256x256 image as channel 0 of an RGBA face (stored as
// 4 tiles of 128x128, the upper-right one constant) and as a one-channel face
// (small enough to be stored untiled): kernels across the tile seams must see
// the same texels.

uint8_t imageValue(int i, int j) {
  if (i >= 128 && j >= 128) return 99;
  return uint8_t((i * 7 + j * 13 + (i * j) / 64) % 251);
}

TextureDef imageTexture(Ptex::MeshType mesh, int channels) {
  TextureDef def;
  def.mesh = mesh;
  def.channels = channels;
  Ptex::FaceInfo info = faceInfo(8, 8, {}, {});
  def.faces.push_back(
      {info,
       texels8(info, channels, [](int c, int i, int j) { return c == 0 ? imageValue(i, j) : 7; }),
       {}});
  return def;
}

TEST(TiledFaces, KernelsAcrossTileSeamsSeeTheSameTexelsAsUntiled) {
  for (Ptex::MeshType mesh : {Ptex::mt_quad, Ptex::mt_triangle}) {
    ScratchFolder folder;
    OpenTexture tiled(writeTexture(folder, "tiled", imageTexture(mesh, 4)));
    OpenTexture packed(writeTexture(folder, "packed", imageTexture(mesh, 1)));
    ASSERT_TRUE(tiled && packed);
    PtexFaceData* d = tiled.get()->getData(0);
    ASSERT_TRUE(d->isTiled()) << "the RGBA face should be stored in tiles";
    d->release();

    // Points on and beside the seams at texel 128 (inside the triangle on triangle faces).
    const std::vector<std::pair<float, float>> quadPoints = {
        {0.5f, 0.5f},  {0.5f + 1 / 512.0f, 0.49f}, {0.25f, 0.5f}, {0.5f, 0.75f}, {0.51f, 0.52f},
        {0.999f, 0.5f}};
    const std::vector<std::pair<float, float>> trianglePoints = {
        {0.5f, 0.25f}, {0.25f, 0.5f}, {0.5f, 0.49f}, {0.49f, 0.49f}, {0.5f + 1 / 512.0f, 0.3f},
        {0.1f, 0.5f}};
    const auto& points = mesh == Ptex::mt_quad ? quadPoints : trianglePoints;
    // 0.005 of a face is about 1.3 texels: the kernels read the full 256x256.
    const float widths[] = {0.0f, 0.005f};
    for (int type = 0; type < 8; type++) {
      for (const auto& [u, v] : points) {
        for (float w : widths) {
          Lookup q = squareLookup(0, u, v, w);
          float a = evalOne(tiled.get(), F::FilterType(type), q);
          float b = evalOne(packed.get(), F::FilterType(type), q);
          EXPECT_NEAR(a, b, 1e-6f) << "mesh " << mesh << " type " << type << " at (" << u << ", "
                                   << v << ") width " << w;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quilt::ptexfilter

// Lookups no renderer should make but some will: NaN and infinite coordinates,
// footprints, widths and blurs, huge and negative widths, face ids far out of
// range. None may crash, read out of bounds or hang; each gives a defined
// result: nothing for a face that does not exist, finite values otherwise.

#include "FilterFixtures.h"

#include <fstream>

namespace quilt::ptexfilter {
namespace {

using F = PtexFilter;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct Texture {
  const char* name;
  TextureDef def;
};

std::vector<Texture> textures() {
  TextureDef black = q2Texture();
  black.uBorder = Ptex::m_black;
  black.vBorder = Ptex::m_black;
  TextureDef periodic = q2Texture(2);
  periodic.uBorder = Ptex::m_periodic;
  periodic.vBorder = Ptex::m_periodic;
  periodic.edgeMode = Ptex::efm_tanvec;
  return {{"clamp", q2Texture()},
          {"black", black},
          {"periodic", periodic},
          {"fan5", fanTexture(5)},
          {"triangles", t1Texture()}};
}

TEST(BadInput, OddNumbersGiveFiniteResults) {
  QUILT_ONLY_OUR_PTEX();
  const float odd[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 1e-40f, -0.0f};
  ScratchFolder folder;
  for (const Texture& t : textures()) {
    OpenTexture tx(writeTexture(folder, t.name, t.def));
    ASSERT_TRUE(tx);
    for (int type = 0; type < 8; type++) {
      for (float x : odd) {
        // Each argument in turn takes the odd value; the rest are ordinary.
        for (int arg = 0; arg < 8; arg++) {
          Lookup q = squareLookup(0, 0.4f, 0.4f, 0.1f);
          float* args[] = {&q.u, &q.v, &q.uw1, &q.vw1, &q.uw2, &q.vw2, &q.width, &q.blur};
          *args[arg] = x;
          float r = evalOne(tx.get(), F::FilterType(type), q, type % 2 == 1, 0.5f);
          EXPECT_TRUE(std::isfinite(r))
              << t.name << " type " << type << " argument " << arg << " = " << x << ": " << r;
        }
      }
    }
  }
}

TEST(BadInput, HugeAndNegativeWidthsBehaveAsTheirLimits) {
  QUILT_ONLY_OUR_PTEX();
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "q2", q2Texture()));
  ASSERT_TRUE(tx);
  Lookup q = squareLookup(4, 0.3f, 0.6f, 1.0f);
  for (int type = 1; type < 8; type++) {
    // Every width from a whole face on gives the same whole-face blend.
    Lookup wide = q;
    float atOne = evalOne(tx.get(), F::FilterType(type), wide);
    wide.width = 1e30f;
    EXPECT_EQ(evalOne(tx.get(), F::FilterType(type), wide), atOne) << type;
    wide.width = 1;
    wide.blur = 1e30f;
    EXPECT_EQ(evalOne(tx.get(), F::FilterType(type), wide), atOne) << type;
    // A negative width or blur shrinks the footprint to the one-texel minimum.
    Lookup narrow = q;
    narrow.width = 0;
    float atZero = evalOne(tx.get(), F::FilterType(type), narrow);
    narrow.width = -5;
    EXPECT_EQ(evalOne(tx.get(), F::FilterType(type), narrow), atZero) << type;
    narrow.width = 1;
    narrow.blur = -1e30f;
    EXPECT_EQ(evalOne(tx.get(), F::FilterType(type), narrow), atZero) << type;
  }
}

TEST(BadInput, BrokenAdjacencyDoesNotLeaveTheFile) {
  QUILT_ONLY_OUR_PTEX();
  // Neighbours named past the face count, and faces that name themselves on
  // every edge (a walk round their corners never ends by itself).
  TextureDef def;
  for (int f = 0; f < 3; f++) {
    std::vector<int> adj =
        f == 0 ? std::vector<int>{7, 1 << 20, -5, 3} : std::vector<int>{f, f, f, f};
    Ptex::FaceInfo info = faceInfo(3, 3, adj, {f, 1, 2, 3}, f == 2);
    def.faces.push_back(
        {info, texels8(info, 1, [f](int, int i, int j) { return 40 * f + i + j; }), {}});
  }
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "broken", def));
  ASSERT_TRUE(tx);
  for (int type = 0; type < 8; type++)
    for (int face = 0; face < 3; face++)
      for (float uv : {0.0f, 0.02f, 0.5f, 0.98f})
        for (float w : {0.05f, 0.3f, 0.7f, 1.5f}) {
          Lookup q = squareLookup(face, uv, uv, w);
          float r = evalOne(tx.get(), F::FilterType(type), q, true, 0.5f);
          EXPECT_TRUE(std::isfinite(r))
              << "type " << type << " face " << face << " at " << uv << " width " << w;
        }
}

TEST(BadInput, ATriangleFaceThatIsNotSquareFiltersAsZeros) {
  QUILT_ONLY_OUR_PTEX();
  // A 4x2 face in a file marked as a triangle mesh: no triangle face is stored
  // so, and the file's data cannot say what it should hold; every filter reads
  // it as zeros. A writer refuses such a face, so a quad file has its mesh type
  // (bytes 8 to 11) rewritten.
  TextureDef def;
  Ptex::FaceInfo info = faceInfo(2, 1, {}, {});
  def.faces.push_back(
      {info, texels8(info, 1, [](int, int i, int j) { return 100 + 10 * j + i; }), {}});
  ScratchFolder folder;
  const std::string path = writeTexture(folder, "tri4x2", def);
  ASSERT_FALSE(path.empty());
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(8);
    file.put(char(Ptex::mt_triangle));
    ASSERT_TRUE(file.good());
  }
  OpenTexture tx(path);
  ASSERT_TRUE(tx);
  ASSERT_EQ(tx.get()->meshType(), Ptex::mt_triangle);
  ASSERT_EQ(tx.get()->getFaceInfo(0).res.v(), 2);
  // Once loaded, a face is read from the reader's tables as well as through its object.
  for (int pass = 0; pass < 2; pass++)
    for (int type = 0; type < 8; type++)
      for (int a = 0; a < 8; a++)
        for (int b = 0; a + b < 8; b++) {
          const float u = (a + 0.3f) / 8, v = (b + 0.3f) / 8;
          EXPECT_EQ(evalOne(tx.get(), F::FilterType(type), squareLookup(0, u, v, 0.1f)), 0.0f)
              << "pass " << pass << " type " << type << " at " << u << ", " << v;
        }
}

}  // namespace
}  // namespace quilt::ptexfilter

/*
 * Bakes small meshes built in memory into Ptex files in a scratch folder, then opens the files
 * again and compares what they hold with expected values. A usual run goes from meshOf or a
 * hand-filled ObjMesh through bake, which gathers the notes and the report, to openTexture, which
 * reads the result. Tests that need the stage or face callbacks call bakePtex directly and guard
 * their face counters with a mutex, as faces may be finished on several threads. Expected texels
 * are worked out at texel centres, (x + 0.5) / size.
 */
#include "BakePtex.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

#include "FaceParameterisation.h"
#include "MeshAdjacency.h"
#include "MeshMetaData.h"
#include "ScratchFolder.h"
#include "TexturePattern.h"

namespace quilt {
namespace {

using test::ScratchFolder;

struct TextureCloser {
  void operator()(PtexTexture* t) const {
    if (t) t->release();
  }
};
using TextureHolder = std::unique_ptr<PtexTexture, TextureCloser>;

// A failed open is recorded without ending the test, because ASSERT_ macros cannot be used in a
// function that returns a value. The holder is then empty, so callers assert on it before they use
// it.
TextureHolder openTexture(const std::string& path) {
  Ptex::String error;
  PtexTexture* texture = PtexTexture::open(path.c_str(), error);
  EXPECT_NE(texture, nullptr) << error;
  return TextureHolder(texture);
}

ObjMesh meshOf(const std::vector<Vec3>& positions, const std::vector<std::vector<int>>& polygons) {
  ObjMesh mesh;
  mesh.positions = positions;
  for (const auto& p : polygons) mesh.addPolygon(p);
  return mesh;
}

struct Baked {
  bool ok = false;
  std::string error;
  std::vector<std::string> notes;
  BakeReport report;
};

// The message callback writes into b through a reference, which holds because b outlives the
// bakePtex call and the callbacks end with this function.
Baked bake(const ObjMesh& mesh, const BakeOptions& options, const std::string& path) {
  Baked b;
  BakeCallbacks callbacks;
  callbacks.onMessage = [&b](const std::string& note) { b.notes.push_back(note); };
  b.ok = bakePtex(mesh, options, path, b.report, b.error, callbacks);
  return b;
}

class BakePtex : public ::testing::Test {
 protected:
  ScratchFolder folder;
};

TEST_F(BakePtex, writesOneFacePerPolygonInOrderWithTheFaceTileLayout) {
  // A quad, a triangle and a pentagon at different places, so a face in the
  // wrong place or laid out the wrong way gets other texels.
  const ObjMesh mesh = meshOf({{0, 0, 0},
                               {1, 0, 0.2f},
                               {1.2f, 1, 0},
                               {0, 0.9f, 0.1f},
                               {2, 0, 0},
                               {3, 0.3f, 0.5f},
                               {2.2f, 1.4f, 0.3f},
                               {0, 2, 1},
                               {1, 2, 1},
                               {1.5f, 2.5f, 1},
                               {1, 3, 1},
                               {0, 3, 1}},
                              {{0, 1, 2, 3}, {4, 5, 6}, {7, 8, 9, 10, 11}});
  BakeOptions options;
  options.faceResLog2 = 3;
  options.pattern = PatternKind::noise;
  options.patternScale = 5;
  options.dataType = Ptex::dt_float;
  const std::string path = folder.file("order.ptx");
  const Baked baked = bake(mesh, options, path);
  ASSERT_TRUE(baked.ok) << baked.error;
  ASSERT_EQ(baked.notes.size(), 1u);
  EXPECT_NE(baked.notes[0].find("polygon 2 has 5 corners"), std::string::npos) << baked.notes[0];
  EXPECT_EQ(baked.report.constantFaces, 1);

  TextureHolder texture = openTexture(path);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->numFaces(), 3);
  EXPECT_EQ(texture->meshType(), Ptex::mt_quad);
  EXPECT_EQ(texture->numChannels(), 3);
  EXPECT_EQ(texture->alphaChannel(), -1);

  // Pattern space: the bounds' largest side spans patternScale units, and
  // the bounds' lower corner sits at (0.5, 0.5, 0.5).
  const Bounds3 bounds = mesh.bounds();
  // Here the bounds run from 0 to 3 in x and y and from 0 to 1 in z, so the scale is 5 / 3: vertex
  // 1 at (1, 0, 0.2) lands at about (2.17, 0.5, 0.83).
  const float scale = options.patternScale /
                      std::max({bounds.diagonal().x, bounds.diagonal().y, bounds.diagonal().z});
  for (int face = 0; face < 2; ++face) {
    ASSERT_EQ(texture->getFaceInfo(face).res, Ptex::Res(3, 3));
    const int n = mesh.cornerCount(face);
    Vec3 corners[4];
    for (int c = 0; c < n; ++c)
      corners[c] = (mesh.cornerPosition(face, c) - bounds.lower) * scale + Vec3{0.5f, 0.5f, 0.5f};
    std::vector<float> texels(8 * 8 * 3);
    texture->getData(face, texels.data(), 0);
    // Faces are 2^3 = 8 texels a side; texel 0 is sampled at 0.0625 and texel 7 at 0.9375, not at
    // the face's edges.
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // For the triangle this includes the upper-right half, which continues its plane.
        const TexelColour expected =
            noisePattern(pointInFace(corners, n, (x + 0.5f) / 8, (y + 0.5f) / 8));
        const float* got = &texels[(y * 8 + x) * 3];
        EXPECT_NEAR(got[0], expected.r, 1e-5) << "face " << face << " texel " << x << "," << y;
        EXPECT_NEAR(got[1], expected.g, 1e-5) << "face " << face << " texel " << x << "," << y;
        EXPECT_NEAR(got[2], expected.b, 1e-5) << "face " << face << " texel " << x << "," << y;
      }
    }
  }
  // The pentagon: a constant grey face of the same resolution.
  const Ptex::FaceInfo& ngon = texture->getFaceInfo(2);
  EXPECT_TRUE(ngon.isConstant());
  EXPECT_EQ(ngon.res, Ptex::Res(3, 3));
  float grey[3];
  texture->getPixel(2, 0, 0, grey, 0, 3);
  for (float g : grey) EXPECT_EQ(g, kConstantFaceGrey);
}

TEST_F(BakePtex, carriesTheMeshInItsMetaDataAndReportsEachPartOfTheWork) {
  // Vertex 7 at (9, 9, 9) belongs to no polygon, yet has to come back with the others: dropping it
  // would change the number of positions in the carried mesh.
  const ObjMesh mesh = meshOf(
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0.5f, 0}, {9, 9, 9}},
      {{0, 1, 2, 3}, {1, 4, 5, 6, 2}, {4, 6, 5}});
  BakeOptions options;
  options.faceResLog2 = 1;
  options.threads = 2;
  const std::string path = folder.file("carried.ptx");
  std::vector<std::pair<std::string, int64_t>> stages;
  std::mutex facesMutex;
  int faces = 0;
  std::vector<int> facesAtStage;
  BakeCallbacks callbacks;
  // Notes how many faces are done when a stage starts. The counts 0, 0, 3 thus show that writing
  // is announced after the third face has been reported, even with two threads.
  callbacks.onStage = [&](const std::string& label, int64_t total) {
    stages.emplace_back(label, total);
    std::lock_guard<std::mutex> lock(facesMutex);
    facesAtStage.push_back(faces);
  };
  callbacks.onFace = [&] {
    std::lock_guard<std::mutex> lock(facesMutex);
    ++faces;
  };
  BakeReport report;
  std::string error;
  ASSERT_TRUE(bakePtex(mesh, options, path, report, error, callbacks)) << error;
  // Writing the file, after the last face, is a part of its own.
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"finding the shared edges", -1}, {"baking faces", 3}, {"writing the Ptex file", -1}};
  EXPECT_EQ(stages, expected);
  EXPECT_EQ(facesAtStage, (std::vector<int>{0, 0, 3}));

  TextureHolder texture = openTexture(path);
  ASSERT_TRUE(texture);
  ObjMesh carried;
  ASSERT_EQ(readMeshMetaData(*texture->getMetaData(), carried, error), CarriedMesh::found) << error;
  EXPECT_EQ(carried.polygonStarts, mesh.polygonStarts);
  EXPECT_EQ(carried.cornerVertices, mesh.cornerVertices);
  ASSERT_EQ(carried.positions.size(), mesh.positions.size());
  for (size_t v = 0; v < mesh.positions.size(); ++v)
    EXPECT_EQ(carried.positions[v].x, mesh.positions[v].x);
}

TEST_F(BakePtex, storesTheAdjacencyOfSharedEdges) {
  // A cube of quads, and a strip whose triangles keep their left-edge links.
  const std::vector<Vec3> cubeCorners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                         {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  const ObjMesh cube =
      meshOf(cubeCorners,
             {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
  const ObjMesh strip = meshOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                               {{0, 1, 4, 3}, {1, 2, 4}, {4, 2, 5}});
  // Both meshes are written to the same path. The texture of the first is released at the end of
  // its pass, before the second bake replaces the file.
  for (const ObjMesh* mesh : {&cube, &strip}) {
    const std::string path = folder.file("adjacency.ptx");
    BakeOptions options;
    options.faceResLog2 = 1;
    const Baked baked = bake(*mesh, options, path);
    ASSERT_TRUE(baked.ok) << baked.error;
    TextureHolder texture = openTexture(path);
    ASSERT_TRUE(texture);
    const std::vector<FaceAdjacency> expected = computeAdjacency(*mesh);
    for (int f = 0; f < mesh->polygonCount(); ++f) {
      const Ptex::FaceInfo& info = texture->getFaceInfo(f);
      for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(info.adjface(e), expected[f].faces[e]) << "face " << f << " edge " << e;
        // An edge number has a meaning only where there is a neighbour; without one the face is
        // negative and the edge is not compared.
        if (expected[f].faces[e] >= 0) {
          EXPECT_EQ(int(info.adjedge(e)), expected[f].edges[e]) << "face " << f << " edge " << e;
        }
      }
    }
    // One link is checked without computeAdjacency: edge 3 of triangle 1 runs from its corner 2 to
    // corner 0, vertices 4 and 1, which is edge 1 of quad 0, from 1 to 4.
    if (mesh == &strip) {
      EXPECT_EQ(texture->getFaceInfo(1).adjface(3), 0);
    }
  }
}

TEST_F(BakePtex, convertsAnImageThroughTheMeshUvs) {
  // 2 x 2 image, top row red and green, bottom row blue and half-transparent white.
  RgbaImage image;
  image.width = image.height = 2;
  image.hasAlpha = true;
  image.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  const std::string pngPath = folder.file("tiny.png");
  std::string error;
  ASSERT_TRUE(writePng(pngPath, image, error)) << error;
  RgbaImage reread;
  ASSERT_TRUE(readPng(pngPath, reread, error)) << error;
  EXPECT_TRUE(reread.hasAlpha);

  ObjMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  mesh.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  mesh.addPolygon({0, 1, 2, 3}, {0, 1, 2, 3});
  mesh.addPolygon({1, 4, 2});  // no UVs
  BakeOptions options;
  // Two texels a side match the image's two: their centres at 0.25 and 0.75 fall on the centres of
  // image texels, so no neighbours are mixed in and the bytes can be compared exactly.
  options.faceResLog2 = 1;
  options.pattern = PatternKind::image;
  options.image = &reread;
  const std::string path = folder.file("image.ptx");
  const Baked baked = bake(mesh, options, path);
  ASSERT_TRUE(baked.ok) << baked.error;
  ASSERT_EQ(baked.notes.size(), 1u);
  EXPECT_NE(baked.notes[0].find("polygon 1 has no texture coordinates"), std::string::npos)
      << baked.notes[0];

  TextureHolder texture = openTexture(path);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->numChannels(), 4);
  EXPECT_EQ(texture->alphaChannel(), 3);
  uint8_t texels[2 * 2 * 4];
  texture->getData(0, texels, 0);
  // Face rows go up in t, image rows go down the picture: v = 0 is the bottom.
  const uint8_t expected[2 * 2 * 4] = {
      0,   0, 255, 255, 255, 255, 255, 128,   // face row 0: image bottom row
      255, 0, 0,   255, 0,   255, 0,   255};  // face row 1: image top row
  EXPECT_EQ(0, std::memcmp(texels, expected, sizeof texels));
  EXPECT_TRUE(texture->getFaceInfo(1).isConstant());
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(BakePtex, writesOnManyThreadsTheFileOfOneThread) {
  // Quads, triangles on both sides of their diagonals, and a pentagon.
  ObjMesh mesh;
  constexpr int kSide = 7;
  for (int y = 0; y <= kSide; ++y)
    for (int x = 0; x <= kSide; ++x)
      mesh.positions.push_back({float(x), float(y), 0.3f * float((x * y) % 3)});
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // The corners run round the cell from a to d: at x = 2, y = 1, a is 10, b 11, c 19 and d 18.
      // A triangle's face diagonal lies between its corners 1 and 2. {b, c, a} and {d, a, c}
      // therefore meet along their diagonals, while {a, b, c} and {a, c, d} share the edge a-c as
      // the left side of one and the bottom of the other.
      const int a = y * (kSide + 1) + x, b = a + 1, c = a + kSide + 2, d = a + kSide + 1;
      if ((x + y) % 3 == 0)
        mesh.addPolygon({a, b, c, d});
      else if ((x + y) % 3 == 1)
        mesh.addPolygon({a, b, c}), mesh.addPolygon({a, c, d});
      else
        mesh.addPolygon({b, c, a}), mesh.addPolygon({d, a, c});
    }
  }
  mesh.addPolygon({0, 1, 2, 3, 4});
  BakeOptions options;
  options.faceResLog2 = 4;
  std::string expected;
  // One thread has to come first, since its file is the measure for the other two.
  for (int threads : {1, 3, 8}) {
    options.threads = threads;
    const std::string path = folder.file("threads" + std::to_string(threads) + ".ptx");
    int faces = 0;
    std::mutex counting;
    BakeCallbacks callbacks;
    callbacks.onFace = [&] {
      std::lock_guard<std::mutex> lock(counting);
      ++faces;
    };
    BakeReport report;
    std::string error;
    ASSERT_TRUE(bakePtex(mesh, options, path, report, error, callbacks)) << error;
    EXPECT_EQ(faces, mesh.polygonCount()) << threads << " threads";
    EXPECT_EQ(report.constantFaces, 1) << threads << " threads";
    const std::string bytes = bytesOf(path);
    if (threads == 1) expected = bytes;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files; the sizes
    // are shown instead.
    EXPECT_TRUE(bytes == expected) << threads << " threads: " << bytes.size() << " bytes, "
                                   << expected.size() << " on one thread";
  }
}

// An image whose texels spell out where they are: red counts columns, green
// rows from the bottom, so a texel baked from it tells the UV it was taken at.
RgbaImage uvRamp() {
  RgbaImage image;
  image.width = image.height = 256;
  image.pixels.resize(256 * 256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = image.pixel(x, y);
      p[0] = uint8_t(x);
      p[1] = uint8_t(255 - y);
      p[2] = 0;
      p[3] = 255;
    }
  }
  return image;
}

TEST_F(BakePtex, fillsATrianglesUpperRightHalfWithThePolygonBeyondItsDiagonal) {
  // Triangle 0's diagonal (corner 1 to 2) is triangle 1's edge 2->1, and its
  // UVs run on across it to triangle 1's far corner. Triangle 2's diagonal
  // meets triangle 3 at a UV seam, so its face continues its own UVs instead.
  ObjMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1},
                    {3, 0, 0}, {4, 0, 0}, {3, 1, 0}, {4, 1, 0}};
  mesh.texcoords = {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.1f, 0.5f},
                    {0.8f, 0.9f}, {0.6f, 0.6f}, {0.7f, 0.7f}};
  mesh.addPolygon({0, 1, 2}, {0, 1, 2});
  mesh.addPolygon({2, 1, 3}, {2, 1, 3});
  mesh.addPolygon({4, 5, 6}, {0, 1, 2});
  // Gives the shared vertices 6 and 5 the UVs (0.6, 0.6) and (0.7, 0.7), where triangle 2 has
  // (0.1, 0.5) and (0.5, 0.1); this difference is the seam.
  mesh.addPolygon({6, 5, 7}, {4, 5, 3});
  const RgbaImage image = uvRamp();
  BakeOptions options;
  options.faceResLog2 = 3;
  options.pattern = PatternKind::image;
  options.image = &image;
  // Float texels keep fractions between two image columns; 8-bit ones would round to steps of
  // 1/255, far coarser than the tolerance of 1e-4.
  options.dataType = Ptex::dt_float;
  const std::string path = folder.file("diagonal.ptx");
  const Baked baked = bake(mesh, options, path);
  ASSERT_TRUE(baked.ok) << baked.error;
  TextureHolder texture = openTexture(path);
  ASSERT_TRUE(texture);

  const Vec2 corners[3] = {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.1f, 0.5f}};
  const Vec2 beyond{0.8f, 0.9f};
  for (int face : {0, 2}) {
    float texels[8 * 8 * 3];
    texture->getData(face, texels, 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Texel (7, 4) has s = 0.9375 and t = 0.5625, a sum of 1.5. On face 0 that gives (-0.2,
        // -0.3) + (0.7, 0.4) * s + (0.3, 0.8) * t = (0.625, 0.525); on face 2 it gives (0.475,
        // 0.325). Where x + y is 7 the sum is exactly 1 and both formulas agree, as they share the
        // line from corner 1 to corner 2.
        const float s = (x + 0.5f) / 8, t = (y + 0.5f) / 8;
        // Lower left: the triangle. Upper right of face 0: laid over
        // triangle 1, (1,0) and (0,1) on the shared corners, (1,1) on its
        // far corner; of face 2: the triangle's own UVs, continued.
        const Vec2 expected =
            face == 0 && s + t > 1
                ? corners[1] + corners[2] - beyond + (beyond - corners[2]) * s +
                      (beyond - corners[1]) * t
                : corners[0] + (corners[1] - corners[0]) * s + (corners[2] - corners[0]) * t;
        // The checks below turn a colour back into a UV: column x holds x / 255 and has its centre
        // at (x + 0.5) / 256. A stored 0.2992 is column 76.3, hence u is about 0.3.
        const float* got = &texels[(y * 8 + x) * 3];
        EXPECT_NEAR((got[0] * 255 + 0.5f) / 256, expected.x, 1e-4)
            << "face " << face << " texel " << x << "," << y;
        EXPECT_NEAR((got[1] * 255 + 0.5f) / 256, expected.y, 1e-4)
            << "face " << face << " texel " << x << "," << y;
      }
    }
  }
  // Each pair of triangles shares one edge. A triangle's diagonal runs across the square face and
  // is none of its four sides, so Ptex has no place for a link there.
  EXPECT_EQ(baked.report.sharedEdges, 2);
  EXPECT_EQ(baked.report.unlinkedEdges, 2);  // both diagonals
}

TEST_F(BakePtex, limitsTheNotesAboutUnsupportedPolygons) {
  ObjMesh mesh;
  for (int i = 0; i < 25; ++i) mesh.positions.push_back({float(i), float(i * i % 7), 0});
  for (int i = 0; i < 25; ++i)
    mesh.addPolygon({i, (i + 1) % 25, (i + 2) % 25, (i + 3) % 25, (i + 4) % 25});
  const Baked baked = bake(mesh, BakeOptions{}, folder.file("ngons.ptx"));
  ASSERT_TRUE(baked.ok) << baked.error;
  // 20 polygons get a note of their own and one line sums up the other 5, while the report still
  // counts all 25.
  ASSERT_EQ(baked.notes.size(), 21u);
  EXPECT_EQ(baked.notes.back(), "... and 5 more such polygons");
  EXPECT_EQ(baked.report.constantFaces, 25);
}

// The folder in the path is not created by this test, so the bake has to return false with a
// reason.
TEST_F(BakePtex, reportsAFileItCannotWrite) {
  const ObjMesh mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  const Baked baked = bake(mesh, BakeOptions{}, folder.file("missing-folder/out.ptx"));
  EXPECT_FALSE(baked.ok);
  EXPECT_FALSE(baked.error.empty());
}

}  // namespace
}  // namespace quilt

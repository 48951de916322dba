// The mesh a Ptex file carries in its meta data: written as the three keys
// other Ptex tools read, read back as the mesh, and refused, saying why,
// when it is not a mesh.

#include "MeshMetaData.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// A Ptex file of one face a polygon, with meta data written by `meta`.
class CarriedMeshFile {
 public:
  // Writes the whole file at once, so `meta` is called only during construction and may refer to
  // the caller's locals. Failures use EXPECT and a plain return because the ASSERT macros can't be
  // used in a constructor.
  explicit CarriedMeshFile(const std::function<void(PtexWriter&)>& meta, int faces = 2) {
    Ptex::String error;
    PtexWriter* writer =
        PtexWriter::open(path_.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, faces, error);
    EXPECT_NE(writer, nullptr) << error.c_str();
    if (!writer) return;
    meta(*writer);
    // Res(0, 0) holds base-2 logarithms, so a face is 1 x 1 texel and, with one 8-bit channel,
    // this single byte is all its data.
    const uint8_t grey = 128;
    for (int f = 0; f < faces; ++f)
      writer->writeConstantFace(f, Ptex::FaceInfo(Ptex::Res(0, 0)), &grey);
    EXPECT_TRUE(writer->close(error)) << error.c_str();
    writer->release();
  }

  // Opens the file afresh, so the mesh comes from what was stored. A file that does not open fails
  // the test here and also counts as bad.
  quilt::CarriedMesh read(quilt::ObjMesh& mesh, std::string& error) const {
    Ptex::String openError;
    PtexTexture* texture = PtexTexture::open(path_.c_str(), openError);
    EXPECT_NE(texture, nullptr) << openError.c_str();
    if (!texture) return quilt::CarriedMesh::bad;
    // Must run before the release below, as the meta data is reached through the texture.
    const quilt::CarriedMesh carried =
        quilt::readMeshMetaData(*texture->getMetaData(), mesh, error);
    texture->release();
    return carried;
  }

 private:
  // Must stay declared before `path_`, whose initializer calls it: members are initialized in the
  // order of declaration.
  quilt::test::ScratchFolder folder_;
  std::string path_ = folder_.file("carried-mesh.ptx");
};

// A quad and a triangle sharing an edge, one vertex unused.
quilt::ObjMesh quadAndTriangle() {
  // The quad runs the shared edge from 1 to 2 and the triangle from 2 to 1. Vertex 5 is in no
  // polygon, which shows whether unused positions survive the round trip.
  quilt::ObjMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5f}, {0, 1, 0}, {2, 0.5f, -1}, {9, 9, 9}};
  mesh.addPolygon({0, 1, 2, 3});
  mesh.addPolygon({1, 4, 2});
  return mesh;
}

TEST(MeshMetaData, WritesTheThreeKeysAndReadsTheMeshBack) {
  const quilt::ObjMesh mesh = quadAndTriangle();
  const CarriedMeshFile file(
      [&mesh](PtexWriter& writer) { quilt::writeMeshMetaData(writer, mesh); });
  quilt::ObjMesh read;
  std::string error;
  ASSERT_EQ(file.read(read, error), quilt::CarriedMesh::found) << error;
  EXPECT_EQ(read.polygonStarts, mesh.polygonStarts);
  EXPECT_EQ(read.cornerVertices, mesh.cornerVertices);
  // The 4 + 3 corners all read -1, since the three keys hold no texture coordinates.
  EXPECT_EQ(read.cornerTexcoords, std::vector<int>(7, -1));
  ASSERT_EQ(read.positions.size(), mesh.positions.size());
  for (size_t v = 0; v < mesh.positions.size(); ++v) {
    // Compared exactly, as the positions are stored as floats and nothing may round them.
    EXPECT_EQ(read.positions[v].x, mesh.positions[v].x);
    EXPECT_EQ(read.positions[v].y, mesh.positions[v].y);
    EXPECT_EQ(read.positions[v].z, mesh.positions[v].z);
  }
}

TEST(MeshMetaData, AFileWithoutTheKeysCarriesNone) {
  // Meta data of another kind is no fault: the answer is none, not bad.
  const CarriedMeshFile file([](PtexWriter& writer) { writer.writeMeta("author", "someone"); });
  quilt::ObjMesh mesh;
  std::string error;
  EXPECT_EQ(file.read(mesh, error), quilt::CarriedMesh::none);
}

TEST(MeshMetaData, ABadMeshIsRefusedSayingWhy) {
  // A sound mesh for the cases to break in one place each: 4 + 3 = 7 corners match the seven
  // indices, and 15 numbers make five vertices, 0 to 4.
  const std::vector<int32_t> counts = {4, 3}, indices = {0, 1, 2, 3, 1, 4, 2};
  const std::vector<float> positions(15, 0.5f);
  const auto withMesh = [](std::vector<int32_t> c, std::vector<int32_t> i, std::vector<float> p) {
    // Captures copies, because the function is called only after withMesh has returned and its
    // parameters are gone.
    return [c, i, p](PtexWriter& writer) {
      writer.writeMeta(quilt::kFaceVertCountsKey, c.data(), int(c.size()));
      writer.writeMeta(quilt::kFaceVertIndicesKey, i.data(), int(i.size()));
      writer.writeMeta(quilt::kVertPositionsKey, p.data(), int(p.size()));
    };
  };
  std::vector<float> infinite = positions;
  // Number 7 is the y of vertex 2 (7 / 3 = 2, remainder 1), the vertex the message must name.
  infinite[7] = INFINITY;
  // `reason` is a piece of the expected message. Counting is from 0: in {0, 1, 2, 3, 1, 5, 2}
  // corner 5 names vertex 5, one past the last. The two-corner case has only six indices, so that
  // 4 + 2 still adds up and the corner count alone is wrong.
  const struct {
    const char* name;
    std::function<void(PtexWriter&)> meta;
    const char* reason;
  } cases[] = {
      {"a polygon of two corners", withMesh({4, 2}, {0, 1, 2, 3, 1, 4}, positions),
       "polygon 1 has 2 corners in PtexFaceVertCounts"},
      {"corners the counts do not add up to", withMesh(counts, {0, 1, 2, 3, 1, 4}, positions),
       "have 7 corners, but PtexFaceVertIndices holds 6"},
      {"a vertex that is not there", withMesh(counts, {0, 1, 2, 3, 1, 5, 2}, positions),
       "corner 5 of PtexFaceVertIndices names vertex 5, but there are 5"},
      {"a negative vertex", withMesh(counts, {0, 1, 2, 3, 1, -1, 2}, positions), "names vertex -1"},
      {"positions not in threes", withMesh(counts, indices, std::vector<float>(14, 0.5f)),
       "holds 14 numbers, not x, y and z"},
      {"a position that is not finite", withMesh(counts, indices, infinite),
       "vertex 2 of PtexVertPositions"},
      {"a key missing",
       [&](PtexWriter& writer) {
         // Two of the three keys are written: a partial mesh must be reported as bad rather than
         // taken for a file without one.
         writer.writeMeta(quilt::kFaceVertCountsKey, counts.data(), int(counts.size()));
         writer.writeMeta(quilt::kVertPositionsKey, positions.data(), int(positions.size()));
       },
       "part of a mesh but no PtexFaceVertIndices"},
      {"positions of another type",
       [&](PtexWriter& writer) {
         // The same 15 values as doubles, so that only the stored type differs from the sound
         // mesh.
         const std::vector<double> wide(positions.begin(), positions.end());
         writer.writeMeta(quilt::kFaceVertCountsKey, counts.data(), int(counts.size()));
         writer.writeMeta(quilt::kFaceVertIndicesKey, indices.data(), int(indices.size()));
         writer.writeMeta(quilt::kVertPositionsKey, wide.data(), int(wide.size()));
       },
       "PtexVertPositions holds double values, not float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file and an empty mesh for each case, so nothing carries over from the one before.
    const CarriedMeshFile file(c.meta);
    quilt::ObjMesh mesh;
    std::string error;
    EXPECT_EQ(file.read(mesh, error), quilt::CarriedMesh::bad);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace

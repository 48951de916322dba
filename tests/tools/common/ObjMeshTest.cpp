/*
 * Runs small OBJ texts through parseObjMesh and checks the flat arrays it fills or the error it
 * returns. A polygon is reached through firstCorner(p), which gives its start in cornerVertices
 * and cornerTexcoords, with cornerCount(p) entries from there. Each parse gets a fresh mesh and
 * error string, so no result carries over.
 */
#include "ObjMesh.h"

#include <gtest/gtest.h>

namespace quilt {
namespace {

TEST(ObjMesh, keepsPolygonsInFileOrderAcrossGroupsWithoutTriangulating) {
  const char* text =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
      "vt 0 0\nvt 1 0\nvt 1 1\n"
      "g first\nf 1 2 3 4\n"
      "g second\nf 2 5 6\nf 1/1 2/2 5/3 6 4\n"
      "g first\nf 4 3 2\n";
  ObjMesh mesh;
  std::string error;
  ASSERT_TRUE(parseObjMesh(text, mesh, error)) << error;
  ASSERT_EQ(mesh.polygonCount(), 4);
  // OBJ counts vertices from 1 and the mesh from 0, so "f 2 5 6" is expected as {1, 4, 5}.
  const std::vector<std::vector<int>> expected = {
      {0, 1, 2, 3}, {1, 4, 5}, {0, 1, 4, 5, 3}, {3, 2, 1}};
  for (int p = 0; p < 4; ++p) {
    // Stops the test on a wrong count, because the loop below would index past expected[p].
    ASSERT_EQ(mesh.cornerCount(p), int(expected[p].size())) << "polygon " << p;
    for (int c = 0; c < mesh.cornerCount(p); ++c)
      EXPECT_EQ(mesh.cornerVertices[mesh.firstCorner(p) + c], expected[p][c]) << "polygon " << p;
  }
  // Texture coordinates per corner; a corner without one is -1.
  EXPECT_FALSE(mesh.hasTexcoords(0));
  // Polygon 2 is "f 1/1 2/2 5/3 6 4": its third corner names texture coordinate 3, stored as 2,
  // and its fourth names none.
  EXPECT_EQ(mesh.cornerTexcoords[mesh.firstCorner(2) + 2], 2);
  EXPECT_EQ(mesh.cornerTexcoords[mesh.firstCorner(2) + 3], -1);
  // Corner 2 of polygon 1 is file vertex 6, "v 2 1 0".
  EXPECT_FLOAT_EQ(mesh.cornerPosition(1, 2).x, 2.0f);
}

TEST(ObjMesh, reportsFilesItCannotUse) {
  struct Case {
    const char* name;
    const char* text;
    const char* errorPart;
  };
  const Case cases[] = {
      {"no polygon", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "no polygon"},
      {"empty", "", "no polygon"},
      // The reader would drop these polygons and renumber the ones after them.
      {"two corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2\nf 1 2 3\n",
       "line 5: a polygon of 2 corners"},
      {"one corner", "v 0 0 0\nv 1 0 0\nv 0 1 0\n  f 3\nf 1 2 3\n",
       "line 4: a polygon of 1 corner;"},
      {"no corner", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf\n", "line 5: a polygon of 0 corners"},
      {"counted over CR LF and CR", "v 0 0 0\r\nv 1 0 0\rv 0 1 0\r\n\r\nf 1 2\n",
       "line 5: a polygon of 2"},
      // The reader would take these as 0, or as values no pattern or camera can use.
      {"infinite", "v 0 0 0\nv inf 0 0\nv 0 1 0\nf 1 2 3\n",
       "line 2: vertex coordinate 'inf' is not a finite"},
      {"not a number", "v 0 0 0\nv 1 0 0\nv 0 -nan 0\nf 1 2 3\n",
       "line 3: vertex coordinate '-nan'"},
      {"beyond a float", "v 0 0 1e39\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
       "line 1: vertex coordinate '1e39'"},
      {"a word", "v 0 0 0\nv 1 zero 0\nv 0 1 0\nf 1 2 3\n", "line 2: vertex coordinate 'zero'"},
      {"two coordinates", "v 0 0 0\nv 1 0\nv 0 1 0\nf 1 2 3\n",
       "line 2: a vertex needs three coordinates"},
  };
  for (const Case& c : cases) {
    ObjMesh mesh;
    std::string error;
    EXPECT_FALSE(parseObjMesh(c.text, mesh, error)) << c.name;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ObjMesh, takesVertexColoursAndWeightsAfterThePosition) {
  ObjMesh mesh;
  std::string error;
  // One extra number is a weight and three are a colour; the third vertex has neither, so the
  // forms may be mixed in one file.
  ASSERT_TRUE(parseObjMesh("v 0 0 0 1\nv 1 0 0 0.5 0.5 0.5\nv 0 1 0\nf 1 2 3\n", mesh, error))
      << error;
  EXPECT_EQ(mesh.polygonCount(), 1);
}

TEST(ObjMesh, namesTheMissingFile) {
  ObjMesh mesh;
  std::string error;
  EXPECT_FALSE(loadObjMesh("/nonexistent/mesh.obj", mesh, error));
  EXPECT_NE(error.find("/nonexistent/mesh.obj"), std::string::npos) << error;
}

}  // namespace
}  // namespace quilt

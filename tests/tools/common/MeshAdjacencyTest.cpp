#include "MeshAdjacency.h"

#include <gtest/gtest.h>

namespace quilt {
namespace {

ObjMesh meshOf(int vertexCount, const std::vector<std::vector<int>>& polygons) {
  ObjMesh mesh;
  for (int v = 0; v < vertexCount; ++v) mesh.positions.push_back({float(v), 0, 0});
  for (const auto& p : polygons) mesh.addPolygon(p);
  return mesh;
}

// The vertices at the ends of face edge e, in the direction the face runs it.
std::pair<int, int> faceEdgeVertices(const ObjMesh& mesh, int polygon, int faceEdge) {
  const int n = mesh.cornerCount(polygon);
  for (int k = 0; k < n; ++k) {
    if (faceEdgeOfPolygonEdge(n, k) != faceEdge) continue;
    const int* c = &mesh.cornerVertices[mesh.firstCorner(polygon)];
    return {c[k], c[(k + 1) % n]};
  }
  return {-1, -1};
}

// Every link goes both ways and joins the same mesh edge, run in opposite
// directions by the two faces.
void expectMutualAndGeometric(const ObjMesh& mesh, const std::vector<FaceAdjacency>& adjacency) {
  for (int f = 0; f < mesh.polygonCount(); ++f) {
    for (int e = 0; e < 4; ++e) {
      const int g = adjacency[f].faces[e];
      if (g < 0) continue;
      const int ge = adjacency[f].edges[e];
      EXPECT_EQ(adjacency[g].faces[ge], f) << "face " << f << " edge " << e;
      EXPECT_EQ(adjacency[g].edges[ge], e) << "face " << f << " edge " << e;
      const auto mine = faceEdgeVertices(mesh, f, e);
      const auto theirs = faceEdgeVertices(mesh, g, ge);
      EXPECT_EQ(mine.first, theirs.second) << "face " << f << " edge " << e;
      EXPECT_EQ(mine.second, theirs.first) << "face " << f << " edge " << e;
    }
  }
}

TEST(MeshAdjacency, facesOfPolygonEdges) {
  struct Case {
    int corners, edge, faceEdge;
    FaceShape shape = FaceShape::quad;
  };
  const Case cases[] = {
      {4, 0, 0},
      {4, 1, 1},
      {4, 2, 2},
      {4, 3, 3},  // a quad's edges are its face's
      {3, 0, 0},
      {3, 1, -1},
      {3, 2, 3},  // a triangle's diagonal is no face edge
      {5, 0, -1},
      {5, 4, -1},  // n-gons are not laid out
      // In triangle faces every edge of a triangle is its face's, and nothing else has a face.
      {3, 0, 0, FaceShape::triangle},
      {3, 1, 1, FaceShape::triangle},
      {3, 2, 2, FaceShape::triangle},
      {4, 0, -1, FaceShape::triangle},
  };
  for (const Case& c : cases)
    EXPECT_EQ(faceEdgeOfPolygonEdge(c.corners, c.edge, c.shape), c.faceEdge)
        << c.corners << "/" << c.edge;
}

TEST(MeshAdjacency, cubeHasEveryEdgeLinkedBothWays) {
  // Outward-wound unit cube: vertex i at (i&1, i>>1&1, i>>2&1).
  const ObjMesh cube = meshOf(
      8, {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
  AdjacencyReport report;
  const std::vector<FaceAdjacency> adjacency = computeAdjacency(cube, &report);
  for (int f = 0; f < 6; ++f)
    for (int e = 0; e < 4; ++e)
      EXPECT_GE(adjacency[f].faces[e], 0) << "face " << f << " edge " << e;
  expectMutualAndGeometric(cube, adjacency);
  EXPECT_EQ(report.flippedEdges, 0);
  EXPECT_EQ(report.nonManifoldEdges, 0);
  // Face 0's bottom edge 0->2 is face 4's left edge 2->0.
  EXPECT_EQ(adjacency[0].faces[0], 4);
  EXPECT_EQ(adjacency[0].edges[0], 3);
}

TEST(MeshAdjacency, quadAndTriangleStripLinksOnlyFaceEdges) {
  // quad 0: 0 1 4 3; tri 1: 1 2 4, whose edge 4->1 (its face's left edge)
  // is the quad's right edge; tri 2: 2 5 4, across tri 1's diagonal 2->4;
  // tri 3: 5 2 7, across tri 2's bottom edge 2->5.
  const ObjMesh strip = meshOf(8, {{0, 1, 4, 3}, {1, 2, 4}, {2, 5, 4}, {5, 2, 7}});
  const std::vector<FaceAdjacency> adjacency = computeAdjacency(strip);
  struct Expected {
    int faces[4];
    int edges[4];
  };
  const Expected expected[4] = {
      {{-1, 1, -1, -1}, {0, 3, 0, 0}},
      {{-1, -1, -1, 0}, {0, 0, 0, 1}},
      {{3, -1, -1, -1}, {0, 0, 0, 0}},  // the diagonal of tri 1 is a border
      {{2, -1, -1, -1}, {0, 0, 0, 0}},
  };
  for (int f = 0; f < 4; ++f) {
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(adjacency[f].faces[e], expected[f].faces[e]) << "face " << f << " edge " << e;
      EXPECT_EQ(adjacency[f].edges[e], expected[f].edges[e]) << "face " << f << " edge " << e;
    }
  }
  expectMutualAndGeometric(strip, adjacency);
}

TEST(MeshAdjacency, edgesPtexCannotExpressBecomeBordersAndAreCounted) {
  // Quads 0 and 1 share edge 1-2 running the same way (mirrored winding);
  // quads 2, 3 and 4 all share edge 4-5.
  const ObjMesh mesh =
      meshOf(10, {{0, 1, 2, 3}, {1, 2, 6, 7}, {4, 5, 8, 9}, {5, 4, 0, 3}, {5, 4, 7, 6}});
  AdjacencyReport report;
  const std::vector<FaceAdjacency> adjacency = computeAdjacency(mesh, &report);
  EXPECT_EQ(report.flippedEdges, 1);
  EXPECT_EQ(report.nonManifoldEdges, 1);
  EXPECT_EQ(adjacency[0].faces[1], -1);
  EXPECT_EQ(adjacency[1].faces[0], -1);
  for (int f = 2; f < 5; ++f) EXPECT_EQ(adjacency[f].faces[0], -1) << "face " << f;
}

// A grid of `columns` x `rows` quads, each split into two triangles along
// its diagonal from corner a (lower left) to corner c (upper right), the
// corners of each triangle listed from `firstCorner` on: 0 gives (a b c)
// and (a c d), 1 gives (b c a) and (d a c). Which edges are legs on both
// sides follows from that alone: with 0 only the quads' own diagonals, with
// 1 only the edges between quads.
ObjMesh splitGrid(int columns, int rows, int firstCorner) {
  ObjMesh mesh;
  for (int y = 0; y <= rows; ++y)
    for (int x = 0; x <= columns; ++x) mesh.positions.push_back({float(x), float(y), 0});
  auto vertex = [columns](int x, int y) { return y * (columns + 1) + x; };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const int a = vertex(x, y), b = vertex(x + 1, y), c = vertex(x + 1, y + 1),
                d = vertex(x, y + 1);
      if (firstCorner == 0) {
        mesh.addPolygon({a, b, c});
        mesh.addPolygon({a, c, d});
      } else {
        mesh.addPolygon({b, c, a});
        mesh.addPolygon({d, a, c});
      }
    }
  }
  return mesh;
}

TEST(MeshAdjacency, aSharedEdgeIsLinkedExactlyWhereItIsALegOnBothSides) {
  constexpr int kColumns = 4, kRows = 3;
  constexpr int kInsideQuads = kColumns * kRows;
  constexpr int kBetweenQuads = (kColumns - 1) * kRows + (kRows - 1) * kColumns;
  struct Case {
    int firstCorner;
    int linked;
  };
  for (const Case& c : {Case{0, kInsideQuads}, Case{1, kBetweenQuads}}) {
    const ObjMesh mesh = splitGrid(kColumns, kRows, c.firstCorner);
    AdjacencyReport report;
    const std::vector<FaceAdjacency> adjacency = computeAdjacency(mesh, &report);
    EXPECT_EQ(report.sharedEdges, kInsideQuads + kBetweenQuads) << c.firstCorner;
    EXPECT_EQ(report.unlinkedEdges, kInsideQuads + kBetweenQuads - c.linked) << c.firstCorner;
    int linkedSlots = 0;
    for (const FaceAdjacency& face : adjacency) {
      EXPECT_EQ(face.faces[1], -1);  // a triangle's face has no right
      EXPECT_EQ(face.faces[2], -1);  // and no top neighbour
      linkedSlots += (face.faces[0] >= 0) + (face.faces[3] >= 0);
    }
    EXPECT_EQ(linkedSlots, 2 * c.linked) << c.firstCorner;
    expectMutualAndGeometric(mesh, adjacency);
  }
}

TEST(MeshAdjacency, findsThePolygonAcrossEachTrianglesDiagonal) {
  // Triangle 0's diagonal 1->2 is triangle 1's leg 2->1, triangle 1's
  // diagonal 1->3 is quad 2's edge 3->1, and the quad has no diagonal.
  ObjMesh mesh = meshOf(6, {{0, 1, 2}, {2, 1, 3}, {3, 1, 4, 5}});
  const std::vector<DiagonalNeighbour> across = neighboursAcrossDiagonals(mesh);
  ASSERT_EQ(across.size(), 3u);
  EXPECT_EQ(across[0].polygon, 1);
  EXPECT_EQ(across[0].polygonEdge, 0);
  EXPECT_EQ(across[1].polygon, 2);
  EXPECT_EQ(across[1].polygonEdge, 0);
  EXPECT_EQ(across[2].polygon, -1);
}

TEST(MeshAdjacency, polygonsOfOtherThanThreeOrFourCornersLinkNothing) {
  const ObjMesh mesh = meshOf(7, {{0, 1, 2, 3, 4}, {1, 0, 5, 6}});
  const std::vector<FaceAdjacency> adjacency = computeAdjacency(mesh);
  for (int f = 0; f < 2; ++f)
    for (int e = 0; e < 4; ++e)
      EXPECT_EQ(adjacency[f].faces[e], -1) << "face " << f << " edge " << e;
}

}  // namespace
}  // namespace quilt

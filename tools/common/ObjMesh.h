// A polygon mesh as an OBJ file holds it: positions, optional texture
// coordinates, and polygons in file order, each a list of corners. Polygon
// index i is the host's polygon index once the mesh is imported, so it is
// also the Ptex face id.
#pragma once

#include <string>
#include <vector>

#include "VectorMath.h"

namespace quilt {

struct ObjMesh {
  std::vector<Vec3> positions;
  std::vector<Vec2> texcoords;
  // Per corner, all polygons one after another: position index, and texture
  // coordinate index or -1 where the file gives none.
  std::vector<int> cornerVertices;
  std::vector<int> cornerTexcoords;
  // Polygon p's corners are [polygonStarts[p], polygonStarts[p + 1]).
  std::vector<int> polygonStarts{0};

  int polygonCount() const { return int(polygonStarts.size()) - 1; }
  int cornerCount(int polygon) const { return polygonStarts[polygon + 1] - polygonStarts[polygon]; }
  int firstCorner(int polygon) const { return polygonStarts[polygon]; }
  Vec3 cornerPosition(int polygon, int corner) const {
    return positions[cornerVertices[firstCorner(polygon) + corner]];
  }
  // True when every corner of the polygon has a texture coordinate.
  bool hasTexcoords(int polygon) const;
  Bounds3 bounds() const;

  void addPolygon(const std::vector<int>& vertices, const std::vector<int>& texcoords = {});
};

// Reads an OBJ file (or OBJ text, for tests). Polygons are kept as written,
// not triangulated. Returns false with a message when the file cannot be
// read, holds no polygon, or has a line the tools refuse (see ObjTextCheck.h:
// a polygon of fewer than 3 corners, a position that is not finite), which
// the message names by its number; warnings of the parser go to `warnings`.
// The text is read on `threads` threads (0: defaultThreadCount()) where it
// holds only plain statements (ObjChunks.h), else by the general OBJ reader.
bool loadObjMesh(const std::string& path, ObjMesh& mesh, std::string& error,
                 std::string* warnings = nullptr, int threads = 0);
bool parseObjMesh(const std::string& text, ObjMesh& mesh, std::string& error,
                  std::string* warnings = nullptr, int threads = 0);
// The same, always by the general OBJ reader on one thread.
bool parseObjMeshSerially(const std::string& text, ObjMesh& mesh, std::string& error,
                          std::string* warnings = nullptr);

}  // namespace quilt

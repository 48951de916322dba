// What the end-to-end tests share: where the built programs and the bundled
// example are, and the bundled mesh as the preview's default camera sees it,
// projected independently of the preview's rasteriser.
#pragma once

#include <string>
#include <vector>

#include "Camera.h"
#include "ObjMesh.h"
#include "ToolRun.h"

namespace quilt::preview {

using test::fileExists;
using test::readFile;
using test::RunSetup;
using test::runTool;
using test::ScratchFolder;
using test::ToolResult;
using test::writeFile;

inline std::string previewProgram() { return QUILT_PREVIEW_PROGRAM; }
inline std::string bakeProgram() { return QUILT_BAKE_PROGRAM; }
inline std::string bundledMesh() {
  return std::string(QUILT_SOURCE_DIR) + "/examples/quilt-demo.obj";
}

// A mesh's polygons of 3 or 4 corners on screen, as fans from corner 0 (as
// the preview splits them), with the face-tile UVs of their corners.
class ScreenMesh {
 public:
  ScreenMesh(const ObjMesh& mesh, const Camera& camera);

  // The polygon nearest the camera at a point of the picture (pixel units,
  // y down), or -1 where none is. With `uv`, also the face-tile UV the
  // layout gives that point: its polygon's corner UVs, interpolated
  // perspective-correctly.
  int frontPolygonAt(float x, float y, Vec2* uv = nullptr) const;

  // The same front polygon at the point and at four points `reach` pixels
  // away from it: the point lies well inside that polygon's picture. -1 when
  // they differ or any is uncovered.
  int solidPolygonAt(float x, float y, float reach) const;
  // Some polygon at the point and at eight points on a ring `reach` pixels
  // around it: the point lies well inside the mesh's silhouette.
  bool coveredAround(float x, float y, float reach) const;
  // No polygon at the point or on that ring: well outside the silhouette.
  bool clearAround(float x, float y, float reach) const;

 private:
  // How many of the point and its ring are covered (0 to 9).
  int coveredCount(float x, float y, float reach) const;

  struct Triangle {
    float x[3], y[3], invDepth[3];
    Vec2 uv[3];
    float minX, minY, maxX, maxY;
    int polygon;
  };
  std::vector<Triangle> triangles_;
  // Triangles whose bounds meet each kCell x kCell square of the picture.
  static constexpr int kCell = 4;
  int columns_ = 0, rows_ = 0;
  std::vector<std::vector<int>> cells_;
};

}  // namespace quilt::preview

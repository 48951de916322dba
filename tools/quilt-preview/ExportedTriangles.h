// The laid-out mesh as the renderer sees it: triangles whose corners carry
// the UVs the host exported. Polygons are split into fans from corner 0, so a
// quad is cut along its 0-2 diagonal.
#pragma once

#include <vector>

#include <mayaHost/HostScene.h>

#include "Rasteriser.h"

namespace quilt {

struct ExportedTriangles {
  std::vector<PreviewTriangle> triangles;
  std::vector<int> polygonOf;  // the polygon each triangle came from
  Bounds3 bounds;              // of the polygons' corners
};

// On `threads` threads (0: one for each CPU the process may use); the result
// is the same on any number.
ExportedTriangles exportTriangles(const mayaHost::MeshSnapshot& mesh, int threads);

}  // namespace quilt

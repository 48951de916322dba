// Ready-made meshes for tests, benchmarks and examples, like the host's
// primitive-creation commands make.
#pragma once

#include <mayaHost/HostScene.h>

namespace mayaHost {

// A unit cube centred on the origin: 8 vertices, 6 quads, 12 edges.
MeshDescription cubeMesh();

// A flat grid of columns x rows unit quads in the xz plane, polygons row by
// row; neighbouring quads share their vertices.
MeshDescription quadGridMesh(int columns, int rows);

}  // namespace mayaHost

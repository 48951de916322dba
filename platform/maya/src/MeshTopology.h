// Turns a mesh description into the host's mesh data: validated polygons,
// numbered edges and the starting UVs.
#pragma once

#include "HostState.h"

namespace mayaHost {

// Throws std::invalid_argument naming the first problem: a vertex id out of
// range, a polygon of fewer than 3 corners or with a repeated vertex,
// inconsistent array sizes, a UV id out of range.
MeshData buildMeshData(MeshDescription description);

}  // namespace mayaHost

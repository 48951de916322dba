// Lays one polygon mesh out in face tiles: polygon i gets its own UV tile
// [i, i+1] x [0, 1], inset by 0.05, in the mesh's current UV set.
#pragma once

#include <maya/MObject.h>
#include <maya/MStatus.h>

namespace quilt {

// Runs, in this order and without stopping at a failure: planar projection,
// edge count, a UV cut along every edge, function-set synchronisation, the
// per-polygon corner writes with progress lines (and one warning when tiles
// lie too far along u to hold a texture's detail), and history deletion. Each
// failed step shows its own error. The result is the status of the history
// deletion, except after a failed cut: then no corner is written, since the
// polygons still share their UVs, and the result is a failure. The commands
// name the mesh by its DAG path. `mesh` must be a mesh node, not its transform.
MStatus layOutFaceTiles(MObject& mesh);

}  // namespace quilt

// The two UV edits the stand-in's MEL commands make.
#pragma once

#include "HostState.h"

namespace mayaHost {

// Replaces the current UV set with one UV per vertex, shared by every corner
// at that vertex: the positions projected onto the two axes of the largest
// bounding-box extents (ties in x, y, z order), scaled into [0, 1].
void projectPlanarUvs(MeshData& mesh);

// Separates the UVs along edges [firstEdge, lastEdge]. A UV at an end of a cut
// edge stays shared only between corners joined through polygons that meet at
// uncut edges; the first such group keeps the UV id, the others get new UVs
// of the same value. Other UVs are left alone. Linear in the corners.
void cutUvsAlongEdges(MeshData& mesh, int firstEdge, int lastEdge);

}  // namespace mayaHost

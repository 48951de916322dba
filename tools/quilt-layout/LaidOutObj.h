// A mesh laid out by the host, as an OBJ file: its vertices, one texture
// coordinate per polygon corner (the face-tile UVs the layout wrote), and
// its polygons in the host's order, so polygon i is Ptex face i.
#pragma once

#include <string>

#include <mayaHost/HostScene.h>

namespace quilt {

// The OBJ text; `source` names the mesh it came from in a comment.
std::string laidOutObjText(const mayaHost::MeshSnapshot& mesh, const std::string& source);

// The polygons of 3 or 4 corners whose corners do not all decode to their
// own face id (a layout that went wrong); larger polygons get no tile and are
// not counted.
int polygonsOutsideTheirTiles(const mayaHost::MeshSnapshot& mesh);

}  // namespace quilt

/*
 * Serialises a host mesh snapshot as OBJ text and counts the polygons whose corner UVs decode to
 * another face or leave the tile's height; both walk corners through polygonStarts, where polygon
 * p owns the corners from polygonStarts[p] up to polygonStarts[p + 1].
 */
#include "LaidOutObj.h"

#include <cstdio>

#include "quilt/FaceTileEncoding.h"

namespace quilt {

std::string laidOutObjText(const mayaHost::MeshSnapshot& mesh, const std::string& source) {
  std::string text =
      "# " + source + " laid out by quiltTiler: polygon i has the UV tile [i, i+1] x [0, 1]\n";
  // %.9g gives back the same single-precision float when read.
  char line[128];
  for (size_t v = 0; v + 2 < mesh.positions.size(); v += 3) {
    std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", double(mesh.positions[v]),
                  double(mesh.positions[v + 1]), double(mesh.positions[v + 2]));
    text += line;
  }
  for (size_t c = 0; c + 1 < mesh.cornerUVs.size(); c += 2) {
    std::snprintf(line, sizeof line, "vt %.9g %.9g\n", double(mesh.cornerUVs[c]),
                  double(mesh.cornerUVs[c + 1]));
    text += line;
  }
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    text += 'f';
    // OBJ indices start at 1. The vt lines were written in corner order, so corner c uses vt c +
    // 1: corner 0 on vertex 5 becomes "6/1".
    for (int c = mesh.polygonStarts[p]; c < mesh.polygonStarts[p + 1]; ++c)
      text += ' ' + std::to_string(mesh.cornerVertices[c] + 1) + '/' + std::to_string(c + 1);
    text += '\n';
  }
  return text;
}

int polygonsOutsideTheirTiles(const mayaHost::MeshSnapshot& mesh) {
  int outside = 0;
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    if (mesh.cornerCount(p) > 4) continue;
    for (int c = mesh.polygonStarts[p]; c < mesh.polygonStarts[p + 1]; ++c) {
      const FaceTileCoord decoded =
          decodeFaceTile(mesh.cornerUVs[2 * c], mesh.cornerUVs[2 * c + 1]);
      if (decoded.faceId != p || decoded.t < 0.0f || decoded.t > 1.0f) {
        ++outside;
        // One bad corner is enough, so a polygon counts once however many of its corners are off.
        break;
      }
    }
  }
  return outside;
}

}  // namespace quilt

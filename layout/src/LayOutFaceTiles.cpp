#include "quilt/LayOutFaceTiles.h"

#include "CommandBuffer.h"
#include "quilt/FaceTileEncoding.h"
#include "quilt/FaceTilePrecision.h"

#include <maya/MFnMesh.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MItMeshPolygon.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

#include <cstdio>

namespace quilt {
namespace {

// Runs one of the steps whose outcome becomes the status. A command that did
// not fit its buffer is not run: cut off, it could name another node.
MStatus runStep(bool formatted, const char* command, const char* error) {
  const MStatus status =
      formatted ? MGlobal::executeCommand(command, false, false) : MStatus(MStatus::kFailure);
  if (status != MStatus::kSuccess) MGlobal::displayError(error);
  return status;
}

// The four corner writes of the face-tile encoding. The index is asked of
// the iterator afresh for the first and the last write.
void writeTileCorners(MItMeshPolygon& polygons, int cornerCount) {
  float2 uv;
  const float left = tileLeftU(polygons.index());
  uv[0] = left;
  uv[1] = kTileLowerV;
  polygons.setUV(0, uv);
  uv[0] = tileRightU(left);
  polygons.setUV(1, uv);
  uv[1] = kTileUpperV;
  polygons.setUV(2, uv);
  uv[0] = tileLeftU(polygons.index());
  polygons.setUV(cornerCount - 1, uv);  // for a triangle this replaces corner 2
}

// One warning line when some polygons lie so far along u that their tiles
// hold too few distinct u positions for their texture's detail.
void warnOfCoarseTiles(unsigned int polygonCount) {
  char warning[kCommandBufferSize];
  if (formatCoarseTileWarning(polygonCount, warning, sizeof warning))
    MGlobal::displayWarning(warning);
}

// Writes every polygon's tile, showing about one progress line per hundredth
// of the mesh: polygon i gets line k when float(i) > float(k) * (P / 100).
void layOutPolygons(MObject& mesh) {
  MItMeshPolygon polygons(mesh);
  const unsigned int polygonCount = polygons.count();
  warnOfCoarseTiles(polygonCount);
  const float step = static_cast<float>(polygonCount) / 100.0f;
  int linesShown = 0;
  MIntArray vertices;  // refilled for each polygon
  polygons.reset();
  while (!polygons.isDone()) {
    const unsigned int index = polygons.index();
    if (static_cast<float>(index) > static_cast<float>(linesShown) * step) {
      char progress[kProgressBufferSize];
      std::snprintf(progress, sizeof progress, "Done %i of %i faces.", static_cast<int>(index),
                    static_cast<int>(polygons.count()));
      MGlobal::displayInfo(progress);
      ++linesShown;
    }
    polygons.getVertices(vertices);
    const int cornerCount = static_cast<int>(vertices.length());
    if (cornerCount == 3 || cornerCount == 4) {
      writeTileCorners(polygons, cornerCount);
    } else {
      char message[kCommandBufferSize];
      std::snprintf(message, sizeof message,
                    "Poly %i has more then 4 sides. This is not supported at the moment.",
                    static_cast<int>(index));
      MGlobal::displayInfo(message);
    }
    polygons.next();
  }
}

}  // namespace

MStatus layOutFaceTiles(MObject& mesh) {
  char command[kCommandBufferSize];
  MFnMesh meshFn(mesh);
  MGlobal::displayInfo("Laying out: " + meshFn.name());

  // Planar UVs first, so that every corner has a UV to overwrite. Commands
  // name the mesh by its DAG path: other nodes may share its short name.
  MStatus status = runStep(formatCommand(command, "polyProjection -type Planar -ibd on -md b %s",
                                         meshFn.fullPathName().asChar()),
                           command, "Error creating planar Uvs");

  // Cut along every edge, so that no write to one polygon moves another's UV.
  // Without a usable edge count there is no range to cut: that counts as a
  // failed cut, and nothing is read past the query's result.
  MIntArray edgeCount;
  const MStatus counted = MGlobal::executeCommand("polyEvaluate -edge " + meshFn.fullPathName(),
                                                  edgeCount, false, false);
  const bool haveEdges = counted == MStatus::kSuccess && edgeCount.length() > 0 && edgeCount[0] > 0;
  status = runStep(haveEdges && formatCommand(command, "polyMapCut %s.e[0:%i]",
                                              meshFn.fullPathName().asChar(), edgeCount[0] - 1),
                   command, "Error cutting Edges");
  const MStatus cut = status;

  status = meshFn.syncObject();
  if (status != MStatus::kSuccess) MGlobal::displayError("Error synching Object");

  // Uncut UVs are shared between polygons: writing one polygon's corners
  // would move its neighbours' corners too, so the mesh is left as it is.
  if (cut == MStatus::kSuccess) layOutPolygons(mesh);

  status = runStep(formatCommand(command, "delete -ch %s", meshFn.fullPathName().asChar()), command,
                   "Error deleting history");
  // A mesh that could not be cut is not laid out, whatever the deletion did.
  if (cut != MStatus::kSuccess && status == MStatus::kSuccess) return cut;
  return status;
}

}  // namespace quilt

/*
 * Walks the polygons of one mesh, reading their corner vertices and writing UVs straight into the
 * host's mesh data. The iterator keeps a raw mesh pointer with the serial of the scene it came
 * from, and the mesh is reached only after that serial matches the active host's. Once the scene
 * changes, the walk therefore reads as done and edits fail.
 */
#include <maya/MItMeshPolygon.h>

#include "HostState.h"

namespace {

// The iterator's mesh while its scene is the active host, else null (a
// stale iterator behaves as one on no mesh).
mayaHost::MeshData* liveMesh(void* meshData, unsigned int scene) {
  const mayaHost::HostScene::State* host = mayaHost::activeHost();
  // The serial is compared before the pointer is handed out, because a mesh from another scene may
  // no longer exist.
  return host && host->serial == scene ? static_cast<mayaHost::MeshData*>(meshData) : nullptr;
}

unsigned int polygonCount(const mayaHost::MeshData* mesh) {
  return mesh ? static_cast<unsigned int>(mesh->polygonCount()) : 0;
}

// The polygon the iterator is on: its first corner and corner count.
struct PolygonCorners {
  mayaHost::MeshData* mesh;
  // An index into the per-corner arrays, not a vertex number.
  int first;
  int count;
};

bool currentPolygon(mayaHost::MeshData* mesh, unsigned int index, PolygonCorners& out) {
  if (!mesh || index >= static_cast<unsigned int>(mesh->polygonCount())) return false;
  out.mesh = mesh;
  out.first = mesh->polygonStarts[index];
  // polygonStarts has one entry more than there are polygons, so index + 1 is valid for the last
  // one. Starts of 0, 4, 8 give polygon 1 first = 4 and count = 4.
  out.count = mesh->polygonStarts[index + 1] - out.first;
  return true;
}

}  // namespace

MItMeshPolygon::MItMeshPolygon(MObject& polyObject, MStatus* returnStatus)
    : index_(0), meshData_(HostObjectAccess::mesh(polyObject)), scene_(0) {
  const bool isMesh = meshData_ != nullptr;
  // Without a mesh scene_ stays 0, which does not matter: liveMesh then gives null whether or not
  // the serial matches.
  if (isMesh) scene_ = mayaHost::activeHost()->serial;
  if (returnStatus) *returnStatus = isMesh ? MStatus::kSuccess : MStatus::kInvalidParameter;
}

MItMeshPolygon::~MItMeshPolygon() = default;

unsigned int MItMeshPolygon::count(MStatus* returnStatus) {
  const mayaHost::MeshData* mesh = liveMesh(meshData_, scene_);
  if (returnStatus) *returnStatus = mesh ? MStatus::kSuccess : MStatus::kFailure;
  return polygonCount(mesh);
}

MStatus MItMeshPolygon::reset() {
  // The index goes back to 0 even when the mesh is stale and the status is a failure.
  index_ = 0;
  return liveMesh(meshData_, scene_) ? MStatus::kSuccess : MStatus::kFailure;
}

bool MItMeshPolygon::isDone(MStatus* returnStatus) {
  if (returnStatus) *returnStatus = MStatus::kSuccess;
  return index_ >= polygonCount(liveMesh(meshData_, scene_));
}

MStatus MItMeshPolygon::next() {
  if (isDone()) return MStatus::kFailure;
  ++index_;
  return MStatus::kSuccess;
}

unsigned int MItMeshPolygon::index(MStatus* returnStatus) {
  if (returnStatus) *returnStatus = isDone() ? MStatus::kFailure : MStatus::kSuccess;
  return index_;
}

MStatus MItMeshPolygon::getVertices(MIntArray& vertices) {
  PolygonCorners polygon;
  if (!currentPolygon(liveMesh(meshData_, scene_), index_, polygon)) {
    // Emptied so the caller cannot mistake an earlier polygon's vertices for this one's.
    vertices.clear();
    return MStatus::kFailure;
  }
  if (!vertices.setLength(static_cast<unsigned int>(polygon.count))) return MStatus::kFailure;
  for (int c = 0; c < polygon.count; ++c)
    vertices[static_cast<unsigned int>(c)] = polygon.mesh->cornerVertices[polygon.first + c];
  return MStatus::kSuccess;
}

// vertexId is the corner's position within the current polygon, from 0 to count - 1, not a vertex
// number of the mesh.
MStatus MItMeshPolygon::setUV(int vertexId, float2& uvPoint, const MString* uvSet) {
  if (uvSet) return MStatus::kInvalidParameter;
  PolygonCorners polygon;
  if (!currentPolygon(liveMesh(meshData_, scene_), index_, polygon)) return MStatus::kFailure;
  if (vertexId < 0 || vertexId >= polygon.count) return MStatus::kInvalidParameter;
  // Corners that share this UV id all move with the write below.
  const int uv = polygon.mesh->cornerUvIds[polygon.first + vertexId];
  if (uv < 0) return MStatus::kFailure;  // the polygon is not mapped
  // UVs are stored as flat (u, v) pairs, so id 3 occupies elements 6 and 7.
  polygon.mesh->uvs[2 * static_cast<size_t>(uv)] = uvPoint[0];
  polygon.mesh->uvs[2 * static_cast<size_t>(uv) + 1] = uvPoint[1];
  return MStatus::kSuccess;
}

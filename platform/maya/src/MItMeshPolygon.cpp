#include <maya/MItMeshPolygon.h>

#include "HostState.h"

namespace {

// The polygon the iterator is on: its first corner and corner count.
struct PolygonCorners {
  mayaHost::MeshData* mesh;
  int first;
  int count;
};

bool currentPolygon(const MObject& meshObject, unsigned int index, PolygonCorners& out) {
  mayaHost::MeshData* mesh = HostObjectAccess::mesh(meshObject);
  if (!mesh || index >= static_cast<unsigned int>(mesh->polygonCount())) return false;
  out.mesh = mesh;
  out.first = mesh->polygonStarts[index];
  out.count = mesh->polygonStarts[index + 1] - out.first;
  return true;
}

}  // namespace

MItMeshPolygon::MItMeshPolygon(MObject& polyObject, MStatus* returnStatus)
    : mesh_(polyObject), index_(0) {
  const bool isMesh = HostObjectAccess::mesh(mesh_) != nullptr;
  if (!isMesh) mesh_ = MObject();
  if (returnStatus) *returnStatus = isMesh ? MStatus::kSuccess : MStatus::kInvalidParameter;
}

MItMeshPolygon::~MItMeshPolygon() = default;

unsigned int MItMeshPolygon::count(MStatus* returnStatus) {
  const mayaHost::MeshData* mesh = HostObjectAccess::mesh(mesh_);
  if (returnStatus) *returnStatus = mesh ? MStatus::kSuccess : MStatus::kFailure;
  return mesh ? static_cast<unsigned int>(mesh->polygonCount()) : 0;
}

MStatus MItMeshPolygon::reset() {
  index_ = 0;
  return HostObjectAccess::mesh(mesh_) ? MStatus::kSuccess : MStatus::kFailure;
}

bool MItMeshPolygon::isDone(MStatus* returnStatus) {
  if (returnStatus) *returnStatus = MStatus::kSuccess;
  return index_ >= static_cast<unsigned int>(count());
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
  if (!currentPolygon(mesh_, index_, polygon)) {
    vertices.clear();
    return MStatus::kFailure;
  }
  if (!vertices.setLength(static_cast<unsigned int>(polygon.count))) return MStatus::kFailure;
  for (int c = 0; c < polygon.count; ++c)
    vertices[static_cast<unsigned int>(c)] = polygon.mesh->cornerVertices[polygon.first + c];
  return MStatus::kSuccess;
}

MStatus MItMeshPolygon::setUV(int vertexId, float2& uvPoint, const MString* uvSet) {
  if (uvSet) return MStatus::kInvalidParameter;
  PolygonCorners polygon;
  if (!currentPolygon(mesh_, index_, polygon)) return MStatus::kFailure;
  if (vertexId < 0 || vertexId >= polygon.count) return MStatus::kInvalidParameter;
  const int uv = polygon.mesh->cornerUvIds[polygon.first + vertexId];
  if (uv < 0) return MStatus::kFailure;  // the polygon is not mapped
  polygon.mesh->uvs[2 * static_cast<size_t>(uv)] = uvPoint[0];
  polygon.mesh->uvs[2 * static_cast<size_t>(uv) + 1] = uvPoint[1];
  return MStatus::kSuccess;
}

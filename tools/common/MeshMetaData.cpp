/*
 * Stores a mesh as three flat arrays under fixed keys and rebuilds it from them. Reading fetches
 * each array with its type checked, tells a missing mesh from a partial one, checks the arrays
 * against each other, and only then fills the mesh. That order matters, because the filling loops
 * index the arrays without further tests. The caller's mesh stays as it was unless the result is
 * `found`.
 */
#include "MeshMetaData.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace quilt {

void writeMeshMetaData(PtexWriter& writer, const ObjMesh& mesh) {
  std::vector<int32_t> counts;
  counts.reserve(size_t(mesh.polygonCount()));
  // Counts are stored rather than start offsets; the reader gets the offsets back by summing.
  for (int p = 0; p < mesh.polygonCount(); ++p) counts.push_back(mesh.cornerCount(p));
  const std::vector<int32_t> indices(mesh.cornerVertices.begin(), mesh.cornerVertices.end());
  std::vector<float> positions;
  positions.reserve(mesh.positions.size() * 3);
  for (const Vec3& p : mesh.positions) positions.insert(positions.end(), {p.x, p.y, p.z});
  writer.writeMeta(kFaceVertCountsKey, counts.data(), int(counts.size()));
  writer.writeMeta(kFaceVertIndicesKey, indices.data(), int(indices.size()));
  writer.writeMeta(kVertPositionsKey, positions.data(), int(positions.size()));
}

namespace {

// One key's values, if the meta data has the key (`present`); false with
// the reason when it has the key with another type.
template <typename T>
bool valuesOf(PtexMetaData& meta, const char* key, Ptex::MetaDataType type, const T*& values,
              int& count, bool& present, std::string& error) {
  // Cleared first, so that an absent key leaves a null array of length 0; absence is no error
  // here, and the caller decides what it means.
  values = nullptr;
  count = 0;
  int index = -1;
  Ptex::MetaDataType found = type;
  present = meta.findKey(key, index, found);
  if (!present) return true;
  if (found != type) {
    error = std::string(key) + " holds " + Ptex::MetaDataTypeName(found) + " values, not " +
            Ptex::MetaDataTypeName(type);
    return false;
  }
  meta.getValue(index, values, count);
  // Keeps the later loops, which trust the count, from reading through a null pointer.
  if (!values) count = 0;
  return true;
}

// The counts must add up to the number of indices: counts 4 and 3 need 7. Each count is tested
// before it is added, so no negative one can hide in the sum, and the sum has 64 bits so that
// large counts cannot overflow it. Once it equals `corners`, every running offset fits an int as
// well.
bool checkPolygons(const int32_t* counts, int polygons, int corners, std::string& error) {
  if (polygons == 0) {
    error = std::string(kFaceVertCountsKey) + " holds no polygon";
    return false;
  }
  int64_t total = 0;
  for (int p = 0; p < polygons; ++p) {
    if (counts[p] < 3) {
      error = "polygon " + std::to_string(p) + " has " + std::to_string(counts[p]) +
              " corners in " + kFaceVertCountsKey + "; every polygon needs at least 3";
      return false;
    }
    total += counts[p];
  }
  if (total != corners) {
    error = "the polygons of " + std::string(kFaceVertCountsKey) + " have " +
            std::to_string(total) + " corners, but " + kFaceVertIndicesKey + " holds " +
            std::to_string(corners);
    return false;
  }
  return true;
}

// Needs whole triples, then finite numbers; value 7 is reported as vertex 2, since 7 / 3 is 2.
bool checkPositions(const float* positions, int count, std::string& error) {
  if (count % 3 != 0) {
    error = std::string(kVertPositionsKey) + " holds " + std::to_string(count) +
            " numbers, not x, y and z for each vertex";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(positions[i])) {
      error = "vertex " + std::to_string(i / 3) + " of " + kVertPositionsKey + " is not finite";
      return false;
    }
  }
  return true;
}

// Indices run from 0 to vertices - 1, so with no vertices the first corner is already refused.
bool checkCorners(const int32_t* indices, int corners, int vertices, std::string& error) {
  for (int c = 0; c < corners; ++c) {
    if (indices[c] < 0 || indices[c] >= vertices) {
      error = "corner " + std::to_string(c) + " of " + kFaceVertIndicesKey + " names vertex " +
              std::to_string(indices[c]) + ", but there are " + std::to_string(vertices);
      return false;
    }
  }
  return true;
}

}  // namespace

CarriedMesh readMeshMetaData(PtexMetaData& meta, ObjMesh& mesh, std::string& error) {
  const int32_t *counts = nullptr, *indices = nullptr;
  const float* positions = nullptr;
  int polygons = 0, corners = 0, coordinates = 0;
  bool present[3] = {false, false, false};
  if (!valuesOf(meta, kFaceVertCountsKey, Ptex::mdt_int32, counts, polygons, present[0], error) ||
      !valuesOf(meta, kFaceVertIndicesKey, Ptex::mdt_int32, indices, corners, present[1], error) ||
      !valuesOf(meta, kVertPositionsKey, Ptex::mdt_float, positions, coordinates, present[2],
                error))
    return CarriedMesh::bad;
  // Only a file with none of the keys counts as having no mesh; one or two of them make it bad.
  if (!present[0] && !present[1] && !present[2]) return CarriedMesh::none;
  const char* const keys[3] = {kFaceVertCountsKey, kFaceVertIndicesKey, kVertPositionsKey};
  for (int k = 0; k < 3; ++k) {
    if (!present[k]) {
      error = "the meta data has part of a mesh but no " + std::string(keys[k]);
      return CarriedMesh::bad;
    }
  }
  if (!checkPolygons(counts, polygons, corners, error) ||
      !checkPositions(positions, coordinates, error) ||
      !checkCorners(indices, corners, coordinates / 3, error))
    return CarriedMesh::bad;

  // Starts from a fresh mesh, so that nothing the caller had in it is mixed with the new arrays.
  mesh = ObjMesh();
  mesh.positions.reserve(size_t(coordinates / 3));
  for (int v = 0; v < coordinates / 3; ++v)
    mesh.positions.push_back({positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]});
  mesh.cornerVertices.assign(indices, indices + corners);
  // The meta data has no texture coordinates, so each corner gets -1, the index for none.
  mesh.cornerTexcoords.assign(size_t(corners), -1);
  mesh.polygonStarts.reserve(size_t(polygons) + 1);
  // Each start is the one before plus a corner count, growing from the entry a fresh mesh begins
  // with: counts 4 and 3 give 0, 4, 7.
  for (int p = 0; p < polygons; ++p)
    mesh.polygonStarts.push_back(mesh.polygonStarts.back() + counts[p]);
  return CarriedMesh::found;
}

}  // namespace quilt

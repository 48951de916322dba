// The polygon mesh a Ptex file carries in its meta data, as painting and
// transfer tools write and read it: three keys, PtexFaceVertCounts (int32,
// corners per polygon), PtexFaceVertIndices (int32, every polygon's vertex
// indices in order, from 0) and PtexVertPositions (float, x y z per vertex).
// Polygon i is face i of the files the bake writes.
#pragma once

#include <string>

#include <Ptexture.h>

#include "ObjMesh.h"

namespace quilt {

constexpr const char* kFaceVertCountsKey = "PtexFaceVertCounts";
constexpr const char* kFaceVertIndicesKey = "PtexFaceVertIndices";
constexpr const char* kVertPositionsKey = "PtexVertPositions";

// Adds the three keys for `mesh` (its positions, corners and polygons; its
// texture coordinates are not carried).
void writeMeshMetaData(PtexWriter& writer, const ObjMesh& mesh);

enum class CarriedMesh {
  none,   // the file has none of the three keys
  found,  // `mesh` holds it
  bad,    // `error` says what is wrong with it
};

// The mesh in the meta data, checked as an OBJ file is: every polygon of at
// least 3 corners, every corner a vertex the file gives, every position finite.
CarriedMesh readMeshMetaData(PtexMetaData& meta, ObjMesh& mesh, std::string& error);

}  // namespace quilt

// Stand-in for the host API's iterator over a mesh's polygons, in polygon
// index order from 0.
#pragma once

#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

class MItMeshPolygon {
 public:
  // On an object that is not a mesh the iterator is done from the start.
  explicit MItMeshPolygon(MObject& polyObject, MStatus* returnStatus = nullptr);
  ~MItMeshPolygon();
  MItMeshPolygon(const MItMeshPolygon&) = delete;
  MItMeshPolygon& operator=(const MItMeshPolygon&) = delete;

  unsigned int count(MStatus* returnStatus = nullptr);
  MStatus reset();
  bool isDone(MStatus* returnStatus = nullptr);
  MStatus next();
  unsigned int index(MStatus* returnStatus = nullptr);

  // The current polygon's vertex ids, one per corner in corner order.
  MStatus getVertices(MIntArray& vertices);
  // Sets the UV that corner `vertexId` (0 to n-1 within the polygon) uses in
  // the current UV set. The UV is shared with every other corner that uses it,
  // so those corners move too. Fails for a corner without a UV, a corner out
  // of range, or a UV set name (this host has only the current set).
  MStatus setUV(int vertexId, float2& uvPoint, const MString* uvSet = nullptr);

 private:
  unsigned int index_;
  // The mesh the object named at construction, and the scene it belongs to:
  // nodes are never removed from a scene, so each call need only check that
  // the scene is still the active one.
  void* meshData_;
  unsigned int scene_;
};

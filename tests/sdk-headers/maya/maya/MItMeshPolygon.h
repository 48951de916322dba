/*
 * Declares an iterator over a mesh's polygons that reads vertices and sets UVs.
 */
#pragma once

#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

class MItMeshPolygon {
 public:
  MItMeshPolygon(MObject& polyObject, MStatus* ReturnStatus = 0);
  virtual ~MItMeshPolygon();
  unsigned int count(MStatus* ReturnStatus = 0);
  MStatus reset();
  bool isDone(MStatus* ReturnStatus = 0);
  MStatus next();
  unsigned int index(MStatus* ReturnStatus = 0);
  MStatus getVertices(MIntArray& vertices);
  /* float2& binds only to an array of exactly two floats; a plain float pointer does not compile
     here. */
  MStatus setUV(int vertexId, float2& uvPoint, const MString* uvSet = 0);

 private:
  void* f_it;
};

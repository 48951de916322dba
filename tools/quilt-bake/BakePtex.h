// Bakes a Ptex file for a polygon mesh: one face per polygon in the mesh's
// order (the host's polygon index), quad mesh type, triangles laid out as the
// face-tile encoding lays them out, adjacency from the shared edges (see
// MeshAdjacency.h), texels from a pattern at the surface point or from an
// image through the mesh's UVs, and the mesh itself in the meta data (see
// MeshMetaData.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <Ptexture.h>

#include "ObjMesh.h"
#include "PngImage.h"

namespace quilt {

enum class PatternKind { checker, noise, checkerNoise, image };

struct BakeOptions {
  int faceResLog2 = 5;  // every face is 2^n x 2^n texels
  PatternKind pattern = PatternKind::checkerNoise;
  // Procedural patterns: checker cells (and noise periods) across the
  // largest side of the mesh's bounds.
  float patternScale = 6.0f;
  // PatternKind::image: the picture, looked up through the OBJ's UVs.
  const RgbaImage* image = nullptr;
  Ptex::DataType dataType = Ptex::dt_uint8;
  // Threads that bake faces; 0: one for each CPU the process may use. The
  // file is the same, byte for byte, whatever the count.
  int threads = 0;
};

struct BakeReport {
  int faces = 0;
  int constantFaces = 0;  // polygons that got the constant colour
  int nonManifoldEdges = 0;
  int flippedEdges = 0;
  int sharedEdges = 0;    // shared by two polygons that adjacency can join
  int unlinkedEdges = 0;  // of those, the ones the layout leaves unlinked (triangle diagonals)
  int channels = 0;
};

// Faces of polygons the bake cannot lay out (other than 3 or 4 corners, or,
// from an image, without UVs) get this colour.
constexpr float kConstantFaceGrey = 0.5f;

struct BakeCallbacks {
  // Each part of the bake as it begins: "baking faces" with the number of
  // faces, the parts without a count (such as writing the file) with -1.
  std::function<void(const std::string& label, int64_t total)> onStage;
  // Each note about the mesh, one line without a newline.
  std::function<void(const std::string&)> onMessage;
  // After each face is written, from whichever of the bake's threads wrote it.
  std::function<void()> onFace;
};

// Writes the file at `path`; false with the error text on failure. Notes
// about unsupported polygons all come before the first face is written.
bool bakePtex(const ObjMesh& mesh, const BakeOptions& options, const std::string& path,
              BakeReport& report, std::string& error, const BakeCallbacks& callbacks = {});

}  // namespace quilt

#include "BakePtex.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "FaceParameterisation.h"
#include "MeshAdjacency.h"
#include "TexturePattern.h"

namespace quilt {

namespace {

// Beyond this many notes about unsupported polygons, one summary line.
constexpr int kMaxNotes = 20;

// Maps mesh positions into pattern space: the largest side of the bounds
// spans patternScale units, whatever the mesh's own units, and the bounds
// start half a unit in, so the flat sides of a box fall mid-cell rather than
// on the checker's cell walls.
struct PatternFrame {
  Vec3 origin;
  float scale = 1;
};

PatternFrame patternFrame(const ObjMesh& mesh, float patternScale) {
  const Bounds3 bounds = mesh.bounds();
  const Vec3 d = bounds.diagonal();
  const float extent = std::max({d.x, d.y, d.z});
  const float scale = extent > 0 ? patternScale / extent : 1.0f;
  return {bounds.lower - Vec3{0.5f, 0.5f, 0.5f} * (1.0f / scale), scale};
}

bool hasLayout(int cornerCount) { return cornerCount == 3 || cornerCount == 4; }

bool bakeable(const ObjMesh& mesh, const BakeOptions& options, int polygon) {
  if (!hasLayout(mesh.cornerCount(polygon))) return false;
  return options.pattern != PatternKind::image || mesh.hasTexcoords(polygon);
}

void noteUnbakeable(const ObjMesh& mesh, const BakeOptions& options, const BakeCallbacks& callbacks) {
  int notes = 0;
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    if (bakeable(mesh, options, p)) continue;
    if (++notes > kMaxNotes || !callbacks.onMessage) continue;
    char line[256];
    const int n = mesh.cornerCount(p);
    if (!hasLayout(n))
      std::snprintf(line, sizeof line,
                    "polygon %d has %d corners; only triangles and quads are laid out, so its face "
                    "gets a constant grey",
                    p, n);
    else
      std::snprintf(line, sizeof line,
                    "polygon %d has no texture coordinates to look the image up with; its face "
                    "gets a constant grey",
                    p);
    callbacks.onMessage(line);
  }
  if (notes > kMaxNotes && callbacks.onMessage) {
    char line[128];
    std::snprintf(line, sizeof line, "... and %d more such polygons", notes - kMaxNotes);
    callbacks.onMessage(line);
  }
}

TexelColour patternColour(PatternKind kind, Vec3 p) {
  switch (kind) {
    case PatternKind::checker: return checkerPattern(p);
    case PatternKind::noise: return noisePattern(p);
    default: return checkerNoisePattern(p);
  }
}

// Texel (x, y) of a face covers [x, x+1] / res by [y, y+1] / res; its value is
// the pattern at the texel's centre.
void bakeFaceTexels(const ObjMesh& mesh, int polygon, const BakeOptions& options,
                    const PatternFrame& frame, int channels, std::vector<float>& texels) {
  const int res = 1 << options.faceResLog2;
  const int n = mesh.cornerCount(polygon);
  Vec3 positions[4];
  Vec2 uvs[4];
  for (int c = 0; c < n; ++c) {
    positions[c] = (mesh.cornerPosition(polygon, c) - frame.origin) * frame.scale;
    const int uv = mesh.cornerTexcoords[mesh.firstCorner(polygon) + c];
    uvs[c] = uv >= 0 ? mesh.texcoords[uv] : Vec2{};
  }
  texels.resize(size_t(res) * res * channels);
  for (int y = 0; y < res; ++y) {
    const float t = (float(y) + 0.5f) / float(res);
    for (int x = 0; x < res; ++x) {
      const float s = (float(x) + 0.5f) / float(res);
      const TexelColour colour =
          options.pattern == PatternKind::image
              ? sampleImage(*options.image, pointInFace(uvs, n, s, t))
              : patternColour(options.pattern, pointInFace(positions, n, s, t));
      float* out = &texels[(size_t(y) * res + x) * channels];
      const float values[4] = {colour.r, colour.g, colour.b, colour.a};
      std::copy(values, values + channels, out);
    }
  }
}

Ptex::FaceInfo faceInfo(int resLog2, const FaceAdjacency& adjacency) {
  int faces[4], edges[4];
  std::copy(adjacency.faces, adjacency.faces + 4, faces);
  std::copy(adjacency.edges, adjacency.edges + 4, edges);
  return Ptex::FaceInfo(Ptex::Res(int8_t(resLog2), int8_t(resLog2)), faces, edges);
}

// Owns the writer for the length of a bake; release() finishes and frees it.
struct WriterHolder {
  PtexWriter* writer = nullptr;
  ~WriterHolder() {
    if (writer) writer->release();
  }
};

}  // namespace

bool bakePtex(const ObjMesh& mesh, const BakeOptions& options, const std::string& path,
              BakeReport& report, std::string& error, const BakeCallbacks& callbacks) {
  report = BakeReport();
  if (options.faceResLog2 < 0 || options.faceResLog2 > 15) {
    error = "the face resolution must be between 1 and 32768 texels";
    return false;
  }
  if (options.pattern == PatternKind::image && (!options.image || options.image->width <= 0)) {
    error = "no image to bake from";
    return false;
  }
  const bool withAlpha = options.pattern == PatternKind::image && options.image->hasAlpha;
  const int channels = withAlpha ? 4 : 3;
  report.channels = channels;
  report.faces = mesh.polygonCount();

  AdjacencyReport adjacencyReport;
  const std::vector<FaceAdjacency> adjacency = computeAdjacency(mesh, &adjacencyReport);
  report.nonManifoldEdges = adjacencyReport.nonManifoldEdges;
  report.flippedEdges = adjacencyReport.flippedEdges;
  noteUnbakeable(mesh, options, callbacks);

  Ptex::String writerError;
  WriterHolder holder;
  holder.writer = PtexWriter::open(path.c_str(), Ptex::mt_quad, options.dataType, channels,
                                   withAlpha ? 3 : -1, mesh.polygonCount(), writerError, true);
  if (!holder.writer) {
    error = writerError.c_str();
    return false;
  }

  const PatternFrame frame = patternFrame(mesh, options.patternScale);
  const int pixelBytes = Ptex::DataSize(options.dataType) * channels;
  std::vector<float> texels;
  std::vector<uint8_t> data;
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const Ptex::FaceInfo info = faceInfo(options.faceResLog2, adjacency[p]);
    bool written;
    if (bakeable(mesh, options, p)) {
      bakeFaceTexels(mesh, p, options, frame, channels, texels);
      data.resize(texels.size() / channels * pixelBytes);
      Ptex::ConvertFromFloat(data.data(), texels.data(), options.dataType, int(texels.size()));
      written = holder.writer->writeFace(p, info, data.data());
    } else {
      const float grey[4] = {kConstantFaceGrey, kConstantFaceGrey, kConstantFaceGrey, 1.0f};
      uint8_t pixel[16];
      Ptex::ConvertFromFloat(pixel, grey, options.dataType, channels);
      written = holder.writer->writeConstantFace(p, info, pixel);
      ++report.constantFaces;
    }
    if (!written) break;  // the writer's error comes out of close()
    if (callbacks.onFace) callbacks.onFace();
  }

  PtexWriter* writer = holder.writer;
  holder.writer = nullptr;
  const bool closed = writer->close(writerError);
  writer->release();
  if (!closed) {
    error = writerError.c_str();
    return false;
  }
  return true;
}

}  // namespace quilt

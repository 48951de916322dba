#include "BakePtex.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "FaceParameterisation.h"
#include "MeshAdjacency.h"
#include "MeshMetaData.h"
#include "ParallelFor.h"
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

void noteUnbakeable(const ObjMesh& mesh, const BakeOptions& options,
                    const BakeCallbacks& callbacks) {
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
    case PatternKind::checker:
      return checkerPattern(p);
    case PatternKind::noise:
      return noisePattern(p);
    default:
      return checkerNoisePattern(p);
  }
}

// The far point of the polygon across a triangle's diagonal, in positions
// and in texture coordinates: the corner opposite the shared edge of a
// triangle, the middle of the far edge of a quad. UVs only where they run on
// across the edge (the two polygons give its ends the same UVs).
struct BeyondDiagonal {
  bool hasPosition = false, hasUv = false;
  Vec3 position;
  Vec2 uv;
};

Vec2 cornerUv(const ObjMesh& mesh, int polygon, int corner) {
  const int uv = mesh.cornerTexcoords[mesh.firstCorner(polygon) + corner];
  return uv >= 0 ? mesh.texcoords[uv] : Vec2{};
}

bool sameUv(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }

BeyondDiagonal beyondDiagonal(const ObjMesh& mesh, int triangle, const DiagonalNeighbour& across) {
  BeyondDiagonal beyond;
  const int n = across.polygon >= 0 ? mesh.cornerCount(across.polygon) : 0;
  if (n != 3 && n != 4) return beyond;
  // The neighbour runs the edge from its corner k (the triangle's corner 2)
  // to k + 1 (the triangle's corner 1).
  const int q = across.polygon, k = across.polygonEdge;
  const int far0 = (k + 2) % n, far1 = (k + n - 1) % n;  // the same corner for a triangle
  beyond.hasPosition = true;
  beyond.position = (mesh.cornerPosition(q, far0) + mesh.cornerPosition(q, far1)) * 0.5f;
  if (mesh.hasTexcoords(triangle) && mesh.hasTexcoords(q) &&
      sameUv(cornerUv(mesh, q, k), cornerUv(mesh, triangle, 2)) &&
      sameUv(cornerUv(mesh, q, (k + 1) % n), cornerUv(mesh, triangle, 1))) {
    beyond.hasUv = true;
    beyond.uv = (cornerUv(mesh, q, far0) + cornerUv(mesh, q, far1)) * 0.5f;
  }
  return beyond;
}

// Texel (x, y) of a face covers [x, x+1] / res by [y, y+1] / res; its value is
// the pattern at the texel's centre.
void bakeFaceTexels(const ObjMesh& mesh, int polygon, const BakeOptions& options,
                    const PatternFrame& frame, const BeyondDiagonal& beyond, int channels,
                    std::vector<float>& texels) {
  const int res = 1 << options.faceResLog2;
  const int n = mesh.cornerCount(polygon);
  Vec3 positions[4];
  Vec2 uvs[4];
  for (int c = 0; c < n; ++c) {
    positions[c] = (mesh.cornerPosition(polygon, c) - frame.origin) * frame.scale;
    uvs[c] = cornerUv(mesh, polygon, c);
  }
  const Vec3 beyondPosition = (beyond.position - frame.origin) * frame.scale;
  const Vec3* positionBeyond = beyond.hasPosition ? &beyondPosition : nullptr;
  const Vec2* uvBeyond = beyond.hasUv ? &beyond.uv : nullptr;
  texels.resize(size_t(res) * res * channels);
  for (int y = 0; y < res; ++y) {
    const float t = (float(y) + 0.5f) / float(res);
    for (int x = 0; x < res; ++x) {
      const float s = (float(x) + 0.5f) / float(res);
      const TexelColour colour =
          options.pattern == PatternKind::image
              ? sampleImage(*options.image, pointInFace(uvs, n, s, t, uvBeyond))
              : patternColour(options.pattern, pointInFace(positions, n, s, t, positionBeyond));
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

// Our Ptex library's writer takes faces from several threads at once, and its
// file does not depend on their order. Any other writer is handed the faces
// one at a time in face order, as a single thread would write them.
#if defined(QUILT_PTEX_WRITER_TAKES_CONCURRENT_FACES)
constexpr bool kConcurrentFaces = true;
#else
constexpr bool kConcurrentFaces = false;
#endif

class FaceTurns {
 public:
  // Waits until every face before `face` has had its turn.
  void waitFor(int face) {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_.wait(lock, [&] { return next_ == face; });
  }
  void passOn() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++next_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  int next_ = 0;
};

// What each bake thread keeps from face to face.
struct FaceBuffers {
  std::vector<float> texels;
  std::vector<uint8_t> data;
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
  const auto stage = [&callbacks](const char* label, int64_t total) {
    if (callbacks.onStage) callbacks.onStage(label, total);
  };

  stage("finding the shared edges", -1);
  AdjacencyReport adjacencyReport;
  const std::vector<FaceAdjacency> adjacency = computeAdjacency(mesh, &adjacencyReport);
  const std::vector<DiagonalNeighbour> across = neighboursAcrossDiagonals(mesh);
  report.nonManifoldEdges = adjacencyReport.nonManifoldEdges;
  report.flippedEdges = adjacencyReport.flippedEdges;
  report.sharedEdges = adjacencyReport.sharedEdges;
  report.unlinkedEdges = adjacencyReport.unlinkedEdges;
  noteUnbakeable(mesh, options, callbacks);

  Ptex::String writerError;
  WriterHolder holder;
  holder.writer = PtexWriter::open(path.c_str(), Ptex::mt_quad, options.dataType, channels,
                                   withAlpha ? 3 : -1, mesh.polygonCount(), writerError, true);
  if (!holder.writer) {
    error = writerError.c_str();
    return false;
  }
  writeMeshMetaData(*holder.writer, mesh);

  const PatternFrame frame = patternFrame(mesh, options.patternScale);
  const int pixelBytes = Ptex::DataSize(options.dataType) * channels;
  const int threads = options.threads > 0 ? options.threads : defaultThreadCount();
  std::vector<FaceBuffers> buffers(size_t(std::max(1, std::min(threads, mesh.polygonCount()))));
  std::atomic<bool> failed{false};
  std::atomic<int> constantFaces{0};
  FaceTurns turns;
  PtexWriter* writer = holder.writer;
  stage("baking faces", mesh.polygonCount());
  parallelFor(mesh.polygonCount(), threads, [&](int p, int thread) {
    FaceBuffers& buffer = buffers[size_t(thread)];
    const Ptex::FaceInfo info = faceInfo(options.faceResLog2, adjacency[p]);
    const bool withTexels = bakeable(mesh, options, p);
    uint8_t pixel[16];
    if (withTexels && !failed) {
      bakeFaceTexels(mesh, p, options, frame, beyondDiagonal(mesh, p, across[p]), channels,
                     buffer.texels);
      buffer.data.resize(buffer.texels.size() / channels * pixelBytes);
      Ptex::ConvertFromFloat(buffer.data.data(), buffer.texels.data(), options.dataType,
                             int(buffer.texels.size()));
    } else if (!withTexels) {
      const float grey[4] = {kConstantFaceGrey, kConstantFaceGrey, kConstantFaceGrey, 1.0f};
      Ptex::ConvertFromFloat(pixel, grey, options.dataType, channels);
      ++constantFaces;
    }
    if (!kConcurrentFaces) turns.waitFor(p);
    // After a failed write the writer takes nothing more; its error comes out of close().
    if (!failed) {
      const bool written = withTexels ? writer->writeFace(p, info, buffer.data.data())
                                      : writer->writeConstantFace(p, info, pixel);
      if (!written) failed = true;
    }
    if (!kConcurrentFaces) turns.passOn();
    if (!failed && callbacks.onFace) callbacks.onFace();
  });
  report.constantFaces = constantFaces;

  holder.writer = nullptr;
  stage("writing the Ptex file", -1);
  const bool closed = writer->close(writerError);
  writer->release();
  if (!closed) {
    error = writerError.c_str();
    return false;
  }
  return true;
}

}  // namespace quilt

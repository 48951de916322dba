#include "ObjChunks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "ObjNumber.h"
#include "ObjTextCheck.h"
#include "ParallelFor.h"

namespace quilt {

namespace {

// Below this a chunk costs more to start and join than it saves.
constexpr size_t kMinChunkBytes = 64 * 1024;
// Chunks per thread, so that a thread done early takes another.
constexpr int kChunksPerThread = 4;
// The general reader counts a polygon's corners in a byte.
constexpr int kMaxCorners = 255;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Indices into one kind of element (positions, texture coordinates, normals)
// as one chunk gives them, to be checked once all chunks are counted.
struct IndexUse {
  int defined = 0;                  // elements the chunk defines
  int greatest = -1;                // largest index given from the file's start
  int lowestCountedBack = INT_MAX;  // smallest index counted back, from the chunk's first element

  // The 0-based index; counted back, relative to the chunk's first element.
  int resolve(int written, bool& countedBack) {
    countedBack = written < 0;
    if (!countedBack) {
      greatest = std::max(greatest, written - 1);
      return written - 1;
    }
    lowestCountedBack = std::min(lowestCountedBack, defined + written);
    return defined + written;
  }
  bool fits(int before, int total) const {
    return greatest < total && (lowestCountedBack == INT_MAX || before + lowestCountedBack >= 0);
  }
};

struct Chunk {
  std::vector<Vec3> positions;
  std::vector<Vec2> texcoords;
  std::vector<int> cornerVertices, cornerTexcoords;
  std::vector<int> polygonEnds;  // corners in the chunk after each of its polygons
  // Corners whose index counts back, so is relative to the chunk until joined.
  std::vector<int> countedBackVertices, countedBackTexcoords;
  IndexUse vertexUse, texcoordUse, normalUse;
  int lines = 0;
  // Where reading stopped short of the chunk's end: the line (0-based in the
  // chunk), and the fault there or empty for a line to leave to the general reader.
  bool stopped = false;
  int stopLine = 0;
  std::string fault;
};

// Reads the statements of one chunk. Each reading function starts past the
// statement's keyword and, when it returns true, has read the line up to its end.
class ChunkReader {
 public:
  ChunkReader(std::string_view text, Chunk& chunk)
      : at_(text.data()), end_(text.data() + text.size()), chunk_(chunk) {}

  void read() {
    while (at_ < end_) {
      const char* lineStart = at_;
      if (!readLine()) return stop(lineStart);
      // Lines end at "\n", "\r\n" or a lone "\r", as the general reader ends them.
      if (at_ < end_ && *at_++ == '\r' && at_ < end_ && *at_ == '\n') ++at_;
      ++chunk_.lines;
    }
  }

 private:
  bool atLineEnd() const { return at_ == end_ || isLineEnd(*at_); }
  void skipBlanks() {
    while (at_ < end_ && isBlank(*at_)) ++at_;
  }
  bool skipLine() {
    while (!atLineEnd()) ++at_;
    return true;
  }
  // True when the line goes on with `keyword` and a blank, which is then passed.
  bool keyword(const char* word) {
    const char* at = at_;
    for (; *word; ++word, ++at)
      if (at == end_ || *at != *word) return false;
    if (at == end_ || !isBlank(*at)) return false;
    at_ = at + 1;
    return true;
  }

  bool readLine() {
    skipBlanks();
    if (atLineEnd()) return true;
    if (*at_ == '#') return skipLine();
    if (keyword("v")) return readPosition();
    if (keyword("vt")) return readTexcoord();
    if (keyword("vn")) {
      ++chunk_.normalUse.defined;
      return skipLine();
    }
    if (keyword("f")) return readFace();
    if (keyword("g")) return readGroup();
    if (keyword("o") || keyword("s")) return skipLine();
    if (keyword("l") || keyword("p")) return readIgnoredCorners();
    return false;
  }

  bool readNumbers(float* values, int count) {
    for (int k = 0; k < count; ++k) {
      skipBlanks();
      const char* word = at_;
      while (!atLineEnd() && !isBlank(*at_)) ++at_;
      if (!parseObjCoordinate(word, at_, values[k])) return false;
    }
    return true;
  }

  // Positions are refused when not finite (ObjTextCheck.h); one near the
  // float range's end is left to that check's own reading of it.
  bool readPosition() {
    float p[3];
    if (!readNumbers(p, 3)) return false;
    for (float x : p)
      if (!(std::fabs(x) < 3e38f)) return false;
    chunk_.positions.push_back({p[0], p[1], p[2]});
    chunk_.vertexUse.defined++;
    return skipLine();
  }

  bool readTexcoord() {
    float t[2];
    if (!readNumbers(t, 2)) return false;
    chunk_.texcoords.push_back({t[0], t[1]});
    chunk_.texcoordUse.defined++;
    return skipLine();
  }

  // The general reader warns of a group without a name.
  bool readGroup() {
    skipBlanks();
    return !atLineEnd() && skipLine();
  }

  // An index as written: an optional minus and 1 to 9 digits, not 0 (which
  // the general reader refuses with a message of its own).
  bool readIndex(int& value) {
    const bool negative = at_ < end_ && *at_ == '-';
    if (negative) ++at_;
    int digits = 0;
    value = 0;
    for (; at_ < end_ && isDigit(*at_) && digits < 9; ++at_, ++digits)
      value = value * 10 + (*at_ - '0');
    if (digits == 0 || value == 0 || (at_ < end_ && isDigit(*at_))) return false;
    if (negative) value = -value;
    return true;
  }

  // A corner as written: "v", "v/t", "v//n" or "v/t/n"; 0 for an index not given.
  bool readCorner(int written[3]) {
    written[0] = written[1] = written[2] = 0;
    if (!readIndex(written[0])) return false;
    if (at_ < end_ && *at_ == '/') {
      ++at_;
      if (at_ < end_ && *at_ == '/') {
        ++at_;
        if (!readIndex(written[2])) return false;
      } else {
        if (!readIndex(written[1])) return false;
        if (at_ < end_ && *at_ == '/' && (++at_, !readIndex(written[2]))) return false;
      }
    }
    return atLineEnd() || isBlank(*at_);
  }

  bool readFace() {
    skipBlanks();
    const size_t first = chunk_.cornerVertices.size();
    while (!atLineEnd()) {
      int written[3];
      if (!readCorner(written)) return false;
      bool countedBack = false;
      const int corner = int(chunk_.cornerVertices.size());
      chunk_.cornerVertices.push_back(chunk_.vertexUse.resolve(written[0], countedBack));
      if (countedBack) chunk_.countedBackVertices.push_back(corner);
      chunk_.cornerTexcoords.push_back(
          written[1] ? chunk_.texcoordUse.resolve(written[1], countedBack) : -1);
      if (written[1] && countedBack) chunk_.countedBackTexcoords.push_back(corner);
      if (written[2]) chunk_.normalUse.resolve(written[2], countedBack);
      skipBlanks();
    }
    const size_t corners = chunk_.cornerVertices.size() - first;
    if (corners < 3 || corners > kMaxCorners) return false;
    chunk_.polygonEnds.push_back(int(chunk_.cornerVertices.size()));
    return true;
  }

  // Lines and points: the mesh does not use them, but an index the general
  // reader refuses must still be refused. It reads a corner right after the
  // keyword's blank, so one more blank there is left to it.
  bool readIgnoredCorners() {
    if (!atLineEnd() && isBlank(*at_)) return false;
    while (!atLineEnd()) {
      int written[3];
      if (!readCorner(written)) return false;
      skipBlanks();
    }
    return true;
  }

  void stop(const char* lineStart) {
    const char* lineEnd = lineStart;
    while (lineEnd < end_ && !isLineEnd(*lineEnd)) ++lineEnd;
    chunk_.stopped = true;
    chunk_.stopLine = chunk_.lines;
    chunk_.fault = objLineFault(std::string_view(lineStart, size_t(lineEnd - lineStart)));
  }

  const char* at_;
  const char* end_;
  Chunk& chunk_;
};

// Where each chunk starts: the line start after an even share of the text.
std::vector<size_t> chunkStarts(std::string_view text, int count) {
  std::vector<size_t> starts{0};
  for (int k = 1; k < count; ++k) {
    const size_t share = std::max(text.size() / size_t(count) * size_t(k), starts.back());
    const size_t newline = text.find('\n', share);
    if (newline == std::string_view::npos || newline + 1 == text.size()) break;
    starts.push_back(newline + 1);
  }
  starts.push_back(text.size());
  return starts;
}

// Copies the chunks into the mesh in file order, each on a thread of its own.
// False when an index points outside what the whole file defines.
bool joinChunks(std::vector<Chunk>& chunks, int threads, ObjMesh& mesh) {
  struct Before {
    int positions = 0, texcoords = 0, normals = 0, corners = 0, polygons = 0;
  };
  std::vector<Before> before(chunks.size() + 1);
  for (size_t k = 0; k < chunks.size(); ++k) {
    const Chunk& c = chunks[k];
    before[k + 1] = {
        before[k].positions + c.vertexUse.defined, before[k].texcoords + c.texcoordUse.defined,
        before[k].normals + c.normalUse.defined, before[k].corners + int(c.cornerVertices.size()),
        before[k].polygons + int(c.polygonEnds.size())};
  }
  const Before& total = before.back();
  for (size_t k = 0; k < chunks.size(); ++k) {
    const Chunk& c = chunks[k];
    if (!c.vertexUse.fits(before[k].positions, total.positions) ||
        !c.texcoordUse.fits(before[k].texcoords, total.texcoords) ||
        !c.normalUse.fits(before[k].normals, total.normals))
      return false;
  }
  mesh = ObjMesh();
  mesh.positions.resize(size_t(total.positions));
  mesh.texcoords.resize(size_t(total.texcoords));
  mesh.cornerVertices.resize(size_t(total.corners));
  mesh.cornerTexcoords.resize(size_t(total.corners));
  mesh.polygonStarts.resize(size_t(total.polygons) + 1);
  parallelFor(int(chunks.size()), threads, [&](int k, int) {
    Chunk& c = chunks[size_t(k)];
    const Before& b = before[size_t(k)];
    for (int corner : c.countedBackVertices) c.cornerVertices[size_t(corner)] += b.positions;
    for (int corner : c.countedBackTexcoords) c.cornerTexcoords[size_t(corner)] += b.texcoords;
    std::copy(c.positions.begin(), c.positions.end(), mesh.positions.begin() + b.positions);
    std::copy(c.texcoords.begin(), c.texcoords.end(), mesh.texcoords.begin() + b.texcoords);
    std::copy(c.cornerVertices.begin(), c.cornerVertices.end(),
              mesh.cornerVertices.begin() + b.corners);
    std::copy(c.cornerTexcoords.begin(), c.cornerTexcoords.end(),
              mesh.cornerTexcoords.begin() + b.corners);
    for (size_t p = 0; p < c.polygonEnds.size(); ++p)
      mesh.polygonStarts[size_t(b.polygons) + p + 1] = b.corners + c.polygonEnds[p];
    c = Chunk();
  });
  return true;
}

}  // namespace

ObjChunksResult readObjChunks(std::string_view text, ObjMesh& mesh, int threads, int chunkCount) {
  if (threads <= 0) threads = defaultThreadCount();
  if (chunkCount <= 0)
    chunkCount = int(
        std::clamp<size_t>(text.size() / kMinChunkBytes, 1, size_t(threads) * kChunksPerThread));
  const std::vector<size_t> starts = chunkStarts(text, chunkCount);
  std::vector<Chunk> chunks(starts.size() - 1);
  parallelFor(int(chunks.size()), threads, [&](int k, int) {
    const size_t start = starts[size_t(k)];
    ChunkReader(text.substr(start, starts[size_t(k) + 1] - start), chunks[size_t(k)]).read();
  });

  ObjChunksResult result;
  int linesBefore = 0;
  for (const Chunk& chunk : chunks) {
    if (chunk.stopped) {
      if (chunk.fault.empty()) return result;
      result.read = ObjTextRead::fault;
      result.fault =
          "line " + std::to_string(linesBefore + chunk.stopLine + 1) + ": " + chunk.fault;
      return result;
    }
    linesBefore += chunk.lines;
  }
  if (joinChunks(chunks, threads, mesh)) result.read = ObjTextRead::mesh;
  return result;
}

}  // namespace quilt

#include "ObjChunks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "ObjNumber.h"
#include "ObjTextCheck.h"
#include "ParallelFor.h"

namespace quilt {

namespace {

// A chunk's size: many chunks a thread, so that a thread that starts late or
// ends early leaves none waiting on it, each worth a task, and each small
// enough that its arrays come from the heap, not from memory mapped for them
// alone (mapped and unmapped on many threads at once, it costs more than the parse).
constexpr size_t kChunkBytes = 64 * 1024;
// How far past its share a chunk first reads to find the end of its last line.
constexpr size_t kFirstTail = 1024;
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
    // The corners, gathered here and added to the chunk once the line is read.
    int vertices[kMaxCorners], texcoords[kMaxCorners];
    int corners = 0;
    while (!atLineEnd()) {
      int written[3];
      if (corners == kMaxCorners || !readCorner(written)) return false;
      bool countedBack = false;
      const int corner = int(chunk_.cornerVertices.size()) + corners;
      vertices[corners] = chunk_.vertexUse.resolve(written[0], countedBack);
      if (countedBack) chunk_.countedBackVertices.push_back(corner);
      texcoords[corners] = written[1] ? chunk_.texcoordUse.resolve(written[1], countedBack) : -1;
      if (written[1] && countedBack) chunk_.countedBackTexcoords.push_back(corner);
      if (written[2]) chunk_.normalUse.resolve(written[2], countedBack);
      ++corners;
      skipBlanks();
    }
    if (corners < 3) return false;
    chunk_.cornerVertices.insert(chunk_.cornerVertices.end(), vertices, vertices + corners);
    chunk_.cornerTexcoords.insert(chunk_.cornerTexcoords.end(), texcoords, texcoords + corners);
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

// The bytes [offset, offset + length) of the text, cut at its end: a view of
// the text in memory, or read from the file into `buffer`.
bool readPiece(const ObjText& text, size_t offset, size_t length, std::string& buffer,
               std::string_view& piece) {
  length = std::min(length, text.size - offset);
  if (text.file < 0) {
    piece = text.memory.substr(offset, length);
    return true;
  }
  buffer.resize(length);
  for (size_t done = 0; done < length;) {
    const ssize_t n = pread(text.file, buffer.data() + done, length - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  piece = buffer;
  return true;
}

// Reads chunk k of `count`: the lines that start in the k-th even share of the
// text. A line starts the text or follows a "\n" (a chunk may hold lines
// ended by a lone "\r" too), so the chunk runs from the first line start at or
// after its share's start to the first at or after the next share's.
void readChunk(const ObjText& text, int k, int count, Chunk& chunk) {
  const auto shareStart = [&](int j) { return size_t(double(text.size) * j / count); };
  const size_t share = shareStart(k);
  const size_t nextShare = k + 1 == count ? text.size : shareStart(k + 1);
  const size_t from = share == 0 ? 0 : share - 1;  // a line starts at `share` if this is "\n"
  std::string buffer;
  std::string_view piece;
  size_t end = std::string_view::npos;  // in the piece
  for (size_t tail = kFirstTail; end == std::string_view::npos; tail *= 4) {
    if (!readPiece(text, from, nextShare - from + tail, buffer, piece)) {
      chunk.stopped = true;  // left to the general reader, which reads the file itself
      return;
    }
    if (nextShare == 0) {
      end = 0;
    } else if (nextShare < text.size) {
      end = piece.find('\n', nextShare - 1 - from);
      if (end != std::string_view::npos) ++end;
    }
    if (end == std::string_view::npos && from + piece.size() == text.size) end = piece.size();
  }
  const size_t newline = share == 0 ? std::string_view::npos : piece.find('\n');
  const size_t start = share == 0                          ? 0
                       : newline == std::string_view::npos ? end
                                                           : std::min(newline + 1, end);
  ChunkReader(piece.substr(start, end - start), chunk).read();
}

// Element counts of the chunks before one.
struct Before {
  int positions = 0, texcoords = 0, normals = 0, corners = 0, polygons = 0;
};

// What the chunks read comes to: the first chunk that stopped decides, else
// the mesh, unless an index points outside what the whole file defines. For
// a mesh, fills `before` for sizing the mesh and copying the chunks into it.
ObjChunksResult planJoin(const std::vector<Chunk>& chunks, std::vector<Before>& before) {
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
  before.assign(chunks.size() + 1, Before());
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
      return result;
  }
  result.read = ObjTextRead::mesh;
  return result;
}

// Sizes one of the mesh's arrays. Each is sized on a thread of its own, as
// the first touch of fresh memory costs about as much as the parse.
constexpr int kMeshArrays = 5;
void sizeMeshArray(int array, const Before& total, ObjMesh& mesh) {
  switch (array) {
    case 0:
      return mesh.positions.resize(size_t(total.positions));
    case 1:
      return mesh.texcoords.resize(size_t(total.texcoords));
    case 2:
      return mesh.cornerVertices.resize(size_t(total.corners));
    case 3:
      return mesh.cornerTexcoords.resize(size_t(total.corners));
    default:
      return mesh.polygonStarts.resize(size_t(total.polygons) + 1);
  }
}

// Runs stages of tasks on one pool of threads: the tasks of a stage start once
// all of the stage before have ended and its `then` has run (on the thread
// that ended its last task). The pool hands tasks out in order, so a thread
// that waits for a stage to end holds no task of it. Each stage has a task.
struct Stage {
  int tasks;
  std::function<void(int task)> run;
  std::function<void()> then;
};

void runStages(const std::vector<Stage>& stages, int threads) {
  std::vector<int> firstTask{0};
  for (const Stage& stage : stages) firstTask.push_back(firstTask.back() + stage.tasks);
  std::mutex mutex;
  std::condition_variable stageEnded;
  std::vector<int> tasksEnded(stages.size(), 0);
  size_t stagesEnded = 0;
  parallelFor(firstTask.back(), threads, [&](int task, int) {
    const size_t s =
        size_t(std::upper_bound(firstTask.begin(), firstTask.end(), task) - firstTask.begin()) - 1;
    if (s > 0) {
      std::unique_lock<std::mutex> lock(mutex);
      stageEnded.wait(lock, [&] { return stagesEnded >= s; });
    }
    stages[s].run(task - firstTask[s]);
    std::lock_guard<std::mutex> lock(mutex);
    if (++tasksEnded[s] == stages[s].tasks) {
      if (stages[s].then) stages[s].then();
      stagesEnded = s + 1;
      stageEnded.notify_all();
    }
  });
}

// Copies a chunk into its place in the mesh, and frees it.
void copyChunk(Chunk& c, const Before& b, ObjMesh& mesh) {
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
}

}  // namespace

ObjChunksResult readObjChunks(const ObjText& text, ObjMesh& mesh, int threads, int chunkCount) {
  if (threads <= 0) threads = defaultThreadCount();
  if (chunkCount <= 0) chunkCount = int(std::max<size_t>(text.size / kChunkBytes, 1));
  std::vector<Chunk> chunks(static_cast<size_t>(chunkCount));
  std::vector<Before> before;
  ObjChunksResult result;
  const auto joining = [&] { return result.read == ObjTextRead::mesh; };
  runStages({{chunkCount, [&](int k) { readChunk(text, k, chunkCount, chunks[size_t(k)]); },
              [&] {
                result = planJoin(chunks, before);
                if (joining()) mesh = ObjMesh();
              }},
             {kMeshArrays,
              [&](int array) {
                if (joining()) sizeMeshArray(array, before.back(), mesh);
              },
              nullptr},
             {chunkCount,
              [&](int k) {
                if (joining()) copyChunk(chunks[size_t(k)], before[size_t(k)], mesh);
              },
              nullptr}},
            threads);
  return result;
}

ObjChunksResult readObjChunks(std::string_view text, ObjMesh& mesh, int threads, int chunkCount) {
  return readObjChunks(ObjText{text, -1, text.size()}, mesh, threads, chunkCount);
}

}  // namespace quilt

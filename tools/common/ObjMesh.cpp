#include "ObjMesh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include <tiny_obj_loader.h>

#include "ObjChunks.h"
#include "ObjTextCheck.h"

namespace quilt {

bool ObjMesh::hasTexcoords(int polygon) const {
  for (int c = polygonStarts[polygon]; c < polygonStarts[polygon + 1]; ++c)
    if (cornerTexcoords[c] < 0) return false;
  return true;
}

Bounds3 ObjMesh::bounds() const {
  Bounds3 b;
  for (int v : cornerVertices) b.add(positions[v]);
  return b;
}

void ObjMesh::addPolygon(const std::vector<int>& vertices, const std::vector<int>& texcoords) {
  for (size_t i = 0; i < vertices.size(); ++i) {
    cornerVertices.push_back(vertices[i]);
    cornerTexcoords.push_back(i < texcoords.size() ? texcoords[i] : -1);
  }
  polygonStarts.push_back(int(cornerVertices.size()));
}

namespace {

bool checkIndices(const ObjMesh& mesh, std::string& error) {
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    for (int c = mesh.polygonStarts[p]; c < mesh.polygonStarts[p + 1]; ++c) {
      const int v = mesh.cornerVertices[c], t = mesh.cornerTexcoords[c];
      if (v < 0 || v >= int(mesh.positions.size()) || t < -1 || t >= int(mesh.texcoords.size())) {
        error = "polygon " + std::to_string(p) +
                " refers to a vertex or texture coordinate "
                "that the file does not define";
        return false;
      }
    }
  }
  return true;
}

// Copies the parser's result: shapes follow one another in file order, and so
// do the faces within each shape.
bool takeMesh(const tinyobj::ObjReader& reader, ObjMesh& mesh, std::string& error,
              std::string* warnings) {
  if (warnings) *warnings = reader.Warning();
  if (!reader.Valid()) {
    error = reader.Error().empty() ? "not a readable OBJ file" : reader.Error();
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  const tinyobj::attrib_t& attrib = reader.GetAttrib();
  mesh = ObjMesh();
  for (size_t i = 0; i + 2 < attrib.vertices.size(); i += 3)
    mesh.positions.push_back({attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2]});
  for (size_t i = 0; i + 1 < attrib.texcoords.size(); i += 2)
    mesh.texcoords.push_back({attrib.texcoords[i], attrib.texcoords[i + 1]});

  for (const tinyobj::shape_t& shape : reader.GetShapes()) {
    // The parser counts a face's corners in a byte: a polygon of more than 255
    // corners leaves the counts short of the indices.
    size_t cornerTotal = 0;
    for (unsigned char n : shape.mesh.num_face_vertices) cornerTotal += n;
    if (cornerTotal != shape.mesh.indices.size()) {
      error = "a polygon has more than 255 corners, which the OBJ reader cannot hold";
      return false;
    }
    size_t next = 0;
    for (unsigned char n : shape.mesh.num_face_vertices) {
      for (unsigned k = 0; k < n; ++k) {
        const tinyobj::index_t& index = shape.mesh.indices[next + k];
        mesh.cornerVertices.push_back(index.vertex_index);
        mesh.cornerTexcoords.push_back(index.texcoord_index);
      }
      next += n;
      mesh.polygonStarts.push_back(int(mesh.cornerVertices.size()));
    }
  }
  if (mesh.polygonCount() == 0) {
    error = "the file holds no polygon";
    return false;
  }
  return checkIndices(mesh, error);
}

tinyobj::ObjReaderConfig polygonConfig() {
  tinyobj::ObjReaderConfig config;
  config.triangulate = false;
  config.vertex_color = false;
  return config;
}

// The file's text, for the general reader's path; empty when it cannot be read.
std::string wholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  if (in) contents << in.rdbuf();
  return contents.str();
}

// Reads a regular file in chunks, each of which reads its own piece of it.
ObjChunksResult readFileChunks(const std::string& path, ObjMesh& mesh, int threads) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  struct stat status;
  ObjChunksResult read;
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode))
    read = readObjChunks(ObjText{{}, file, size_t(status.st_size)}, mesh, threads);
  close(file);
  return read;
}

// What the tools tell of text the chunked reader took (a mesh or a fault): as
// of the general reader's result, with no warnings (it gives none for such text).
bool finishChunkedRead(const ObjChunksResult& read, const ObjMesh& mesh, std::string& error,
                       std::string* warnings) {
  if (read.read == ObjTextRead::fault) {
    error = read.fault;
    return false;
  }
  if (warnings) warnings->clear();
  if (mesh.polygonCount() == 0) {
    error = "the file holds no polygon";
    return false;
  }
  return true;
}

}  // namespace

bool loadObjMesh(const std::string& path, ObjMesh& mesh, std::string& error, std::string* warnings,
                 int threads) {
  const ObjChunksResult read = readFileChunks(path, mesh, threads);
  if (read.read != ObjTextRead::unusual) {
    if (finishChunkedRead(read, mesh, error, warnings)) return true;
    error = path + ": " + error;
    return false;
  }
  const std::string text = wholeFile(path);
  // The general reader parses the file by name, so that it finds the material
  // files it names beside it; meanwhile the file's text is checked on a thread
  // of its own (or, when none can be started, after the parse), and a fault the
  // check finds is reported instead of what the reader made of the file. A
  // file that cannot be read is left for the reader to report.
  std::future<std::string> fault = std::async(std::launch::async | std::launch::deferred,
                                              [&text] { return objTextFault(text); });
  tinyobj::ObjReader reader;
  reader.ParseFromFile(path, polygonConfig());
  const std::string textFault = fault.get();
  if (!textFault.empty()) {
    error = path + ": " + textFault;
    return false;
  }
  if (!takeMesh(reader, mesh, error, warnings)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool parseObjMesh(const std::string& text, ObjMesh& mesh, std::string& error, std::string* warnings,
                  int threads) {
  const ObjChunksResult read = readObjChunks(text, mesh, threads);
  if (read.read == ObjTextRead::unusual) return parseObjMeshSerially(text, mesh, error, warnings);
  return finishChunkedRead(read, mesh, error, warnings);
}

bool parseObjMeshSerially(const std::string& text, ObjMesh& mesh, std::string& error,
                          std::string* warnings) {
  error = objTextFault(text);
  if (!error.empty()) return false;
  tinyobj::ObjReader reader;
  reader.ParseFromString(text, "", polygonConfig());
  return takeMesh(reader, mesh, error, warnings);
}

}  // namespace quilt

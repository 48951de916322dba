// Reads the plain statements of an OBJ file's text in chunks on several
// threads: v, vt and vn, f in its four index forms (negative indices count
// back from the statement), and the statements the mesh does not use (#, g
// with a name, o, s, l, p). The text is split at line starts, each chunk is
// read on its own and the chunks are joined in file order, so the mesh is the
// one the general OBJ reader makes of the text, and a fault keeps its line
// number. Whatever the general reader would treat otherwise (a statement not
// listed, materials, a line continued by a backslash, an index out of range,
// a word that is not a plain number, anything it warns about) makes the text
// `unusual`: read it with that reader.
#pragma once

#include <string>
#include <string_view>

#include "ObjMesh.h"

namespace quilt {

enum class ObjTextRead { mesh, fault, unusual };

struct ObjChunksResult {
  ObjTextRead read = ObjTextRead::unusual;
  std::string fault;  // "line N: what is wrong", as objTextFault words it
};

// A text in memory, or an open file of `size` bytes, which each chunk reads
// its own piece of.
struct ObjText {
  std::string_view memory;
  int file = -1;
  size_t size = 0;
};

// chunkCount <= 0: one for each 64 KB of the text or so. threads <= 0:
// defaultThreadCount(). `mesh` is set only when the result is `mesh`. A file
// that cannot be read to its end is `unusual`, for the general reader to tell.
ObjChunksResult readObjChunks(const ObjText& text, ObjMesh& mesh, int threads = 0,
                              int chunkCount = 0);
ObjChunksResult readObjChunks(std::string_view text, ObjMesh& mesh, int threads = 0,
                              int chunkCount = 0);

}  // namespace quilt

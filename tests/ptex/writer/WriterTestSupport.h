#pragma once

// Shared helpers of the writer tests: scratch paths, textures held open,
// writing and decoding a file, and re-writing a decoded file.

#include "RawPtexFile.h"

#include <functional>
#include <string>
#include <vector>

namespace quilt::test {

// A texture held open for a test, released at scope exit.
struct Texture {
  PtexTexture* tx = nullptr;
  Texture() = default;
  // Opens `path`; a failure to open is a test failure.
  explicit Texture(const std::string& path);
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();
  PtexTexture* operator->() const { return tx; }
};

// A fresh path in a per-process scratch folder (the file does not exist).
std::string scratchPath(const std::string& name);

// The names in `path`'s folder that start with its file name and ".new": what a
// writer might have left beside it.
std::vector<std::string> leftoversBeside(const std::string& path);

// `n` bytes of repeatable noise.
std::vector<uint8_t> noiseBytes(size_t n, uint32_t seed);

// A conformance fixture's path, e.g. "grid_u8_rgb" -> ".../grid_u8_rgb.ptx";
// throws, naming the file, when it is missing.
std::string oracleFile(const std::string& name);

// Writes a file at scratchPath(name) through `body` and decodes it (failures
// are reported as test failures; an empty file when the writer does not open).
RawPtexFile writeAndDecode(const std::string& name, Ptex::MeshType mt, Ptex::DataType dt, int nchan,
                           int alpha, int nfaces, bool mipmaps,
                           const std::function<void(PtexWriter*)>& body);

// Writes the decoded contents of `source` again through PtexWriter: the same
// attributes, modes, meta data (in file order) and full-resolution faces.
bool rewriteRawFile(const RawPtexFile& source, const std::string& path, std::string& error);

}  // namespace quilt::test

/*
 * Supplies the writer tests with scratch paths, open textures, repeatable bytes and two complete
 * trips through PtexWriter. writeAndDecode opens a writer on a scratch path, lets the caller's
 * function fill it, closes and releases it and decodes the result. rewriteRawFile goes the other
 * way and replays a decoded file into a new writer: modes first, then meta data, then faces. In
 * both, close comes before release, because close is the call that hands back the error text. The
 * scratch folder is shared by the whole process, so two tests that use the same name use the same
 * path.
 */
#include "WriterTestSupport.h"

#include "ConformanceData.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

namespace quilt::test {

// A failed open leaves `tx` null, which the destructor allows for.
Texture::Texture(const std::string& path) {
  Ptex::String error;
  tx = PtexTexture::open(path.c_str(), error);
  EXPECT_TRUE(tx) << error;
}

Texture::~Texture() {
  if (tx) tx->release();
}

std::string scratchPath(const std::string& name) {
  // One folder for the process, removed with everything in it at exit.
  static const ScratchFolder dir("quilt-ptex-writer-");
  std::filesystem::path p = dir.file(name);
  // Clears away what an earlier test left under the same name, so that a check for the file's
  // absence means something.
  std::filesystem::remove(p);
  return p.string();
}

std::vector<uint8_t> noiseBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  // A linear congruential step modulo 2^32, relying on unsigned wrap-around. The top byte is used
  // because the low bits of such a sequence repeat after a short period.
  for (uint8_t& b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  return v;
}

std::vector<std::string> leftoversBeside(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string prefix = p.filename().string() + ".new";
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload a missing folder gives an empty range instead of an exception, so
  // the result is then an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(p.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    // Finding the prefix at position 0 means "starts with": for "a.ptx" this takes "a.ptx.new-1"
    // but not "ba.ptx.new-1".
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

std::string oracleFile(const std::string& name) { return conformance::fixtureFile(name); }

namespace {

template <typename T>
void writeTypedMeta(PtexWriter* w, const RawMetaEntry& e) {
  // writeMeta wants a count of elements, not bytes: 8 bytes of int32 data are 2 values.
  w->writeMeta(e.key.c_str(), reinterpret_cast<const T*>(e.data.data()),
               int(e.data.size() / sizeof(T)));
}

}  // namespace

bool rewriteRawFile(const RawPtexFile& src, const std::string& path, std::string& error) {
  const RawHeader& h = src.header;
  Ptex::String err;
  // The writer takes a flag where the header has a number of levels; more than one level means the
  // source had reductions stored.
  PtexWriter* w =
      PtexWriter::open(path.c_str(), Ptex::MeshType(h.meshtype), Ptex::DataType(h.datatype),
                       h.nchannels, h.alphachan, int(h.nfaces), err, h.nlevels > 1);
  if (!w) {
    error = err.c_str();
    return false;
  }
  w->setBorderModes(Ptex::BorderMode(src.ext.ubordermode), Ptex::BorderMode(src.ext.vbordermode));
  w->setEdgeFilterMode(Ptex::EdgeFilterMode(src.ext.edgefiltermode));
  for (const RawMetaEntry& e : src.meta) {
    switch (e.type) {
      case Ptex::mdt_string:
        // No length is passed for a string, so the entry's data must include its terminating zero.
        w->writeMeta(e.key.c_str(), reinterpret_cast<const char*>(e.data.data()));
        break;
      case Ptex::mdt_int8:
        writeTypedMeta<int8_t>(w, e);
        break;
      case Ptex::mdt_int16:
        writeTypedMeta<int16_t>(w, e);
        break;
      case Ptex::mdt_int32:
        writeTypedMeta<int32_t>(w, e);
        break;
      case Ptex::mdt_float:
        writeTypedMeta<float>(w, e);
        break;
      case Ptex::mdt_double:
        writeTypedMeta<double>(w, e);
        break;
    }
  }
  bool ok = true;
  // Stops at the first failed write. Close is still called afterwards, as it puts the writer's own
  // message into `err`.
  for (uint32_t f = 0; f < h.nfaces && ok; f++) {
    const RawFace& face = src.faces[f];
    ok = face.info.isConstant() ? w->writeConstantFace(int(f), face.info, src.constPixel(int(f)))
                                : w->writeFace(int(f), face.info, face.texels.data());
  }
  bool closed = w->close(err);
  w->release();
  if (!ok || !closed) {
    // The fallback covers a failure that left no message, so `error` is not empty when this
    // returns false.
    error = err.empty() ? "write failed" : std::string(err.c_str());
    return false;
  }
  return true;
}

RawPtexFile writeAndDecode(const std::string& name, Ptex::MeshType mt, Ptex::DataType dt, int nchan,
                           int alpha, int nfaces, bool mipmaps,
                           const std::function<void(PtexWriter*)>& body) {
  std::string path = scratchPath(name);
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), mt, dt, nchan, alpha, nfaces, error, mipmaps);
  EXPECT_TRUE(w) << error;
  RawPtexFile file;
  // Nothing can be closed or released without a writer, so the default-constructed file is
  // returned after the expectation above has reported the failure.
  if (!w) return file;
  body(w);
  EXPECT_TRUE(w->close(error)) << error;
  w->release();
  std::string decodeError;
  EXPECT_TRUE(readRawPtexFile(path, file, decodeError)) << decodeError;
  return file;
}

}  // namespace quilt::test

// ptex-consumer WRITTEN [EXISTING]: writes a two-face file to WRITTEN, reads it
// back through a cache and checks every texel; then, if given, opens EXISTING
// and prints its face count. Exit status 0 when all of it works.

#include <Ptexture.h>

#include <cstdio>
#include <cstring>

namespace {

// Each step returns 0, or the 1 that fail returns after printing to stderr, so main stops at the
// first step that breaks. The expected texels are shared: writeFile stores them and readBack
// compares against them, so readBack must run after writeFile has closed the file.
int fail(const char* what, const char* detail) {
  std::fprintf(stderr, "ptex-consumer: %s: %s\n", what, detail);
  return 1;
}

// One row per face: 2 x 2 texels of three bytes make 12. The rows have no value in common, so
// swapped faces would show.
const unsigned char kTexels[2][4 * 3] = {
    {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
    {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211},
};

int writeFile(const char* path) {
  Ptex::String error;
  PtexWriter* writer = PtexWriter::open(path, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 2, error);
  if (!writer) return fail("cannot create", error.c_str());
  // Edge 1 of face 0 meets edge 3 of face 1; face 1 below must name the same pair from its side. A
  // face of -1 means no neighbour.
  int adjfaces[4] = {-1, 1, -1, -1}, adjedges[4] = {0, 3, 0, 0};
  Ptex::FaceInfo info(Ptex::Res(1, 1), adjfaces, adjedges);
  bool ok = writer->writeFace(0, info, kTexels[0]);
  int adjfaces1[4] = {-1, -1, -1, 0}, adjedges1[4] = {0, 0, 0, 1};
  ok =
      ok && writer->writeFace(1, Ptex::FaceInfo(Ptex::Res(1, 1), adjfaces1, adjedges1), kTexels[1]);
  // The writer is closed and released even after a failed face, so no path leaks it.
  bool closed = writer->close(error);
  writer->release();
  return ok && closed ? 0 : fail("cannot write", error.c_str());
}

int readBack(const char* path) {
  // Declared before the texture, so the texture is released first.
  PtexPtr<PtexCache> cache(PtexCache::create(10, 1 << 20));
  Ptex::String error;
  PtexPtr<PtexTexture> texture(cache->get(path, error));
  if (!texture) return fail("cannot read back", error.c_str());
  if (texture->numFaces() != 2 || texture->numChannels() != 3) return fail("wrong header", path);
  for (int face = 0; face < 2; ++face) {
    unsigned char texels[4 * 3];
    texture->getData(face, texels, 0);
    if (std::memcmp(texels, kTexels[face], sizeof texels) != 0) return fail("texels differ", path);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage", "ptex-consumer WRITTEN [EXISTING]");
  if (int rc = writeFile(argv[1])) return rc;
  if (int rc = readBack(argv[1])) return rc;
  std::printf("wrote and read back %s\n", argv[1]);
  if (argc > 2) {
    Ptex::String error;
    PtexPtr<PtexTexture> texture(PtexTexture::open(argv[2], error));
    if (!texture) return fail("cannot open", error.c_str());
    std::printf("%s: %d faces\n", argv[2], texture->numFaces());
  }
  return 0;
}

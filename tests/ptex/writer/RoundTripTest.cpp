// Files written by our writer, read back through PtexTexture: attributes,
// modes, texels of every type, stored reductions, constants, tiles, meta data
// and triangle meshes.

#include "WriterTestSupport.h"

#include <PtexHalf.h>
#include <PtexUtils.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace quilt::test {
namespace {

using Ptex::FaceInfo;
using Ptex::Res;

// The defaults describe a quad file with one uint8 channel, no alpha (-1), one face and mip-maps;
// a test sets just the fields in which its file differs.
struct FileAttributes {
  Ptex::MeshType mt = Ptex::mt_quad;
  Ptex::DataType dt = Ptex::dt_uint8;
  int nchan = 1;
  int alpha = -1;
  int nfaces = 1;
  bool mipmaps = true;
};

// Writes through `body`, then opens the result with the reader.
void writeThenOpen(const std::string& name, const FileAttributes& s,
                   const std::function<void(PtexWriter*)>& body, Texture& texture) {
  std::string path = scratchPath(name);
  Ptex::String error;
  PtexWriter* w =
      PtexWriter::open(path.c_str(), s.mt, s.dt, s.nchan, s.alpha, s.nfaces, error, s.mipmaps);
  // ASSERT_ leaves this helper but not the test that called it. A failure here therefore comes
  // back with `texture.tx` still null, which is why the callers test `tx.tx` before they use the
  // texture.
  ASSERT_TRUE(w) << error;
  body(w);
  ASSERT_TRUE(w->close(error)) << error;
  w->release();
  // Ownership passes to the caller's Texture, whose destructor releases the reader. The writer
  // must be closed and released before this point, as the file appears at `path` on closing.
  texture.tx = PtexTexture::open(path.c_str(), error);
  ASSERT_TRUE(texture.tx) << error;
}

// The values stay between 0.05 and 0.95, so the integer types have room for them without clamping.
// Neighbouring values differ, which keeps the face from counting as uniform, and `seed` shifts the
// phase of the sine so that two faces of one file get different texels.
std::vector<uint8_t> smoothTexels(Ptex::DataType dt, Res res, int nchan, int seed) {
  size_t n = size_t(res.size()) * size_t(nchan);
  std::vector<uint8_t> bytes(n * size_t(Ptex::DataSize(dt)));
  std::vector<float> values(n);
  for (size_t i = 0; i < n; i++)
    values[i] = 0.5f + 0.45f * std::sin(0.37f * float(i) + float(seed));
  // The count is in values, not texels: a 32x16 face with 3 channels converts 512 * 3 = 1536 of
  // them.
  Ptex::ConvertFromFloat(bytes.data(), values.data(), dt, int(n));
  return bytes;
}

// Asking for a `res` below the face's own returns a reduction, so the same helper serves both the
// full texels and the smaller levels.
std::vector<uint8_t> readFace(PtexTexture* tx, int face, Res res) {
  std::vector<uint8_t> out(size_t(res.size()) *
                           size_t(Ptex::DataSize(tx->dataType()) * tx->numChannels()));
  // A stride of 0 means tightly packed rows, which matches the buffer size worked out above and
  // lets results be compared as plain vectors.
  tx->getData(face, out.data(), 0, res);
  return out;
}

struct TypeCase {
  Ptex::DataType dt;
  int nchan;
  int alpha;
  bool mipmaps;
};

class RoundTrip : public ::testing::TestWithParam<TypeCase> {};

// Face 0 carries the larger texels used for the 2x2 reduction, face 1 the smaller ones used for
// the average. The expected reductions are computed here with PtexUtils from the texels handed to
// the writer, then compared byte for byte with what the reader returns.
TEST_P(RoundTrip, GivesBackAttributesTexelsAndStoredReductions) {
  const TypeCase& c = GetParam();
  // Res holds base-2 logarithms: Res(5, 4) is 32x16 texels and Res(1, 2) is 2x4. The uneven sides
  // would show u and v being swapped.
  const Res big(5, 4), small(1, 2);
  std::vector<uint8_t> a = smoothTexels(c.dt, big, c.nchan, 1),
                       b = smoothTexels(c.dt, small, c.nchan, 2);
  Texture tx;
  FileAttributes attrs;
  attrs.dt = c.dt;
  attrs.nchan = c.nchan;
  attrs.alpha = c.alpha;
  attrs.nfaces = 2;
  attrs.mipmaps = c.mipmaps;
  writeThenOpen(
      "roundtrip.ptx", attrs,
      [&](PtexWriter* w) {
        // The two faces share one edge and must describe it from both sides: edge 1 of face 0
        // meets edge 3 of face 1, so adj0[1] is 1 with edges0[1] = 3, and adj1[3] is 0 with
        // edges1[3] = 1.
        int adj0[4] = {-1, 1, -1, -1}, edges0[4] = {0, 3, 0, 0};
        int adj1[4] = {-1, -1, -1, 0}, edges1[4] = {0, 0, 0, 1};
        EXPECT_TRUE(w->writeFace(0, FaceInfo(big, adj0, edges0), a.data()));
        EXPECT_TRUE(w->writeFace(1, FaceInfo(small, adj1, edges1), b.data()));
      },
      tx);
  if (!tx.tx) return;
  EXPECT_EQ(tx->meshType(), Ptex::mt_quad);
  EXPECT_EQ(tx->dataType(), c.dt);
  EXPECT_EQ(tx->numChannels(), c.nchan);
  EXPECT_EQ(tx->alphaChannel(), c.alpha);
  EXPECT_EQ(tx->numFaces(), 2);
  EXPECT_EQ(tx->hasMipMaps(), c.mipmaps);
  EXPECT_FALSE(tx->hasEdits());
  EXPECT_EQ(tx->getFaceInfo(0).res, big);
  EXPECT_EQ(tx->getFaceInfo(0).adjface(1), 1);
  EXPECT_EQ(tx->getFaceInfo(1).adjedge(3), Ptex::e_right);
  // The full-resolution texels must come back unmultiplied and bit-exact, in the files with an
  // alpha channel too.
  EXPECT_EQ(readFace(tx.tx, 0, big), a);
  EXPECT_EQ(readFace(tx.tx, 1, small), b);

  // The (0,0) level is the stored average; the 2x2 reduction of a file with
  // mip-maps is a stored level.
  int ps = Ptex::DataSize(c.dt) * c.nchan;
  std::vector<uint8_t> mean(static_cast<size_t>(ps));
  // The row stride is in bytes: 2 texels * `ps` for the 2x4 face.
  Ptex::PtexUtils::average(b.data(), small.u() * ps, small.u(), small.v(), mean.data(), c.dt,
                           c.nchan);
  // The plain mean is the expected value just for files without alpha; with alpha, the reductions
  // are taken from texels multiplied by it, as the next block does.
  if (c.alpha < 0) {
    EXPECT_EQ(readFace(tx.tx, 1, Res(0, 0)), mean);
  }
  if (c.mipmaps) {
    // multalpha works in place, so it gets a copy and `a` keeps the texels as written.
    std::vector<uint8_t> premult = a;
    if (c.alpha >= 0) {
      // The multiplication has to come before the reduction. Averaging first and multiplying
      // afterwards would give other values wherever alpha varies inside a 2x2 block.
      Ptex::PtexUtils::multalpha(premult.data(), big.size(), c.dt, c.nchan, c.alpha);
    }
    // Halving both sides leaves a quarter of the texels: 512 / 4 = 128, which is the 16x8 of
    // Res(4, 3) read below.
    std::vector<uint8_t> reduced(size_t(big.size() / 4 * ps));
    Ptex::PtexUtils::reduce(premult.data(), big.u() * ps, big.u(), big.v(), reduced.data(),
                            big.u() / 2 * ps, c.dt, c.nchan);
    EXPECT_EQ(readFace(tx.tx, 0, Res(4, 3)), reduced);
  }
}

// The cases place alpha last (3 of 4 channels), first (0 of 2) and in the middle (2 of 6), and
// turn mip-maps off for one file without alpha and one with it.
INSTANTIATE_TEST_SUITE_P(
    Types, RoundTrip,
    ::testing::Values(TypeCase{Ptex::dt_uint8, 3, -1, true}, TypeCase{Ptex::dt_uint8, 4, 3, true},
                      TypeCase{Ptex::dt_uint16, 1, -1, false},
                      TypeCase{Ptex::dt_uint16, 2, 0, true}, TypeCase{Ptex::dt_half, 3, -1, true},
                      TypeCase{Ptex::dt_half, 4, 3, false}, TypeCase{Ptex::dt_float, 2, -1, true},
                      TypeCase{Ptex::dt_float, 6, 2, true}),
    [](const auto& info) {
      // A test name may hold just letters, digits and underscores, so alpha is printed one higher:
      // -1 becomes "alpha0" instead of bringing in a minus sign, and channel 3 becomes "alpha4".
      return std::string(Ptex::DataTypeName(info.param.dt)) + "_" +
             std::to_string(info.param.nchan) + "ch_alpha" + std::to_string(info.param.alpha + 1) +
             (info.param.mipmaps ? "_mips" : "");
    });

// A face can end up constant in three ways, one for each face here: written as a constant, written
// with texels that are all alike, or not written at all.
TEST(RoundTripConstants, ConstantFacesReadAsOnePixelAtEveryResolution) {
  float value[2] = {0.25f, -3.0f};
  std::vector<float> uniform(64 * 2);
  // Two channels are interleaved, so even indices are channel 0 and odd ones channel 1: each of
  // the 64 pixels of the 8x8 face is (1.5, 7.0).
  for (size_t i = 0; i < uniform.size(); i++) uniform[i] = i % 2 ? 7.0f : 1.5f;
  Texture tx;
  FileAttributes attrs;
  attrs.dt = Ptex::dt_float;
  attrs.nchan = 2;
  attrs.nfaces = 3;
  writeThenOpen(
      "constants.ptx", attrs,
      [&](PtexWriter* w) {
        EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(Res(4, 4)), value));
        EXPECT_TRUE(w->writeFace(1, FaceInfo(Res(3, 3)), uniform.data()));
      },
      tx);
  if (!tx.tx) return;
  for (int face = 0; face < 3; face++) EXPECT_TRUE(tx->getFaceInfo(face).isConstant()) << face;
  // A constant face stores one pixel but keeps the resolution it was written with; the unwritten
  // face 2 reads as a single texel of zeros.
  EXPECT_EQ(tx->getFaceInfo(0).res, Res(4, 4));
  EXPECT_EQ(tx->getFaceInfo(1).res, Res(3, 3));
  EXPECT_EQ(tx->getFaceInfo(2).res, Res(0, 0));
  PtexFaceData* d = tx->getData(0);
  EXPECT_TRUE(d->isConstant());
  EXPECT_EQ(memcmp(d->getData(), value, sizeof(value)), 0);
  d->release();
  float px[2];
  // The pixel at (5, 6) lies inside the nominal 8x8 face although one pixel stands for all of it.
  tx->getPixel(1, 5, 6, px, 0, 2);
  EXPECT_EQ(px[0], 1.5f);
  EXPECT_EQ(px[1], 7.0f);
  tx->getPixel(2, 0, 0, px, 0, 2);
  EXPECT_EQ(px[0], 0.0f);
  // `attrs.mipmaps` is still true here, so the answer comes from the contents of the file and not
  // from the flag given to open.
  EXPECT_FALSE(tx->hasMipMaps()) << "constant faces have no reductions";
}

TEST(RoundTripTiles, LargeFacesReadBackTiledAndWhole) {
  const Res res(8, 8);
  std::vector<uint8_t> texels = smoothTexels(Ptex::dt_uint16, res, 3, 3);
  Texture tx;
  FileAttributes attrs;
  attrs.dt = Ptex::dt_uint16;
  attrs.nchan = 3;
  writeThenOpen(
      "tiles.ptx", attrs,
      [&](PtexWriter* w) { EXPECT_TRUE(w->writeFace(0, FaceInfo(res), texels.data())); }, tx);
  if (!tx.tx) return;
  PtexFaceData* d = tx->getData(0);
  EXPECT_TRUE(d->isTiled());
  EXPECT_EQ(d->tileRes(), Res(7, 7));  // 384 KiB: 4 tiles of 128x128
  d->release();
  // Reading into a buffer has to put the tiles back together row by row, so this also checks the
  // order of the tiles and of the rows in them.
  EXPECT_EQ(readFace(tx.tx, 0, res), texels);
  EXPECT_EQ(tx->getFaceInfo(0).res, res);
}

TEST(RoundTripModes, BorderAndEdgeFilterModesAreKept) {
  Texture tx;
  FileAttributes attrs;
  writeThenOpen(
      "modes.ptx", attrs,
      [&](PtexWriter* w) {
        w->setBorderModes(Ptex::m_periodic, Ptex::m_black);
        w->setEdgeFilterMode(Ptex::efm_tanvec);
        uint8_t v = 1;
        w->writeConstantFace(0, FaceInfo(), &v);
      },
      tx);
  if (!tx.tx) return;
  EXPECT_EQ(tx->uBorderMode(), Ptex::m_periodic);
  EXPECT_EQ(tx->vBorderMode(), Ptex::m_black);
  EXPECT_EQ(tx->edgeFilterMode(), Ptex::efm_tanvec);
  // The face has no neighbours and is constant itself, so it is the periodic and black borders
  // that keep the flag off.
  EXPECT_FALSE(tx->getFaceInfo(0).isNeighborhoodConstant()) << "not with non-clamp borders";
}

TEST(RoundTripTriangles, SquareFacesWithTriangleReductions) {
  const Res res(4, 4);
  std::vector<uint8_t> texels = smoothTexels(Ptex::dt_half, res, 2, 4);
  Texture tx;
  FileAttributes attrs;
  attrs.mt = Ptex::mt_triangle;
  attrs.dt = Ptex::dt_half;
  attrs.nchan = 2;
  attrs.nfaces = 2;
  writeThenOpen(
      "triangles.ptx", attrs,
      [&](PtexWriter* w) {
        // The fourth entries name a neighbour across an edge that a triangle does not have. They
        // are filled in on purpose, and the reader must give back -1 for that slot.
        int adj[4] = {1, -1, -1, 1}, edges[4] = {0, 0, 0, 2};
        EXPECT_TRUE(w->writeFace(0, FaceInfo(res, adj, edges), texels.data()));
        int adj1[4] = {0, -1, -1, -1}, edges1[4] = {0, 0, 0, 0};
        // Four zero bytes make one pixel: two channels of two bytes each.
        uint8_t zero[4] = {};
        EXPECT_TRUE(w->writeConstantFace(1, FaceInfo(Res(2, 2), adj1, edges1), zero));
      },
      tx);
  if (!tx.tx) return;
  EXPECT_EQ(tx->meshType(), Ptex::mt_triangle);
  EXPECT_EQ(tx->getFaceInfo(0).adjface(3), -1);
  EXPECT_EQ(readFace(tx.tx, 0, res), texels);
  std::vector<uint8_t> reduced(8 * 8 * 4);
  // Triangle files need the triangle reduction, not the quad one used above. The strides are in
  // bytes: 16 texels * 4 for the source rows and 8 * 4 for the result.
  Ptex::PtexUtils::reduceTri(texels.data(), 16 * 4, 16, 16, reduced.data(), 8 * 4, Ptex::dt_half,
                             2);
  EXPECT_EQ(readFace(tx.tx, 0, Res(3, 3)), reduced);
}

TEST(RoundTripMeta, EveryTypeLargeEntriesAndARewrittenKey) {
  std::vector<float> big(400, 0.5f);
  const int8_t i8[2] = {-1, 2};
  // Negative zero compares equal to zero, so a lost sign shows up just through signbit.
  const double d[1] = {-0.0};
  Texture tx;
  FileAttributes attrs;
  writeThenOpen(
      "meta.ptx", attrs,
      [&](PtexWriter* w) {
        w->writeMeta("big", big.data(), int(big.size()));
        w->writeMeta("name", "first");
        w->writeMeta("i8", i8, 2);
        // The second write of "name" replaces the value and adds no key: five calls leave four
        // keys.
        w->writeMeta("name", "second");
        w->writeMeta("d", d, 1);
      },
      tx);
  if (!tx.tx) return;
  PtexMetaData* meta = tx->getMetaData();
  ASSERT_EQ(meta->numKeys(), 4);
  const char* key = nullptr;
  Ptex::MetaDataType type;
  // "big" is written first yet read last, at index 3. "name" keeps its place ahead of "i8" even
  // though its value was rewritten after "i8" was added.
  meta->getKey(0, key, type);
  EXPECT_STREQ(key, "name") << "small entries come first on reading";
  meta->getKey(3, key, type);
  EXPECT_STREQ(key, "big");
  EXPECT_EQ(type, Ptex::mdt_float);
  const char* name = nullptr;
  meta->getValue("name", name);
  EXPECT_STREQ(name, "second");
  const float* values = nullptr;
  int count = 0;
  // The pointer refers to memory held by the meta data object, so the values must be read before
  // the release at the end.
  meta->getValue("big", values, count);
  ASSERT_EQ(count, 400);
  EXPECT_EQ(values[399], 0.5f);
  const int8_t* small = nullptr;
  meta->getValue("i8", small, count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(small[0], -1);
  const double* dv = nullptr;
  meta->getValue("d", dv, count);
  ASSERT_EQ(count, 1);
  EXPECT_TRUE(std::signbit(dv[0]));
  meta->release();
}

// No face is written at all: meta data alone is enough for close to produce a file that opens.
TEST(RoundTripMeta, CopyingAnotherTexturesMetaData) {
  std::string source = oracleFile("meta_all_u8");
  Ptex::String error;
  PtexTexture* src = PtexTexture::open(source.c_str(), error);
  ASSERT_TRUE(src) << error;
  Texture tx;
  FileAttributes attrs;
  writeThenOpen(
      "metacopy.ptx", attrs, [&](PtexWriter* w) { w->writeMeta(src->getMetaData()); }, tx);
  PtexMetaData* from = src->getMetaData();
  if (tx.tx) {
    PtexMetaData* to = tx->getMetaData();
    ASSERT_EQ(to->numKeys(), from->numKeys());
    // Both sides are asked by index, so the order of the keys has to survive the copy along with
    // their names and types.
    for (int i = 0; i < from->numKeys(); i++) {
      const char *k1 = nullptr, *k2 = nullptr;
      Ptex::MetaDataType t1, t2;
      from->getKey(i, k1, t1);
      to->getKey(i, k2, t2);
      EXPECT_STREQ(k1, k2);
      EXPECT_EQ(t1, t2) << k1;
    }
  }
  src->release();
}

// Reading a fixture with the reader and writing it with the writer gives the
// fixture back, byte for byte.
TEST(RoundTripOracle, ReaderToWriterReproducesAFixture) {
  // Attributes, modes, meta data and face infos are all taken from the source, because a
  // difference in any one of them would change the bytes of the copy.
  std::string source = oracleFile("grid_u16_rgba_periodic");
  Ptex::String error;
  PtexTexture* src = PtexTexture::open(source.c_str(), error);
  ASSERT_TRUE(src) << error;
  std::string path = scratchPath("grid_copy.ptx");
  PtexWriter* w =
      PtexWriter::open(path.c_str(), src->meshType(), src->dataType(), src->numChannels(),
                       src->alphaChannel(), src->numFaces(), error, src->hasMipMaps());
  ASSERT_TRUE(w) << error;
  w->setBorderModes(src->uBorderMode(), src->vBorderMode());
  w->setEdgeFilterMode(src->edgeFilterMode());
  w->writeMeta(src->getMetaData());
  int ps = Ptex::DataSize(src->dataType()) * src->numChannels();
  for (int f = 0; f < src->numFaces(); f++) {
    const FaceInfo& info = src->getFaceInfo(f);
    // A constant face's data is one pixel, so it goes through writeConstantFace; writeFace would
    // read `info.res.size()` pixels from it and run past the end.
    if (info.isConstant()) {
      PtexFaceData* d = src->getData(f);
      w->writeConstantFace(f, info, d->getData());
      d->release();
    } else {
      std::vector<uint8_t> texels(size_t(info.res.size() * ps));
      src->getData(f, texels.data(), 0);
      w->writeFace(f, info, texels.data());
    }
  }
  EXPECT_TRUE(w->close(error)) << error;
  w->release();
  src->release();
  // Comparing inside EXPECT_TRUE reports a plain failure and does not print both files byte by
  // byte.
  EXPECT_TRUE(readFileBytes(path) == readFileBytes(source));
}

}  // namespace
}  // namespace quilt::test

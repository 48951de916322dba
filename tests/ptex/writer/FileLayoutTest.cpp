// What the writer puts in the file, decoded section by section with an
// independent decoder: level-0 texels and encodings for every data type,
// mip-map levels, constant faces, tiling, face info rules and the header.

#include "WriterTestSupport.h"

#include <PtexHalf.h>
#include <gtest/gtest.h>

#include <zlib.h>
#include <cstring>
#include <functional>
#include <vector>

namespace quilt::test {
namespace {

using Ptex::FaceInfo;
using Ptex::Res;

// Deterministic, non-uniform texel bytes.
std::vector<uint8_t> patternBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. Bits 16 to 23 are
    // taken because the low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return bytes;
}

// Floats and halves built from pattern bytes can be NaN; keep them ordinary values.
std::vector<uint8_t> patternTexels(Ptex::DataType dt, size_t nvalues, uint32_t seed) {
  std::vector<uint8_t> bytes = patternBytes(nvalues * size_t(Ptex::DataSize(dt)), seed);
  for (size_t i = 0; i < nvalues; i++) {
    // The first byte of each value picks a small multiple of a power of two: floats run from -1 to
    // 2.984375 (255 / 64 - 1) and halves from -2 to 5.96875 (255 / 32 - 2), which a half holds
    // exactly. Integer types keep the raw pattern bytes.
    if (dt == Ptex::dt_float) {
      float f = float(bytes[i * 4]) / 64.0f - 1.0f;
      memcpy(&bytes[i * 4], &f, 4);
    } else if (dt == Ptex::dt_half) {
      PtexHalf h(float(bytes[i * 2]) / 32.0f - 2.0f);
      memcpy(&bytes[i * 2], &h.bits, 2);
    }
  }
  return bytes;
}

// The top two bits of a face data header are the encoding and the rest hold the block size. The
// tests expect 0 for constant data, 1 for half and float, 2 for uint8 and uint16, and 3 for tiled
// faces.
int encodingOf(uint32_t fdh) { return int(fdh >> 30); }

// An alpha of -1 means that no channel is alpha.
struct TypeCase {
  Ptex::DataType dt;
  int nchan;
  int alpha;
};

class LevelZero : public ::testing::TestWithParam<TypeCase> {};

TEST_P(LevelZero, StoresTexelsExactlyWithTheEncodingOfTheirType) {
  const TypeCase& c = GetParam();
  int ps = Ptex::DataSize(c.dt) * c.nchan;
  // 8x4 and 1x16 texels. Mip-maps are switched on, but neither face is large enough to be reduced,
  // so the file must still have a single level.
  const Res resA(3, 2), resB(0, 4);
  std::vector<uint8_t> a = patternTexels(c.dt, size_t(resA.size() * c.nchan), 1);
  std::vector<uint8_t> b = patternTexels(c.dt, size_t(resB.size() * c.nchan), 2);
  RawPtexFile f = writeAndDecode("level0.ptx", Ptex::mt_quad, c.dt, c.nchan, c.alpha, 2, true,
                                 [&](PtexWriter* w) {
                                   EXPECT_TRUE(w->writeFace(0, FaceInfo(resA), a.data()));
                                   EXPECT_TRUE(w->writeFace(1, FaceInfo(resB), b.data()));
                                 });
  ASSERT_EQ(f.faces.size(), 2u);
  EXPECT_EQ(f.header.datatype, uint32_t(c.dt));
  EXPECT_EQ(f.header.nchannels, c.nchan);
  EXPECT_EQ(f.header.alphachan, c.alpha);
  EXPECT_EQ(f.faces[0].texels, a);
  EXPECT_EQ(f.faces[1].texels, b);
  bool integer = c.dt == Ptex::dt_uint8 || c.dt == Ptex::dt_uint16;
  EXPECT_EQ(encodingOf(f.faces[0].fdh), integer ? 2 : 1);
  EXPECT_EQ(f.header.nlevels, 1) << "no face has a smaller side of 8 texels";
  // One constant pixel is stored per face, textured or not: for three uint16 channels ps is 6, so
  // two faces take 12 bytes.
  EXPECT_EQ(f.constdata.size(), size_t(2 * ps));
}

INSTANTIATE_TEST_SUITE_P(
    Types, LevelZero,
    ::testing::Values(TypeCase{Ptex::dt_uint8, 1, -1}, TypeCase{Ptex::dt_uint8, 4, 3},
                      TypeCase{Ptex::dt_uint16, 3, -1}, TypeCase{Ptex::dt_uint16, 2, 0},
                      TypeCase{Ptex::dt_half, 2, -1}, TypeCase{Ptex::dt_half, 4, 3},
                      TypeCase{Ptex::dt_float, 1, -1}, TypeCase{Ptex::dt_float, 6, 2}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so alpha is shifted by one to
      // avoid a minus sign: alpha0 means none and alpha4 means channel 3.
      return std::string(Ptex::DataTypeName(info.param.dt)) + "_" +
             std::to_string(info.param.nchan) + "ch_alpha" + std::to_string(info.param.alpha + 1);
    });

TEST(LevelZero, ReadsRowsThroughTheGivenStride) {
  // 4x2 single-channel face, rows 7 bytes apart.
  std::vector<uint8_t> padded = {1, 2, 3, 4, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0};
  // The second row starts at byte 7, at the value 5. If the stride were ignored, it would be read
  // from byte 4 and the padding zeros would turn up among the texels.
  RawPtexFile f = writeAndDecode(
      "stride.ptx", Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, false,
      [&](PtexWriter* w) { EXPECT_TRUE(w->writeFace(0, FaceInfo(Res(2, 1)), padded.data(), 7)); });
  EXPECT_EQ(f.faces[0].texels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The two writes differ in resolution as well as in data, so a mix of the old face info with the
// new texels would show. The second level can come only from the 8x8 write, as a 4x4 face has no
// reductions.
TEST(LevelZero, TheLastWriteOfAFaceWins) {
  std::vector<uint8_t> first = patternBytes(16, 3), second = patternBytes(64, 4);
  RawPtexFile f = writeAndDecode("twice.ptx", Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, true,
                                 [&](PtexWriter* w) {
                                   w->writeFace(0, FaceInfo(Res(2, 2)), first.data());
                                   w->writeFace(0, FaceInfo(Res(3, 3)), second.data());
                                 });
  EXPECT_EQ(f.faces[0].info.res.ulog2, 3);
  EXPECT_EQ(f.faces[0].texels, second);
  EXPECT_EQ(f.header.nlevels, 2);
}

// An 8x8 uint8 face whose texel (u, v) is 8v + u, as 2 channels with alpha in channel 1.
std::vector<uint8_t> rampWithAlpha(uint8_t alpha) {
  std::vector<uint8_t> t;
  for (int i = 0; i < 64; i++) {
    // Channel 0 is three times the texel index, at most 189, so it does not wrap in a byte.
    t.push_back(uint8_t(i * 3));
    t.push_back(alpha);
  }
  return t;
}

TEST(MipMaps, StoreTruncatedPremultipliedReductionsDownToFourTexels) {
  // 16x8 face: smaller side 8, so one reduction (8x4); 8x8 face: one (4x4).
  std::vector<uint8_t> wide(16 * 8 * 2);
  for (int v = 0; v < 8; v++)
    for (int u = 0; u < 16; u++) {
      // Colour reaches at most 15 * 16 + 7 = 247 and alpha falls from 255 to 135 across the face,
      // so nothing wraps and every column is premultiplied by a different alpha.
      wide[size_t((v * 16 + u) * 2)] = uint8_t(u * 16 + v);
      wide[size_t((v * 16 + u) * 2 + 1)] = uint8_t(255 - 8 * u);
    }
  std::vector<uint8_t> square = rampWithAlpha(200);
  RawPtexFile f =
      writeAndDecode("mips.ptx", Ptex::mt_quad, Ptex::dt_uint8, 2, 1, 3, true, [&](PtexWriter* w) {
        w->writeFace(0, FaceInfo(Res(2, 2)), patternBytes(32, 5).data());
        w->writeFace(1, FaceInfo(Res(4, 3)), wide.data());
        w->writeFace(2, FaceInfo(Res(3, 3)), square.data());
      });
  ASSERT_EQ(f.header.nlevels, 2);
  ASSERT_EQ(f.levels[1].nfaces, 2u) << "the 4x4 face has no reductions";
  // Reduction order: faces 1 and 2 tie at smaller side 8 and keep face order.
  std::vector<uint8_t> level1;
  // Level 1 starts with its compressed table of face data headers; the first block after it
  // belongs to the first face in reduction order, face 1. Its 16x8 texels halve to 8x4, hence
  // Res(3, 2) in the decoding.
  const uint8_t* block = &f.bytes[f.levelPos(1) + f.levels[1].levelheadersize];
  ASSERT_TRUE(decodeRawBlock(f, block, f.levelFdhs[1][0], Res(3, 2), level1));
  for (int v = 0; v < 4; v++)
    for (int u = 0; u < 8; u++) {
      // Expected values are rebuilt from the four source texels. For output texel (0, 0) the
      // colours 0, 16, 1, 17 with alphas 255, 247, 255, 247 premultiply to 0, 15, 1, 16; their sum
      // 32 gives 8. The alphas sum to 1004 and give 251. The reduction stays premultiplied,
      // whereas level 0 keeps the texels as they were passed in.
      int sumc = 0, suma = 0;
      for (int dv = 0; dv < 2; dv++)
        for (int du = 0; du < 2; du++) {
          size_t i = size_t(((2 * v + dv) * 16 + 2 * u + du) * 2);
          float a = float(wide[i + 1]) * (1.0f / 255.0f);
          sumc += int(float(wide[i]) * a);  // premultiplied, truncated
          suma += wide[i + 1];
        }
      ASSERT_EQ(level1[size_t((v * 8 + u) * 2)], sumc >> 2) << u << "," << v;
      ASSERT_EQ(level1[size_t((v * 8 + u) * 2 + 1)], suma >> 2) << u << "," << v;
    }
  // Reductions use the same encoding as level 0 data of their type.
  EXPECT_EQ(encodingOf(f.levelFdhs[1][0]), 2);
}

// With mip-maps off there is no 4x4 level to average, so the constant pixel comes from the 64 full
// resolution texels themselves.
TEST(MipMaps, OffMeansOneLevelAndConstantsFromFullResolution) {
  std::vector<uint8_t> square = rampWithAlpha(255);
  RawPtexFile f =
      writeAndDecode("nomips.ptx", Ptex::mt_quad, Ptex::dt_uint8, 2, 1, 1, false,
                     [&](PtexWriter* w) { w->writeFace(0, FaceInfo(Res(3, 3)), square.data()); });
  EXPECT_EQ(f.header.nlevels, 1);
  // Mean of 3i over 64 texels = 94.5, truncated; alpha 255 premultiplies exactly.
  EXPECT_EQ(f.constPixel(0)[0], 94);
  EXPECT_EQ(f.constPixel(0)[1], 255);
}

TEST(ConstantData, AverageOfTheSmallestLevelUnpremultiplied) {
  // Uniform alpha 128: premultiplied values c * 0.50196 truncated, reduced to 4x4,
  // averaged, then divided by 128/255 again.
  std::vector<uint8_t> square = rampWithAlpha(128);
  RawPtexFile f =
      writeAndDecode("constvalue.ptx", Ptex::mt_quad, Ptex::dt_uint8, 2, 1, 1, true,
                     [&](PtexWriter* w) { w->writeFace(0, FaceInfo(Res(3, 3)), square.data()); });
  // Written as a product with 1/255, not as a division by 255, because the results are truncated
  // and a different rounding could shift one by a whole step.
  float a = 128.0f * (1.0f / 255.0f);
  float sum = 0;
  for (int v = 0; v < 4; v++)
    for (int u = 0; u < 4; u++) {
      // The first reduced texel takes indices 0, 1, 8 and 9, with colours 0, 3, 24 and 27.
      // Premultiplied and truncated they are 0, 1, 12 and 13, whose sum 26 gives 6 after the
      // shift.
      int s = 0;
      for (int dv = 0; dv < 2; dv++)
        for (int du = 0; du < 2; du++) s += int(float((2 * v + dv) * 8 + 2 * u + du) * 3.0f * a);
      sum += float(s >> 2);
    }
  // The mean is cut to a byte before alpha is divided out, and the quotient is cut again. Skipping
  // the first cut could give a different final byte.
  uint8_t premultMean = uint8_t(sum * (1.0f / 16.0f));
  EXPECT_EQ(f.constPixel(0)[0], uint8_t(float(premultMean) * (255.0f / 128.0f)));
  EXPECT_EQ(f.constPixel(0)[1], 128);
}

TEST(ConstantFaces, UniformDataIsStoredAsAConstantKeepingItsResolution) {
  std::vector<uint16_t> uniform(32 * 16 * 3);
  // Uniform means that whole pixels repeat, not that the channels are equal: each texel is 1000,
  // 1001, 1002. Face 0 goes through writeFace, so the writer has to detect this by itself, while
  // face 1 is declared constant.
  for (size_t i = 0; i < uniform.size(); i++) uniform[i] = uint16_t(1000 + i % 3);
  uint16_t value[3] = {7, 8, 9};
  RawPtexFile f = writeAndDecode(
      "constant.ptx", Ptex::mt_quad, Ptex::dt_uint16, 3, -1, 3, true, [&](PtexWriter* w) {
        EXPECT_TRUE(w->writeFace(0, FaceInfo(Res(5, 4)), uniform.data()));
        EXPECT_TRUE(w->writeConstantFace(1, FaceInfo(Res(6, 6)), value));
        // The one textured face. Without it there would be no second level in which to count the
        // faces.
        w->writeFace(2, FaceInfo(Res(3, 3)), patternBytes(64 * 6, 6).data());
      });
  for (int face : {0, 1}) {
    EXPECT_TRUE(f.faces[size_t(face)].info.isConstant()) << face;
    EXPECT_EQ(f.faces[size_t(face)].fdh, 0u) << "no level data for face " << face;
  }
  EXPECT_EQ(f.faces[0].info.res, Res(5, 4));
  EXPECT_EQ(f.faces[1].info.res, Res(6, 6));
  uint16_t c0[3], c1[3];
  // The constant data is a plain byte array, so values are copied out of it; reading through a
  // uint16_t pointer could be misaligned.
  memcpy(c0, f.constPixel(0), 6);
  memcpy(c1, f.constPixel(1), 6);
  EXPECT_EQ(std::vector<uint16_t>(c0, c0 + 3), (std::vector<uint16_t>{1000, 1001, 1002}));
  EXPECT_EQ(std::vector<uint16_t>(c1, c1 + 3), (std::vector<uint16_t>{7, 8, 9}));
  ASSERT_EQ(f.header.nlevels, 2);
  EXPECT_EQ(f.levels[1].nfaces, 1u) << "constant faces have no reductions";
}

TEST(ConstantFaces, AConstantWriteReplacesEarlierData) {
  uint8_t value = 77;
  RawPtexFile f = writeAndDecode(
      "replaced.ptx", Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, true, [&](PtexWriter* w) {
        // Left in place, this 16x16 face would bring reductions of 8x8 and 4x4 and so three
        // levels.
        w->writeFace(0, FaceInfo(Res(4, 4)), patternBytes(256, 15).data());
        w->writeConstantFace(0, FaceInfo(Res(4, 4)), &value);
      });
  EXPECT_TRUE(f.faces[0].info.isConstant());
  EXPECT_EQ(f.constPixel(0)[0], 77);
  EXPECT_EQ(f.header.nlevels, 1) << "the earlier data's reductions are not stored";
}

TEST(ConstantFaces, FacesNeverWrittenAreBlackOneTexelConstants) {
  RawPtexFile f = writeAndDecode("unwritten.ptx", Ptex::mt_quad, Ptex::dt_float, 2, -1, 3, true,
                                 [&](PtexWriter* w) {
                                   // Face 0 names face 1 as a neighbour, but face 1 is never
                                   // written and so has no link back.
                                   int adj[4] = {1, -1, -1, -1}, edges[4] = {2, 0, 0, 0};
                                   w->writeFace(0, FaceInfo(Res(2, 2), adj, edges),
                                                patternTexels(Ptex::dt_float, 32, 7).data());
                                 });
  for (int face : {1, 2}) {
    const FaceInfo& info = f.faces[size_t(face)].info;
    EXPECT_EQ(info.res, Res(0, 0));
    EXPECT_EQ(info.adjfaces[0], -1);
    EXPECT_EQ(info.adjedges, 0);
    // Unwritten faces have no neighbours of their own that could differ, so they also get the
    // neighbourhood flag, even face 1, which textured face 0 points to.
    EXPECT_EQ(info.flags, FaceInfo::flag_constant | FaceInfo::flag_nbconstant) << "face " << face;
    float zero[2];
    memcpy(zero, f.constPixel(face), 8);
    EXPECT_EQ(zero[0], 0.0f);
  }
  EXPECT_EQ(f.faces[0].info.adjfaces[0], 1) << "neighbours still name the unwritten face";
}

// A row of `n` quads, each joined to the next across its right edge.
void writeRow(PtexWriter* w, int n, const std::vector<const uint8_t*>& constants, int ps) {
  // 16 texels of ps bytes, enough for one 4x4 face; the textured faces of a row share them.
  std::vector<uint8_t> varying = patternBytes(size_t(16 * ps), 8);
  for (int i = 0; i < n; i++) {
    // Slot 1 is the right edge and slot 3 the left. The right edge meets edge 3 of the next face
    // and the left edge meets edge 1 of the previous one; the ends of the row get -1. A null entry
    // in constants makes that face textured.
    int adj[4] = {-1, i + 1 < n ? i + 1 : -1, -1, i > 0 ? i - 1 : -1};
    int edges[4] = {0, 3, 0, 1};
    FaceInfo info(Res(2, 2), adj, edges);
    if (constants[size_t(i)])
      w->writeConstantFace(i, info, constants[size_t(i)]);
    else
      w->writeFace(i, info, varying.data());
  }
}

// Values are ints so that -1 stays distinct from the byte values 0 to 255. The vector flagged
// holds the expected flag for each face in order.
struct NbCase {
  const char* what;
  std::vector<int> values;  // constant value per face, -1 for a textured face
  Ptex::BorderMode border;
  std::vector<bool> flagged;
};

class NeighborhoodFlag : public ::testing::TestWithParam<NbCase> {};

TEST_P(NeighborhoodFlag, MarksConstantFacesWhoseWholeNeighbourhoodMatches) {
  const NbCase& c = GetParam();
  int n = int(c.values.size());
  // Sized in full up front, because constants keeps pointers into it and growth would invalidate
  // them. A textured face stores 255 here, but its pointer is null, so that byte is not used.
  std::vector<uint8_t> storage(static_cast<size_t>(n));
  std::vector<const uint8_t*> constants;
  for (int i = 0; i < n; i++) {
    storage[size_t(i)] = uint8_t(c.values[size_t(i)]);
    constants.push_back(c.values[size_t(i)] >= 0 ? &storage[size_t(i)] : nullptr);
  }
  RawPtexFile f = writeAndDecode("nbconst.ptx", Ptex::mt_quad, Ptex::dt_uint8, 1, -1, n, true,
                                 [&](PtexWriter* w) {
                                   w->setBorderModes(c.border, c.border);
                                   writeRow(w, n, constants, 1);
                                 });
  for (int i = 0; i < n; i++)
    EXPECT_EQ(bool(f.faces[size_t(i)].info.flags & FaceInfo::flag_nbconstant), c.flagged[size_t(i)])
        << c.what << ": face " << i;
}

// In the second case face 0 keeps the flag because only its direct neighbour, face 1, counts; face
// 1 touches the 6 and face 2 touches a 5. The black and periodic cases use equal or single faces,
// so only the border mode can deny them the flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, NeighborhoodFlag,
    ::testing::Values(
        NbCase{"all equal", {5, 5, 5}, Ptex::m_clamp, {true, true, true}},
        NbCase{"a different value breaks it for the neighbours",
               {5, 5, 6},
               Ptex::m_clamp,
               {true, false, false}},
        NbCase{"a textured face breaks it", {5, -1, 5}, Ptex::m_clamp, {false, false, false}},
        NbCase{"border modes other than clamp", {5, 5}, Ptex::m_black, {false, false}},
        NbCase{"periodic borders", {5}, Ptex::m_periodic, {false}},
        NbCase{"an isolated constant face", {9}, Ptex::m_clamp, {true}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(NeighborhoodFlag, NeighbourIdsOutsideTheMeshNeverQualify) {
  uint8_t value = 3;
  RawPtexFile f = writeAndDecode("nbbad.ptx", Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, false,
                                 [&](PtexWriter* w) {
                                   // A mesh of one face has no face 57, so there is no value to
                                   // compare with. The face is still stored as constant, only
                                   // without the neighbourhood flag.
                                   int adj[4] = {57, -1, -1, -1}, edges[4] = {0, 0, 0, 0};
                                   w->writeConstantFace(0, FaceInfo(Res(0, 0), adj, edges), &value);
                                 });
  EXPECT_EQ(f.faces[0].info.flags, FaceInfo::flag_constant);
}

struct TileCase {
  Res res;
  Ptex::DataType dt;
  int nchan;
  Res tileres;  // equal to res: not tiled
};

class Tiling : public ::testing::TestWithParam<TileCase> {};

TEST_P(Tiling, SplitsLargeFacesIntoTilesOfAbout64KiB) {
  const TileCase& c = GetParam();
  std::vector<uint8_t> texels = patternTexels(c.dt, size_t(c.res.size() * c.nchan), 9);
  RawPtexFile f =
      writeAndDecode("tiled.ptx", Ptex::mt_quad, c.dt, c.nchan, -1, 1, false,
                     [&](PtexWriter* w) { w->writeFace(0, FaceInfo(c.res), texels.data()); });
  // The expected tile resolution doubles as the switch: when it equals the face's own, the face
  // must be stored as one block in the plain encoding of its type. The texels are compared in both
  // cases, so tiles must also be put back in the right place.
  bool tiled = c.tileres != c.res;
  EXPECT_EQ(encodingOf(f.faces[0].fdh), tiled ? 3 : (c.dt == Ptex::dt_uint8 ? 2 : 1));
  if (tiled) {
    EXPECT_EQ(f.faces[0].tileres, c.tileres);
  }
  EXPECT_EQ(f.faces[0].texels, texels);
}

// Sizes are texels times bytes per pixel: 256 * 128 * 3 is 96 KiB and stays whole, while the faces
// of 128 KiB and more are split. The expected tiles hold 64, 32, 96, 64 and 32 KiB in the order of
// the tiled cases. Mip-maps are off in this test, so only level 0 matters.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Tiling,
    ::testing::Values(
        TileCase{Res(8, 7), Ptex::dt_uint8, 3, Res(8, 7)},   // 96 KiB: not tiled
        TileCase{Res(7, 8), Ptex::dt_uint8, 4, Res(7, 7)},   // exactly 128 KiB: 2 tiles
        TileCase{Res(9, 6), Ptex::dt_uint8, 4, Res(7, 6)},   // 512x64: 4 tiles of 128x64
        TileCase{Res(8, 8), Ptex::dt_uint8, 3, Res(8, 7)},   // 256x256 RGB: 2 tiles
        TileCase{Res(7, 7), Ptex::dt_float, 4, Res(6, 6)},   // 128x128 float RGBA: 4 tiles
        TileCase{Res(8, 5), Ptex::dt_float, 4, Res(6, 5)},   // 256x32 float RGBA: 4 tiles of 64x32
        TileCase{Res(6, 6), Ptex::dt_float, 4, Res(6, 6)}),  // 64 KiB: not tiled
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Tiling, UniformTilesAreConstantEncoded) {
  // 256x256 uint8 RGB, lower half uniform: the first of the two tiles is constant.
  std::vector<uint8_t> texels(256 * 256 * 3, 42);
  std::vector<uint8_t> upper = patternBytes(256 * 128 * 3, 10);
  // Rows 128 to 255 get the pattern. The tiles are 256x128, so the border between uniform and
  // varying rows falls exactly between the two.
  std::copy(upper.begin(), upper.end(), texels.begin() + 256 * 128 * 3);
  RawPtexFile f =
      writeAndDecode("consttile.ptx", Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 1, false,
                     [&](PtexWriter* w) { w->writeFace(0, FaceInfo(Res(8, 8)), texels.data()); });
  EXPECT_EQ(f.faces[0].texels, texels);
  const uint8_t* block = &f.bytes[f.levelPos(0) + f.levels[0].levelheadersize];
  uint32_t headerSize;
  // A tiled block begins with two bytes of tile resolution and four bytes of compressed header
  // size. The compressed tile headers follow at offset 6, and the data of the tiles comes after
  // them.
  memcpy(&headerSize, block + 2, 4);
  uint32_t tileFdhs[2];
  uLongf size = sizeof(tileFdhs);
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(tileFdhs), &size, block + 6, headerSize), Z_OK);
  // An encoding of 0 leaves just the size in the header, so the whole word equals 3: one RGB pixel
  // stands for the 98304 bytes of the tile.
  EXPECT_EQ(tileFdhs[0], 3u) << "constant encoding, 3 bytes";
  EXPECT_EQ(encodingOf(tileFdhs[1]), 2);
  // The first tile's data directly follows the compressed headers, so its single pixel is found
  // there.
  EXPECT_EQ(std::vector<uint8_t>(block + 6 + headerSize, block + 6 + headerSize + 3),
            (std::vector<uint8_t>{42, 42, 42}));
}

TEST(FaceInfoRules, QuadsKeepOnlyTheSubfaceFlag) {
  RawPtexFile f = writeAndDecode(
      "flags.ptx", Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 2, false, [&](PtexWriter* w) {
        int adj[4] = {1, 1, 1, 1}, edges[4] = {0, 1, 2, 3};
        FaceInfo sub(Res(1, 1), adj, edges, true);
        // Flags the caller sets by hand must not reach the file. The texels vary, since uniform
        // ones would make the writer set the constant flag itself.
        sub.flags |= FaceInfo::flag_constant | FaceInfo::flag_hasedits | FaceInfo::flag_nbconstant;
        w->writeFace(0, sub, patternBytes(4, 11).data());
        FaceInfo plain(Res(1, 1), adj, edges);
        plain.flags = FaceInfo::flag_hasedits;
        w->writeFace(1, plain, patternBytes(4, 12).data());
      });
  EXPECT_EQ(f.faces[0].info.flags, FaceInfo::flag_subface);
  EXPECT_EQ(f.faces[1].info.flags, 0);
  // Two bits per edge, lowest first: 0 + (1 << 2) + (2 << 4) + (3 << 6) = 228, which is 0xe4.
  EXPECT_EQ(f.faces[0].info.adjedges, 0xe4);
  EXPECT_EQ(f.faces[0].info.adjfaces[3], 1);
}

TEST(FaceInfoRules, TrianglesLoseFlagsAndTheFourthEdge) {
  RawPtexFile f = writeAndDecode("triflags.ptx", Ptex::mt_triangle, Ptex::dt_uint8, 1, -1, 1, true,
                                 [&](PtexWriter* w) {
                                   int adj[4] = {0, 0, 0, 0}, edges[4] = {1, 2, 0, 3};
                                   FaceInfo info(Res(3, 3), adj, edges, true);
                                   EXPECT_TRUE(w->writeFace(0, info, patternBytes(64, 13).data()));
                                 });
  const FaceInfo& info = f.faces[0].info;
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.adjfaces[3], -1);
  // 1 + (2 << 2) + (0 << 4) = 9. The fourth edge, 3 << 6, would have added 0xc0.
  EXPECT_EQ(info.adjedges, 0x09) << "edges 1, 2, 0 kept, bits 6-7 cleared";
  ASSERT_EQ(f.header.nlevels, 2);
}

TEST(TriangleMipMaps, UseTheTriangleReduction) {
  std::vector<uint8_t> texels(64);
  // The highest value is 63 * 4 = 252, so all 64 texels differ and a sample taken from the wrong
  // place changes the sum.
  for (int i = 0; i < 64; i++) texels[size_t(i)] = uint8_t(i * 4);
  RawPtexFile f =
      writeAndDecode("trimips.ptx", Ptex::mt_triangle, Ptex::dt_uint8, 1, -1, 1, true,
                     [&](PtexWriter* w) { w->writeFace(0, FaceInfo(Res(3, 3)), texels.data()); });
  std::vector<uint8_t> level1;
  const uint8_t* block = &f.bytes[f.levelPos(1) + f.levels[1].levelheadersize];
  ASSERT_TRUE(decodeRawBlock(f, block, f.levelFdhs[1][0], Res(2, 2), level1));
  auto s = [&](int u, int v) { return int(texels[size_t(v * 8 + u)]); };
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++)
      ASSERT_EQ(level1[size_t(j * 4 + i)], (s(2 * i, 2 * j) + s(2 * i + 1, 2 * j) +
                                            s(2 * i, 2 * j + 1) + s(7 - 2 * j, 7 - 2 * i)) >>
                                               2);
}

TEST(Header, DescribesTheFileAndItsEnd) {
  RawPtexFile f =
      writeAndDecode("header.ptx", Ptex::mt_quad, Ptex::dt_half, 3, 1, 2, true, [&](PtexWriter* w) {
        // The two border modes differ, so storing them in swapped order would fail the checks
        // below.
        w->setBorderModes(Ptex::m_black, Ptex::m_periodic);
        w->setEdgeFilterMode(Ptex::efm_tanvec);
        // Face 0 is left unwritten but still counts in nfaces. The 16x8 face has one reduction, so
        // the file has two levels and the level info takes 32 bytes.
        w->writeFace(1, FaceInfo(Res(4, 3)), patternTexels(Ptex::dt_half, 128 * 3, 14).data());
      });
  EXPECT_EQ(f.header.magic, 0x78657450u);
  EXPECT_EQ(f.header.version, 1u);
  EXPECT_EQ(f.header.minorversion, 4u);
  EXPECT_EQ(f.header.meshtype, 1u);
  EXPECT_EQ(f.header.extheadersize, 40u);
  EXPECT_EQ(f.header.levelinfosize, 16u * f.header.nlevels);
  EXPECT_EQ(f.header.nfaces, 2u);
  EXPECT_EQ(f.ext.ubordermode, Ptex::m_black);
  EXPECT_EQ(f.ext.vbordermode, Ptex::m_periodic);
  EXPECT_EQ(f.ext.edgefiltermode, Ptex::efm_tanvec);
  EXPECT_EQ(f.ext.editdatasize, 0u);
  // A file without edits has an empty edit section, placed at its very end.
  EXPECT_EQ(f.ext.editdatapos, f.bytes.size());
  uint64_t levels = 0;
  // The header's total is compared with a sum over the level table, so the two records of the same
  // size have to agree.
  for (const RawLevelInfo& l : f.levels) levels += l.leveldatasize;
  EXPECT_EQ(f.header.leveldatasize, levels);
  // The position after the last level is the end of the file, which shows that nothing is written
  // behind the level data.
  EXPECT_EQ(f.levelPos(f.header.nlevels), f.bytes.size()) << "no meta data, so no barrier";
}

}  // namespace
}  // namespace quilt::test

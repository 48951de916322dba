// Reading through PtexTexture: the kinds of face data, resolutions made on demand,
// premultiplication on read, raw copies and meta data.

#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quilt::test {
namespace {

// Reads stored textures through PtexTexture and checks the results against arithmetic on raw
// copies, against other read paths or against fixed numbers. Each test opens its textures with
// openOracle, whose pointer calls release() when it goes out of scope, and then fetches whole
// faces with rawImage or holds a PtexFaceData in a PtexPtr. The texture pointer is declared before
// anything obtained from it, so it is destroyed last. Resolutions are base-2 logarithms, so Res(8,
// 7) is 256 x 128 texels, and texel (u, v) of a packed image starts at (v * width + u) * channels.
struct TextureCloser {
  void operator()(PtexTexture* t) const {
    if (t) t->release();
  }
};
using TexturePtr = std::unique_ptr<PtexTexture, TextureCloser>;

// A failed open is recorded with EXPECT, which does not stop the test, and a null pointer comes
// back. Callers therefore need their own ASSERT_TRUE before the first use.
TexturePtr openOracle(const std::string& name, bool premultiply = false) {
  Ptex::String error;
  TexturePtr t(PtexTexture::open(oracleFile(name).c_str(), error, premultiply));
  EXPECT_TRUE(t) << error;
  return t;
}

// The buffer is sized for rows without gaps, and stride 0 asks getData for that packing. For three
// 8-bit channels at Res(4, 4) that is 256 texels of 3 bytes, 768 in all.
std::vector<uint8_t> rawImage(PtexTexture* t, int face, Ptex::Res res) {
  const int ps = Ptex::DataSize(t->dataType()) * t->numChannels();
  std::vector<uint8_t> image(size_t(res.size()) * ps);
  t->getData(face, image.data(), 0, res);
  return image;
}

// grid_u8_rgb: face 6 is uniform 16x16 (stored constant), face 13 is 256x256 in two
// 256x128 tiles; shader_cube_u8_rgba face 3 is 128x128 RGBA with stored reductions.
const int kConstantFace = 6;
const int kTiledFace = 13;
const int kCubeFace = 3;

TEST(FaceData, ConstantFaceIsOnePixelWhateverItsResolution) {
  TexturePtr t = openOracle("grid_u8_rgb");
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->getFaceInfo(kConstantFace).isConstant());
  ASSERT_EQ(t->getFaceInfo(kConstantFace).res, Ptex::Res(4, 4));
  for (Ptex::Res res : {Ptex::Res(4, 4), Ptex::Res(2, 3), Ptex::Res(0, 0)}) {
    PtexPtr<PtexFaceData> d(t->getData(kConstantFace, res));
    EXPECT_TRUE(d->isConstant());
    EXPECT_EQ(d->res(), Ptex::Res(0, 0));
    EXPECT_FALSE(d->isTiled());
  }
  PtexPtr<PtexFaceData> d(t->getData(kConstantFace));
  const uint8_t* pixel = static_cast<const uint8_t*>(d->getData());
  std::vector<uint8_t> image = rawImage(t.get(), kConstantFace, Ptex::Res(4, 4));
  // The copy must repeat the single stored pixel over all 16 x 16 texels, so byte i belongs to
  // channel i % 3.
  for (size_t i = 0; i < image.size(); i++) ASSERT_EQ(image[i], pixel[i % 3]) << i;
}

TEST(FaceData, TiledFaceServesItsTilesAndAssemblesCopies) {
  TexturePtr t = openOracle("grid_u8_rgb");
  ASSERT_TRUE(t);
  PtexPtr<PtexFaceData> d(t->getData(kTiledFace));
  ASSERT_TRUE(d->isTiled());
  // A tiled face has no single buffer to point at. Callers must go through getTile or getPixel, or
  // copy the face out as rawImage does.
  EXPECT_EQ(d->getData(), nullptr);
  EXPECT_EQ(d->res(), Ptex::Res(8, 8));
  ASSERT_EQ(d->tileRes(), Ptex::Res(8, 7));
  std::vector<uint8_t> image = rawImage(t.get(), kTiledFace, Ptex::Res(8, 8));
  for (int tile = 0; tile < 2; tile++) {
    PtexPtr<PtexFaceData> part(d->getTile(tile));
    ASSERT_TRUE(part);
    ASSERT_FALSE(part->isTiled());
    EXPECT_EQ(part->res(), Ptex::Res(8, 7));
    const uint8_t* texels = static_cast<const uint8_t*>(part->getData());
    // Tile 1 holds rows 128..255.
    EXPECT_EQ(0, memcmp(texels, image.data() + size_t(tile) * 128 * 256 * 3, 128 * 256 * 3));
  }
  uint8_t pixel[3];
  // Row 140 lies in the second tile, at its row 12, so the lookup has to pick the tile and make v
  // relative to it. In the assembled image the texel starts at (140 * 256 + 200) * 3 = 108120.
  d->getPixel(200, 140, pixel);
  EXPECT_EQ(0, memcmp(pixel, &image[(140 * 256 + 200) * 3], 3));
}

TEST(FaceData, ReductionsOfTiledFacesMatchReductionsOfTheWholeImage) {
  TexturePtr t = openOracle("grid_u8_rgb");
  ASSERT_TRUE(t);
  // v-halving the two tiles separately must equal v-halving the assembled face.
  std::vector<uint8_t> full = rawImage(t.get(), kTiledFace, Ptex::Res(8, 8));
  std::vector<uint8_t> half = rawImage(t.get(), kTiledFace, Ptex::Res(8, 7));
  for (int v = 0; v < 128; v++)
    for (int u = 0; u < 256; u++)
      for (int c = 0; c < 3; c++) {
        int a = full[((2 * v) * 256 + u) * 3 + c], b = full[((2 * v + 1) * 256 + u) * 3 + c];
        // The average is taken in int and rounded down: 10 and 13 give 23 >> 1 = 11.
        ASSERT_EQ(half[(v * 256 + u) * 3 + c], (a + b) >> 1) << u << "," << v;
      }
}

TEST(FaceData, ImpossibleResolutionsGiveZeros) {
  TexturePtr grid = openOracle("grid_u8_rgb");
  TexturePtr tri = openOracle("tri_grid_u8_rgb");
  ASSERT_TRUE(grid && tri);
  struct Case {
    PtexTexture* texture;
    int face;
    Ptex::Res res;
  } cases[] = {
      {grid.get(), kTiledFace, Ptex::Res(9, 8)},   // enlargement
      {grid.get(), kTiledFace, Ptex::Res(-1, 3)},  // below one texel
      {tri.get(), 6, Ptex::Res(2, 1)},             // anisotropic triangle
  };
  for (const Case& c : cases) {
    // The second request must get the same zeros as the first, whatever the first one left behind
    // in the texture.
    for (int repeat = 0; repeat < 2; repeat++) {
      PtexPtr<PtexFaceData> d(c.texture->getData(c.face, c.res));
      ASSERT_TRUE(d->isConstant());
      const uint8_t* pixel = static_cast<const uint8_t*>(d->getData());
      EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0);
    }
  }
}

TEST(FaceData, InvalidFaceIdsReadAsZeros) {
  TexturePtr t = openOracle("grid_u8_rgb");
  ASSERT_TRUE(t);
  // One id below the range, the first id past its end, and one far beyond it.
  for (int face : {-1, t->numFaces(), 1 << 30}) {
    const Ptex::FaceInfo& info = t->getFaceInfo(face);
    EXPECT_EQ(info.res, Ptex::Res(0, 0));
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.adjfaces[0], -1);
    PtexPtr<PtexFaceData> d(t->getData(face));
    ASSERT_TRUE(d->isConstant());
    EXPECT_EQ(static_cast<const uint8_t*>(d->getData())[0], 0);
    // Starting from 7 shows that getPixel writes the zeros itself and does not merely return
    // early.
    float result[3] = {7, 7, 7};
    t->getPixel(face, 0, 0, result, 0, 3);
    EXPECT_EQ(result[0] + result[1] + result[2], 0.f);
  }
}

TEST(RawCopies, NegativeStrideFlipsRowsAndPaddedStrideKeepsGaps) {
  TexturePtr t = openOracle("grid_u8_rgb");
  ASSERT_TRUE(t);
  const int face = 12;  // 64 x 2
  const Ptex::Res res = t->getFaceInfo(face).res;
  ASSERT_EQ(res, Ptex::Res(6, 1));
  const int row = 64 * 3;
  std::vector<uint8_t> packed = rawImage(t.get(), face, res);

  std::vector<uint8_t> flipped(packed.size());
  // The pointer names where row 0 goes, and the stride is then added for each row. Row 0 lands at
  // byte 192 and row 1 at byte 0, so the pointer must start at the last row to stay inside the
  // buffer.
  t->getData(face, flipped.data() + row, -row);
  EXPECT_EQ(0, memcmp(flipped.data(), packed.data() + row, row));
  EXPECT_EQ(0, memcmp(flipped.data() + row, packed.data(), row));

  // With a stride of 197, row 0 fills bytes 0 to 191, bytes 192 to 196 are the gap, and row 1
  // starts at 197. The filler value in byte 192 shows that the copy stops at the end of the row.
  std::vector<uint8_t> padded(size_t(row + 5) * 2, 0xAB);
  t->getData(face, padded.data(), row + 5);
  EXPECT_EQ(0, memcmp(padded.data(), packed.data(), row));
  EXPECT_EQ(0, memcmp(padded.data() + row + 5, packed.data() + row, row));
  EXPECT_EQ(padded[row], 0xAB);
}

TEST(GetPixel, ChannelRangeIsClippedAndTheRestZeroed) {
  TexturePtr t = openOracle("grid_u8_rgb");
  ASSERT_TRUE(t);
  float all[3];
  t->getPixel(0, 1, 1, all, 0, 3);
  float some[5] = {9, 9, 9, 9, 9};
  // Five channels are asked for from channel 1 on, but only channels 1 and 2 exist. They fill the
  // first two results, and the other three become zero.
  t->getPixel(0, 1, 1, some, 1, 5);
  EXPECT_EQ(some[0], all[1]);
  EXPECT_EQ(some[1], all[2]);
  EXPECT_EQ(some[2], 0.f);
  EXPECT_EQ(some[4], 0.f);
  float none[2] = {9, 9};
  // A request for zero channels must leave the output untouched.
  t->getPixel(0, 1, 1, none, 3, 0);
  EXPECT_EQ(none[0], 9.f);
}

// Premultiplication follows the data a result is made from: full-resolution data is
// multiplied only with the option on, stored reductions always are, and reductions
// made from full resolution inherit its state.
TEST(Premultiply, FollowsTheOptionAndTheSourceOfEachResolution) {
  TexturePtr plain = openOracle("shader_cube_u8_rgba", false);
  TexturePtr multiplied = openOracle("shader_cube_u8_rgba", true);
  ASSERT_TRUE(plain && multiplied);
  ASSERT_EQ(plain->alphaChannel(), 3);
  const Ptex::Res full(7, 7);
  std::vector<uint8_t> raw = rawImage(plain.get(), kCubeFace, full);
  std::vector<uint8_t> pm = rawImage(multiplied.get(), kCubeFace, full);
  // The result is cut off, not rounded: colour 200 with alpha 128 gives about 100.39 and so 100.
  // The comparisons are exact, so a change in the arithmetic here can shift results by one.
  auto premultiply = [](uint8_t c, uint8_t a) {
    return uint8_t(float(c) * (float(a) * (1.f / 255.f)));
  };
  for (size_t i = 0; i < raw.size(); i += 4) {
    for (int c = 0; c < 3; c++) ASSERT_EQ(pm[i + c], premultiply(raw[i + c], raw[i + 3])) << i;
    // Alpha itself is never multiplied.
    ASSERT_EQ(pm[i + 3], raw[i + 3]);
  }

  // Stored level 1 is premultiplied in the file: read the same either way.
  EXPECT_EQ(rawImage(plain.get(), kCubeFace, Ptex::Res(6, 6)),
            rawImage(multiplied.get(), kCubeFace, Ptex::Res(6, 6)));

  // (7,6) is made from full resolution: v-halving of the data as read.
  for (auto* data : {&raw, &pm}) {
    // The address tells which image is being checked, so each one is paired with the texture it
    // was read from.
    PtexTexture* t = data == &raw ? plain.get() : multiplied.get();
    std::vector<uint8_t> half = rawImage(t, kCubeFace, Ptex::Res(7, 6));
    for (int v = 0; v < 64; v++)
      for (int u = 0; u < 128; u++)
        for (int c = 0; c < 4; c++) {
          int a = (*data)[((2 * v) * 128 + u) * 4 + c],
              b = (*data)[((2 * v + 1) * 128 + u) * 4 + c];
          ASSERT_EQ(half[(v * 128 + u) * 4 + c], (a + b) >> 1);
        }
  }

  // The constant (0,0) value is multiplied only with the option on.
  uint8_t c0[4], c1[4];
  plain->getData(kCubeFace, c0, 0, Ptex::Res(0, 0));
  multiplied->getData(kCubeFace, c1, 0, Ptex::Res(0, 0));
  for (int c = 0; c < 3; c++) EXPECT_EQ(c1[c], premultiply(c0[c], c0[3]));
}

TEST(MetaData, LooksUpEveryTypeAndLoadsLargeValues) {
  TexturePtr t = openOracle("meta_all_u8");
  ASSERT_TRUE(t);
  PtexMetaData* meta = t->getMetaData();
  ASSERT_EQ(meta, t->getMetaData());
  EXPECT_EQ(meta->numKeys(), 13);

  int index = 5;
  // The index and type start out wrong, so the lookup has to set the type for the check below to
  // hold.
  Ptex::MetaDataType type = Ptex::mdt_double;
  ASSERT_TRUE(meta->findKey("int16", index, type));
  EXPECT_EQ(type, Ptex::mdt_int16);
  const int16_t* shorts = 0;
  int count = 0;
  meta->getValue(index, shorts, count);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(shorts[0], -32768);
  EXPECT_EQ(shorts[5], 32767);

  // A value asked for with the wrong type is absent.
  const float* floats = reinterpret_cast<const float*>(1);
  meta->getValue("int16", floats, count);
  EXPECT_EQ(floats, nullptr);
  EXPECT_EQ(count, 0);

  // Unknown keys and indices leave the outputs as documented.
  type = Ptex::mdt_float;
  // Key lookup is case-sensitive. A miss sets the index to -1 but leaves the type alone.
  EXPECT_FALSE(meta->findKey("Int16", index, type));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(type, Ptex::mdt_float);
  const char* key = "unchanged";
  meta->getKey(99, key, type);
  EXPECT_STREQ(key, "unchanged");

  // Large entries come after the small ones and load on first use.
  int nameIndex = 0, largeIndex = 0;
  ASSERT_TRUE(meta->findKey("name", nameIndex, type));
  ASSERT_TRUE(meta->findKey("large int8", largeIndex, type));
  EXPECT_LT(nameIndex, largeIndex);
  const int8_t* bytes = 0;
  meta->getValue("large int8", bytes, count);
  ASSERT_EQ(count, 2000);
  EXPECT_EQ(bytes[0], -127);
  // Checking the last element as well as the first shows that the large value was loaded to its
  // end.
  EXPECT_EQ(bytes[1999], 108);
  const char* text = 0;
  meta->getValue("large string", text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(strlen(text), 1500u);
  const double* doubles = 0;
  meta->getValue("double", doubles, count);
  ASSERT_EQ(count, 6);
  // signbit looks at the sign itself, which would tell even -0.0 from 0.0, two values that compare
  // equal.
  EXPECT_TRUE(std::signbit(doubles[4]));
  meta->release();  // does nothing; the object stays usable
  EXPECT_EQ(t->getMetaData()->numKeys(), 13);
}

TEST(Edits, EditedFacesReplaceTheStoredOnes) {
  TexturePtr t = openOracle("edits_u8_rgb");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->hasEdits());
  EXPECT_TRUE(t->getFaceInfo(1).hasEdits());
  EXPECT_EQ(t->getFaceInfo(1).res, Ptex::Res(4, 3));
  EXPECT_TRUE(t->getFaceInfo(2).isConstant());
  // Reductions of an edited face come from its new data, not stored levels.
  std::vector<uint8_t> full = rawImage(t.get(), 1, Ptex::Res(4, 3));
  // Halving v alone takes the face from 16 x 8 to 16 x 4, so each reduced row averages two full
  // rows.
  std::vector<uint8_t> reduced = rawImage(t.get(), 1, Ptex::Res(4, 2));
  for (int v = 0; v < 4; v++)
    for (int u = 0; u < 16; u++)
      for (int c = 0; c < 3; c++)
        ASSERT_EQ(reduced[(v * 16 + u) * 3 + c],
                  (full[((2 * v) * 16 + u) * 3 + c] + full[((2 * v + 1) * 16 + u) * 3 + c]) >> 1);
  // Left unset because only the success of the lookup matters here; neither value is read
  // afterwards.
  int index;
  Ptex::MetaDataType type;
  EXPECT_TRUE(t->getMetaData()->findKey("edit note", index, type));
}

}  // namespace
}  // namespace quilt::test

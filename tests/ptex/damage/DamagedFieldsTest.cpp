// Single fields a damaged file can hold, and the reads the sweeps found
// faults in: modes no format revision defines, a file without levels, and
// copying tiled data with a negative stride (rows from the last one up).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MemoryInputHandler.h"
#include "SeedTextures.h"

namespace quilt::ptexreader {

// The fuzz suite's readers from memory and seed textures.
using namespace quilt::fuzz;

namespace {

constexpr const char* kPath = "texture.ptx";
// Header field offsets: nlevels in the header; the extended header follows it.
constexpr size_t kNumLevels = 22;
constexpr size_t kUBorderMode = 64;
constexpr size_t kVBorderMode = 68;
constexpr size_t kEdgeFilterMode = 70;

std::vector<uint8_t> seedBytes(const std::string& name) {
  std::string error;
  for (SeedTexture& seed : writeSeedTextures(error))
    if (seed.name == name) return std::move(seed.bytes);
  ADD_FAILURE() << "no seed texture " << name << " " << error;
  return {};
}

void poke16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  memcpy(&bytes[at], &value, 2);
}

// One file served from memory to a cache of its own.
class OpenedBytes {
 public:
  explicit OpenedBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    files_.add(kPath, bytes_.data(), bytes_.size());
    cache_ = PtexCache::create(1, 0, false, &files_);
    texture_ = cache_->get(kPath, error_);
  }
  ~OpenedBytes() {
    if (texture_) texture_->release();
    cache_->release();
  }
  PtexTexture* texture() const { return texture_; }
  std::string error() const { return error_.c_str(); }

 private:
  std::vector<uint8_t> bytes_;
  MemoryInputHandler files_;
  PtexCache* cache_;
  PtexTexture* texture_;
  Ptex::String error_;
};

#ifdef QUILT_PTEX_BUNDLED
std::vector<float> filterResults(PtexTexture* texture) {
  std::vector<float> results;
  for (int type : {0, 1, 2, 3, 6}) {
    PtexFilter* filter = PtexFilter::getFilter(
        texture, PtexFilter::Options(PtexFilter::FilterType(type), false, 1.0f));
    for (float u : {-0.4f, 0.02f, 0.5f, 1.3f}) {
      float rgba[4] = {0, 0, 0, 0};
      filter->eval(rgba, 0, 4, 0, u, 1.0f - u, 1, 0, 0, 1, 0.6f, 0.1f);
      results.insert(results.end(), rgba, rgba + 4);
    }
    filter->release();
  }
  return results;
}

// Stored as they are, such modes would be no value of the API's enums.
TEST(DamagedFields, ModesNoFormatRevisionDefinesReadAsClampAndNone) {
  std::vector<uint8_t> damaged = seedBytes("quad_u8_rgba_mipmaps");
  std::vector<uint8_t> clamped = damaged;
  ASSERT_GT(damaged.size(), kEdgeFilterMode + 2);
  poke16(damaged, kUBorderMode, 256);
  poke16(damaged, kVBorderMode, 3);
  poke16(damaged, kEdgeFilterMode, 7);
  poke16(clamped, kUBorderMode, Ptex::m_clamp);
  poke16(clamped, kVBorderMode, Ptex::m_clamp);
  poke16(clamped, kEdgeFilterMode, Ptex::efm_none);

  OpenedBytes odd(damaged), plain(clamped);
  ASSERT_NE(odd.texture(), nullptr) << odd.error();
  ASSERT_NE(plain.texture(), nullptr) << plain.error();
  EXPECT_EQ(int(odd.texture()->uBorderMode()), int(Ptex::m_clamp));
  EXPECT_EQ(int(odd.texture()->vBorderMode()), int(Ptex::m_clamp));
  EXPECT_EQ(int(odd.texture()->edgeFilterMode()), int(Ptex::efm_none));
  const PtexTexture::Info info = odd.texture()->getInfo();
  EXPECT_EQ(int(info.uBorderMode), int(Ptex::m_clamp));
  EXPECT_EQ(int(info.edgeFilterMode), int(Ptex::efm_none));
  // And the filters treat the file as the clamped one.
  EXPECT_EQ(filterResults(odd.texture()), filterResults(plain.texture()));
}
#endif

TEST(DamagedFields, AFileWithoutLevelsIsRefusedWithAnErrorText) {
  std::vector<uint8_t> bytes = seedBytes("quad_u8_rgba_mipmaps");
  ASSERT_GT(bytes.size(), kNumLevels + 2);
  poke16(bytes, kNumLevels, 0);
  OpenedBytes opened(bytes);
  EXPECT_EQ(opened.texture(), nullptr);
  EXPECT_FALSE(opened.error().empty());
}

// Rows of `res` read with a positive stride, and again from the last row up.
void expectFlippedCopy(PtexTexture* texture, int faceId, Ptex::Res res) {
  const int pixelBytes = Ptex::DataSize(texture->dataType()) * texture->numChannels();
  const size_t row = size_t(res.u()) * pixelBytes;
  std::vector<uint8_t> down(row * res.v()), up(row * res.v());
  texture->getData(faceId, down.data(), int(row), res);
  texture->getData(faceId, up.data() + (res.v() - 1) * row, -int(row), res);
  for (int v = 0; v < res.v(); v++) {
    ASSERT_EQ(memcmp(&down[size_t(v) * row], &up[size_t(res.v() - 1 - v) * row], row), 0)
        << "face " << faceId << " at " << res.u() << "x" << res.v() << ", row " << v;
  }
}

TEST(NegativeStride, TiledFaceDataFillsRowsFromTheLastOneUp) {
  OpenedBytes opened(seedBytes("quad_u8_1ch_tiled"));
  PtexTexture* texture = opened.texture();
  ASSERT_NE(texture, nullptr) << opened.error();
  const Ptex::Res full = texture->getFaceInfo(0).res;
  // The stored face and a reduction in v only, made on demand: both tiled.
  const Ptex::Res reduced(full.ulog2, int8_t(full.vlog2 - 1));
  for (Ptex::Res res : {full, reduced}) {
    PtexFaceData* data = texture->getData(0, res);
    ASSERT_TRUE(data->isTiled()) << res.u() << "x" << res.v();
    data->release();
    expectFlippedCopy(texture, 0, res);
  }
}

}  // namespace
}  // namespace quilt::ptexreader

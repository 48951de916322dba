// Our writer takes faces from several threads at once: the file comes out
// byte for byte as when one thread writes the faces in order.

#include "WriterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace quilt::test {
namespace {

using Ptex::FaceInfo;
using Ptex::Res;

struct Layout {
  const char* name;
  Ptex::MeshType mt;
  Ptex::DataType dt;
  int nchan;
  int alpha;
};

// Face f's resolution and texels: sizes from 1x1 to a tiled 256x128, some
// non-square, every seventh face constant.
Res resOf(const Layout& layout, int f) {
  const int8_t u = int8_t(f % 9), v = layout.mt == Ptex::mt_triangle ? u : int8_t((f * 5) % 8);
  return Res(u, v);
}

std::vector<uint8_t> texelsOf(const Layout& layout, int f) {
  const size_t n = size_t(resOf(layout, f).size()) * size_t(layout.nchan);
  std::vector<float> values(n, 0.25f);
  if (f % 7 != 0)
    for (size_t i = 0; i < n; i++) values[i] = 0.5f + 0.45f * std::sin(0.11f * float(i) + float(f));
  std::vector<uint8_t> bytes(n * size_t(Ptex::DataSize(layout.dt)));
  Ptex::ConvertFromFloat(bytes.data(), values.data(), layout.dt, int(n));
  return bytes;
}

FaceInfo infoOf(const Layout& layout, int f, int nfaces) {
  int adjfaces[4] = {(f + 1) % nfaces, -1, (f + nfaces - 1) % nfaces, -1};
  int adjedges[4] = {2, 0, 0, 0};
  return FaceInfo(resOf(layout, f), adjfaces, adjedges);
}

// Writes the faces on `threads` threads and returns the file's path.
std::string writeFile(const Layout& layout, int nfaces, int threads, const std::string& name) {
  const std::string path = scratchPath(name);
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), layout.mt, layout.dt, layout.nchan, layout.alpha,
                                   nfaces, error);
  EXPECT_TRUE(w) << error;
  if (!w) return "";
  // Many threads take faces from the end, so that they arrive out of order.
  std::atomic<int> next{0};
  std::atomic<bool> allWritten{true};
  auto work = [&] {
    for (int k = next++; k < nfaces; k = next++) {
      const int f = threads == 1 ? k : nfaces - 1 - k;
      const std::vector<uint8_t> texels = texelsOf(layout, f);
      if (!w->writeFace(f, infoOf(layout, f, nfaces), texels.data())) allWritten = false;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  EXPECT_TRUE(allWritten);
  EXPECT_TRUE(w->close(error)) << error;
  w->release();
  return path;
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ConcurrentWrites, ManyThreadsWriteTheBytesOneThreadWrites) {
  const Layout layouts[] = {
      {"quad_u8_rgba", Ptex::mt_quad, Ptex::dt_uint8, 4, 3},
      {"quad_float_rgb", Ptex::mt_quad, Ptex::dt_float, 3, -1},
      {"triangle_half_grey", Ptex::mt_triangle, Ptex::dt_half, 1, -1},
  };
  constexpr int kFaces = 120;
  for (const Layout& layout : layouts) {
    const std::string path = writeFile(layout, kFaces, 8, std::string(layout.name) + "_8.ptx");
    const std::string alone =
        bytesOf(writeFile(layout, kFaces, 1, std::string(layout.name) + "_1.ptx"));
    const std::string together = bytesOf(path);
    ASSERT_FALSE(alone.empty()) << layout.name;
    EXPECT_TRUE(alone == together)
        << layout.name << ": " << alone.size() << " and " << together.size() << " bytes";
    Texture texture(path);
    ASSERT_TRUE(texture.tx) << layout.name;
    EXPECT_TRUE(texture->hasMipMaps()) << layout.name;
  }
}

}  // namespace
}  // namespace quilt::test

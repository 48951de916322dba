// ptex_read: opening a 1225-face file of 64x64 uint8 RGBA texels (with
// mip-maps) and reading every face, at full resolution and at the lowest
// (1x1) one. ptex_read_zlib_inflate inflates the same face data, stored the
// way the writer stores it, with zlib alone: the ceiling a reader can reach.

#include "BenchFixtures.h"
#include "ScratchFolder.h"

#include <PtexUtils.h>
#include <Ptexture.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFaces = 1225;
constexpr int kResLog2 = 6;
constexpr int kChannels = 4;
constexpr size_t kFaceBytes = size_t(1) << (2 * kResLog2) << 2;  // 64 x 64 texels x 4 bytes

// The fixture file, written once per run into a fresh temporary folder and
// removed at exit.
class GridFile {
 public:
  GridFile() {
    std::string path = folder_.file("grid1225.ptx");
    std::string error;
    if (quilt::bench::writeGridFixture(path, kFaces, kResLog2, true, &error))
      path_ = path;
    else
      error_ = error;
  }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  quilt::test::ScratchFolder folder_{"quilt-bench-read-"};
  std::string path_, error_;
};

const GridFile& gridFile() {
  static GridFile file;
  return file;
}

// Writes the fixture on first use, outside any timed loop. False (with the
// benchmark stopped) when it cannot be written.
bool haveGridFile(benchmark::State& state) {
  if (!gridFile().path().empty()) return true;
  state.SkipWithError(("cannot write the fixture: " + gridFile().error()).c_str());
  return false;
}

// Opens the fixture or stops the benchmark with the reason.
PtexTexture* openGrid(benchmark::State& state) {
  Ptex::String error;
  PtexTexture* texture = PtexTexture::open(gridFile().path().c_str(), error, false);
  if (!texture)
    state.SkipWithError(("cannot open the fixture: " + std::string(error.c_str())).c_str());
  return texture;
}

void ptex_read_full_res(benchmark::State& state) {
  if (!haveGridFile(state)) return;
  std::vector<unsigned char> buffer(kFaceBytes);
  for (auto _ : state) {
    PtexPtr<PtexTexture> texture(openGrid(state));
    if (!texture) return;
    for (int face = 0; face < kFaces; ++face) {
      texture->getData(face, buffer.data(), 0);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  // Decompressed texel bytes per second.
  state.SetBytesProcessed(int64_t(state.iterations()) * kFaces * int64_t(kFaceBytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * kFaces);
}
BENCHMARK(ptex_read_full_res)->Unit(benchmark::kMillisecond);

void ptex_read_lowest_res(benchmark::State& state) {
  if (!haveGridFile(state)) return;
  for (auto _ : state) {
    PtexPtr<PtexTexture> texture(openGrid(state));
    if (!texture) return;
    for (int face = 0; face < kFaces; ++face) {
      PtexPtr<PtexFaceData> data(texture->getData(face, Ptex::Res(0, 0)));
      benchmark::DoNotOptimize(data->getData());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFaces);
}
BENCHMARK(ptex_read_lowest_res)->Unit(benchmark::kMillisecond);

// Every face's texels as the writer stores them: channel planes, difference
// coded, deflated at zlib's default level, one stream per face.
std::vector<std::vector<unsigned char>> compressedFaces(benchmark::State& state) {
  std::vector<std::vector<unsigned char>> faces;
  if (!haveGridFile(state)) return faces;
  PtexPtr<PtexTexture> texture(openGrid(state));
  if (!texture) return faces;
  std::vector<unsigned char> texels(kFaceBytes), planes(kFaceBytes);
  const int res = 1 << kResLog2;
  for (int face = 0; face < kFaces; ++face) {
    texture->getData(face, texels.data(), 0);
    PtexUtils::deinterleave(texels.data(), res * kChannels, res, res, planes.data(), res,
                            Ptex::dt_uint8, kChannels);
    PtexUtils::encodeDifference(planes.data(), int(kFaceBytes), Ptex::dt_uint8);
    uLongf size = compressBound(uLong(kFaceBytes));
    std::vector<unsigned char> block(size);
    compress2(block.data(), &size, planes.data(), uLong(kFaceBytes), Z_DEFAULT_COMPRESSION);
    block.resize(size);
    faces.push_back(std::move(block));
  }
  return faces;
}

void ptex_read_zlib_inflate(benchmark::State& state) {
  std::vector<std::vector<unsigned char>> faces = compressedFaces(state);
  if (faces.empty()) return;
  std::vector<unsigned char> out(kFaceBytes);
  for (auto _ : state) {
    for (const auto& block : faces) {
      uLongf size = uLongf(kFaceBytes);
      if (uncompress(out.data(), &size, block.data(), uLong(block.size())) != Z_OK) {
        state.SkipWithError("inflate failed");
        return;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFaces * int64_t(kFaceBytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * kFaces);
}
BENCHMARK(ptex_read_zlib_inflate)->Unit(benchmark::kMillisecond);

}  // namespace

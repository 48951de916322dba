// Sections too large for a thread's scratch buffers (the face records of a mesh
// of a hundred thousand faces and more) are read whole and inflated in one call:
// the records read back as written, and a damaged section fails the open.
#include "format/PtexFormat.h"

#include "ScratchFolder.h"

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Enough faces that their records inflate to more than 2 MB.
constexpr int kSide = 400;
constexpr int kFaces = kSide * kSide;

Ptex::FaceInfo faceInfoOf(int f) {
  const int x = f % kSide, y = f / kSide;
  int adj[4] = {y > 0 ? f - kSide : -1, x < kSide - 1 ? f + 1 : -1, y < kSide - 1 ? f + kSide : -1,
                x > 0 ? f - 1 : -1};
  int edges[4] = {2, 3, 0, 1};
  return Ptex::FaceInfo(Ptex::Res(int8_t(f % 5), int8_t(f % 3)), adj, edges);
}

std::string writeGrid(const quilt::test::ScratchFolder& folder) {
  const std::string path = folder.file("large-grid.ptx");
  Ptex::String error;
  PtexWriter* w =
      PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, kFaces, error, false);
  EXPECT_NE(w, nullptr) << error.c_str();
  if (!w) return path;
  for (int f = 0; f < kFaces; f++) {
    const uint8_t value = uint8_t(f * 7);
    EXPECT_TRUE(w->writeConstantFace(f, faceInfoOf(f), &value));
  }
  EXPECT_TRUE(w->close(error)) << error.c_str();
  w->release();
  return path;
}

TEST(LargeSection, FaceRecordsOfAManyFacedMeshReadBackAsWritten) {
  const quilt::test::ScratchFolder folder;
  const std::string path = writeGrid(folder);
  Ptex::String error;
  PtexTexture* tx = PtexTexture::open(path.c_str(), error);
  ASSERT_NE(tx, nullptr) << error.c_str();
  ASSERT_EQ(tx->numFaces(), kFaces);
  int wrong = 0;
  for (int f = 0; f < kFaces; f++) {
    const Ptex::FaceInfo& got = tx->getFaceInfo(f);
    const Ptex::FaceInfo want = faceInfoOf(f);
    float value = 0;
    tx->getPixel(f, 0, 0, &value, 0, 1);
    if (!(got.res == want.res) || got.adjedges != want.adjedges ||
        std::memcmp(got.adjfaces, want.adjfaces, sizeof got.adjfaces) != 0 ||
        std::fabs(value - float(uint8_t(f * 7)) / 255.0f) > 1e-6f)
      wrong++;
  }
  EXPECT_EQ(wrong, 0);
  tx->release();
}

TEST(LargeSection, DamagedFaceRecordsFailTheOpen) {
  const quilt::test::ScratchFolder folder;
  const std::string path = writeGrid(folder);
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  Ptex::Format::Header header;
  ASSERT_EQ(std::fread(&header, sizeof header, 1, file), 1u);
  ASSERT_GT(header.faceinfosize, 1000u);
  // Bytes in the middle of the compressed records, flipped.
  const long middle =
      long(Ptex::Format::HeaderSize + header.extheadersize + header.faceinfosize / 2);
  ASSERT_EQ(std::fseek(file, middle, SEEK_SET), 0);
  std::vector<uint8_t> bytes(64);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  for (uint8_t& b : bytes) b = uint8_t(~b);
  ASSERT_EQ(std::fseek(file, middle, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  Ptex::String error;
  PtexTexture* tx = PtexTexture::open(path.c_str(), error);
  EXPECT_EQ(tx, nullptr);
  EXPECT_FALSE(error.empty());
  if (tx) tx->release();
}

}  // namespace

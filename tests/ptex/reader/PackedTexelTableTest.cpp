// The reader's table of packed texels, which the filters read instead of the
// face objects: it may only ever name the texels getData holds for the same
// face and resolution.
#include "reader/PtexReader.h"

#include "ScratchFolder.h"

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Ptex::Res;

struct FaceSpec {
  Res res;
  bool constant;
};

// Faces of unlike sizes, so that the reduction levels list them in another
// order than the file, and one constant face.
const FaceSpec kFaces[] = {
    {Res(3, 3), false}, {Res(3, 3), true}, {Res(2, 4), false}, {Res(4, 4), false}};

std::string writeFixture(const quilt::test::ScratchFolder& folder) {
  const std::string path = folder.file("packed-table.ptx");
  Ptex::String error;
  PtexWriter* w =
      PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 2, -1, 4, error, true);
  EXPECT_NE(w, nullptr) << error.c_str();
  if (!w) return path;
  for (int f = 0; f < 4; f++) {
    std::vector<uint8_t> texels(size_t(kFaces[f].res.size()) * 2);
    for (size_t i = 0; i < texels.size(); i++)
      texels[i] = uint8_t(kFaces[f].constant ? 7 : i * 13 + f);
    EXPECT_TRUE(w->writeFace(f, Ptex::FaceInfo(kFaces[f].res), texels.data()));
  }
  EXPECT_TRUE(w->close(error)) << error.c_str();
  w->release();
  return path;
}

// Every resolution a filter may ask of a face: the levels and, between them, the
// anisotropic ones that are reduced on demand.
std::vector<Res> resolutionsOf(Res full) {
  std::vector<Res> all;
  for (int u = full.ulog2; u >= 0; u--)
    for (int v = full.vlog2; v >= 0; v--) all.push_back(Res(int8_t(u), int8_t(v)));
  return all;
}

TEST(PackedTexelTable, NamesOnlyTheTexelsGetDataHolds) {
  const quilt::test::ScratchFolder folder;
  const std::string path = writeFixture(folder);
  Ptex::String error;
  PtexTexture* tx = PtexTexture::open(path.c_str(), error);
  ASSERT_NE(tx, nullptr) << error.c_str();
  auto* reader = dynamic_cast<Ptex::PtexReader*>(tx);
  ASSERT_NE(reader, nullptr);

  for (int f = 0; f < 4; f++)
    for (Res r : resolutionsOf(kFaces[f].res))
      EXPECT_EQ(reader->loadedPackedTexels(f, r), nullptr) << "face " << f << " before loading";

  int named = 0;
  for (int f = 0; f < 4; f++) {
    for (Res r : resolutionsOf(kFaces[f].res)) {
      PtexFaceData* d = reader->getData(f, r);
      ASSERT_NE(d, nullptr);
      const uint8_t* texels = reader->loadedPackedTexels(f, r);
      if (texels) {
        named++;
        EXPECT_FALSE(d->isConstant());
        EXPECT_FALSE(d->isTiled());
        EXPECT_TRUE(d->res() == r);
        EXPECT_EQ(static_cast<const void*>(texels), d->getData()) << "face " << f;
      }
      const bool evenlyReduced = r.ulog2 - r.vlog2 == kFaces[f].res.ulog2 - kFaces[f].res.vlog2;
      if (kFaces[f].constant || !evenlyReduced) {
        EXPECT_EQ(texels, nullptr)
            << "face " << f << " is constant or this size is reduced on demand";
      }
      d->release();
    }
  }
  // Full resolution of the three textured faces, and stored levels besides.
  EXPECT_GT(named, 3);

  tx->release();
}

}  // namespace

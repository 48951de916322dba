/*
 * Checks the arithmetic that places a Ptex file's sections and decodes its headers, using
 * structures built in memory. Positions are compared with hand-added sums, then pushed to the
 * 64-bit limit; the last tests cover truncated extended headers and the bit packing of face data
 * headers.
 */
#include "format/PtexFormat.h"

#include <gtest/gtest.h>

namespace {

using namespace Ptex::Format;

Header headerWith(uint32_t faceinfo, uint32_t constdata, uint16_t nlevels, uint64_t leveldata,
                  uint32_t meta) {
  Header h{};
  h.extheadersize = ExtHeaderSize;
  h.faceinfosize = faceinfo;
  h.constdatasize = constdata;
  h.nlevels = nlevels;
  h.levelinfosize = LevelInfoSize * nlevels;
  h.leveldatasize = leveldata;
  h.metadatazipsize = meta;
  return h;
}

TEST(SectionLayout, SectionsFollowEachOtherWithTheBarrierAlwaysCounted) {
  Header h = headerWith(14, 9, 1, 23, 0);
  ExtHeader e{};
  e.editdatapos = 166;  // the worked example: no meta data, so no barrier was written
  SectionPositions p = computeSectionPositions(h, e);
  // Each section starts where the previous one ends: 104 + 14 = 118, + 9 = 127, + 16 for one level
  // record = 143, + 23 = 166. The barrier then adds 8 to the empty meta data, giving 174.
  EXPECT_EQ(p.faceinfo, 104u);
  EXPECT_EQ(p.constdata, 118u);
  EXPECT_EQ(p.levelinfo, 127u);
  EXPECT_EQ(p.leveldata, 143u);
  EXPECT_EQ(p.metadata, 166u);
  EXPECT_EQ(p.lmdheader, 174u);
  // Edits are looked for at the later of the stored and computed positions.
  EXPECT_EQ(p.editdata, 174u);
  e.editdatapos = 500;
  EXPECT_EQ(computeSectionPositions(h, e).editdata, 500u);
}

TEST(SectionLayout, HugeSizesSaturateInsteadOfWrapping) {
  Header h = headerWith(0xffffffffu, 0xffffffffu, 1, UINT64_MAX - 10, 0xffffffffu);
  ExtHeader e{};
  e.lmddatasize = UINT64_MAX;
  SectionPositions p = computeSectionPositions(h, e);
  EXPECT_EQ(p.metadata, UINT64_MAX);
  EXPECT_EQ(p.editdata, UINT64_MAX);
  // Summed in 32 bits, levelinfo would wrap to 102, below faceinfo's 104.
  EXPECT_GT(p.levelinfo, p.faceinfo);
}

TEST(SectionLayout, ShortExtendedHeadersLeaveLaterFieldsZero) {
  uint8_t bytes[ExtHeaderSize];
  // All ones, so a zero in a later field can only come from the 8-byte limit.
  memset(bytes, 0xff, sizeof(bytes));
  ExtHeader e = extHeaderFromBytes(bytes, 8);  // an old file: border and filter modes only
  EXPECT_EQ(e.ubordermode, 0xffff);
  EXPECT_EQ(e.edgefiltermode, 0xffff);
  EXPECT_EQ(e.lmdheaderzipsize, 0u);
  EXPECT_EQ(e.editdatapos, 0u);
}

TEST(SectionLayout, FaceDataHeaderPacksSizeAndEncoding) {
  FaceDataHeader fdh = FaceDataHeader::make(11, enc_diffzipped);
  // The encoding, 2, fills the top two bits above the size: 2 << 30 | 11.
  EXPECT_EQ(fdh.data, 0x8000000bu);
  EXPECT_EQ(fdh.blocksize(), 11u);
  EXPECT_EQ(fdh.encoding(), enc_diffzipped);
  fdh.data = 0xffffffffu;
  EXPECT_EQ(fdh.blocksize(), MaxBlockSize);
  EXPECT_EQ(fdh.encoding(), enc_tiled);
}

}  // namespace

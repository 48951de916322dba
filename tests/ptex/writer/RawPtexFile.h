#pragma once

// A minimal, independent decoder of the parts of a Ptex file a writer
// produces: header, face info, constant data, level table, full-resolution
// texels of every face and the meta data entries. The writer tests use it to
// look at exact file contents and to re-write existing files.

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quilt::test {

#pragma pack(push, 1)
struct RawHeader {
  uint32_t magic, version, meshtype, datatype;
  int32_t alphachan;
  uint16_t nchannels, nlevels;
  uint32_t nfaces, extheadersize, faceinfosize, constdatasize, levelinfosize, minorversion;
  uint64_t leveldatasize;
  uint32_t metadatazipsize, metadatamemsize;
};
struct RawExtHeader {
  uint16_t ubordermode, pad, vbordermode, edgefiltermode;
  uint32_t lmdheaderzipsize, lmdheadermemsize;
  uint64_t lmddatasize, editdatasize, editdatapos;
};
struct RawLevelInfo {
  uint64_t leveldatasize;
  uint32_t levelheadersize, nfaces;
};
#pragma pack(pop)

struct RawMetaEntry {
  std::string key;
  Ptex::MetaDataType type;
  std::vector<uint8_t> data;
  bool large;
};

struct RawFace {
  Ptex::FaceInfo info;
  uint32_t fdh = 0;             // level-0 face data header
  Ptex::Res tileres;            // tile resolution when tiled
  std::vector<uint8_t> texels;  // interleaved full resolution (empty for constant faces)
};

struct RawEdit {
  uint8_t type = 0;  // 0 face data, 1 meta data
  uint32_t faceid = 0;
  Ptex::FaceInfo info;
  uint32_t fdh = 0;
  std::vector<uint8_t> constPixel;
  std::vector<uint8_t> texels;     // full resolution of a non-constant face edit
  std::vector<RawMetaEntry> meta;  // entries of a meta data edit
};

struct RawPtexFile {
  std::vector<uint8_t> bytes;
  RawHeader header{};
  RawExtHeader ext{};
  std::vector<RawFace> faces;
  std::vector<uint8_t> constdata;
  std::vector<RawLevelInfo> levels;
  std::vector<std::vector<uint32_t>> levelFdhs;  // FDH array of every level
  std::vector<RawMetaEntry> meta;
  bool hasBarrier = false;
  std::vector<RawEdit> edits;  // edit records, read from where readers look for them

  int pixelSize() const;
  const uint8_t* constPixel(int face) const { return &constdata[size_t(face) * pixelSize()]; }
  // Position of level `i`'s data in the file.
  uint64_t levelPos(int i) const;
};

// Reads and decodes `path`; returns false with `error` describing the first problem.
bool readRawPtexFile(const std::string& path, RawPtexFile& file, std::string& error);

// Decodes one face data block (any encoding, tiles included) of `res` texels into `out`.
bool decodeRawBlock(const RawPtexFile& file, const uint8_t* block, uint32_t fdh, Ptex::Res res,
                    std::vector<uint8_t>& out, Ptex::Res* tileres = nullptr);

std::vector<uint8_t> readFileBytes(const std::string& path);

}  // namespace quilt::test

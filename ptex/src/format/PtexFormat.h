#pragma once

// On-disk layout of Ptex files (format 1.4), shared by the reader and the writer.
// Files are little-endian and the records below are copied byte for byte, so
// each struct has exactly the size and field offsets of its file record.

#include "Ptexture.h"

#include <stddef.h>

PTEX_NAMESPACE_BEGIN

namespace Format {

constexpr uint32_t Magic = 0x78657450;  // "Ptex" read as a little-endian uint32
constexpr uint32_t MajorVersion = PtexFileMajorVersion;
constexpr uint32_t MinorVersion = PtexFileMinorVersion;

constexpr int HeaderSize = 64;
constexpr int ExtHeaderSize = 40;
constexpr int LevelInfoSize = 16;
constexpr int FaceInfoSize = 20;
constexpr int FaceDataHeaderSize = 4;
constexpr int TiledPrefixSize = 6;          // tile res + tile header zip size
constexpr int EditRecordHeaderSize = 5;     // edit type + edit size
constexpr int EditFaceDataHeaderSize = 28;  // face id + face info + face data header
constexpr int EditMetaDataHeaderSize = 8;   // meta zip size + meta mem size
constexpr int BarrierSize = 8;              // zero bytes between small and large meta data

constexpr int MetaDataThreshold = 1024;  // values larger than this are stored as large meta data
constexpr int TileSize = 65536;          // writer's target bytes per tile
constexpr int MinReductionLog2 = 2;      // stored reductions keep at least 4 texels per side
constexpr int ZipChunkSize = 16384;      // compressed bytes fed to zlib at a time
constexpr uint32_t MaxBlockSize = (1u << 30) - 1;

// How a face (or tile) block is encoded; the top two bits of a face data header.
enum EncodingType { enc_constant = 0, enc_zipped = 1, enc_diffzipped = 2, enc_tiled = 3 };

// Type byte of an edit record.
enum EditType { et_editfacedata = 0, et_editmetadata = 1 };

struct Header {
  uint32_t magic;
  uint32_t version;
  uint32_t meshtype;
  uint32_t datatype;
  int32_t alphachan;
  uint16_t nchannels;
  uint16_t nlevels;
  uint32_t nfaces;
  uint32_t extheadersize;
  uint32_t faceinfosize;
  uint32_t constdatasize;
  uint32_t levelinfosize;
  uint32_t minorversion;
  uint64_t leveldatasize;
  uint32_t metadatazipsize;
  uint32_t metadatamemsize;

  int pixelSize() const { return DataSize(DataType(datatype)) * nchannels; }
  bool hasAlpha() const { return alphachan >= 0 && alphachan < int(nchannels); }
};

struct ExtHeader {
  uint16_t ubordermode;
  uint16_t pad;
  uint16_t vbordermode;
  uint16_t edgefiltermode;
  uint32_t lmdheaderzipsize;
  uint32_t lmdheadermemsize;
  uint64_t lmddatasize;
  uint64_t editdatasize;
  uint64_t editdatapos;
};

struct LevelInfo {
  uint64_t leveldatasize;
  uint32_t levelheadersize;
  uint32_t nfaces;
};

// Face data header: block size in bits 0..29, encoding in bits 30..31.
struct FaceDataHeader {
  uint32_t data;

  uint32_t blocksize() const { return data & MaxBlockSize; }
  EncodingType encoding() const { return EncodingType((data >> 30) & 3); }
  void set(uint32_t blocksize, EncodingType encoding) {
    data = (blocksize & MaxBlockSize) | (uint32_t(encoding) << 30);
  }
  static FaceDataHeader make(uint32_t blocksize, EncodingType encoding) {
    FaceDataHeader fdh;
    fdh.set(blocksize, encoding);
    return fdh;
  }
};

// Payload start of a face data edit; followed by the constant pixel and the face block.
struct EditFaceDataHeader {
  uint32_t faceid;
  FaceInfo faceinfo;
  FaceDataHeader fdh;
};

struct EditMetaDataHeader {
  uint32_t metadatazipsize;
  uint32_t metadatamemsize;
};

static_assert(sizeof(Header) == HeaderSize, "Header must match its file record");
static_assert(offsetof(Header, leveldatasize) == 48, "Header must match its file record");
static_assert(sizeof(ExtHeader) == ExtHeaderSize, "ExtHeader must match its file record");
static_assert(offsetof(ExtHeader, lmddatasize) == 16, "ExtHeader must match its file record");
static_assert(sizeof(LevelInfo) == LevelInfoSize, "LevelInfo must match its file record");
static_assert(sizeof(FaceInfo) == FaceInfoSize, "FaceInfo must match its file record");
static_assert(sizeof(FaceDataHeader) == FaceDataHeaderSize, "FaceDataHeader must be 4 bytes");
static_assert(sizeof(EditFaceDataHeader) == EditFaceDataHeaderSize, "edit header must be 28 bytes");
static_assert(sizeof(EditMetaDataHeader) == EditMetaDataHeaderSize,
              "meta edit header must be 8 bytes");
static_assert(sizeof(Res) == 2, "Res must be 2 bytes");

// a + b, saturating instead of wrapping, for positions computed from untrusted sizes.
inline uint64_t addClamped(uint64_t a, uint64_t b) {
  uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

// Start of every section, computed from the header sizes as a reader must
// (the barrier is always assumed present; edits start at the later of the stored
// and the computed position).
struct SectionPositions {
  uint64_t faceinfo;
  uint64_t constdata;
  uint64_t levelinfo;
  uint64_t leveldata;
  uint64_t metadata;
  uint64_t lmdheader;
  uint64_t lmddata;
  uint64_t editdata;
};

inline SectionPositions computeSectionPositions(const Header& h, const ExtHeader& e) {
  SectionPositions p;
  p.faceinfo = addClamped(HeaderSize, h.extheadersize);
  p.constdata = addClamped(p.faceinfo, h.faceinfosize);
  p.levelinfo = addClamped(p.constdata, h.constdatasize);
  p.leveldata = addClamped(p.levelinfo, h.levelinfosize);
  p.metadata = addClamped(p.leveldata, h.leveldatasize);
  p.lmdheader = addClamped(addClamped(p.metadata, h.metadatazipsize), BarrierSize);
  p.lmddata = addClamped(p.lmdheader, e.lmdheaderzipsize);
  uint64_t computedEnd = addClamped(p.lmddata, e.lmddatasize);
  p.editdata = e.editdatapos > computedEnd ? e.editdatapos : computedEnd;
  return p;
}

// Fills an extended header from the first `size` bytes of one as stored: shorter
// (older) records leave the missing fields zero; extra bytes are ignored.
inline ExtHeader extHeaderFromBytes(const void* bytes, size_t size) {
  ExtHeader e;
  memset(&e, 0, sizeof(e));
  memcpy(&e, bytes, size < sizeof(e) ? size : sizeof(e));
  return e;
}

inline bool isBigEndianCpu() {
  const uint16_t probe = 1;
  uint8_t first;
  memcpy(&first, &probe, 1);
  return first == 0;
}

}  // namespace Format

PTEX_NAMESPACE_END

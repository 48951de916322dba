/*
 * Reads the records at the start of a Ptex file straight from its bytes and prints them as text.
 * Each block is loaded whole into one buffer and decoded field by field at fixed offsets, so the
 * result does not depend on the machine's byte order or struct padding. The sizes found in the
 * header tell where the level info starts, so the header has to be decoded first. The values are
 * stored as found, without being checked against each other.
 */
#include "FileLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ptxinfo {

namespace {

// These sizes are where the last field read from each record ends: 60 + 4 in the header, 32 + 8 in
// the extended header, 12 + 4 in a level info entry.
constexpr size_t kHeaderSize = 64;
constexpr size_t kExtHeaderSize = 40;
constexpr size_t kLevelInfoSize = 16;

// Little-endian fields at fixed offsets of a byte record.
class Record {
 public:
  // Only a reference is kept: the byte vector must outlive the record, and refilling it changes
  // what the record reads.
  explicit Record(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  // Goes from the highest byte down, shifting each earlier one in below it: bytes 02 01 give 1,
  // then 1 * 256 + 2 = 258. Bytes past the end of the buffer count as 0.
  uint64_t get(size_t offset, size_t size) const {
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;)
      value = (value << 8) | (offset + i < bytes_.size() ? bytes_[offset + i] : 0);
    return value;
  }
  uint16_t u16(size_t offset) const { return uint16_t(get(offset, 2)); }
  uint32_t u32(size_t offset) const { return uint32_t(get(offset, 4)); }
  uint64_t u64(size_t offset) const { return get(offset, 8); }

 private:
  const std::vector<unsigned char>& bytes_;
};

// Replaces the buffer with `size` bytes from `position`. False when the file has fewer; a size of
// 0 succeeds with an empty buffer.
bool readBytes(std::ifstream& in, uint64_t position, size_t size,
               std::vector<unsigned char>& bytes) {
  bytes.assign(size, 0);
  in.seekg(std::streamoff(position));
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
  return size_t(in.gcount()) == size;
}

}  // namespace

bool readFileLayout(const std::string& path, FileLayout& layout, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<unsigned char> bytes;
  if (!readBytes(in, 0, kHeaderSize, bytes)) {
    error = path + ": the file ends inside its header";
    return false;
  }
  // This reads from `bytes`, which the next readBytes overwrites, so every header field has to be
  // copied out before the extended header is loaded.
  const Record header(bytes);
  FileLayout result;
  result.magic = header.u32(0);
  result.version = header.u32(4);
  result.meshType = header.u32(8);
  result.dataType = header.u32(12);
  // Stored as unsigned bits but meant as signed: 0xffffffff becomes -1.
  result.alphaChannel = int32_t(header.u32(16));
  result.channelCount = header.u16(20);
  result.levelCount = header.u16(22);
  result.faceCount = header.u32(24);
  result.extHeaderSize = header.u32(28);
  result.faceInfoSize = header.u32(32);
  result.constDataSize = header.u32(36);
  result.levelInfoSize = header.u32(40);
  result.minorVersion = header.u32(44);
  result.levelDataSize = header.u64(48);
  result.metaDataZipSize = header.u32(56);
  result.metaDataMemSize = header.u32(60);

  // A shorter extended header (an older file) leaves the later fields 0.
  const size_t extSize = std::min<size_t>(kExtHeaderSize, result.extHeaderSize);
  if (!readBytes(in, kHeaderSize, extSize, bytes)) {
    error = path + ": the file ends inside its extended header";
    return false;
  }
  bytes.resize(kExtHeaderSize, 0);
  const Record ext(bytes);
  result.uBorderMode = ext.u16(0);
  result.vBorderMode = ext.u16(4);
  result.edgeFilterMode = ext.u16(6);
  result.largeMetaDataHeaderZipSize = ext.u32(8);
  result.largeMetaDataHeaderMemSize = ext.u32(12);
  result.largeMetaDataSize = ext.u64(16);
  result.editDataSize = ext.u64(24);
  result.editDataPosition = ext.u64(32);

  // Uses the extended header size the file states, not the part read above, so a longer one is
  // skipped in full. With sizes 40, 100 and 20 the level info starts at 64 + 40 + 100 + 20 = 224.
  // Adding in 64 bits keeps large sizes from wrapping.
  const uint64_t levelInfoPosition =
      uint64_t(kHeaderSize) + result.extHeaderSize + result.faceInfoSize + result.constDataSize;
  // The level count has 16 bits, so this asks for at most 65535 * 16 bytes, just under 1 MiB,
  // whatever the file says.
  if (!readBytes(in, levelInfoPosition, size_t(result.levelCount) * kLevelInfoSize, bytes)) {
    error = path + ": the file ends inside its level info";
    return false;
  }
  const Record levels(bytes);
  for (size_t i = 0; i < result.levelCount; ++i) {
    const size_t at = i * kLevelInfoSize;
    result.levels.push_back({levels.u64(at), levels.u32(at + 8), levels.u32(at + 12)});
  }
  // The caller's layout is replaced only here, so after a failure it still holds what it held
  // before.
  layout = std::move(result);
  return true;
}

void printFileLayout(std::FILE* out, const FileLayout& l) {
  std::fprintf(out, "Header:\n");
  // The magic number's bytes in file order ("Ptex").
  std::fprintf(out, "  magic: '%c%c%c%c'\n", char(l.magic), char(l.magic >> 8), char(l.magic >> 16),
               char(l.magic >> 24));
  std::fprintf(out, "  version: %u.%u\n", l.version, l.minorVersion);
  std::fprintf(out, "  meshtype: %u\n", l.meshType);
  std::fprintf(out, "  datatype: %u\n", l.dataType);
  std::fprintf(out, "  alphachan: %d\n", l.alphaChannel);
  std::fprintf(out, "  nchannels: %u\n", unsigned(l.channelCount));
  std::fprintf(out, "  nlevels: %u\n", unsigned(l.levelCount));
  std::fprintf(out, "  nfaces: %u\n", l.faceCount);
  std::fprintf(out, "  extheadersize: %u\n", l.extHeaderSize);
  std::fprintf(out, "  faceinfosize: %u\n", l.faceInfoSize);
  std::fprintf(out, "  constdatasize: %u\n", l.constDataSize);
  std::fprintf(out, "  levelinfosize: %u\n", l.levelInfoSize);
  // uint64_t is a different type from one platform to another, so 64-bit values are cast to the
  // type that %llu expects.
  std::fprintf(out, "  leveldatasize: %llu\n", static_cast<unsigned long long>(l.levelDataSize));
  std::fprintf(out, "  metadatazipsize: %u\n", l.metaDataZipSize);
  std::fprintf(out, "  metadatamemsize: %u\n", l.metaDataMemSize);
  std::fprintf(out, "  ubordermode: %u\n", unsigned(l.uBorderMode));
  std::fprintf(out, "  vbordermode: %u\n", unsigned(l.vBorderMode));
  std::fprintf(out, "  lmdheaderzipsize: %u\n", l.largeMetaDataHeaderZipSize);
  std::fprintf(out, "  lmdheadermemsize: %u\n", l.largeMetaDataHeaderMemSize);
  std::fprintf(out, "  lmddatasize: %llu\n", static_cast<unsigned long long>(l.largeMetaDataSize));
  std::fprintf(out, "  editdatasize: %llu\n", static_cast<unsigned long long>(l.editDataSize));
  std::fprintf(out, "  editdatapos: %llu\n", static_cast<unsigned long long>(l.editDataPosition));
  std::fprintf(out, "Level info:\n");
  for (size_t i = 0; i < l.levels.size(); ++i) {
    std::fprintf(out, "  Level %zu\n", i);
    std::fprintf(out, "    leveldatasize: %llu\n",
                 static_cast<unsigned long long>(l.levels[i].levelDataSize));
    std::fprintf(out, "    levelheadersize: %u\n", l.levels[i].levelHeaderSize);
    std::fprintf(out, "    nfaces: %u\n", l.levels[i].faceCount);
  }
}

}  // namespace ptxinfo

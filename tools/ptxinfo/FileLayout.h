// The fixed-size records at the start of a Ptex file, read from its bytes:
// the header, the extended header and the level info block. The public Ptex
// API does not expose them; ptxinfo -i prints them and -D walks the levels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ptxinfo {

struct LevelInfo {
  uint64_t levelDataSize = 0;
  uint32_t levelHeaderSize = 0;
  uint32_t faceCount = 0;
};

struct FileLayout {
  // Header.
  uint32_t magic = 0;
  uint32_t version = 0;
  uint32_t meshType = 0;
  uint32_t dataType = 0;
  int32_t alphaChannel = 0;
  uint16_t channelCount = 0;
  uint16_t levelCount = 0;
  uint32_t faceCount = 0;
  uint32_t extHeaderSize = 0;
  uint32_t faceInfoSize = 0;
  uint32_t constDataSize = 0;
  uint32_t levelInfoSize = 0;
  uint32_t minorVersion = 0;
  uint64_t levelDataSize = 0;
  uint32_t metaDataZipSize = 0;
  uint32_t metaDataMemSize = 0;
  // Extended header; fields past a shorter one read as 0.
  uint16_t uBorderMode = 0;
  uint16_t vBorderMode = 0;
  uint16_t edgeFilterMode = 0;
  uint32_t largeMetaDataHeaderZipSize = 0;
  uint32_t largeMetaDataHeaderMemSize = 0;
  uint64_t largeMetaDataSize = 0;
  uint64_t editDataSize = 0;
  uint64_t editDataPosition = 0;

  std::vector<LevelInfo> levels;
};

// Reads the records of the file at `path`. False with the reason when the
// file cannot be read that far.
bool readFileLayout(const std::string& path, FileLayout& layout, std::string& error);

// The records as ptxinfo -i prints them ("Header:", "Level info:").
void printFileLayout(std::FILE* out, const FileLayout& layout);

}  // namespace ptxinfo

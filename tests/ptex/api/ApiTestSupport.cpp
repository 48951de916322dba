/*
 * Lets tests damage a Ptex file at a chosen spot and watch how files are opened and read. Files
 * are handled as whole byte vectors; layoutOf turns the header sizes into section positions and
 * inflates the level 0 headers to locate each face block. The input handler wraps stdio and keeps
 * its counts in atomics, so threads can share it.
 */
#include "ApiTestSupport.h"

#include "ConformanceData.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quilt::test {

std::string oracleFile(const std::string& name) { return conformance::fixtureFile(name); }

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> inflateAll(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(1 << 16);
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = uInt(size);
  size_t produced = 0;
  for (;;) {
    if (produced == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + produced;
    z.avail_out = uInt(out.size() - produced);
    // Z_BUF_ERROR comes back both when the output is full and when the input runs out. With
    // avail_out at 0 the buffer doubles (65536, then 131072) and inflation continues; with space
    // left the stream is cut short, and the bytes produced so far are returned.
    int r = inflate(&z, Z_FINISH);
    produced = out.size() - z.avail_out;
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) break;
    if (r == Z_BUF_ERROR && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  out.resize(produced);
  return out;
}

std::vector<uint8_t> deflateAll(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, data.data(), uLong(data.size()));
  out.resize(size);
  return out;
}

// Offsets are read without checking the length of b, so take the layout before damaging the bytes.
FileLayout layoutOf(const std::vector<uint8_t>& b) {
  auto u32 = [&](size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
  };
  FileLayout l;
  l.nfaces = u32(24);
  l.extheadersize = u32(28);
  l.faceinfosize = u32(32);
  l.constdatasize = u32(36);
  l.levelinfosize = u32(40);
  l.faceinfoPos = 64 + l.extheadersize;
  l.constdataPos = l.faceinfoPos + l.faceinfosize;
  l.levelinfoPos = l.constdataPos + l.constdatasize;
  l.leveldataPos = l.levelinfoPos + l.levelinfosize;
  l.level0HeaderSize = u32(size_t(l.levelinfoPos) + 8);
  std::vector<uint8_t> fdh = inflateAll(b.data() + l.leveldataPos, l.level0HeaderSize);
  uint64_t pos = l.leveldataPos + l.level0HeaderSize;
  for (size_t i = 0; i + 4 <= fdh.size(); i += 4) {
    uint32_t h;
    memcpy(&h, fdh.data() + i, 4);
    l.level0Fdh.push_back(h);
    l.level0Offsets.push_back(pos);
    // The low 30 bits give the block's stored size, and blocks lie back to back: sizes 10 and 20
    // starting at 500 give offsets 500 and 510.
    pos += h & 0x3fffffff;
  }
  return l;
}

std::vector<float> allTexels(PtexTexture* t) {
  std::vector<float> out;
  std::vector<float> pixel(size_t(t->numChannels()));
  for (int f = 0; f < t->numFaces(); f++) {
    Ptex::Res res = t->getFaceInfo(f).res;
    for (int v = 0; v < res.v(); v++)
      for (int u = 0; u < res.u(); u++) {
        t->getPixel(f, u, v, pixel.data(), 0, t->numChannels());
        out.insert(out.end(), pixel.begin(), pixel.end());
      }
  }
  return out;
}

PtexInputHandler::Handle CountingInputHandler::open(const char* path) {
  // Counts from 1 and includes refused attempts: with refuseOneIn at 3, attempts 3, 6 and 9 fail.
  const int attempt = ++attempts;
  const int oneIn = refuseOneIn.load();
  if (refuseOpens.load() || (oneIn > 0 && attempt % oneIn == 0)) {
    failedOpens++;
    return 0;
  }
  FILE* f = fopen(path, "rb");
  if (!f) {
    failedOpens++;
    return 0;
  }
  opens++;
  int now = ++openNow;
  int peak = peakOpen.load();
  // A failed exchange reloads peak, so the loop ends once another thread has stored a value at
  // least as high.
  while (now > peak && !peakOpen.compare_exchange_weak(peak, now)) {}
  return f;
}

void CountingInputHandler::seek(Handle handle, int64_t pos) {
  fseeko(static_cast<FILE*>(handle), off_t(pos), SEEK_SET);
}

size_t CountingInputHandler::read(void* buffer, size_t size, Handle handle) {
  reads++;
  // An element size of 1 makes the result a byte count, which is short at end of file.
  return fread(buffer, 1, size, static_cast<FILE*>(handle));
}

bool CountingInputHandler::close(Handle handle) {
  openNow--;
  return fclose(static_cast<FILE*>(handle)) == 0;
}

}  // namespace quilt::test

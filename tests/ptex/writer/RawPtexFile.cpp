/*
 * Decodes a Ptex file, loaded whole into memory, section by section in file order. readRawPtexFile
 * copies the fixed headers first, because pixelSize and levelPos compute from them, and then reads
 * face info, constants, the level table, the levels, meta data and finally the edits. Compressed
 * sections go through inflateAll, which insists on the exact size the headers promise. Texel
 * blocks go through decodeInto, which calls itself for tiles, and both kinds of meta data share
 * parseEntries. The first failure stops the work and leaves the result partly filled.
 */
#include "RawPtexFile.h"

#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quilt::test {

namespace {

// Succeeds only if the stream ends and fills exactly `expected` bytes: with 12 expected, a stream
// holding 11 or 13 fails. The old content of `out` is lost either way.
bool inflateAll(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out) {
  out.assign(expected, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = out.data();
  z.avail_out = uInt(expected);
  // One call is enough, as the whole input and the whole output buffer are at hand.
  int status = inflate(&z, Z_FINISH);
  bool ok = status == Z_STREAM_END && z.avail_out == 0;
  inflateEnd(&z);
  return ok;
}

int channelSize(Ptex::DataType dt) { return Ptex::DataSize(dt); }

// Planes -> interleaved, undoing difference coding first.
void planesToTexels(std::vector<uint8_t>& planes, bool diff, Ptex::DataType dt, int nchan,
                    int ntexels, uint8_t* out, int ustride, int ures) {
  int cs = channelSize(dt);
  if (diff && dt == Ptex::dt_uint8) {
    uint8_t prev = 0;
    // The sum wraps at 256, so 250 followed by a difference of 10 gives 4. It runs on from one
    // channel's plane into the next without a restart.
    for (auto& b : planes) prev = b = uint8_t(prev + b);
  } else if (diff && dt == Ptex::dt_uint16) {
    uint16_t prev = 0;
    for (size_t i = 0; i + 1 < planes.size(); i += 2) {
      uint16_t v;
      memcpy(&v, &planes[i], 2);
      prev = v = uint16_t(prev + v);
      memcpy(&planes[i], &v, 2);
    }
  }
  // ustride is the distance in bytes between output rows. For 4x2 texels of three uint8 channels
  // and a stride of 12, channel 1 at u=2, v=1 is read from plane byte (1*2+1)*4+2 = 14 and written
  // to byte 12+2*3+1 = 19.
  int vres = ntexels / ures;
  for (int c = 0; c < nchan; c++)
    for (int v = 0; v < vres; v++)
      for (int u = 0; u < ures; u++)
        memcpy(out + size_t(v) * ustride + (size_t(u) * nchan + c) * cs,
               &planes[((size_t(c) * vres + v) * ures + u) * cs], size_t(cs));
}

// `stride` is the row distance of the whole face, even when `res` is a single tile, so that a tile
// lands in its own rectangle of the face. tileresOut may be null and is set only for a tiled
// block.
bool decodeInto(const RawPtexFile& file, const uint8_t* block, uint32_t fdh, Ptex::Res res,
                uint8_t* out, int stride, Ptex::Res* tileresOut) {
  Ptex::DataType dt = Ptex::DataType(file.header.datatype);
  int nchan = file.header.nchannels, ps = file.pixelSize();
  // The low 30 bits hold the block size and the top two the encoding: 0x40000010 is a block of 16
  // bytes with encoding 1.
  uint32_t size = fdh & 0x3fffffff;
  int enc = int(fdh >> 30);
  int ures = res.u(), vres = res.v();
  switch (enc) {
    // A constant block holds one pixel, which is repeated over the whole area.
    case 0:
      for (int v = 0; v < vres; v++)
        for (int u = 0; u < ures; u++)
          memcpy(out + size_t(v) * stride + size_t(u) * ps, block, size_t(ps));
      return size == uint32_t(ps);
    case 1:
    case 2: {
      std::vector<uint8_t> planes;
      if (!inflateAll(block, size, size_t(ures) * vres * ps, planes)) return false;
      planesToTexels(planes, enc == 2, dt, nchan, ures * vres, out, stride, ures);
      return true;
    }
    // Encoding 3, tiled: a 2-byte tile resolution, a 4-byte header size, the compressed face data
    // headers of the tiles, then the tile blocks back to back.
    default: {
      Ptex::Res tileres;
      memcpy(&tileres, block, 2);
      uint32_t headerSize;
      memcpy(&headerSize, block + 2, 4);
      int ntu = res.ntilesu(tileres), ntv = res.ntilesv(tileres);
      std::vector<uint8_t> header;
      if (!inflateAll(block + 6, headerSize, size_t(ntu) * ntv * 4, header)) return false;
      const uint8_t* tile = block + 6 + headerSize;
      for (int t = 0; t < ntu * ntv; t++) {
        uint32_t tfdh;
        memcpy(&tfdh, &header[size_t(t) * 4], 4);
        // Tiles are stored row by row: with four tiles across, tile 5 is at tu=1, tv=1.
        int tu = t % ntu, tv = t / ntu;
        uint8_t* dst = out + size_t(tv) * tileres.v() * stride + size_t(tu) * tileres.u() * ps;
        if (!decodeInto(file, tile, tfdh, tileres, dst, stride, nullptr)) return false;
        tile += tfdh & 0x3fffffff;
      }
      if (tileresOut) *tileresOut = tileres;
      // The tiles must use up exactly the size given in the outer header.
      return size_t(tile - block) == size;
    }
  }
}

// Small entries carry their value inline. Large ones carry only its two sizes, so `zipsizes` must
// not be null when `large` is set.
bool parseEntries(const std::vector<uint8_t>& mem, std::vector<RawMetaEntry>& meta, bool large,
                  std::vector<uint32_t>* zipsizes) {
  size_t p = 0;
  while (p < mem.size()) {
    RawMetaEntry e;
    uint8_t keysize = mem[p++];
    // The key size counts the NUL, so zero is invalid. The 5 bytes are the type and the data size.
    if (keysize == 0 || p + keysize + 5 > mem.size()) return false;
    e.key.assign(reinterpret_cast<const char*>(&mem[p]), keysize - 1u);
    p += keysize;
    e.type = Ptex::MetaDataType(mem[p++]);
    uint32_t datasize;
    memcpy(&datasize, &mem[p], 4);
    p += 4;
    e.large = large;
    if (large) {
      uint32_t zipsize;
      memcpy(&zipsize, &mem[p], 4);
      p += 4;
      zipsizes->push_back(zipsize);
      // Only the length matters here: readRawPtexFile takes it as the inflated size and then
      // replaces the data.
      e.data.resize(datasize);
    } else {
      if (p + datasize > mem.size()) return false;
      e.data.assign(&mem[p], &mem[p] + datasize);
      p += datasize;
    }
    meta.push_back(std::move(e));
  }
  return true;
}

bool readEdits(RawPtexFile& f, std::string& error) {
  const std::vector<uint8_t>& b = f.bytes;
  // The end of the meta data as the sizes give it; the 8 is the barrier between the small and the
  // large part.
  uint64_t computedEnd = f.levelPos(f.header.nlevels) + f.header.metadatazipsize + 8 +
                         f.ext.lmdheaderzipsize + f.ext.lmddatasize;
  uint64_t pos = std::max<uint64_t>(f.ext.editdatapos, computedEnd);
  // An edit position of zero means no recorded extent, so the scan runs to the end of the file.
  uint64_t end =
      f.ext.editdatapos ? std::min<uint64_t>(pos + f.ext.editdatasize, b.size()) : b.size();
  int ps = f.pixelSize();
  while (pos + 5 <= end) {
    RawEdit edit;
    edit.type = b[pos];
    uint32_t size;
    memcpy(&size, &b[pos + 1], 4);
    // A zero size ends the list.
    if (size == 0) break;
    const uint8_t* p = &b[pos + 5];
    if (pos + 5 + size > b.size()) {
      error = "edit record past the end of the file";
      return false;
    }
    // A face edit holds the face id (4 bytes), face info (20) and face data header (4), then one
    // constant pixel at byte 28. A texel block follows only if the face is not constant.
    if (edit.type == 0) {
      memcpy(&edit.faceid, p, 4);
      memcpy(&edit.info, p + 4, 20);
      memcpy(&edit.fdh, p + 24, 4);
      edit.constPixel.assign(p + 28, p + 28 + ps);
      if (!edit.info.isConstant() &&
          !decodeRawBlock(f, p + 28 + ps, edit.fdh, edit.info.res, edit.texels)) {
        error = "bad face edit block";
        return false;
      }
    } else if (edit.type == 1) {
      uint32_t zipsize, memsize;
      memcpy(&zipsize, p, 4);
      memcpy(&memsize, p + 4, 4);
      std::vector<uint8_t> mem;
      if (!inflateAll(p + 8, zipsize, memsize, mem) ||
          !parseEntries(mem, edit.meta, false, nullptr)) {
        error = "bad meta data edit";
        return false;
      }
    }
    // A record of another type is kept with its type alone. The step uses the stored size, not the
    // bytes decoded.
    f.edits.push_back(std::move(edit));
    pos += 5 + uint64_t(size);
  }
  return true;
}

}  // namespace

int RawPtexFile::pixelSize() const {
  return Ptex::DataSize(Ptex::DataType(header.datatype)) * header.nchannels;
}

// `i` may equal the number of levels, which gives the end of the level data, where the meta data
// starts. For i above 0 the level table must already be loaded.
uint64_t RawPtexFile::levelPos(int i) const {
  uint64_t pos =
      64 + header.extheadersize + header.faceinfosize + header.constdatasize + header.levelinfosize;
  for (int j = 0; j < i; j++) pos += levels[size_t(j)].leveldatasize;
  return pos;
}

// A file that can't be opened gives an empty vector, which readRawPtexFile reports as too short.
std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool decodeRawBlock(const RawPtexFile& file, const uint8_t* block, uint32_t fdh, Ptex::Res res,
                    std::vector<uint8_t>& out, Ptex::Res* tileres) {
  int ps = file.pixelSize();
  out.assign(size_t(res.size()) * ps, 0);
  return decodeInto(file, block, fdh, res, out.data(), res.u() * ps, tileres);
}

bool readRawPtexFile(const std::string& path, RawPtexFile& f, std::string& error) {
  // Levels, meta entries and edits are appended below, so a reused object must start empty.
  f = RawPtexFile();
  f.bytes = readFileBytes(path);
  const std::vector<uint8_t>& b = f.bytes;
  // 64 bytes of header and 40 of extended header.
  if (b.size() < 104) {
    error = "file too short";
    return false;
  }
  memcpy(&f.header, b.data(), 64);
  memcpy(&f.ext, b.data() + 64, 40);
  const RawHeader& h = f.header;
  // Uses the stored extended header size, so one longer than 40 bytes is stepped over.
  size_t pos = 64 + h.extheadersize;
  int ps = f.pixelSize();

  std::vector<uint8_t> mem;
  if (!inflateAll(&b[pos], h.faceinfosize, size_t(h.nfaces) * 20, mem)) {
    error = "bad face info block";
    return false;
  }
  f.faces.resize(h.nfaces);
  for (uint32_t i = 0; i < h.nfaces; i++) memcpy(&f.faces[i].info, &mem[size_t(i) * 20], 20);
  pos += h.faceinfosize;
  if (!inflateAll(&b[pos], h.constdatasize, size_t(h.nfaces) * ps, f.constdata)) {
    error = "bad constant data block";
    return false;
  }
  pos += h.constdatasize;
  f.levels.resize(h.nlevels);
  memcpy(f.levels.data(), &b[pos], size_t(h.nlevels) * 16);
  pos += h.levelinfosize;

  for (int l = 0; l < h.nlevels; l++) {
    const RawLevelInfo& li = f.levels[size_t(l)];
    size_t levelStart = f.levelPos(l);
    std::vector<uint32_t> fdhs(li.nfaces);
    if (!inflateAll(&b[levelStart], li.levelheadersize, size_t(li.nfaces) * 4, mem)) {
      error = "bad level header";
      return false;
    }
    memcpy(fdhs.data(), mem.data(), mem.size());
    f.levelFdhs.push_back(fdhs);
    // Reduced levels contribute only their face data headers; texels are decoded for level 0
    // alone.
    if (l != 0) continue;
    size_t blockPos = levelStart + li.levelheadersize;
    for (uint32_t face = 0; face < li.nfaces; face++) {
      RawFace& rf = f.faces[face];
      rf.fdh = fdhs[face];
      if (!rf.info.isConstant() &&
          !decodeRawBlock(f, &b[blockPos], rf.fdh, rf.info.res, rf.texels, &rf.tileres)) {
        error = "bad face block of face " + std::to_string(face);
        return false;
      }
      // Constant faces advance the position too, by the size in their header.
      blockPos += rf.fdh & 0x3fffffff;
    }
  }

  size_t metaPos = size_t(f.levelPos(h.nlevels));
  if (h.metadatazipsize) {
    if (!inflateAll(&b[metaPos], h.metadatazipsize, h.metadatamemsize, mem) ||
        !parseEntries(mem, f.meta, false, nullptr)) {
      error = "bad meta data block";
      return false;
    }
  }
  size_t afterSmall = metaPos + h.metadatazipsize;
  // True if the edit position leaves at least 8 bytes after the small block: a block ending at 300
  // needs 308 or more. The content of those bytes is not looked at.
  f.hasBarrier = b.size() >= afterSmall + 8 && f.ext.editdatapos >= afterSmall + 8;
  if (f.ext.lmdheaderzipsize) {
    size_t lpos = afterSmall + 8;
    std::vector<uint32_t> zipsizes;
    // Small entries are already in the list, so the large entry i is at first + i.
    size_t first = f.meta.size();
    if (!inflateAll(&b[lpos], f.ext.lmdheaderzipsize, f.ext.lmdheadermemsize, mem) ||
        !parseEntries(mem, f.meta, true, &zipsizes)) {
      error = "bad large meta data headers";
      return false;
    }
    size_t vpos = lpos + f.ext.lmdheaderzipsize;
    for (size_t i = 0; i < zipsizes.size(); i++) {
      RawMetaEntry& e = f.meta[first + i];
      std::vector<uint8_t> value;
      if (!inflateAll(&b[vpos], zipsizes[i], e.data.size(), value)) {
        error = "bad large meta data value";
        return false;
      }
      e.data = value;
      vpos += zipsizes[i];
    }
  }
  return readEdits(f, error);
}

}  // namespace quilt::test

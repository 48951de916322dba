/*
 * Turns a rectangle of texels into the bytes of a level data block plus the header describing
 * them. The tile resolution is worked out first: a face that comes to a single tile is encoded
 * whole, while a larger one is cut into tiles that are encoded separately and gathered behind a
 * table of their headers. Both paths share the caller's Deflater, each zipped piece being a
 * finished stream of its own.
 */
#include "writer/FaceBlockEncoder.h"

#include "PtexUtils.h"
#include "writer/AppendBytes.h"

#include <string.h>

PTEX_NAMESPACE_BEGIN

using Format::FaceDataHeader;

// Divides the face size by TileSize, rounds the ratio down to a power of two and takes that many
// halvings off the resolution. With a TileSize of 64 KiB, a 256x256 face of 4-byte pixels has a
// ratio of 4, so n = 8 + 8 - 2 = 14 and the tiles are 128x128.
Res tileResFor(Res faceres, int pixelSize) {
  int64_t faceSize = int64_t(faceres.size()) * pixelSize;
  int64_t ratio = faceSize / Format::TileSize;
  if (ratio <= 1) return faceres;
  int ntilesLog2 = int(PtexUtils::floor_log2(uint32_t(ratio > 0xffffffff ? 0xffffffff : ratio)));
  int n = faceres.ulog2 + faceres.vlog2 - ntilesLog2;
  Res tileres;
  tileres.ulog2 = int8_t(PtexUtils::min((n + 1) / 2, int(faceres.ulog2)));
  // v takes what u could not: for log2 sizes 2 and 16 with n = 16, u is capped at 2 and v gets 14.
  tileres.vlog2 = int8_t(PtexUtils::min(n - tileres.ulog2, int(faceres.vlog2)));
  return tileres;
}

namespace {

// A zipped or diff-zipped block of `res` texels, without tiling.
bool encodePlanes(const void* data, int stride, Res res, const BlockFormat& format,
                  Deflater& deflater, std::vector<uint8_t>& out, FaceDataHeader& fdh) {
  int ures = res.u(), vres = res.v();
  int channelSize = DataSize(format.dataType);
  size_t size = size_t(ures) * vres * format.pixelSize();
  std::vector<uint8_t> planes(size);
  PtexUtils::deinterleave(data, stride, ures, vres, planes.data(), ures * channelSize,
                          format.dataType, format.numChannels);
  bool diff = format.dataType == dt_uint8 || format.dataType == dt_uint16;
  if (diff) PtexUtils::encodeDifference(planes.data(), int(size), format.dataType);
  uint32_t zipSize;
  if (!deflater.block(planes.data(), size, out, zipSize)) return false;
  fdh.set(zipSize, diff ? Format::enc_diffzipped : Format::enc_zipped);
  return true;
}

bool encodeTiles(const void* data, int stride, Res res, Res tileres, const BlockFormat& format,
                 Deflater& deflater, std::vector<uint8_t>& out, FaceDataHeader& fdh) {
  int pixelSize = format.pixelSize();
  int ntilesu = res.ntilesu(tileres), ntilesv = res.ntilesv(tileres);
  int tileu = tileres.u(), tilev = tileres.v();
  std::vector<FaceDataHeader> tileHeaders(size_t(ntilesu) * ntilesv);
  std::vector<uint8_t> tiles;
  const char* texels = static_cast<const char*>(data);
  for (int tv = 0; tv < ntilesv; tv++) {
    for (int tu = 0; tu < ntilesu; tu++) {
      const char* tile =
          texels + ptrdiff_t(tv) * tilev * stride + ptrdiff_t(tu) * tileu * pixelSize;
      FaceDataHeader& tfdh = tileHeaders[size_t(tv) * ntilesu + tu];
      // A uniform tile is stored as one raw pixel, not zipped, so its size in the table is just
      // the pixel size.
      if (PtexUtils::isConstant(tile, stride, tileu, tilev, pixelSize)) {
        tiles.insert(tiles.end(), tile, tile + pixelSize);
        tfdh.set(uint32_t(pixelSize), Format::enc_constant);
      } else if (!encodePlanes(tile, stride, tileres, format, deflater, tiles, tfdh)) {
        return false;
      }
    }
  }

  std::vector<uint8_t> header;
  uint32_t headerSize;
  if (!deflater.block(tileHeaders.data(), tileHeaders.size() * sizeof(FaceDataHeader), header,
                      headerSize))
    return false;
  // The block is laid out as tile resolution, zipped table size, zipped table, then tile data in
  // row order. The tiles are encoded first because the table needs their sizes, and until this
  // point a failure leaves `out` untouched.
  size_t start = out.size();
  appendBytes(out, tileres);
  appendBytes(out, headerSize);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), tiles.begin(), tiles.end());
  fdh.set(uint32_t(out.size() - start), Format::enc_tiled);
  return true;
}

}  // namespace

bool encodeFaceBlock(const void* data, int stride, Res res, const BlockFormat& format,
                     Deflater& deflater, std::vector<uint8_t>& out, FaceDataHeader& fdh) {
  Res tileres = tileResFor(res, format.pixelSize());
  if (res.ntiles(tileres) > 1)
    return encodeTiles(data, stride, res, tileres, format, deflater, out, fdh);
  return encodePlanes(data, stride, res, format, deflater, out, fdh);
}

PTEX_NAMESPACE_END

/*
 * Finds where the face-tile encoding runs short of precision by trying it out: tiles at powers of
 * two are measured, or encoded and decoded with the shared functions, until one shows the loss.
 * The warning text combines the three thresholds found this way. No state is kept, so each call
 * searches again and follows any change to the encoding constants.
 */
#include "quilt/FaceTilePrecision.h"

#include <cmath>
#include <cstdio>

#include "quilt/FaceTileEncoding.h"

namespace quilt {

namespace {

// How the written corners of a quad's tile decode, as the shader decodes them.
struct CornerDecoding {
  bool outsideTheFace = false;
  bool inAnotherFace = false;
};

CornerDecoding decodeCorners(uint32_t faceId) {
  CornerWrite writes[4];
  faceTileCornerWrites(faceId, 4, writes);
  CornerDecoding result;
  for (const CornerWrite& write : writes) {
    // t is the same for every face, about 0.005 or 0.995, so only rounding in u can push a corner
    // out.
    const FaceTileCoord coord = decodeFaceTile(write.uv.u, write.uv.v);
    if (coord.s < 0.0f || coord.s > 1.0f || coord.t < 0.0f || coord.t > 1.0f)
      result.outsideTheFace = true;
    if (coord.faceId < 0 || static_cast<uint32_t>(coord.faceId) != faceId)
      result.inAnotherFace = true;
  }
  return result;
}

// The gap between floats is the same over a whole power-of-two range of face
// ids, so every property of a tile changes first at a power of two.
template <class Holds>
uint32_t firstPowerOfTwoWhere(Holds holds) {
  for (int exponent = 0; exponent < 32; ++exponent) {
    const uint32_t faceId = uint32_t(1) << exponent;
    if (holds(faceId)) return faceId;
  }
  return UINT32_MAX;
}

}  // namespace

uint32_t tileUPositions(uint32_t faceId) {
  // Tile 0 is measured as tile 1, since floats crowd together towards zero. Tile 65536 has a gap
  // of 1/128 and so 128 positions.
  const float left = static_cast<float>(faceId < 1 ? 1 : faceId);
  const float gap = std::nextafter(left, INFINITY) - left;
  return gap >= 1.0f ? 1 : static_cast<uint32_t>(1.0f / gap);
}

uint32_t firstCoarseTile() {
  return firstPowerOfTwoWhere(
      [](uint32_t id) { return tileUPositions(id) < kFewestTileUPositions; });
}

uint32_t firstTileDecodedOutsideItsFace() {
  return firstPowerOfTwoWhere([](uint32_t id) { return decodeCorners(id).outsideTheFace; });
}

uint32_t firstTileDecodedToAnotherFace() {
  return firstPowerOfTwoWhere([](uint32_t id) { return decodeCorners(id).inAnotherFace; });
}

bool formatCoarseTileWarning(uint32_t polygonCount, char* buffer, size_t size) {
  const uint32_t coarse = firstCoarseTile();
  // The first coarse tile is 65536, so 65,536 polygons pass and 65,537 warn. This also keeps a
  // count of 0 from wrapping in the subtraction below.
  if (polygonCount <= coarse || size == 0) return false;
  const uint32_t last = polygonCount - 1;
  const uint32_t outside = firstTileDecodedOutsideItsFace();
  const uint32_t another = firstTileDecodedToAnotherFace();
  char consequence[96] = "";
  // The further threshold, 2097152, is tested before 262144, so that the graver consequence is the
  // one reported.
  if (last >= another) {
    std::snprintf(consequence, sizeof consequence,
                  "; from polygon %u on, tile corners decode to the next face", another);
  } else if (last >= outside) {
    std::snprintf(consequence, sizeof consequence,
                  "; from polygon %u on, tile corners decode outside their face", outside);
  }
  std::snprintf(buffer, size,
                "%u of %u polygons lie past UV tile %u, where single-precision UVs hold fewer "
                "than %u distinct u positions per tile (%u at polygon %u): their textures lose "
                "detail across u%s.",
                polygonCount - coarse, polygonCount, coarse - 1, kFewestTileUPositions,
                tileUPositions(last), last, consequence);
  return true;
}

}  // namespace quilt

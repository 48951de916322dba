// How finely the face-tile encoding can address a face. A UV is a pair of
// single-precision floats, and the gap between neighbouring floats doubles at
// every power of two, so the further a tile lies along u, the fewer distinct u
// positions it holds: a face's texture loses detail across u in steps, then
// its corners decode outside the face, then into the next face. Both the
// layout command and the bake tool warn about it with the text made here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilt {

// Below this many distinct u positions across its tile, a face shows fewer
// texel columns than a modest 256-texel Ptex face holds.
constexpr uint32_t kFewestTileUPositions = 256;

// The distinct single-precision u values in tile [i, i + 1): 2^23 >>
// floor(log2 i), counted as 2^23 for tile 0 too (which holds more), and 1 from
// tile 2^23 on (where a tile holds at most one).
uint32_t tileUPositions(uint32_t faceId);

// The first face id whose tile holds fewer than kFewestTileUPositions.
uint32_t firstCoarseTile();

// The first face id whose written corners decode outside [0, 1] of the face.
uint32_t firstTileDecodedOutsideItsFace();

// The first face id whose written corners decode to another face.
uint32_t firstTileDecodedToAnotherFace();

// Writes the one warning for a mesh of `polygonCount` polygons into `buffer`
// (`size` bytes, cut to fit): how many polygons lie past firstCoarseTile() and
// what that does to their texture. False, with nothing written, when no
// polygon does.
bool formatCoarseTileWarning(uint32_t polygonCount, char* buffer, size_t size);

}  // namespace quilt

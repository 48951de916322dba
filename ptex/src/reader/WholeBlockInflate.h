#pragma once

// Zip blocks of a size a face block commonly has, inflated in one call from a
// buffer that holds the whole block, on the reading thread's own decompressor
// and scratch buffers: no allocation, no zeroing of an output vector and no
// chunked feeding per block. With libdeflate (when the build finds it) the
// inflating itself takes about half the time zlib's takes; the blocks are the
// same zlib streams either way, their Adler-32 checked.

#include "PtexVersion.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

PTEX_NAMESPACE_BEGIN

namespace WholeBlock {

// Blocks up to this many compressed bytes are read whole; larger ones stream.
constexpr size_t kLargestBlock = size_t(1) << 20;
// Output up to this size goes into a caller's buffer in one call.
constexpr size_t kLargestOutput = size_t(2) << 20;

// A buffer of at least `size` bytes (at most kLargestOutput) belonging to the
// calling thread, one of two (`which` 0 or 1), its contents undefined; null
// while the thread is ending, and on Windows, where threads keep none. Valid
// until the thread's next call for the same buffer.
uint8_t* scratch(int which, size_t size);

// Inflates the zlib stream at the start of in[0, inSize) into exactly outSize
// bytes at `out`: false if the stream is damaged or does not give exactly
// outSize bytes. `fallback` is a zlib stream set up for inflating, used where
// libdeflate is not.
bool inflateExactly(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                    z_stream& fallback);

// True when inflateExactly will use the calling thread's own decompressor (and
// not `fallback`), so that it may run without the lock that guards the fallback.
bool threadDecompressorReady();

}  // namespace WholeBlock

PTEX_NAMESPACE_END

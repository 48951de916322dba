#include "WholeBlockInflate.h"

#if defined(PTEX_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <cstdlib>

PTEX_NAMESPACE_BEGIN

namespace WholeBlock {

namespace {

// Trivially destructible, so that it stays usable however late in the
// thread's exit a texture is read; the reaper frees what it holds.
struct ThreadState {
  uint8_t* buffers[2];
  size_t sizes[2];
#if defined(PTEX_HAVE_LIBDEFLATE)
  libdeflate_decompressor* decompressor;
#endif
  bool reaperArmed;
  bool closed;
};

thread_local ThreadState tState;

struct Reaper {
  bool armed = false;
  ~Reaper() {
    tState.closed = true;
    for (int i = 0; i < 2; i++) {
      std::free(tState.buffers[i]);
      tState.buffers[i] = nullptr;
      tState.sizes[i] = 0;
    }
#if defined(PTEX_HAVE_LIBDEFLATE)
    if (tState.decompressor) libdeflate_free_decompressor(tState.decompressor);
    tState.decompressor = nullptr;
#endif
  }
};

thread_local Reaper tReaper;

// Whether the thread's state may be used; registers its clean-up on first use.
// (A Windows build without libdeflate keeps no thread state and calls it nowhere.)
[[maybe_unused]] bool usable(ThreadState& state) {
  if (state.closed) return false;
  if (!state.reaperArmed) {
    tReaper.armed = true;
    state.reaperArmed = true;
  }
  return true;
}

bool inflateWithZlib(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, z_stream& z) {
  if (inflateReset(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(inSize);
  z.next_out = out;
  z.avail_out = uInt(outSize);
  // The stream must end exactly where the output does.
  return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == outSize;
}

}  // namespace

uint8_t* scratch(int which, size_t size) {
#if defined(_WIN32)
  // There a thread's end cannot reach its thread_locals (util/ThreadEndSlot.h)
  // to free them: a thread keeps no buffers, and blocks stream instead.
  (void)which, (void)size;
  return nullptr;
#else
  ThreadState& state = tState;
  if (size > kLargestOutput || !usable(state)) return nullptr;
  if (state.sizes[which] < size) {
    // Grown in steps, so that a thread reading faces of growing sizes
    // reallocates a few times at most.
    size_t grown = state.sizes[which] ? state.sizes[which] : 4096;
    while (grown < size) grown *= 2;
    void* buffer = std::malloc(grown);
    if (!buffer) return nullptr;
    std::free(state.buffers[which]);
    state.buffers[which] = static_cast<uint8_t*>(buffer);
    state.sizes[which] = grown;
  }
  return state.buffers[which];
#endif
}

bool threadDecompressorReady() {
#if defined(PTEX_HAVE_LIBDEFLATE)
  ThreadState& state = tState;
  if (!usable(state)) return false;
  if (!state.decompressor) state.decompressor = libdeflate_alloc_decompressor();
  return state.decompressor != nullptr;
#else
  return false;
#endif
}

bool inflateExactly(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                    z_stream& fallback) {
#if defined(PTEX_HAVE_LIBDEFLATE)
  ThreadState& state = tState;
  libdeflate_decompressor* d = nullptr;
  if (usable(state)) {
    if (!state.decompressor) state.decompressor = libdeflate_alloc_decompressor();
    d = state.decompressor;
  }
  if (d)
    return libdeflate_zlib_decompress(d, in, inSize, out, outSize, nullptr) == LIBDEFLATE_SUCCESS;
#endif
  return inflateWithZlib(in, inSize, out, outSize, fallback);
}

}  // namespace WholeBlock

PTEX_NAMESPACE_END

#pragma once

// One step of a short busy wait: tells the processor the thread spins, so that
// it slows the loop down and gives way to a sibling hardware thread.

#include "PtexVersion.h"

#include <atomic>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <intrin.h>
#endif

PTEX_NAMESPACE_BEGIN

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_pause();
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

PTEX_NAMESPACE_END

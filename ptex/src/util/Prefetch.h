#pragma once

// Asks the memory for the line holding p ahead of its use; hints only. For
// writing, the line is asked for in a state that lets the thread write it
// without a second request.

#include "PtexVersion.h"

PTEX_NAMESPACE_BEGIN

inline void prefetchForRead(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p, 0);
#else
  (void)p;
#endif
}

inline void prefetchForWrite(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p, 1);
#else
  (void)p;
#endif
}

PTEX_NAMESPACE_END

#pragma once

// Marks the per-thread variables read on every texture lookup. In a shared library
// a thread_local is normally found through a call into the dynamic loader on each
// access; the initial-exec model reads it at a fixed offset from the thread pointer
// instead. That places the variables in the static TLS block, whose spare room the
// loader keeps for libraries opened later with dlopen, so only a few small
// variables (about a hundred bytes in all) may carry it.

#if defined(__GNUC__) || defined(__clang__)
#define PTEX_FAST_TLS [[gnu::tls_model("initial-exec")]]
#else
#define PTEX_FAST_TLS
#endif

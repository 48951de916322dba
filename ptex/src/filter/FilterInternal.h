#pragma once

// The filter internals are not part of the library's interface: hidden from
// the shared library's symbol table, so calls between them bind locally and
// can be inlined.

#if defined(__GNUC__) || defined(__clang__)
#define PTEX_FILTER_HIDDEN [[gnu::visibility("hidden")]]
#else
#define PTEX_FILTER_HIDDEN
#endif

// For short steps on every lookup's path, called from one place, that the
// compiler's size limits would otherwise leave as calls: the call, its saved
// registers and the reloads of its arguments cost as much as the step.
#if defined(__GNUC__) || defined(__clang__)
#define PTEX_FILTER_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PTEX_FILTER_ALWAYS_INLINE inline
#endif

// For the rare branches of those steps (building anew, deleting), kept out of
// them so that the common path needs no stack frame of its own.
#if defined(__GNUC__) || defined(__clang__)
#define PTEX_FILTER_NOINLINE __attribute__((noinline))
#else
#define PTEX_FILTER_NOINLINE
#endif

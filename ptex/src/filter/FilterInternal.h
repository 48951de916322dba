#ifndef FilterInternal_h
#define FilterInternal_h

// The filter internals are not part of the library's interface: hidden from
// the shared library's symbol table, so calls between them bind locally and
// can be inlined.

#if defined(__GNUC__) || defined(__clang__)
#define PTEX_FILTER_HIDDEN [[gnu::visibility("hidden")]]
#else
#define PTEX_FILTER_HIDDEN
#endif

#endif

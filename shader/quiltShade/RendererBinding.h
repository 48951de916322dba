// The renderer functions, reached through forwarding functions that look each
// one up by name in the renderer module on first use. The library does not
// link against the renderer: the renderer hands it its module through
// miSetModuleHandle before it calls anything else.
//
// The forwarders carry the renderer's names and parameter lists, in their own
// namespace so that they never clash with the renderer's own declarations.
// mi_query forwards its fixed arguments only: the one query the library makes
// takes no more.
// A forwarder whose function cannot be found does nothing and returns a
// failure: false, or a null address.
#pragma once

#include "ShaderExport.h"
#include "shader.h"

#if defined(__GNUC__)
#define QUILT_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#else
#define QUILT_PRINTF_LIKE
#endif

// Stores the renderer module and forgets every function found so far.
QUILT_SHADE_EXPORT void miSetModuleHandle(void* module);

namespace quilt::shade::renderer {

// Each message is formatted here, into at most kMessageCapacity - 1
// characters (a longer one is cut), and reaches the renderer as finished
// text, so that a '%' in an argument prints as it is.
constexpr int kMessageCapacity = 1024;

miBoolean mi_query(miQ_type query, miState* state, miUint tag, void* result);
void* mi_phen_eval(miState* state, void* parameter);
void* mi_db_access(miTag tag);
void mi_db_unpin(miTag tag);
void* mi_mem_int_allocate(const char* file, int line, int size);
void mi_mem_int_release(const char* file, int line, void* block);
void mi_info(const char* format, ...) QUILT_PRINTF_LIKE;
void mi_error(const char* format, ...) QUILT_PRINTF_LIKE;
void mi_fatal(const char* format, ...) QUILT_PRINTF_LIKE;

}  // namespace quilt::shade::renderer

// The table through which the renderer module's exported functions reach the
// stand-in. The module holds no state of its own: the stand-in loads it and
// connects it to this table before any shader can look a function up.
#pragma once

#include <cstdarg>

#include "shader.h"

namespace quilt::renderer {

enum class Channel;

struct RendererFunctionTable {
  miBoolean (*query)(miQ_type query, miState* state, miUint tag, void* result);
  void* (*phenEval)(miState* state, void* parameter);
  void* (*dbAccess)(miTag tag);
  void (*dbUnpin)(miTag tag);
  void* (*memAllocate)(const char* file, int line, int size);
  void (*memRelease)(const char* file, int line, void* block);
  void (*message)(Channel channel, const char* format, va_list arguments);
};

}  // namespace quilt::renderer

// Exported by the renderer module, called by the stand-in once it has loaded it.
#define QUILT_RENDERER_MODULE_CONNECT "quiltRendererModuleConnect"
extern "C" typedef void QuiltRendererModuleConnect(const quilt::renderer::RendererFunctionTable*);
#ifdef _WIN32
// The program's own renderer functions (see ExportedRendererFunctions.cpp).
extern "C" QuiltRendererModuleConnect quiltRendererModuleConnect;
#endif

// What the renderer functions do in the stand-in. The renderer module passes
// every exported call here through the function table. None of them throws:
// a shader calls them across a host boundary.
#include <cstdio>

#include "RendererFunctionTable.h"
#include "StandInState.h"

namespace quilt::renderer {

namespace {

// The renderer that the functions below serve; null while none is claimed.
std::atomic<Renderer::Impl*> active{nullptr};

ShaderInstance::Record* recordOf(miState* state) {
  if (!state || !state->shader) return nullptr;
  return static_cast<ShaderInstance::Record*>(state->shader);
}

// Recording a fault allocates and may throw. The callers are noexcept, where an escaping exception
// would end the program.
void reportFault(Renderer::Impl& renderer, const char* text) noexcept {
  try {
    renderer.reportFault(text);
  } catch (...) {
    // Out of memory while recording a fault: nothing more can be done.
  }
}

// Answers only the user pointer query. The result is the address of the record's userPointer, not
// its value, so that the shader can both read and set it.
miBoolean query(miQ_type code, miState* state, miUint, void* result) noexcept {
  Renderer::Impl* renderer = activeRenderer();
  if (!renderer || code != miQ_FUNC_USERPTR || !result) return miFALSE;
  if (renderer->userPointerQueryFails.load(std::memory_order_relaxed)) return miFALSE;
  ShaderInstance::Record* record = recordOf(state);
  if (!record) {
    reportFault(*renderer, "mi_query without a state or shader record");
    return miFALSE;
  }
  *static_cast<void***>(result) = &record->userPointer;
  return miTRUE;
}

// Turns an address in the instance's parameter block into an index and returns the address of the
// supplied value at that index. With three parameters the block has 12 bytes: offset 8 is index 2,
// while 6 (not aligned) and 12 (past the end) are faults. In each failing case the caller gets
// back the address it passed.
void* phenEval(miState* state, void* parameter) noexcept {
  Renderer::Impl* renderer = activeRenderer();
  ShaderInstance::Record* record = recordOf(state);
  if (!renderer || !record) return parameter;
  const char* base = static_cast<const char*>(record->block());
  const ptrdiff_t offset = static_cast<const char*>(parameter) - base;
  const ptrdiff_t blockSize = static_cast<ptrdiff_t>(record->parameterCount() * sizeof(uint32_t));
  if (offset < 0 || offset >= blockSize || offset % static_cast<ptrdiff_t>(sizeof(uint32_t)) != 0) {
    reportFault(*renderer, "mi_phen_eval of an address that is no parameter of the instance");
    return parameter;
  }
  const size_t index = static_cast<size_t>(offset) / sizeof(uint32_t);
  const miSint4 word = record->supplyWord(index);
  // These two supply words count as not supplied; the shader then goes on with the address in the
  // block.
  if (word == 0 || word == -2) {
    char text[320];
    // Writes to a fixed buffer and cuts a long name short, so building the text needs no
    // allocation.
    std::snprintf(text, sizeof text, "mi_phen_eval of parameter %s, which no shader supplies",
                  record->parameterNames[index].c_str());
    reportFault(*renderer, text);
    return parameter;
  }
  return &record->suppliedValues[index];
}

void* dbAccess(miTag tag) noexcept {
  Renderer::Impl* renderer = activeRenderer();
  if (!renderer) return nullptr;
  try {
    char* text = const_cast<char*>(renderer->tags.access(tag));
    // Runs only when the access gave a text, and before the shader receives it.
    if (text && renderer->dbAccessHook) renderer->dbAccessHook();
    return text;
  } catch (...) {
    return nullptr;
  }
}

void dbUnpin(miTag tag) noexcept {
  Renderer::Impl* renderer = activeRenderer();
  if (!renderer) return;
  try {
    renderer->tags.unpin(tag);
  } catch (...) {}
}

void* memAllocate(const char* file, int line, int size) noexcept {
  Renderer::Impl* renderer = activeRenderer();
  if (!renderer) return nullptr;
  // Checked before the cast to size_t, which would turn -1 into the largest size there is.
  if (size < 0) {
    reportFault(*renderer, "mi_mem_int_allocate of a negative size");
    return nullptr;
  }
  try {
    return renderer->memory.allocate(file, line, static_cast<size_t>(size));
  } catch (...) {
    return nullptr;
  }
}

void memRelease(const char* file, int line, void* block) noexcept {
  Renderer::Impl* renderer = activeRenderer();
  if (!renderer) return;
  try {
    renderer->memory.release(file, line, block);
  } catch (...) {}
}

void message(Channel channel, const char* format, va_list arguments) noexcept {
  Renderer::Impl* renderer = activeRenderer();
  if (!renderer) return;
  try {
    renderer->log.add(channel, format, arguments);
  } catch (...) {}
}

}  // namespace

Renderer::Impl* activeRenderer() { return active.load(std::memory_order_acquire); }

bool claimActiveRenderer(Renderer::Impl* renderer) {
  Renderer::Impl* none = nullptr;
  // Succeeds only while the slot is empty, so of two renderers claiming it at once just one wins.
  return active.compare_exchange_strong(none, renderer, std::memory_order_acq_rel);
}

void releaseActiveRenderer(Renderer::Impl* renderer) {
  // Clears the slot only if it holds this renderer. On a mismatch the exchange overwrites its
  // first argument, which here is just the local pointer.
  active.compare_exchange_strong(renderer, nullptr, std::memory_order_acq_rel);
}

const RendererFunctionTable& rendererFunctionTable() {
  // Static, because a connected module keeps the table's address and reads it at each call. The
  // order must match the members of RendererFunctionTable.
  static const RendererFunctionTable table{query,       phenEval,   dbAccess, dbUnpin,
                                           memAllocate, memRelease, message};
  return table;
}

}  // namespace quilt::renderer

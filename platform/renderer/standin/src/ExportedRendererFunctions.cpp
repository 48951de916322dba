// The renderer module: the library whose handle a shader library receives in
// miSetModuleHandle and in which it looks the renderer's functions up by name.
// Each function passes the call on to the stand-in through the table it was
// connected to. Built once complete and once without each function in turn
// (QUILT_WITHOUT_<name>), so that a lookup by name can be made to fail. On
// Windows the complete one is no library: the stand-in renderer's program
// exports these functions itself, as the renderer's program does.
#include <atomic>
#include <cstdarg>

#include "RendererFunctionTable.h"
#include "quilt/renderer/RendererStandIn.h"

#ifdef _WIN32
#define QUILT_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define QUILT_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::atomic<const quilt::renderer::RendererFunctionTable*> connectedTable{nullptr};

const quilt::renderer::RendererFunctionTable* table() {
  return connectedTable.load(std::memory_order_acquire);
}

void passMessage(quilt::renderer::Channel channel, const char* format, va_list arguments) {
  if (const auto* functions = table()) functions->message(channel, format, arguments);
}

}  // namespace

QUILT_MODULE_EXPORT void quiltRendererModuleConnect(
    const quilt::renderer::RendererFunctionTable* functions) {
  connectedTable.store(functions, std::memory_order_release);
}

#ifndef QUILT_WITHOUT_mi_query
// The queries the stand-in answers take no arguments past the fixed four.
QUILT_MODULE_EXPORT miBoolean mi_query(const miQ_type query, miState* const state, miUint tag,
                                       void* const result, ...) {
  const auto* functions = table();
  return functions ? functions->query(query, state, tag, result) : miFALSE;
}
#endif

#ifndef QUILT_WITHOUT_mi_phen_eval
QUILT_MODULE_EXPORT void* mi_phen_eval(miState* state, void* parameter) {
  const auto* functions = table();
  return functions ? functions->phenEval(state, parameter) : nullptr;
}
#endif

#ifndef QUILT_WITHOUT_mi_db_access
QUILT_MODULE_EXPORT void* mi_db_access(const miTag tag) {
  const auto* functions = table();
  return functions ? functions->dbAccess(tag) : nullptr;
}
#endif

#ifndef QUILT_WITHOUT_mi_db_unpin
QUILT_MODULE_EXPORT void mi_db_unpin(const miTag tag) {
  if (const auto* functions = table()) functions->dbUnpin(tag);
}
#endif

#ifndef QUILT_WITHOUT_mi_mem_int_allocate
QUILT_MODULE_EXPORT void* mi_mem_int_allocate(const char* const file, const int line,
                                              const int size) {
  const auto* functions = table();
  return functions ? functions->memAllocate(file, line, size) : nullptr;
}
#endif

#ifndef QUILT_WITHOUT_mi_mem_int_release
QUILT_MODULE_EXPORT void mi_mem_int_release(const char* const file, const int line,
                                            void* const block) {
  if (const auto* functions = table()) functions->memRelease(file, line, block);
}
#endif

#ifndef QUILT_WITHOUT_mi_info
QUILT_MODULE_EXPORT void mi_info(const char* const format, ...) {
  va_list arguments;
  va_start(arguments, format);
  passMessage(quilt::renderer::Channel::info, format, arguments);
  va_end(arguments);
}
#endif

#ifndef QUILT_WITHOUT_mi_error
QUILT_MODULE_EXPORT void mi_error(const char* const format, ...) {
  va_list arguments;
  va_start(arguments, format);
  passMessage(quilt::renderer::Channel::error, format, arguments);
  va_end(arguments);
}
#endif

#ifndef QUILT_WITHOUT_mi_fatal
QUILT_MODULE_EXPORT void mi_fatal(const char* const format, ...) {
  va_list arguments;
  va_start(arguments, format);
  passMessage(quilt::renderer::Channel::fatal, format, arguments);
  va_end(arguments);
}
#endif

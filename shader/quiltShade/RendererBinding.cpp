/*
 * Keeps one atomic address per renderer function and turns every forwarding call into a lookup in
 * that table; a miss searches the stored module by name and fills the entry. miSetModuleHandle
 * supplies the module and empties the table, so it has to run before the first forwarder. The
 * three message forwarders meet in sendMessage, which formats the text before passing it on. A
 * failed lookup is reported on standard error, since the renderer's own message functions depend
 * on the same lookup.
 */
#include "RendererBinding.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "ModuleLoader.h"

namespace quilt::shade::renderer {

namespace {

// Each enumerator indexes both kFunctionNames and boundAddresses, so a new one needs its name at
// the same position, and functionCount must stay last.
enum Function {
  query,
  phenEval,
  dbAccess,
  dbUnpin,
  memAllocate,
  memRelease,
  info,
  error,
  fatal,
  functionCount
};

constexpr const char* kFunctionNames[functionCount] = {
    "mi_query",           "mi_phen_eval", "mi_db_access", "mi_db_unpin", "mi_mem_int_allocate",
    "mi_mem_int_release", "mi_info",      "mi_error",     "mi_fatal"};

// Render threads may make the first call of a function together: each looks
// it up and stores the same address, and every reader sees either none or
// the whole of it.
static_assert(std::atomic<void*>::is_always_lock_free, "addresses are stored as one word");
std::atomic<void*> rendererModule{nullptr};
std::atomic<void*> boundAddresses[functionCount];

void reportToStandardError(const char* format, ...) QUILT_PRINTF_LIKE;
void reportToStandardError(const char* format, ...) {
  char text[kMessageCapacity] = "";
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::fputs(text, stderr);
}

// The function's address, looked up by name when it has none yet. A failed
// lookup is not remembered: the next call tries again.
void* boundAddress(Function function) {
  void* address = boundAddresses[function].load(std::memory_order_acquire);
  if (address) return address;

  void* module = rendererModule.load(std::memory_order_acquire);
  if (!module) reportToStandardError("DYNLOAD: dl_handle null\n");
  address = lookUpSymbol(module, kFunctionNames[function]);
  if (!address) {
    // Taken before the report is printed, so that the output calls cannot come between the lookup
    // and its error code.
    const int code = lastLookUpError();
    // The handle is narrowed to its low 32 bits: a module at 0x7f1234567890 prints as 34567890.
    reportToStandardError("dlsym failed on \"%s\" (handle: %08x error: %d)\n",
                          kFunctionNames[function],
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(module)), code);
    return nullptr;
  }
  boundAddresses[function].store(address, std::memory_order_release);
  return address;
}

// The renderer function as declared in the renderer's header.
template <class Declared>
Declared* bound(Function function) {
  // A null address stays null through the cast, which is what the callers test for.
  return reinterpret_cast<Declared*>(boundAddress(function));
}

// Takes a va_list because a variadic function cannot hand its "..." on to another. The address is
// called through mi_info's type whatever the channel, so mi_error and mi_fatal must share that
// signature.
void sendMessage(Function channel, const char* format, va_list arguments) {
  auto* send = bound<decltype(::mi_info)>(channel);
  if (!send) return;
  char text[kMessageCapacity] = "";
  std::vsnprintf(text, sizeof text, format, arguments);
  send("%s", text);
}

}  // namespace

// The leading :: in the decltype picks the renderer's declaration rather than this forwarder. The
// first parameter is called code here because a parameter named query would hide the enumerator.
miBoolean mi_query(miQ_type code, miState* state, miUint tag, void* result) {
  auto* call = bound<decltype(::mi_query)>(query);
  return call ? call(code, state, tag, result) : miFALSE;
}

void* mi_phen_eval(miState* state, void* parameter) {
  auto* call = bound<decltype(::mi_phen_eval)>(phenEval);
  return call ? call(state, parameter) : nullptr;
}

void* mi_db_access(miTag tag) {
  auto* call = bound<decltype(::mi_db_access)>(dbAccess);
  return call ? call(tag) : nullptr;
}

void mi_db_unpin(miTag tag) {
  if (auto* call = bound<decltype(::mi_db_unpin)>(dbUnpin)) call(tag);
}

void* mi_mem_int_allocate(const char* file, int line, int size) {
  auto* call = bound<decltype(::mi_mem_int_allocate)>(memAllocate);
  return call ? call(file, line, size) : nullptr;
}

void mi_mem_int_release(const char* file, int line, void* block) {
  if (auto* call = bound<decltype(::mi_mem_int_release)>(memRelease)) call(file, line, block);
}

void mi_info(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  sendMessage(info, format, arguments);
  va_end(arguments);
}

void mi_error(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  sendMessage(error, format, arguments);
  va_end(arguments);
}

void mi_fatal(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  sendMessage(fatal, format, arguments);
  va_end(arguments);
}

}  // namespace quilt::shade::renderer

QUILT_SHADE_EXPORT void miSetModuleHandle(void* module) {
  using namespace quilt::shade::renderer;
  // The module goes in before the addresses are cleared: a thread that reads one of these cleared
  // entries then also sees the new module.
  rendererModule.store(module, std::memory_order_release);
  for (std::atomic<void*>& address : boundAddresses)
    address.store(nullptr, std::memory_order_release);
}

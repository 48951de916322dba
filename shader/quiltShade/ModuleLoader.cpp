#include "ModuleLoader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quilt::shade {

#ifdef _WIN32

void* lookUpSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

int lastLookUpError() { return static_cast<int>(GetLastError()); }

#else

void* lookUpSymbol(void* module, const char* name) {
  dlerror();  // clear any earlier failure, so that one from this call is ours
  return dlsym(module ? module : RTLD_DEFAULT, name);
}

int lastLookUpError() { return 0; }

#endif

}  // namespace quilt::shade

// Loading the renderer modules: the complete one, and the ones that each lack
// one function, which stand in for a renderer where a lookup by name fails.
#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>

#include "RendererFunctionTable.h"
#include "StandInState.h"

namespace quilt::renderer {

namespace {

// The modules are built next to this library.
std::string moduleDirectory() {
  // dladdr tells which loaded file contains an address; a function defined in this file therefore
  // leads to the library's own path.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&rendererFunctionNames), &info) || !info.dli_fname) {
    throw std::runtime_error("cannot tell where the renderer stand-in library lies");
  }
  const std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  // "/opt/quilt/libx.so" gives "/opt/quilt"; a bare file name gives the current directory.
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string moduleFileName(const std::string& missingFunction) {
  if (missingFunction.empty()) return "libquiltRendererModule.so";
  return "libquiltRendererModule-without-" + missingFunction + ".so";
}

}  // namespace

// moduleHandle accepts only these names, and moduleFileName puts them into the file names as they
// stand.
const std::vector<std::string>& rendererFunctionNames() {
  static const std::vector<std::string> names{
      "mi_query",           "mi_phen_eval", "mi_db_access", "mi_db_unpin", "mi_mem_int_allocate",
      "mi_mem_int_release", "mi_info",      "mi_error",     "mi_fatal"};
  return names;
}

// Loads a module at its first request and keeps the handle under the missing function's name; the
// empty name stands for the complete module.
void* Renderer::Impl::moduleHandle(const std::string& missingFunction) {
  auto loaded = modules.find(missingFunction);
  if (loaded != modules.end()) return loaded->second;

  const auto& names = rendererFunctionNames();
  if (!missingFunction.empty() &&
      std::find(names.begin(), names.end(), missingFunction) == names.end()) {
    throw std::invalid_argument("the renderer module exports no function " + missingFunction);
  }
  const std::string path = moduleDirectory() + "/" + moduleFileName(missingFunction);
  // The modules export the same function names. RTLD_LOCAL keeps them from resolving symbols of
  // libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error("cannot load the renderer module: " + std::string(dlerror()));
  auto* connect =
      reinterpret_cast<QuiltRendererModuleConnect*>(dlsym(handle, QUILT_RENDERER_MODULE_CONNECT));
  if (!connect) {
    dlclose(handle);
    throw std::runtime_error(path + " is not a renderer module");
  }
  // Connected before the handle is stored or returned, so no caller gets a module whose functions
  // reach no table.
  connect(&rendererFunctionTable());
  modules[missingFunction] = handle;
  return handle;
}

// Handles given out earlier must not be used after this; with the map cleared, a new request loads
// the module again.
void Renderer::Impl::unloadModules() {
  for (auto& module : modules) dlclose(module.second);
  modules.clear();
}

}  // namespace quilt::renderer

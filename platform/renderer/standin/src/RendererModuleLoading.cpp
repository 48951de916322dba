// Loading the renderer modules: the complete one, and the ones that each lack
// one function, which stand in for a renderer where a lookup by name fails.
// On Windows the complete module is the program itself, which exports the
// renderer functions and hands its own module handle to the shader.
#include <algorithm>
#include <stdexcept>

#include "RendererFunctionTable.h"
#include "StandInState.h"
#include "quilt/platform/SharedLibrary.h"

namespace quilt::renderer {

namespace {

// The modules are built next to the stand-in (on Windows, next to the program).
std::string moduleDirectory() {
  return platform::folderOf(reinterpret_cast<const void*>(&rendererFunctionNames));
}

std::string moduleFileName(const std::string& missingFunction) {
  const std::string name = missingFunction.empty()
                               ? "libquiltRendererModule"
                               : "libquiltRendererModule-without-" + missingFunction;
  return name + platform::kLibrarySuffix;
}

}  // namespace

const std::vector<std::string>& rendererFunctionNames() {
  static const std::vector<std::string> names{
      "mi_query",           "mi_phen_eval", "mi_db_access", "mi_db_unpin", "mi_mem_int_allocate",
      "mi_mem_int_release", "mi_info",      "mi_error",     "mi_fatal"};
  return names;
}

void* Renderer::Impl::moduleHandle(const std::string& missingFunction) {
  auto loaded = modules.find(missingFunction);
  if (loaded != modules.end()) return loaded->second;

  const auto& names = rendererFunctionNames();
  if (!missingFunction.empty() &&
      std::find(names.begin(), names.end(), missingFunction) == names.end()) {
    throw std::invalid_argument("the renderer module exports no function " + missingFunction);
  }
#ifdef _WIN32
  if (missingFunction.empty()) {
    quiltRendererModuleConnect(&rendererFunctionTable());
    return modules[missingFunction] = platform::programHandle();
  }
#endif
  const std::string path = moduleDirectory() + "/" + moduleFileName(missingFunction);
  std::string error;
  void* handle = platform::loadLibrary(path, error);
  if (!handle) throw std::runtime_error("cannot load the renderer module: " + error);
  auto* connect = reinterpret_cast<QuiltRendererModuleConnect*>(
      platform::findName(handle, QUILT_RENDERER_MODULE_CONNECT));
  if (!connect) {
    platform::unloadLibrary(handle);
    throw std::runtime_error(path + " is not a renderer module");
  }
  connect(&rendererFunctionTable());
  modules[missingFunction] = handle;
  return handle;
}

void Renderer::Impl::unloadModules() {
  for (auto& module : modules) {
#ifdef _WIN32
    if (module.first.empty()) continue;  // the program itself
#endif
    platform::unloadLibrary(module.second);
  }
  modules.clear();
}

}  // namespace quilt::renderer

// Loading and unloading plug-in libraries, as the host does.
#include <mayaHost/HostScene.h>

#include "HostState.h"

#include <quilt/platform/SharedLibrary.h>

#include <cstring>
#include <exception>

namespace mayaHost {
namespace {

// The file name up to its first dot, so "tool.1.so" gives "tool".
std::string pluginName(const std::string& path) {
  std::string name = quilt::platform::fileNameOf(path);
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Reads the MApiVersion text, bounded by what the loader knows of the
// symbol's extent so that a pointer or an unterminated array is refused
// rather than read past. Where the loader records no sizes (Windows), the
// size is that of the text and its NUL.
bool readApiVersion(void* handle, PluginLoadResult& result) {
  void* symbol = quilt::platform::findName(handle, "MApiVersion");
  if (!symbol) {
    result.error = "the plug-in does not define MApiVersion";
    return false;
  }
  const size_t extent = quilt::platform::exportedDataSize(handle, symbol);
  if (extent == 0) {
    result.error = "the size of MApiVersion is unknown";
    return false;
  }
  const char* chars = static_cast<const char*>(symbol);
  // The search stops at the extent, so a text that fills its array without a NUL yields null here.
  const void* end = std::memchr(chars, '\0', extent);
  if (!end) {
    result.error = "MApiVersion is not a NUL-terminated text";
    return false;
  }
  result.apiVersion.assign(chars, static_cast<const char*>(end));
#ifdef _WIN32
  result.apiVersionSize = static_cast<unsigned long>(result.apiVersion.size() + 1);
#else
  // This is the size of the whole array, not of the text: a 16-byte array holding 6 characters
  // gives 16 here and 7 on Windows.
  result.apiVersionSize = static_cast<unsigned long>(extent);
#endif
  return true;
}

PluginEntryPoint findEntryPoint(void* handle, const char* name) {
  return reinterpret_cast<PluginEntryPoint>(quilt::platform::findName(handle, name));
}

struct EntryPointSymbols {
  const char* initialize;
  const char* uninitialize;
};

// C++ names as GCC and Clang mangle them, on Linux and MinGW alike.
EntryPointSymbols entryPointSymbols(EntryPointNames names) {
  // The numbers are the lengths of the names that follow them: 16 for initializePlugin, 18 for
  // uninitializePlugin and 7 for the parameter type MObject.
  if (names == EntryPointNames::cplusplus)
    return {"_Z16initializePlugin7MObject", "_Z18uninitializePlugin7MObject"};
  return {"initializePlugin", "uninitializePlugin"};
}

// An exception from the plug-in becomes kFailure, so callers handle a throw and a returned failure
// in the same way.
MStatus callEntryPoint(HostScene::State& host, int plugin, PluginEntryPoint entryPoint) {
  try {
    return entryPoint(HostObjectAccess::pluginObject(host, plugin));
  } catch (...) {
    return MStatus::kFailure;
  }
}

// Forgets the plug-in's commands and closes its library.
void closePlugin(HostScene::State& host, int plugin) {
  auto& registry = host.registry;
  // Going backwards keeps the index right while erasing: removing entry 3 shifts only the entries
  // after it, which have already been checked.
  for (size_t i = registry.size(); i-- > 0;)
    if (registry[i].plugin == plugin) registry.erase(registry.begin() + static_cast<long>(i));
  LoadedPlugin& record = host.plugins[plugin];
  // The record stays in the list, marked as not live, because plug-ins are known by their index
  // and erasing one would renumber those after it.
  record.live = false;
  quilt::platform::unloadLibrary(record.handle);
  record.handle = nullptr;
}

void reportFailure(HostScene::State& host, const std::string& plugin, const std::string& why) {
  host.show(MessageKind::commandError, ("(" + plugin + ") " + why).c_str());
}

}  // namespace

// Closes live plug-ins in the reverse of their load order. Unlike unloadPlugin, it ignores a
// failing uninitializePlugin and closes the library anyway. Exceptions are swallowed because one
// leaving a noexcept function would end the program.
void unloadEveryPlugin(HostScene::State& host) noexcept {
  for (size_t i = host.plugins.size(); i-- > 0;) {
    if (!host.plugins[i].live) continue;
    callEntryPoint(host, static_cast<int>(i), host.plugins[i].uninitialize);
    try {
      closePlugin(host, static_cast<int>(i));
    } catch (...) {}
  }
}

// Checks the name before opening the library, then the exports, and only then registers the
// plug-in and runs its initializer. Each failure is both shown by the host and returned in the
// result. Only live records block a name, so it can be loaded again after an unload.
PluginLoadResult HostScene::loadPlugin(const std::string& path, EntryPointNames names) {
  PluginLoadResult result;
  result.name = pluginName(path);
  for (const LoadedPlugin& plugin : state_->plugins)
    if (plugin.live && plugin.name == result.name) {
      result.error = "a plug-in named " + result.name + " is already loaded";
      reportFailure(*state_, result.name, result.error);
      return result;
    }

  void* handle = quilt::platform::loadLibrary(path, result.error);
  if (!handle) {
    reportFailure(*state_, result.name, result.error);
    return result;
  }
  LoadedPlugin record;
  record.name = result.name;
  record.path = path;
  record.handle = handle;
  const EntryPointSymbols symbols = entryPointSymbols(names);
  record.initialize = findEntryPoint(handle, symbols.initialize);
  record.uninitialize = findEntryPoint(handle, symbols.uninitialize);
  // readApiVersion runs first and sets its own error, so the message about entry points is used
  // only when the version was read.
  if (!readApiVersion(handle, result) || !record.initialize || !record.uninitialize) {
    if (result.error.empty())
      result.error = "the plug-in lacks initializePlugin or uninitializePlugin";
    reportFailure(*state_, result.name, result.error);
    // No record has been added to the host yet, so the library is unloaded directly rather than
    // through closePlugin.
    quilt::platform::unloadLibrary(handle);
    return result;
  }
  record.live = true;
  // The record must be in the list before the initializer runs, since the plug-in object passed to
  // it is made from this index.
  state_->plugins.push_back(record);
  const int plugin = static_cast<int>(state_->plugins.size()) - 1;

  result.status = callEntryPoint(*state_, plugin, record.initialize);
  // Looked up again by index after the call, as a reference taken earlier would dangle if the list
  // had grown meanwhile. The details are copied before the status check, so a failed load reports
  // them too.
  const LoadedPlugin& loaded = state_->plugins[plugin];
  result.vendor = loaded.vendor;
  result.version = loaded.version;
  result.requiredApiVersion = loaded.requiredApiVersion;
  if (!result.status) {
    result.error = "initializePlugin function failed";
    reportFailure(*state_, result.name, result.error);
    // A plug-in whose initializer failed is closed without a call to its uninitializePlugin.
    closePlugin(*state_, plugin);
    return result;
  }
  result.loaded = true;
  return result;
}

PluginUnloadResult HostScene::unloadPlugin(const std::string& name) {
  PluginUnloadResult result;
  int plugin = -1;
  // loadPlugin refuses a name that is already live, so at most one record it added can match;
  // closed records of the same name are passed over.
  for (size_t i = 0; i < state_->plugins.size(); ++i)
    if (state_->plugins[i].live && state_->plugins[i].name == name) plugin = static_cast<int>(i);
  if (plugin < 0) {
    result.error = "no plug-in named " + name + " is loaded";
    reportFailure(*state_, name, result.error);
    return result;
  }
  result.status = callEntryPoint(*state_, plugin, state_->plugins[plugin].uninitialize);
  const LoadedPlugin& record = state_->plugins[plugin];
  result.vendor = record.vendor;
  result.version = record.version;
  result.requiredApiVersion = record.requiredApiVersion;
  if (!result.status) {
    // The host keeps a plug-in whose uninitializePlugin failed.
    result.error = "uninitializePlugin function failed";
    reportFailure(*state_, name, result.error);
    // The record is still live here, so its commands stay registered and the unload can be tried
    // again.
    return result;
  }
  closePlugin(*state_, plugin);
  result.unloaded = true;
  return result;
}

}  // namespace mayaHost

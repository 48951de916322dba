// The stand-in's inner state: what the renderer functions reach while a
// Renderer exists.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MessageLog.h"
#include "TagDatabase.h"
#include "TrackedAllocator.h"
#include "quilt/renderer/RendererStandIn.h"

namespace quilt::renderer {

// The renderer's record of one shader instance. The shader sees it as the
// state's miFunction; the renderer functions get back to the rest from there.
struct ShaderInstance::Record : miFunction {
  Record() : miFunction{} {}

  miTag instanceTag = miNULLTAG;
  std::vector<std::string> parameterNames;
  // The block's words, then one supply word per parameter (at ghost_offs,
  // when the record shows them).
  std::vector<uint32_t> storage;
  // What mi_phen_eval answers, per parameter.
  std::vector<uint32_t> suppliedValues;
  void* userPointer = nullptr;

  size_t parameterCount() const { return parameterNames.size(); }
  void* block() { return storage.data(); }
  miSint4 supplyWord(size_t index) const {
    return static_cast<miSint4>(storage[parameterCount() + index]);
  }
};

struct Renderer::Impl {
  Impl();

  void reportFault(const std::string& text);
  // The handle of the renderer module lacking `missingFunction` ("" for the
  // complete one), loaded and connected on first use.
  void* moduleHandle(const std::string& missingFunction);
  void unloadModules();

  mutable std::mutex faultMutex;
  std::vector<Fault> faults;
  TagDatabase tags;
  TrackedAllocator memory;
  MessageLog log;
  std::atomic<bool> userPointerQueryFails{false};
  std::function<void()> dbAccessHook;

  std::deque<std::unique_ptr<ShaderInstance>> instances;
  std::vector<std::unique_ptr<ShaderLibrary>> libraries;
  std::map<std::string, void*> modules;
};

struct RendererFunctionTable;
// The functions the renderer module passes its calls to.
const RendererFunctionTable& rendererFunctionTable();

// The renderer that the renderer functions serve now, or null.
Renderer::Impl* activeRenderer();
// Makes `renderer` the active one; false when another one is.
bool claimActiveRenderer(Renderer::Impl* renderer);
void releaseActiveRenderer(Renderer::Impl* renderer);

}  // namespace quilt::renderer

// A stand-in for the renderer, for tests and tools: it loads a shader library,
// binds it to a renderer module that exports the renderer's functions, and
// drives its init, samples and exit the way the renderer does. On Windows
// the stand-in is part of the program that uses it: the program exports the
// renderer functions and its own module handle is the one the shader gets.
//
// Typical use (a preview tool):
//
//   quilt::renderer::Renderer renderer;
//   ShaderLibrary& shader = renderer.loadShaderLibrary("libquiltShade.so", "quiltShade");
//   ParameterBlock block(ShaderDeclaration::load("quiltShade.mi"));
//   block.set("ptexFile", ParameterValue::string("texture.ptx"))
//        .set("filterType", ParameterValue::integer(1))
//        .set("filterWidth", ParameterValue::scalar(0.1f))
//        .set("filterBlur", ParameterValue::scalar(0.0f))
//        .set("lerp", ParameterValue::boolean(miFALSE));
//   ShaderInstance& instance = renderer.createInstance(block);
//   shader.initShader();
//   if (!shader.initInstance(instance)) ...;             // messages: renderer.messages()
//   renderer.shadeSamples(shader, instance, uvs, colours, count);  // every core
//   shader.exitInstance(instance);
//   shader.exitShader();
//   // ~Renderer unloads the library (which releases its cache).
//
// The renderer functions (mi_query, mi_mem_int_allocate, mi_info, ...) are
// process-wide C functions, so one Renderer exists at a time; constructing a
// second throws std::logic_error. Driver calls are meant for one controlling
// thread; the renderer functions themselves may be called from any thread.
// Driver calls report misuse by throwing; the renderer functions never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quilt/renderer/ParameterBlock.h"
#include "quilt/renderer/ShaderDeclaration.h"
#include "shader.h"

namespace quilt::renderer {

class Renderer;

// ---- what the renderer records --------------------------------------------

enum class Channel { info, error, fatal };
const char* channelName(Channel channel);

struct LoggedMessage {
  Channel channel;
  std::string text;
};

// A block handed out by mi_mem_int_allocate and not yet released.
struct Allocation {
  const void* address;
  size_t size;
  std::string file;
  int line;
};

// Something the renderer saw a shader do wrong: a double release, a release
// of an unknown block, access to an unknown tag, an unpin without a pin, an
// mi_phen_eval for a parameter nobody supplies, a changed instance-init flag.
struct Fault {
  std::string text;
};

// ---- shader instances -------------------------------------------------------

// One shader instance: its parameter block laid out as the renderer lays it
// out, its shader record and its user-pointer slot.
class ShaderInstance {
 public:
  miTag tag() const;
  // The parameter block handed to the shader.
  void* parameters();
  // The instance's user-pointer slot, as the shader left it.
  void* userPointer() const;
  const miFunction& record() const;

  ~ShaderInstance();
  ShaderInstance(const ShaderInstance&) = delete;
  ShaderInstance& operator=(const ShaderInstance&) = delete;

  struct Record;

 private:
  friend class Renderer;
  friend class ShaderLibrary;
  explicit ShaderInstance(std::unique_ptr<Record> record);
  std::unique_ptr<Record> record_;
};

// ---- binding ----------------------------------------------------------------

// How a shader library is bound. By default it gets the renderer module's
// handle, so every renderer function is found.
struct Binding {
  // False: miSetModuleHandle is given no handle (a null one).
  bool withHandle = true;
  // Non-empty: the handle is that of a renderer module that lacks this one
  // function (one of rendererFunctionNames()).
  std::string missingFunction;
};

// The renderer functions the renderer module exports.
const std::vector<std::string>& rendererFunctionNames();

// ---- shader libraries ---------------------------------------------------------

struct TexCoord {
  float u;
  float v;
};

class ShaderLibrary {
 public:
  // The shader's exports, named after the shader: NAME_version, NAME_init,
  // NAME, NAME_exit. NAME is required; the rest are called when present.
  int version();
  // Shader-level init (no parameter block). The request for instance inits
  // that the shader makes is kept: see instanceInitsRequested().
  miBoolean initShader();
  bool instanceInitsRequested() const { return instanceInitsRequested_; }
  miBoolean initInstance(ShaderInstance& instance);
  // One sample with first texture coordinate (u, v).
  miBoolean shade(ShaderInstance& instance, float u, float v, miColor& result);
  // One sample of an object without texture coordinates.
  miBoolean shadeWithoutTexCoord(ShaderInstance& instance, miColor& result);
  miBoolean exitInstance(ShaderInstance& instance);
  miBoolean exitShader();

  // Calls miSetModuleHandle again as `binding` says.
  void bind(const Binding& binding);

  const std::string& path() const { return path_; }

  ~ShaderLibrary();
  ShaderLibrary(const ShaderLibrary&) = delete;
  ShaderLibrary& operator=(const ShaderLibrary&) = delete;

  struct Exports;

 private:
  friend class Renderer;
  ShaderLibrary(Renderer& renderer, std::string path, void* handle,
                std::unique_ptr<Exports> exports);
  miBoolean callInit(ShaderInstance::Record& record, void* parameters);
  miBoolean callExit(ShaderInstance::Record& record, void* parameters);
  miBoolean callShade(ShaderInstance::Record& record, miVector* texCoord, miColor& result,
                      int thread);

  Renderer& renderer_;
  std::string path_;
  void* handle_;
  std::unique_ptr<Exports> exports_;
  std::unique_ptr<ShaderInstance::Record> libraryRecord_;  // the state's record at shader level
  bool instanceInitsRequested_ = false;
};

struct SampleLoopResult {
  size_t shaded = 0;  // samples whose main function returned true
  size_t failed = 0;  // samples whose main function returned false
};

// ---- the renderer ---------------------------------------------------------------

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Tag database of strings. Tags start at 1; 0 names nothing.
  miTag addString(const std::string& text);
  // Pins the shaders hold now, over all tags.
  int pinnedTags() const;

  // Lays out a parameter block (strings get tags) and makes its instance.
  // The instance lives as long as the renderer.
  ShaderInstance& createInstance(const ParameterBlock& block);

  // Loads the library (dlopen, LoadLibrary on Windows), finds the shader's
  // exports and binds it. Throws std::runtime_error when the library or its
  // main function is not found.
  ShaderLibrary& loadShaderLibrary(const std::string& path, const std::string& shaderName,
                                   const Binding& binding = {});
  // The module handle a library bound with `binding` receives (null without
  // a handle).
  void* moduleHandle(const Binding& binding);

  // Unloads the library; `library` is gone afterwards.
  void unloadShaderLibrary(ShaderLibrary& library);

  // Shades samples[i] into colours[i] for i < count, on `threads` threads
  // (0: one per core), each sample with its own state as a render thread
  // would make it. The library's init must have run for the instance.
  SampleLoopResult shadeSamples(ShaderLibrary& library, ShaderInstance& instance,
                                const TexCoord* samples, miColor* colours, size_t count,
                                unsigned threads = 0);

  // Messages the shaders sent, in order.
  std::vector<LoggedMessage> messages() const;
  std::vector<std::string> messages(Channel channel) const;
  void clearMessages();

  // Renderer memory the shaders hold now, and a readable report of it
  // ("" when nothing is outstanding).
  std::vector<Allocation> outstandingAllocations() const;
  std::string leakReport() const;

  std::vector<Fault> faults() const;
  void clearFaults();

  // Fault injection: the user-pointer query fails while this is set.
  void setUserPointerQueryFails(bool fails);
  // Fault injection: `hook` runs on the calling thread each time mi_db_access
  // has pinned a tag, just before it returns; an empty one does nothing. Set
  // it while no shader call runs.
  void setDbAccessHook(std::function<void()> hook);

  struct Impl;

 private:
  friend class ShaderLibrary;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quilt::renderer

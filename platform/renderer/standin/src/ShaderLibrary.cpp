// Loading a shader library and calling its exports as the renderer does.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "StandInState.h"
#include "quilt/platform/SharedLibrary.h"

namespace quilt::renderer {

// Entry points looked up by name in the loaded library. A null pointer means the library lacks
// that export; loading insists on main alone, so each use of the others checks for null first.
struct ShaderLibrary::Exports {
  int (*version)() = nullptr;
  miBoolean (*init)(miState* state, void* parameters, miBoolean* instanceInitRequest) = nullptr;
  miBoolean (*main)(miColor* result, miState* state, void* parameters) = nullptr;
  miBoolean (*exit)(miState* state, void* parameters) = nullptr;
  void (*setModuleHandle)(void* module) = nullptr;
};

namespace {

// What the renderer passes as the instance-init flag to an instance init,
// which must leave it alone. It is no miBoolean value, so the flag is written
// and read as the 32-bit word it is.
constexpr miInteger kUntouchedRequest = 0x2a;

// Copies the bytes instead of converting, so a word that is neither miTRUE nor miFALSE comes
// through unchanged.
miInteger wordOf(const miBoolean& flag) {
  miInteger word;
  std::memcpy(&word, &flag, sizeof word);
  return word;
}

template <class Function>
void find(void* library, const std::string& name, Function*& function) {
  function = reinterpret_cast<Function*>(platform::findName(library, name.c_str()));
}

}  // namespace

// Takes over the handle, which the destructor unloads. The library gets a record of its own,
// tagged with its path, to stand in state.shader for the shader-wide init and exit, where no
// instance is involved.
ShaderLibrary::ShaderLibrary(Renderer& renderer, std::string path, void* handle,
                             std::unique_ptr<Exports> exports)
    : renderer_(renderer),
      path_(std::move(path)),
      handle_(handle),
      exports_(std::move(exports)),
      libraryRecord_(std::make_unique<ShaderInstance::Record>()) {
  libraryRecord_->instanceTag = renderer_.addString(path_);
}

ShaderLibrary::~ShaderLibrary() { platform::unloadLibrary(handle_); }

int ShaderLibrary::version() { return exports_->version ? exports_->version() : 0; }

// Serves both kinds of init: null parameters mean the shader-wide one, a parameter block means an
// instance. A library without an init counts as successful and leaves instanceInitsRequested_ as
// it was.
miBoolean ShaderLibrary::callInit(ShaderInstance::Record& record, void* parameters) {
  if (!exports_->init) return miTRUE;
  miState state{};
  state.shader = &record;
  static_assert(sizeof(miBoolean) == sizeof(miInteger), "the flag is a 32-bit word");
  miBoolean request;
  // The shader-wide init starts from miFALSE, so instance inits count as requested only if it
  // writes the flag. An instance init starts from 0x2a, so writing even miFALSE shows up as a
  // change.
  const miInteger before = parameters ? kUntouchedRequest : miFALSE;
  std::memcpy(&request, &before, sizeof request);
  const miBoolean result = exports_->init(&state, parameters, &request);
  if (!parameters) {
    // Any non-zero word counts as a request, not just miTRUE.
    instanceInitsRequested_ = wordOf(request) != miFALSE;
  } else if (wordOf(request) != kUntouchedRequest) {
    renderer_.impl_->reportFault("an instance init changed the instance-init request flag");
  }
  return result;
}

miBoolean ShaderLibrary::callExit(ShaderInstance::Record& record, void* parameters) {
  if (!exports_->exit) return miTRUE;
  miState state{};
  state.shader = &record;
  return exports_->exit(&state, parameters);
}

// Calls main without a null check, because loadShaderLibrary rejects a library that lacks it. A
// null texCoord reaches the shader as a null tex_list.
miBoolean ShaderLibrary::callShade(ShaderInstance::Record& record, miVector* texCoord,
                                   miColor& result, int thread) {
  miState state{};
  state.shader = &record;
  state.tex_list = texCoord;
  state.thread = thread;
  return exports_->main(&result, &state, record.block());
}

miBoolean ShaderLibrary::initShader() { return callInit(*libraryRecord_, nullptr); }

miBoolean ShaderLibrary::initInstance(ShaderInstance& instance) {
  return callInit(*instance.record_, instance.parameters());
}

miBoolean ShaderLibrary::shade(ShaderInstance& instance, float u, float v, miColor& result) {
  // Lives on this stack frame, so the shader may use tex_list only during the call.
  miVector texCoord{u, v, 0.0f};
  return callShade(*instance.record_, &texCoord, result, 0);
}

miBoolean ShaderLibrary::shadeWithoutTexCoord(ShaderInstance& instance, miColor& result) {
  return callShade(*instance.record_, nullptr, result, 0);
}

miBoolean ShaderLibrary::exitInstance(ShaderInstance& instance) {
  return callExit(*instance.record_, instance.parameters());
}

miBoolean ShaderLibrary::exitShader() { return callExit(*libraryRecord_, nullptr); }

// Does nothing for a library that does not export miSetModuleHandle.
void ShaderLibrary::bind(const Binding& binding) {
  if (exports_->setModuleHandle) exports_->setModuleHandle(renderer_.moduleHandle(binding));
}

void* Renderer::moduleHandle(const Binding& binding) {
  return binding.withHandle ? impl_->moduleHandle(binding.missingFunction) : nullptr;
}

// Loads the library, resolves its exports and binds the module handle before the caller can run an
// init. The returned reference stays valid until unloadShaderLibrary, since the list holds
// pointers and may grow without moving the library.
ShaderLibrary& Renderer::loadShaderLibrary(const std::string& path, const std::string& shaderName,
                                           const Binding& binding) {
  std::string error;
  void* handle = platform::loadLibrary(path, error);
  if (!handle) throw std::runtime_error("cannot load shader library: " + error);
  auto exports = std::make_unique<ShaderLibrary::Exports>();
  // For a shader named "wood" these look up wood_version, wood_init, wood and wood_exit. The
  // module handle setter has no prefix, so its name is the same for every shader.
  find(handle, shaderName + "_version", exports->version);
  find(handle, shaderName + "_init", exports->init);
  find(handle, shaderName, exports->main);
  find(handle, shaderName + "_exit", exports->exit);
  find(handle, "miSetModuleHandle", exports->setModuleHandle);
  if (!exports->main) {
    // No ShaderLibrary owns the handle yet, so it has to be unloaded here before the throw.
    platform::unloadLibrary(handle);
    throw std::runtime_error(path + " has no shader " + shaderName);
  }
  impl_->libraries.push_back(
      std::unique_ptr<ShaderLibrary>(new ShaderLibrary(*this, path, handle, std::move(exports))));
  ShaderLibrary& library = *impl_->libraries.back();
  library.bind(binding);
  return library;
}

// Finds the library by address and throws if it is not in the list. No exit function is called
// here, so exitInstance and exitShader must come earlier if they are wanted.
void Renderer::unloadShaderLibrary(ShaderLibrary& library) {
  auto& libraries = impl_->libraries;
  auto found = std::find_if(libraries.begin(), libraries.end(),
                            [&](const auto& loaded) { return loaded.get() == &library; });
  if (found == libraries.end()) throw std::invalid_argument("the library is not loaded");
  // Erasing destroys the ShaderLibrary, which unloads the code; the caller's reference dangles
  // from here on.
  libraries.erase(found);
}

}  // namespace quilt::renderer

// The shader library's entry points: the renderer finds them by name, calls
// the init once for the shader and once per instance, the main function once
// per shading sample on many threads, and the exit like the init.
//
// Per instance the library keeps one thing, a copy of the Ptex file's path in
// renderer memory behind the instance's user pointer; across instances, one
// Ptex cache. A sample that cannot be evaluated leaves transparent black
// (0, 0, 0, 0) and returns false.
#include <cstring>
#include <limits>

#include <Ptexture.h>

#include "ParameterRule.h"
#include "QuiltShadeParameters.h"
#include "RendererBinding.h"
#include "ShaderExport.h"
#include "TextureCache.h"
#include "quilt/EvaluateSample.h"

using namespace quilt::shade;
namespace mi = quilt::shade::renderer;

namespace {

constexpr const char* kShaderName = "quiltShade";
constexpr int kShaderVersion = 1;

// The cache's limits, given explicitly: with this Ptex release a zero memory
// limit would mean no limit rather than the 100 MB the shader is made for.
constexpr int kCacheFiles = 100;
constexpr size_t kCacheMemory = 104857600;

constexpr miColor kNoColour = {0.0f, 0.0f, 0.0f, 0.0f};

// Nothing may leave an entry point as an exception: the renderer cannot
// catch it.
template <class Body>
miBoolean withoutExceptions(miBoolean onFailure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

// The instance's user-pointer slot, or null when the renderer gives none.
void** userPointerSlot(miState* state) {
  void** slot = nullptr;
  if (!mi::mi_query(miQ_FUNC_USERPTR, state, miNULLTAG, &slot)) return nullptr;
  return slot;
}

// Copies the path with its terminating zero into renderer memory, and stores
// the copy in the slot. False when the renderer gives no memory, or when the
// copy is larger than the renderer's allocator can be asked for (its sizes
// are ints).
bool storePathCopy(void** slot, const char* path) {
  const size_t size = std::strlen(path) + 1;
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  void* copy = mi::mi_mem_int_allocate(__FILE__, __LINE__, static_cast<int>(size));
  if (!copy) return false;
  std::memcpy(copy, path, size);
  *slot = copy;
  return true;
}

void describeTexture(PtexTexture* texture) {
  const char* meshType = Ptex::MeshTypeName(texture->meshType());
  const char* dataType = Ptex::DataTypeName(texture->dataType());
  const int numChannels = texture->numChannels();
  const int alphaChannel = texture->alphaChannel();
  const int numFaces = texture->numFaces();
  if (alphaChannel == -1) {
    mi::mi_info(
        "quiltShade :: meshType: %s dataType: %s numChannels: %i alphaChannel: (none) "
        "numFaces: %i\n",
        meshType, dataType, numChannels, numFaces);
  } else {
    mi::mi_info(
        "quiltShade :: meshType: %s dataType: %s numChannels: %i alphaChannel: %i "
        "numFaces: %i\n",
        meshType, dataType, numChannels, alphaChannel, numFaces);
  }
}

miBoolean initShader(miBoolean* instanceInitRequest) {
  if (instanceInitRequest) *instanceInitRequest = miTRUE;
  replaceTextureCache(PtexCache::create(kCacheFiles, kCacheMemory, false, nullptr));
  return miTRUE;
}

// Holds the pin that mi_db_access took on a tag, and gives it back when the
// instance init ends, however it ends (a lookup can throw std::bad_alloc).
class TagPin {
 public:
  explicit TagPin(miTag tag) : tag_(tag) {}
  ~TagPin() { mi::mi_db_unpin(tag_); }
  TagPin(const TagPin&) = delete;
  TagPin& operator=(const TagPin&) = delete;

 private:
  miTag tag_;
};

// Opens and describes the instance's file, and keeps a copy of its path for
// the samples. The copy is kept even when the file does not open, for the
// instance exit to free. The texture reference goes back before the pin.
miBoolean initInstance(miState* state, QuiltShadeParameters* parameters) {
  const miTag tag = readParameter(state, &parameters->ptexFile);
  if (tag == miNULLTAG) return miFALSE;

  const char* path = static_cast<const char*>(mi::mi_db_access(tag));
  if (!path) {
    mi::mi_fatal("PTEX ERROR: %s\n", "the ptexFile parameter names no text");
    return miFALSE;
  }
  const TagPin pin(tag);

  PtexCache* cache = textureCache();
  Ptex::String error;
  PtexPtr<PtexTexture> texture;
  if (cache) {
    texture.reset(cache->get(path, error));
  } else {
    error = "no texture cache: the shader-level init has not run";
  }

  // Without a stored path no sample of the instance could be shaded.
  void** slot = userPointerSlot(state);
  const bool stored = slot && storePathCopy(slot, path);
  if (!stored) {
    if (!slot) {
      mi::mi_fatal("Could not get user pointer in shader init function %s_init", kShaderName);
    } else {
      mi::mi_fatal("Could not allocate the path copy in shader init function %s_init", kShaderName);
    }
    return miFALSE;
  }

  if (!texture) {
    mi::mi_fatal("PTEX ERROR: %s\n", error.c_str());
    return miFALSE;
  }
  mi::mi_info("quiltShade :: Opening %s \n", path);
  describeTexture(texture);
  return miTRUE;
}

miBoolean shadeSample(miColor* result, miState* state, QuiltShadeParameters* parameters) {
  *result = kNoColour;
  void** slot = userPointerSlot(state);
  const char* path = slot ? static_cast<const char*>(*slot) : nullptr;
  PtexCache* cache = textureCache();
  if (!path || !state->tex_list || !cache) return miFALSE;

  const float u = state->tex_list[0].x;
  const float v = state->tex_list[0].y;
  const int filterType = readParameter(state, &parameters->filterType);
  const float filterWidth = readParameter(state, &parameters->filterWidth);
  const float filterBlur = readParameter(state, &parameters->filterBlur);
  const bool lerp = readSwitch(state, &parameters->lerp);

  float colour[4];
  Ptex::String error;
  const quilt::SampleOutcome outcome = quilt::evaluateSample(
      cache, path, u, v, filterType, filterWidth, filterBlur, lerp, colour, error);
  if (outcome == quilt::SampleOutcome::noTexture) {
    mi::mi_error("Error %s", error.c_str());
    return miFALSE;
  }
  if (outcome != quilt::SampleOutcome::colourWritten) return miFALSE;
  *result = miColor{colour[0], colour[1], colour[2], colour[3]};
  return miTRUE;
}

// Frees the instance's path copy. The slot is cleared, so that nothing can
// free the copy twice.
void freePathCopy(miState* state) {
  void** slot = userPointerSlot(state);
  if (!slot) {
    mi::mi_fatal("Could not get user pointer in shader exit function %s_exit", kShaderName);
    return;
  }
  if (*slot) {
    mi::mi_mem_int_release(__FILE__, __LINE__, *slot);
    *slot = nullptr;
  }
}

}  // namespace

QUILT_SHADE_EXPORT int quiltShade_version(void) { return kShaderVersion; }

// Without a parameter block: the shader-level init, which asks for the
// instance inits and makes a fresh cache. With one: an instance init.
QUILT_SHADE_EXPORT miBoolean quiltShade_init(miState* state, QuiltShadeParameters* parameters,
                                             miBoolean* instanceInitRequest) {
  return withoutExceptions(miFALSE, [&] {
    return parameters ? initInstance(state, parameters) : initShader(instanceInitRequest);
  });
}

QUILT_SHADE_EXPORT miBoolean quiltShade(miColor* result, miState* state,
                                        QuiltShadeParameters* parameters) {
  if (!result || !state || !parameters) return miFALSE;
  return withoutExceptions(miFALSE, [&] { return shadeSample(result, state, parameters); });
}

// Every exit purges the whole cache; an instance exit also frees its copy.
QUILT_SHADE_EXPORT miBoolean quiltShade_exit(miState* state, QuiltShadeParameters* parameters) {
  return withoutExceptions(miTRUE, [&] {
    purgeTextureCache();
    if (parameters) freePathCopy(state);
    return miTRUE;
  });
}

// The renderer's rule for reading one parameter: a parameter may be supplied
// by another shader, and then its value comes from mi_phen_eval rather than
// from the block.
#pragma once

#include <cstdint>
#include <cstring>

#include "RendererBinding.h"
#include "shader.h"

namespace quilt::shade {

// The supply words that mean "not supplied".
constexpr miSint32 kNotSupplied = 0;
constexpr miSint32 kNotSuppliedEither = -2;

// Reads `*parameter` (a field of the parameter block) by the rule: when the
// shader record's flag is 1 and the parameter's supply word, ghost_offset
// bytes past it, is neither 0 nor -2, the renderer supplies the value.
// Should the renderer give no address for it, the block's value is read.
template <class T>
T readParameter(miState* state, T* parameter) {
  static_assert(sizeof(T) == sizeof(miSint32), "parameters are 32-bit fields");
  const miFunction* record = state ? state->shader : nullptr;
  if (record && record->ghost_flag == 1) {
    miSint32 supplyWord;
    std::memcpy(&supplyWord, reinterpret_cast<const char*>(parameter) + record->ghost_offset,
                sizeof supplyWord);
    if (supplyWord != kNotSupplied && supplyWord != kNotSuppliedEither) {
      if (const void* supplied = renderer::mi_phen_eval(state, parameter)) {
        T value;
        std::memcpy(&value, supplied, sizeof value);
        return value;
      }
    }
  }
  return *parameter;
}

}  // namespace quilt::shade

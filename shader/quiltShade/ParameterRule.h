// The renderer's rule for reading one parameter: a parameter may be supplied
// by another shader, and then its value comes from mi_phen_eval rather than
// from the block.
#pragma once

#include <cstring>

#include "RendererBinding.h"
#include "ShaderRecordFields.h"
#include "shader.h"

namespace quilt::shade {

// The supply words that mean "not supplied".
constexpr miSint4 kNotSupplied = 0;
constexpr miSint4 kNotSuppliedEither = -2;

// Where the value of `*parameter` (a field of the parameter block) is, by the
// rule: when the shader record's flag is 1 and the parameter's supply word,
// the record's offset past it, is neither 0 nor -2, the renderer supplies the
// value. Should the renderer give no address for it, the block's value is read.
inline const void* parameterValueAddress(miState* state, void* parameter) {
  const miFunction* record = state ? state->shader : nullptr;
  if (!record) return parameter;
  const SupplyFields supply = supplyFieldsOf(*record);
  if (supply.flag != 1) return parameter;
  miSint4 supplyWord;
  std::memcpy(&supplyWord, static_cast<const char*>(parameter) + supply.offset, sizeof supplyWord);
  if (supplyWord == kNotSupplied || supplyWord == kNotSuppliedEither) return parameter;
  const void* supplied = renderer::mi_phen_eval(state, parameter);
  return supplied ? supplied : parameter;
}

// Reads a 32-bit parameter by the rule.
template <class T>
T readParameter(miState* state, T* parameter) {
  static_assert(sizeof(T) == sizeof(miSint4), "parameters are 32-bit fields");
  T value;
  std::memcpy(&value, parameterValueAddress(state, parameter), sizeof value);
  return value;
}

// Reads a boolean parameter by the rule: on when its 32-bit word is not 0.
// The word is read as an integer, since it may hold values other than miTRUE.
inline bool readSwitch(miState* state, miBoolean* parameter) {
  static_assert(sizeof(miBoolean) == sizeof(miInteger), "booleans are 32-bit fields");
  miInteger word;
  std::memcpy(&word, parameterValueAddress(state, parameter), sizeof word);
  return word != 0;
}

}  // namespace quilt::shade

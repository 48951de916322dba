/*
 * Keeps one setting per declared parameter, in declaration order, so that an index into the
 * declaration is also an index into the settings. The constructor fills each setting from the
 * declaration's default; set and supply then replace the stored or the supplied value, once
 * requireIndex has checked name and type.
 */
#include "quilt/renderer/ParameterBlock.h"

#include <cstring>
#include <stdexcept>

namespace quilt::renderer {

namespace {

template <class T>
uint32_t wordOf(T value) {
  static_assert(sizeof(T) == sizeof(uint32_t), "parameters are 32-bit fields");
  uint32_t word;
  // Copies the bits instead of converting the value: the scalar 1.0f becomes the word 0x3F800000,
  // not 1.
  std::memcpy(&word, &value, sizeof word);
  return word;
}

}  // namespace

ParameterValue ParameterValue::integer(miInteger value) {
  return ParameterValue(ParameterType::integer, wordOf(value));
}

ParameterValue ParameterValue::scalar(miScalar value) {
  return ParameterValue(ParameterType::scalar, wordOf(value));
}

ParameterValue ParameterValue::boolean(miInteger value) {
  return ParameterValue(ParameterType::boolean, wordOf(value));
}

ParameterValue ParameterValue::string(std::string text) {
  ParameterValue value(ParameterType::string, 0);
  value.isText_ = true;
  value.text_ = std::move(text);
  return value;
}

// Has the string type, so requireIndex accepts a tag wherever it accepts text.
ParameterValue ParameterValue::tag(miTag value) {
  return ParameterValue(ParameterType::string, value);
}

ParameterBlock::ParameterBlock(ShaderDeclaration declaration)
    : declaration_(std::move(declaration)) {
  for (const ParameterDeclaration& parameter : declaration_.parameters) {
    ParameterSetting setting;
    if (parameter.type != ParameterType::string)
      setting.stored =
          ParameterValue(parameter.type, parameter.hasDefault ? parameter.defaultWord : 0);
    else if (parameter.hasDefault)
      setting.stored = ParameterValue::string(parameter.defaultText);
    else
      setting.stored = ParameterValue::tag(miNULLTAG);
    // Until supply is called, the supplied value equals the stored one.
    setting.suppliedValue = setting.stored;
    settings_.push_back(setting);
  }
}

int ParameterBlock::requireIndex(const std::string& name, const ParameterValue& value) const {
  const int index = declaration_.indexOf(name);
  if (index < 0) {
    throw std::invalid_argument("shader " + declaration_.name + " has no parameter " + name);
  }
  const ParameterType declared = declaration_.parameters[static_cast<size_t>(index)].type;
  if (declared != value.type()) {
    throw std::invalid_argument("parameter " + name + " is " + parameterTypeName(declared) +
                                ", not " + parameterTypeName(value.type()));
  }
  return index;
}

ParameterBlock& ParameterBlock::set(const std::string& name, ParameterValue value) {
  // requireIndex throws for an unknown name or another type, before the setting changes.
  settings_[static_cast<size_t>(requireIndex(name, value))].stored = std::move(value);
  return *this;
}

ParameterBlock& ParameterBlock::supply(const std::string& name, ParameterValue value,
                                       miSint4 supplyWord) {
  // The stored value stays as it is; the supplied one is kept beside it with its supply word.
  ParameterSetting& setting = settings_[static_cast<size_t>(requireIndex(name, value))];
  setting.supplied = true;
  setting.suppliedValue = std::move(value);
  setting.supplyWord = supplyWord;
  return *this;
}

ParameterBlock& ParameterBlock::setRecordFlag(miUint1 flag) {
  recordFlag_ = flag;
  return *this;
}

miUint1 ParameterBlock::recordFlag() const {
  // A negative recordFlag_ means that none was set. The flag then follows from the settings: 1 as
  // soon as one parameter is supplied, otherwise 0.
  if (recordFlag_ >= 0) return static_cast<miUint1>(recordFlag_);
  for (const ParameterSetting& setting : settings_) {
    if (setting.supplied) return 1;
  }
  return 0;
}

}  // namespace quilt::renderer

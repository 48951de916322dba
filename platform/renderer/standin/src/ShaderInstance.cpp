#include "StandInState.h"

namespace quilt::renderer {

ShaderInstance::ShaderInstance(std::unique_ptr<Record> record) : record_(std::move(record)) {}
ShaderInstance::~ShaderInstance() = default;

miTag ShaderInstance::tag() const { return record_->instanceTag; }
void* ShaderInstance::parameters() { return record_->block(); }
void* ShaderInstance::userPointer() const { return record_->userPointer; }
const miFunction& ShaderInstance::record() const { return *record_; }

ShaderInstance& Renderer::createInstance(const ParameterBlock& block) {
  const auto& settings = block.settings();
  const size_t count = settings.size();
  auto record = std::make_unique<ShaderInstance::Record>();
  record->instanceTag = impl_->tags.add(block.declaration().name + " instance");
  // The record's one-byte flag shows the supply words when it is 1. The
  // record as the renderer header declares it has no field for the flag, only
  // the offset: a record that does not show them has offset 0.
  record->ghost_offs = block.recordFlag() == 1 ? static_cast<int>(count * sizeof(uint32_t)) : 0;
  record->storage.assign(2 * count, 0);
  record->suppliedValues.assign(count, 0);

  // Strings get their tags now, as the renderer's scene parser would make them.
  auto wordOf = [this](const ParameterValue& value) {
    return value.isText() ? addString(value.text()) : value.word();
  };
  for (size_t i = 0; i < count; ++i) {
    const ParameterSetting& setting = settings[i];
    record->parameterNames.push_back(block.declaration().parameters[i].name);
    record->storage[i] = wordOf(setting.stored);
    if (setting.supplied) {
      record->storage[count + i] = static_cast<uint32_t>(setting.supplyWord);
      record->suppliedValues[i] = wordOf(setting.suppliedValue);
    }
  }
  impl_->instances.push_back(
      std::unique_ptr<ShaderInstance>(new ShaderInstance(std::move(record))));
  return *impl_->instances.back();
}

}  // namespace quilt::renderer

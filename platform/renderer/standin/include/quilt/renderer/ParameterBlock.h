// The parameter values of one shader instance, before the renderer lays them
// out. Each parameter is either stored in the block or supplied by another
// shader; a supplied parameter is what the shader's parameter rule must send
// through mi_phen_eval.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quilt/renderer/ShaderDeclaration.h"
#include "shader.h"

namespace quilt::renderer {

// One 32-bit parameter value. A string becomes a database tag when the
// instance is created; tag() gives a tag as it is (0 means no string).
class ParameterValue {
 public:
  static ParameterValue integer(miInteger value);
  static ParameterValue scalar(miScalar value);
  // A boolean's 32-bit word: 0 is off, anything else on (a block may hold
  // values other than miTRUE).
  static ParameterValue boolean(miInteger value);
  static ParameterValue string(std::string text);
  static ParameterValue tag(miTag value);

  // The type of parameter the value may be given to.
  ParameterType type() const { return type_; }
  bool isText() const { return isText_; }
  const std::string& text() const { return text_; }
  // The 32-bit word; for a text value, 0 until the renderer gives it a tag.
  uint32_t word() const { return word_; }

 private:
  friend class ParameterBlock;
  ParameterValue(ParameterType type, uint32_t word) : type_(type), word_(word) {}
  ParameterType type_;
  uint32_t word_;
  bool isText_ = false;
  std::string text_;
};

// The supply word the renderer stores for a parameter that another shader
// supplies (any value but 0 and -2 means supplied).
constexpr miSint4 kSuppliedByShader = 0x7f000001;

struct ParameterSetting {
  ParameterValue stored = ParameterValue::integer(0);
  bool supplied = false;
  ParameterValue suppliedValue = ParameterValue::integer(0);  // what mi_phen_eval returns
  miSint4 supplyWord = 0;
};

class ParameterBlock {
 public:
  // Every parameter starts stored as its declared default, else as 0 (for a
  // string: tag 0), and not supplied.
  explicit ParameterBlock(ShaderDeclaration declaration);

  // Stores a value in the block. Throws std::invalid_argument for an unknown
  // name or a value of another type.
  ParameterBlock& set(const std::string& name, ParameterValue value);

  // Marks the parameter as supplied by another shader: its supply word is set
  // and mi_phen_eval answers `value`. A supply word of 0 or -2 lets tests
  // check that the shader then reads the block after all.
  ParameterBlock& supply(const std::string& name, ParameterValue value,
                         miSint4 supplyWord = kSuppliedByShader);

  // The shader record's one-byte flag: the record shows the supply words
  // when it is 1. By default 1 when any parameter has a supply word, else 0;
  // setting it overrides that.
  ParameterBlock& setRecordFlag(miUint1 flag);
  miUint1 recordFlag() const;

  const ShaderDeclaration& declaration() const { return declaration_; }
  const std::vector<ParameterSetting>& settings() const { return settings_; }

 private:
  int requireIndex(const std::string& name, const ParameterValue& value) const;

  ShaderDeclaration declaration_;
  std::vector<ParameterSetting> settings_;
  int recordFlag_ = -1;  // -1: derived from the supply words
};

}  // namespace quilt::renderer

// A shader's declaration as the renderer reads it from a declaration file:
// its name, result type and parameters, from which the renderer lays out the
// parameter block (one 32-bit field per parameter, in declaration order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quilt::renderer {

// The parameter types the stand-in lays out: each takes one 32-bit field.
// A string is held in the block as the database tag of its text.
enum class ParameterType { boolean, integer, scalar, string };

const char* parameterTypeName(ParameterType type);

struct ParameterDeclaration {
  std::string name;
  ParameterType type;
  // The value an instance that does not set the parameter gets, if the
  // declaration gives one ("default 2", "default on", "default \"text\"").
  // For a string, the text; otherwise the 32-bit field's word.
  bool hasDefault = false;
  uint32_t defaultWord = 0;
  std::string defaultText;
};

struct ShaderDeclaration {
  std::string name;
  std::string resultType;  // e.g. "color"
  int version = 0;
  std::vector<std::string> apply;  // e.g. {"texture"}
  std::vector<ParameterDeclaration> parameters;
  // The "#: nodeid N" comment line, by which the modelling host's renderer
  // integration makes a node for the shader.
  std::optional<uint32_t> nodeId;

  // Index of the named parameter, or -1.
  int indexOf(const std::string& parameterName) const;

  // Reads the first `declare shader ... end declare` block of the text.
  // Throws std::runtime_error naming the line for anything it cannot read.
  static ShaderDeclaration parse(const std::string& text);
  // Reads a declaration file; throws std::runtime_error when it cannot.
  static ShaderDeclaration load(const std::string& path);
};

}  // namespace quilt::renderer

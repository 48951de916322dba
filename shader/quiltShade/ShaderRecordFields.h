// The two fields of the renderer's shader record that the parameter rule
// reads, and the one place that names them: a one-byte flag, 1 when every
// parameter has a supply word, and a signed 32-bit offset from a parameter to
// its supply word.
//
// Renderer headers name and shape these fields differently. The line in
// supplyFieldsOf() reads them as the renderer header the library is built
// against declares them: one field, ghost_offs, the offset, which is 0 when no
// parameter has a supply word, so that a non-zero offset is the flag. To build
// against a renderer header whose record holds the flag and the offset as two
// fields, change that line and nothing else, e.g. to
//   return {record.FLAG_FIELD, record.OFFSET_FIELD};
#pragma once

#include "shader.h"

namespace quilt::shade {

struct SupplyFields {
  miUint1 flag;    // 1: each parameter has a supply word
  miSint4 offset;  // bytes from a parameter to its supply word
};

inline SupplyFields supplyFieldsOf(const miFunction& record) {
  return {static_cast<miUint1>(record.ghost_offs != 0 ? 1 : 0), record.ghost_offs};
}

}  // namespace quilt::shade

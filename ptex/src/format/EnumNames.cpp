// Display names of the API enums.

#include "Ptexture.h"

// Turns enum values into text by using each one as an index into a table of string literals, with
// one shared bounds check. The returned pointers have static storage, so callers must not free
// them.
PTEX_NAMESPACE_BEGIN

namespace {

// N is deduced from the table passed in, so adding a name widens the accepted range by itself.
template <size_t N>
const char* lookUpName(const char* const (&names)[N], int value, const char* invalid) {
  return (value >= 0 && value < int(N)) ? names[value] : invalid;
}

}  // namespace

const char* MeshTypeName(MeshType mt) {
  static const char* const names[] = {"triangle", "quad"};
  return lookUpName(names, int(mt), "(invalid mesh type)");
}

const char* DataTypeName(DataType dt) {
  // Position is the value: 3 gives "float32", while 4 or -1 gives the invalid text.
  static const char* const names[] = {"uint8", "uint16", "float16", "float32"};
  return lookUpName(names, int(dt), "(invalid data type)");
}

const char* BorderModeName(BorderMode m) {
  static const char* const names[] = {"clamp", "black", "periodic"};
  return lookUpName(names, int(m), "(invalid border mode)");
}

const char* EdgeFilterModeName(EdgeFilterMode m) {
  static const char* const names[] = {"none", "tanvec"};
  return lookUpName(names, int(m), "(invalid edge filter mode)");
}

const char* EdgeIdName(EdgeId eid) {
  static const char* const names[] = {"bottom", "right", "top", "left"};
  return lookUpName(names, int(eid), "(invalid edge id)");
}

const char* MetaDataTypeName(MetaDataType mdt) {
  static const char* const names[] = {"string", "int8", "int16", "int32", "float", "double"};
  return lookUpName(names, int(mdt), "(invalid meta data type)");
}

PTEX_NAMESPACE_END

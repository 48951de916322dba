#pragma once

#include "PtexVersion.h"

#include <stdint.h>

#include <vector>

PTEX_NAMESPACE_BEGIN

// Appends the bytes of `value`, in memory order, to a record being built.
template <typename T>
void appendBytes(std::vector<uint8_t>& out, const T& value) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof(T));
}

PTEX_NAMESPACE_END

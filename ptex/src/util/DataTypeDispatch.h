#pragma once

// The one switch from a file's DataType to the C++ type of its channels.

#include "PtexHalf.h"
#include "Ptexture.h"

#include <cstdint>

PTEX_NAMESPACE_BEGIN

// Names a channel type as a value, so that a generic lambda can take it.
template <typename T>
struct ChannelType {
  using type = T;
};

// Calls fn(ChannelType<T>{}) with T the channel type of dt and returns its
// result. A value outside the four types calls nothing and returns a
// value-initialised result (nothing for void).
template <typename Fn>
inline auto withChannelType(Ptex::DataType dt, Fn&& fn) -> decltype(fn(ChannelType<uint8_t>{})) {
  switch (dt) {
    case Ptex::dt_uint8:
      return fn(ChannelType<uint8_t>{});
    case Ptex::dt_uint16:
      return fn(ChannelType<uint16_t>{});
    case Ptex::dt_half:
      return fn(ChannelType<PtexHalf>{});
    case Ptex::dt_float:
      return fn(ChannelType<float>{});
  }
  return decltype(fn(ChannelType<uint8_t>{}))();
}

PTEX_NAMESPACE_END

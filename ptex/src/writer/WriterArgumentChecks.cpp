#include "writer/WriterArgumentChecks.h"

#include "format/PtexFormat.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Largest face (in bytes at full resolution) accepted: texel offsets inside a
// face are computed in int.
constexpr int64_t MaxFaceBytes = 0x7fffffff;

}  // namespace

bool checkWriterFormat(MeshType mt, DataType dt, int nchannels, int alphachan, int nfaces,
                       String& error) {
  const char* message = nullptr;
  if (Format::isBigEndianCpu())
    message = "PtexWriter doesn't currently support big-endian cpu's";
  else if (mt < mt_triangle || mt > mt_quad)
    message = "PtexWriter error: Invalid mesh type";
  else if (dt < dt_uint8 || dt > dt_float)
    message = "PtexWriter error: Invalid data type";
  else if (nchannels <= 0 || nchannels > 0xffff)  // the header holds 16 bits
    message = "PtexWriter error: Invalid number of channels";
  else if (alphachan != -1 && (alphachan < 0 || alphachan >= nchannels))
    message = "PtexWriter error: Invalid alpha channel";
  else if (nfaces < 0)
    message = "PtexWriter error: Invalid number of faces";
  if (!message) return true;
  error = message;
  return false;
}

const char* faceWriteError(int faceid, int nfaces, const FaceInfo& info, const Res& stored,
                           MeshType mt, int pixelSize, const void* data) {
  if (faceid < 0 || faceid >= nfaces) return "PtexWriter error: faceid out of range";
  int log2Texels = info.res.ulog2 + info.res.vlog2;
  if (info.res.ulog2 < 0 || info.res.vlog2 < 0 || log2Texels > 31 ||
      (int64_t(1) << log2Texels) * pixelSize > MaxFaceBytes)
    return "PtexWriter error: invalid face res";
  // Checked on the resolution being written as well as the one stored, so an
  // asymmetric triangle face never reaches the triangle reduction.
  if (mt == mt_triangle && (info.res.ulog2 != info.res.vlog2 || stored.ulog2 != stored.vlog2))
    return "PtexWriter error: asymmetric face res not supported for triangle textures";
  if (!data) return "PtexWriter error: null face data";
  return nullptr;
}

PTEX_NAMESPACE_END

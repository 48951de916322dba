#include "writer/FaceChecks.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Largest face (in bytes at full resolution) accepted: texel offsets inside a
// face are computed in int.
constexpr int64_t MaxFaceBytes = 0x7fffffff;

} // namespace

const char* faceWriteError(int faceid, int nfaces, const FaceInfo& info, const Res& stored,
                           MeshType mt, int pixelSize, const void* data)
{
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

FaceInfo storedFaceInfo(const FaceInfo& info, MeshType mt, uint8_t flags)
{
    FaceInfo f = info;
    if (mt == mt_triangle) {
        f.flags = flags;
        f.adjfaces[3] = -1;
        f.adjedges &= 0x3f;
    } else {
        f.flags = uint8_t((info.flags & FaceInfo::flag_subface) | flags);
    }
    return f;
}

PTEX_NAMESPACE_END

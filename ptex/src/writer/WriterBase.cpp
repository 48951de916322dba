#include "writer/WriterBase.h"

#include "PtexUtils.h"
#include "writer/WriterArgumentChecks.h"

#include <stdio.h>
#include <string.h>

#include <new>

PTEX_NAMESPACE_BEGIN

namespace {

// The face info as stored: quads keep only the subface flag of the
// application's, triangles none and no fourth edge; `flags` is added.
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

} // namespace

WriterBase::WriterBase(const char* path, int nfaces) : _path(path), _nfaces(nfaces)
{
    memset(&_header, 0, sizeof(_header));
    memset(&_extheader, 0, sizeof(_extheader));
}

void WriterBase::release()
{
    if (!_closed) {
        String error;
        if (!close(error)) fprintf(stderr, "%s\n", error.c_str());
    }
    delete this;
}

void WriterBase::setError(const std::string& message)
{
    if (!_ok) return;  // the first error is the one reported
    _error = message;
    _ok = false;
}

void WriterBase::setBorderModes(BorderMode uBorderMode, BorderMode vBorderMode)
{
    _extheader.ubordermode = uint16_t(uBorderMode);
    _extheader.vbordermode = uint16_t(vBorderMode);
}

void WriterBase::setEdgeFilterMode(EdgeFilterMode edgeFilterMode)
{
    _extheader.edgefiltermode = uint16_t(edgeFilterMode);
}

Res WriterBase::storedRes(int) const
{
    return Res();
}

bool WriterBase::checkFace(int faceid, const FaceInfo& info, const void* data)
{
    Res stored = faceid >= 0 && faceid < _nfaces ? storedRes(faceid) : Res();
    const char* error = faceWriteError(faceid, _nfaces, info, stored, MeshType(_header.meshtype),
                                       _pixelSize, data);
    if (error) setFaceError(error);
    return !error;
}

bool WriterBase::writeFace(int faceid, const FaceInfo& info, const void* data, int stride)
{
    if (failed()) return false;
    try {
        return writeFaceChecked(faceid, info, data, stride);
    } catch (const std::bad_alloc&) {
        setFaceError("PtexWriter error: out of memory");
        return false;
    }
}

bool WriterBase::writeFaceChecked(int faceid, const FaceInfo& info, const void* data, int stride)
{
    if (!checkFace(faceid, info, data)) return false;
    int ures = info.res.u(), vres = info.res.v();
    if (stride == 0) stride = ures * _pixelSize;
    if (PtexUtils::isConstant(data, stride, ures, vres, _pixelSize))
        return writeConstantFaceChecked(faceid, info, data);
    return storeFace(faceid, storedFaceInfo(info, MeshType(_header.meshtype), 0), data, stride);
}

bool WriterBase::writeConstantFace(int faceid, const FaceInfo& info, const void* data)
{
    if (failed()) return false;
    return writeConstantFaceChecked(faceid, info, data);
}

bool WriterBase::writeConstantFaceChecked(int faceid, const FaceInfo& info, const void* data)
{
    if (!checkFace(faceid, info, data)) return false;
    FaceInfo stored = storedFaceInfo(info, MeshType(_header.meshtype), FaceInfo::flag_constant);
    return storeConstantFace(faceid, stored, data);
}

void WriterBase::copyPremultiplied(const void* data, int stride, Res res,
                                   std::vector<uint8_t>& buffer) const
{
    int ures = res.u(), vres = res.v();
    int rowlen = ures * _pixelSize;
    buffer.resize(size_t(rowlen) * vres);
    PtexUtils::copy(data, stride, buffer.data(), rowlen, vres, rowlen);
    if (hasAlpha())
        PtexUtils::multalpha(buffer.data(), ures * vres, dataType(), _header.nchannels, _header.alphachan);
}

void WriterBase::averagePixel(const void* data, int stride, Res res, uint8_t* pixel) const
{
    PtexUtils::average(data, stride, res.u(), res.v(), pixel, dataType(), _header.nchannels);
    if (hasAlpha()) PtexUtils::divalpha(pixel, 1, dataType(), _header.nchannels, _header.alphachan);
}

bool WriterBase::zipBlock(Deflater& deflater, const void* data, size_t size, std::vector<uint8_t>& out,
                          uint32_t& zipSize)
{
    if (deflater.block(data, size, out, zipSize)) return true;
    setError(CompressionError);
    return false;
}

PTEX_NAMESPACE_END

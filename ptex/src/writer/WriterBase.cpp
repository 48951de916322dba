/*
 * Carries out the part of face writing that both writers share: validate the face, normalise its
 * face info, detect uniform texels, and pass the result to the virtual storeFace or
 * storeConstantFace. Once an error is recorded, `ok_` stays false and further face writes are
 * refused through failed(). The derived writer must have filled in `header_` and `pixelSize_`
 * before faces arrive, since the checks and the size arithmetic read them.
 */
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
FaceInfo storedFaceInfo(const FaceInfo& info, MeshType mt, uint8_t flags) {
  FaceInfo f = info;
  if (mt == mt_triangle) {
    f.flags = flags;
    f.adjfaces[3] = -1;
    // Adjacent edge ids take two bits each, so the mask keeps the first three and clears the
    // fourth: 0xe4 becomes 0x24.
    f.adjedges &= 0x3f;
  } else {
    f.flags = uint8_t((info.flags & FaceInfo::flag_subface) | flags);
  }
  return f;
}

}  // namespace

WriterBase::WriterBase(const char* path, int nfaces) : path_(path), nfaces_(nfaces) {
  memset(&header_, 0, sizeof(header_));
  memset(&extheader_, 0, sizeof(extheader_));
}

void WriterBase::release() {
  if (!closed_) {
    String error;
    if (!close(error)) fprintf(stderr, "%s\n", error.c_str());
  }
  // The writer deletes itself, so it must live on the heap and must not be touched after this
  // call.
  delete this;
}

void WriterBase::setError(const std::string& message) {
  if (!ok_) return;  // the first error is the one reported
  error_ = message;
  ok_ = false;
}

void WriterBase::setBorderModes(BorderMode uBorderMode, BorderMode vBorderMode) {
  extheader_.ubordermode = uint16_t(uBorderMode);
  extheader_.vbordermode = uint16_t(vBorderMode);
}

void WriterBase::setEdgeFilterMode(EdgeFilterMode edgeFilterMode) {
  extheader_.edgefiltermode = uint16_t(edgeFilterMode);
}

Res WriterBase::storedRes(int) const { return Res(); }

bool WriterBase::checkFace(int faceid, const FaceInfo& info, const void* data) {
  // storedRes expects an id in range, so a bad id gets a default resolution here and
  // faceWriteError reports it.
  Res stored = faceid >= 0 && faceid < nfaces_ ? storedRes(faceid) : Res();
  const char* error =
      faceWriteError(faceid, nfaces_, info, stored, MeshType(header_.meshtype), pixelSize_, data);
  if (error) setFaceError(error);
  return !error;
}

bool WriterBase::writeFace(int faceid, const FaceInfo& info, const void* data, int stride) {
  if (failed()) return false;
  // Running out of memory becomes an ordinary writer error rather than an exception in the
  // application.
  try {
    return writeFaceChecked(faceid, info, data, stride);
  } catch (const std::bad_alloc&) {
    setFaceError("PtexWriter error: out of memory");
    return false;
  }
}

bool WriterBase::writeFaceChecked(int faceid, const FaceInfo& info, const void* data, int stride) {
  // These checks must come first: they limit a face to 0x7fffffff bytes, so the row size below
  // fits an int.
  if (!checkFace(faceid, info, data)) return false;
  int ures = info.res.u(), vres = info.res.v();
  // A stride of 0 means packed rows: 16 texels of 4 bytes give 64.
  if (stride == 0) stride = ures * pixelSize_;
  if (PtexUtils::isConstant(data, stride, ures, vres, pixelSize_))
    return writeConstantFaceChecked(faceid, info, data);
  return storeFace(faceid, storedFaceInfo(info, MeshType(header_.meshtype), 0), data, stride);
}

bool WriterBase::writeConstantFace(int faceid, const FaceInfo& info, const void* data) {
  if (failed()) return false;
  return writeConstantFaceChecked(faceid, info, data);
}

bool WriterBase::writeConstantFaceChecked(int faceid, const FaceInfo& info, const void* data) {
  if (!checkFace(faceid, info, data)) return false;
  FaceInfo stored = storedFaceInfo(info, MeshType(header_.meshtype), FaceInfo::flag_constant);
  return storeConstantFace(faceid, stored, data);
}

void WriterBase::copyPremultiplied(const void* data, int stride, Res res,
                                   std::vector<uint8_t>& buffer) const {
  int ures = res.u(), vres = res.v();
  int rowlen = ures * pixelSize_;
  // The cast makes the product a size_t. An 8 by 4 face with 3-byte pixels has 24-byte rows and
  // needs 96 bytes.
  buffer.resize(size_t(rowlen) * vres);
  PtexUtils::copy(data, stride, buffer.data(), rowlen, vres, rowlen);
  // Works on the copy, so the application's texels are left as they were.
  if (hasAlpha())
    PtexUtils::multalpha(buffer.data(), ures * vres, dataType(), header_.nchannels,
                         header_.alphachan);
}

void WriterBase::averagePixel(const void* data, int stride, Res res, uint8_t* pixel) const {
  PtexUtils::average(data, stride, res.u(), res.v(), pixel, dataType(), header_.nchannels);
  // Averaging premultiplied texels weights each colour by its alpha; dividing afterwards turns the
  // one resulting pixel back to plain colour.
  if (hasAlpha()) PtexUtils::divalpha(pixel, 1, dataType(), header_.nchannels, header_.alphachan);
}

bool WriterBase::zipBlock(Deflater& deflater, const void* data, size_t size,
                          std::vector<uint8_t>& out, uint32_t& zipSize) {
  if (deflater.block(data, size, out, zipSize)) return true;
  setError(CompressionError);
  return false;
}

PTEX_NAMESPACE_END

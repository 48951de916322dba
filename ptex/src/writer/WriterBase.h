#pragma once

// What the main and the incremental writer keep alike: the file's path and
// headers, the first error met, whether close ran and how it ended, and the
// meta data collected for close; with the calls that only touch those. Both
// writers open writeFace and writeConstantFace alike (the checks, the face
// info as stored, a uniform face written as a constant) and differ only in how
// they store the face that passed.

#include "format/PtexFormat.h"
#include "writer/Deflater.h"
#include "writer/FaceBlockEncoder.h"
#include "writer/MetaDataStore.h"
#include "writer/MetaWriter.h"

#include <string>
#include <vector>

PTEX_NAMESPACE_BEGIN

class WriterBase : public MetaWriter {
 public:
  // Closes the writer if that has not happened (an error goes to standard
  // error, there being no caller to take it) and deletes it.
  void release() override;
  void setBorderModes(BorderMode uBorderMode, BorderMode vBorderMode) override;
  void setEdgeFilterMode(EdgeFilterMode edgeFilterMode) override;

  bool writeFace(int faceid, const FaceInfo& info, const void* data, int stride = 0) override;
  bool writeConstantFace(int faceid, const FaceInfo& info, const void* data) override;

 protected:
  WriterBase(const char* path, int nfaces);
  ~WriterBase() override {}

  static constexpr const char* CompressionError =
      "PtexWriter error: data compression internal error";
  static constexpr const char* WriteError = "PtexWriter error: file write failed";

  // Keeps the first error; later ones are dropped.
  void setError(const std::string& message);
  // The first error, and the file it concerns.
  std::string errorWithPath() const { return error_ + "\nPtex file: " + path_; }

  // The first error, and whether there is one, for the face calls; a writer
  // taking faces from several threads at once guards them.
  virtual void setFaceError(const std::string& message) { setError(message); }
  virtual bool failed() { return !ok_; }
  // The resolution already held for face `faceid` (in range), which the
  // checks compare with the one written.
  virtual Res storedRes(int faceid) const;

  // writeFace and writeConstantFace past the first-error check.
  bool writeFaceChecked(int faceid, const FaceInfo& info, const void* data, int stride);
  bool writeConstantFaceChecked(int faceid, const FaceInfo& info, const void* data);
  // Store a face that passed the checks: `stored` is its face info as the file
  // holds it, `stride` is set, and the texels are not all alike.
  virtual bool storeFace(int faceid, const FaceInfo& stored, const void* data, int stride) = 0;
  virtual bool storeConstantFace(int faceid, const FaceInfo& stored, const void* data) = 0;

  // Copies the texels into `buffer` with packed rows, the colour channels
  // multiplied by alpha when there is an alpha channel.
  void copyPremultiplied(const void* data, int stride, Res res, std::vector<uint8_t>& buffer) const;
  // The average of premultiplied texels, with alpha divided out again.
  void averagePixel(const void* data, int stride, Res res, uint8_t* pixel) const;

  // Compresses `size` bytes as one zip block onto the end of `out` and gives
  // its size; on failure sets the error and returns false.
  bool zipBlock(Deflater& deflater, const void* data, size_t size, std::vector<uint8_t>& out,
                uint32_t& zipSize);

  bool hasAlpha() const { return header_.hasAlpha(); }
  DataType dataType() const { return DataType(header_.datatype); }
  BlockFormat blockFormat() const { return BlockFormat{dataType(), header_.nchannels}; }

  std::string path_;
  Format::Header header_;
  Format::ExtHeader extheader_;
  int nfaces_;
  int pixelSize_ = 0;
  bool ok_ = true;
  std::string error_;
  bool closed_ = false;
  bool closeResult_ = true;
  MetaDataStore meta_;

 private:
  bool checkFace(int faceid, const FaceInfo& info, const void* data);
};

PTEX_NAMESPACE_END

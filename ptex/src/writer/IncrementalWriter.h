#pragma once

// The writer that edits a file in place: every face written is appended at
// once as a face edit record, the meta data as one meta edit at close, and
// the extended header is updated to cover the new records. An edit that fails
// (a full disk, a bad face) leaves the file as it was: what it appended is cut
// off again and the extended header stays as stored.

#include "writer/Deflater.h"
#include "writer/WriterBase.h"

#include <string>
#include <vector>

PTEX_NAMESPACE_BEGIN

class IncrementalWriter : public WriterBase {
 public:
  // Takes over `fp` (the file opened for update). Returns null with `error`
  // set if the file is not a Ptex file with these attributes.
  static IncrementalWriter* create(const char* path, FILE* fp, MeshType mt, DataType dt,
                                   int nchannels, int alphachan, int nfaces, String& error);

  bool close(String& error) override;

 private:
  IncrementalWriter(const char* path, FILE* fp, int nfaces);
  ~IncrementalWriter() override;

  bool readHeaders(MeshType mt, DataType dt, int nchannels, int alphachan, int nfaces);
  void addMeta(const char* key, MetaDataType type, const void* value, int size) override;
  bool storeFace(int faceid, const FaceInfo& stored, const void* data, int stride) override;
  bool storeConstantFace(int faceid, const FaceInfo& stored, const void* data) override;
  // A face edit record: its header, the face's constant value, and its data
  // block (empty for a constant face).
  bool appendFaceEdit(int faceid, const FaceInfo& stored, Format::FaceDataHeader fdh,
                      const uint8_t* pixel, const std::vector<uint8_t>& block);
  bool appendEdit(uint8_t type, const std::vector<uint8_t>& payload);
  bool startEdits();
  bool finish();
  // Undoes what this edit wrote.
  void restoreFile();

  FILE* fp_;
  size_t extheaderBytes_ = 0;  // bytes of the extended header as stored (at most 40)
  bool editsStarted_ = false;
  FilePos lengthBefore_ = -1;            // the file's length before the first edit, once known
  Format::ExtHeader storedExtheader_{};  // the extended header as the file holds it
  bool extheaderWritten_ = false;

  Deflater deflater_{0};  // edits are stored, not compressed
};

PTEX_NAMESPACE_END

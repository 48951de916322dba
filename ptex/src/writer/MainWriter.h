#pragma once

// The writer that assembles a whole file: each face is encoded into a scratch
// file as it arrives, at full resolution and at every reduction its mip-map
// levels hold, and close() orders the blocks into levels, adds the constant
// data and the neighbourhood flags, writes a new file beside the target, puts
// it on the disk and renames it over the target.
//
// Beyond what the Ptex API promises, writeFace and writeConstantFace may be
// called from several threads at once for different faces: the encoding runs
// on the calling threads, and the file's bytes do not depend on the order the
// faces arrive in. Every other call needs the writer to itself.

#include "writer/Deflater.h"
#include "writer/TempFile.h"
#include "writer/WriterBase.h"

#include <memory>
#include <string>
#include <vector>

PTEX_NAMESPACE_BEGIN

class MainWriter : public WriterBase {
 public:
  // Returns null with `error` set when the writer cannot be set up.
  // `source`, when given, supplies border modes, meta data and every face
  // not written (edit mode); the writer takes over that reference.
  static MainWriter* create(const char* path, MeshType mt, DataType dt, int nchannels,
                            int alphachan, int nfaces, bool genmipmaps, PtexTexture* source,
                            String& error);

  bool close(String& error) override;

 private:
  struct FaceBlock {
    FilePos pos = 0;
    Format::FaceDataHeader fdh = {0};
  };
  struct Level {
    std::vector<FaceBlock> blocks;  // level 0 by face id, others by reduction id
  };

  MainWriter(const char* path, MeshType mt, DataType dt, int nchannels, int alphachan, int nfaces,
             bool genmipmaps, PtexTexture* source);
  ~MainWriter() override;

  uint8_t* constPixel(int faceid) { return &constdata_[size_t(faceid) * size_t(pixelSize_)]; }

  struct EncodedFace;
  class DeflaterLease;

  // Faces may be written from several threads at once: these take the mutex.
  void setFaceError(const std::string& message) override;
  bool failed() override;

  Res storedRes(int faceid) const override;
  void storeFaceInfo(int faceid, const FaceInfo& stored);
  bool storeFace(int faceid, const FaceInfo& stored, const void* data, int stride) override;
  bool storeConstantFace(int faceid, const FaceInfo& stored, const void* data) override;
  void addMeta(const char* key, MetaDataType type, const void* value, int size) override;

  bool encodeReductions(const void* data, int stride, Res res, Deflater& deflater,
                        EncodedFace& encoded, std::vector<uint8_t>& smallest, Res& smallestRes);
  bool storeEncoded(int faceid, const EncodedFace& encoded);

  void copySourceFaces();
  bool buildReductions();
  bool finish();

  // close()'s file, in the order of its sections.
  bool writeFile();
  bool writeContents(FILE* fp);
  bool writeLevels(FILE* fp, std::vector<Format::LevelInfo>& levelInfo);
  bool writeBlocks(FILE* fp, const Level& level, uint64_t& levelSize, uint32_t& headerSize);
  bool writeMetaSections(FILE* fp);
  // The headers, once every size they hold is known.
  bool writeHeaders(FILE* fp, FilePos levelInfoPos,
                    const std::vector<Format::LevelInfo>& levelInfo);
  // Puts the new file on the disk and closes it; false if that or `ok` fails.
  bool closeOnDisk(FILE* fp, bool ok);

  bool put(FILE* fp, const void* data, size_t size);
  // Compresses `size` bytes as one zip block and writes it; `zipSize` is its size.
  bool putZipped(FILE* fp, const void* data, size_t size, uint32_t& zipSize);

  bool genmipmaps_;
  PtexTexture* source_;

  bool errorHasPathSuffix_ = true;
  bool hasNewData_ = false;

  TempFile temp_;
  Deflater deflater_;  // for close()
  std::vector<FaceInfo> faceinfo_;
  std::vector<uint8_t> constdata_;
  std::vector<uint8_t> written_;  // bytes, not bits: faces are written from several threads
  // Each face's blocks at reduction levels 1, 2, ..., in the scratch file;
  // close() puts them in the levels by reduction order.
  std::vector<std::vector<FaceBlock>> reductionBlocks_;
  std::vector<Level> levels_;
  std::vector<uint32_t> faceids_;  // reduction order

  // Guards the scratch file, the first error, hasNewData_ and the spare
  // compressors while faces are written.
  Mutex faceMutex_;
  std::vector<std::unique_ptr<Deflater>> spareDeflaters_;
};

PTEX_NAMESPACE_END

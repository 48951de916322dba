#include "writer/MainWriter.h"

#include "PtexUtils.h"
#include "writer/FaceBlockEncoder.h"
#include "writer/NeighborhoodConstant.h"
#include "writer/OutputFiles.h"

#include <stdio.h>
#include <string.h>

#include <new>

PTEX_NAMESPACE_BEGIN

using Format::FaceDataHeader;

MainWriter* MainWriter::create(const char* path, MeshType mt, DataType dt, int nchannels,
                               int alphachan, int nfaces, bool genmipmaps, PtexTexture* source,
                               String& error) {
  MainWriter* writer = nullptr;
  try {
    writer = new MainWriter(path, mt, dt, nchannels, alphachan, nfaces, genmipmaps, source);
  } catch (const std::bad_alloc&) {
    if (source) source->release();
    error = std::string("PtexWriter error: out of memory\nPtex file: ") + path;
    return nullptr;
  }
  if (!writer->ok_) {
    error = writer->errorWithPath();
    writer->closed_ = true;
    delete writer;
    return nullptr;
  }
  return writer;
}

MainWriter::MainWriter(const char* path, MeshType mt, DataType dt, int nchannels, int alphachan,
                       int nfaces, bool genmipmaps, PtexTexture* source)
    : WriterBase(path, nfaces), genmipmaps_(genmipmaps), source_(source) {
  pixelSize_ = DataSize(dt) * nchannels;
  header_.magic = Format::Magic;
  header_.version = Format::MajorVersion;
  header_.minorversion = Format::MinorVersion;
  header_.meshtype = uint32_t(mt);
  header_.datatype = uint32_t(dt);
  header_.alphachan = alphachan;
  header_.nchannels = uint16_t(nchannels);
  header_.nfaces = uint32_t(nfaces);
  header_.extheadersize = Format::ExtHeaderSize;

  std::string error;
  if (!temp_.create(error)) {
    setError(error);
    return;
  }
  if (!deflater_.ready()) {
    setError(CompressionError);
    return;
  }

  faceinfo_.resize(size_t(nfaces));
  constdata_.resize(size_t(nfaces) * size_t(pixelSize_));
  written_.resize(size_t(nfaces));
  reductionBlocks_.resize(size_t(nfaces));
  levels_.resize(1);
  levels_[0].blocks.resize(size_t(nfaces));

  if (source_) {
    // Edit mode starts from the existing file's modes and meta data; they
    // are not new data by themselves.
    extheader_.ubordermode = uint16_t(source_->uBorderMode());
    extheader_.vbordermode = uint16_t(source_->vBorderMode());
    extheader_.edgefiltermode = uint16_t(source_->edgeFilterMode());
    writeMeta(source_->getMetaData());
    hasNewData_ = source_->hasEdits();
  }
}

MainWriter::~MainWriter() {
  if (source_) source_->release();
}

void MainWriter::addMeta(const char* key, MetaDataType type, const void* value, int size) {
  if (!ok_) return;
  std::string error = meta_.add(key, type, value, size);
  if (error.empty() || size == 0) hasNewData_ = true;
  if (!error.empty()) setError(error);
}

// A face's blocks, encoded one after another into one buffer before they go
// to the scratch file together: the full-resolution block, then one block
// per reduction level.
struct MainWriter::EncodedFace {
  std::vector<uint8_t> bytes;
  std::vector<FaceDataHeader> headers;  // [0]: full resolution, [i]: reduction level i
};

// A compressor of the writer's own for the length of one face: each thread
// writing a face needs one, and making one for every face would cost more
// than compressing a small face.
class MainWriter::DeflaterLease {
 public:
  explicit DeflaterLease(MainWriter& writer) : writer_(writer) {
    {
      AutoMutex lock(writer_.faceMutex_);
      if (!writer_.spareDeflaters_.empty()) {
        deflater_ = std::move(writer_.spareDeflaters_.back());
        writer_.spareDeflaters_.pop_back();
      }
    }
    if (!deflater_) deflater_.reset(new Deflater);
  }
  ~DeflaterLease() {
    AutoMutex lock(writer_.faceMutex_);
    try {
      writer_.spareDeflaters_.push_back(std::move(deflater_));
    } catch (const std::bad_alloc&) {
      // Not kept for the next face; it is freed here.
    }
  }
  Deflater* operator->() { return deflater_.get(); }
  Deflater& operator*() { return *deflater_; }

 private:
  MainWriter& writer_;
  std::unique_ptr<Deflater> deflater_;
};

void MainWriter::setFaceError(const std::string& message) {
  AutoMutex lock(faceMutex_);
  setError(message);
}

bool MainWriter::failed() {
  AutoMutex lock(faceMutex_);
  return !ok_;
}

Res MainWriter::storedRes(int faceid) const { return faceinfo_[size_t(faceid)].res; }

void MainWriter::storeFaceInfo(int faceid, const FaceInfo& stored) {
  faceinfo_[size_t(faceid)] = stored;
  written_[size_t(faceid)] = 1;
}

bool MainWriter::storeFace(int faceid, const FaceInfo& stored, const void* data, int stride) {
  storeFaceInfo(faceid, stored);
  DeflaterLease deflater(*this);
  if (!deflater->ready()) {
    setFaceError(CompressionError);
    return false;
  }
  Res res = stored.res;
  EncodedFace encoded;
  encoded.headers.resize(1);
  if (!encodeFaceBlock(data, stride, res, blockFormat(), *deflater, encoded.bytes,
                       encoded.headers[0])) {
    setFaceError(CompressionError);
    return false;
  }

  // Reductions and the average are built from premultiplied texels.
  const void* texels = data;
  int texelStride = stride;
  std::vector<uint8_t> premultiplied;
  if (hasAlpha()) {
    copyPremultiplied(data, stride, res, premultiplied);
    texels = premultiplied.data();
    texelStride = res.u() * pixelSize_;
  }

  // The average comes from the smallest reduction a level holds.
  std::vector<uint8_t> smallest;
  if (genmipmaps_ && res.ulog2 > Format::MinReductionLog2 && res.vlog2 > Format::MinReductionLog2) {
    if (!encodeReductions(texels, texelStride, res, *deflater, encoded, smallest, res))
      return false;
    texels = smallest.data();
    texelStride = res.u() * pixelSize_;
  }
  averagePixel(texels, texelStride, res, constPixel(faceid));
  return storeEncoded(faceid, encoded);
}

bool MainWriter::storeConstantFace(int faceid, const FaceInfo& stored, const void* data) {
  storeFaceInfo(faceid, stored);
  memcpy(constPixel(faceid), data, size_t(pixelSize_));
  AutoMutex lock(faceMutex_);
  hasNewData_ = true;
  return true;
}

// Halves the face while both sides stay above the smallest reduction, and
// encodes each half as the block of the next level; `smallest` keeps the last.
bool MainWriter::encodeReductions(const void* data, int stride, Res res, Deflater& deflater,
                                  EncodedFace& encoded, std::vector<uint8_t>& smallest,
                                  Res& smallestRes) {
  PtexUtils::ReduceFn* reduce =
      header_.meshtype == mt_triangle ? PtexUtils::reduceTri : PtexUtils::reduce;
  BlockFormat format = blockFormat();
  std::vector<uint8_t> reduced;
  while (res.ulog2 > Format::MinReductionLog2 && res.vlog2 > Format::MinReductionLog2) {
    Res half(int8_t(res.ulog2 - 1), int8_t(res.vlog2 - 1));
    int rowlen = half.u() * pixelSize_;
    reduced.resize(size_t(rowlen) * half.v());
    reduce(data, stride, res.u(), res.v(), reduced.data(), rowlen, dataType(), header_.nchannels);
    encoded.headers.emplace_back();
    if (!encodeFaceBlock(reduced.data(), rowlen, half, format, deflater, encoded.bytes,
                         encoded.headers.back())) {
      setFaceError(CompressionError);
      return false;
    }
    smallest.swap(reduced);
    data = smallest.data();
    stride = rowlen;
    res = half;
  }
  smallestRes = res;
  return true;
}

bool MainWriter::storeEncoded(int faceid, const EncodedFace& encoded) {
  std::vector<FaceBlock> reductions(encoded.headers.size() - 1);
  AutoMutex lock(faceMutex_);
  if (!ok_) return false;
  FilePos pos = temp_.append(encoded.bytes.data(), encoded.bytes.size());
  if (pos < 0) {
    setError(WriteError);
    return false;
  }
  for (size_t i = 0; i < encoded.headers.size(); i++) {
    FaceBlock& block = i == 0 ? levels_[0].blocks[size_t(faceid)] : reductions[i - 1];
    block.pos = pos;
    block.fdh = encoded.headers[i];
    pos += encoded.headers[i].blocksize();
  }
  reductionBlocks_[size_t(faceid)].swap(reductions);
  hasNewData_ = true;
  return true;
}

bool MainWriter::close(String& error) {
  if (!closed_) {
    closed_ = true;
    try {
      if (ok_ && hasNewData_) finish();
    } catch (const std::bad_alloc&) {
      setError("PtexWriter error: out of memory");
    }
    closeResult_ = ok_;
  }
  if (!closeResult_) {
    error = errorHasPathSuffix_ ? errorWithPath() : error_;
    return false;
  }
  return true;
}

bool MainWriter::finish() {
  copySourceFaces();
  // The old file is read to the end: close it, as Windows cannot put the new
  // file in the place of one that is open.
  if (source_) {
    source_->release();
    source_ = nullptr;
  }
  if (!ok_) return false;
  // Faces never written are black constants with default face info.
  for (int f = 0; f < nfaces_; f++) {
    if (written_[size_t(f)]) continue;
    faceinfo_[size_t(f)] = FaceInfo();
    faceinfo_[size_t(f)].flags = FaceInfo::flag_constant;
  }
  if (genmipmaps_ && !buildReductions()) return false;

  NeighborhoodContext context{MeshType(header_.meshtype), BorderMode(extheader_.ubordermode),
                              BorderMode(extheader_.vbordermode), pixelSize_};
  setNeighborhoodConstantFlags(faceinfo_, constdata_.data(), context);

  return writeFile();
}

void MainWriter::copySourceFaces() {
  if (!source_) return;
  std::vector<uint8_t> buffer;
  for (int f = 0; f < nfaces_ && ok_; f++) {
    if (written_[size_t(f)]) continue;
    const FaceInfo& info = source_->getFaceInfo(f);
    if (info.isConstant()) {
      PtexFaceData* data = source_->getData(f);
      writeConstantFaceChecked(f, info, data->getData());
      data->release();
    } else {
      buffer.resize(size_t(info.res.size()) * size_t(pixelSize_));
      source_->getData(f, buffer.data(), 0);
      writeFaceChecked(f, info, buffer.data(), 0);
    }
  }
}

bool MainWriter::buildReductions() {
  std::vector<uint32_t> rfaceids(static_cast<size_t>(nfaces_));
  faceids_.resize(size_t(nfaces_));
  PtexUtils::genRfaceids(faceinfo_.data(), nfaces_, rfaceids.data(), faceids_.data());

  // Faces are sorted by their smaller side, so level i holds a prefix of the
  // reduction order: the faces whose smaller side stays >= 4 texels, the
  // ones that were written with a block at that level.
  auto minLog2 = [this](uint32_t f) {
    const FaceInfo& info = faceinfo_[f];
    return info.isConstant() ? 0 : PtexUtils::min(int(info.res.ulog2), int(info.res.vlog2));
  };
  int nlevels =
      nfaces_ > 0 ? PtexUtils::max(1, minLog2(faceids_[0]) - Format::MinReductionLog2 + 1) : 1;
  levels_.resize(size_t(nlevels));

  for (int level = 1; level < nlevels; level++) {
    int nfaces = 0;
    while (nfaces < nfaces_ &&
           minLog2(faceids_[size_t(nfaces)]) - level >= Format::MinReductionLog2)
      nfaces++;
    std::vector<FaceBlock>& blocks = levels_[size_t(level)].blocks;
    blocks.resize(size_t(nfaces));
    for (int r = 0; r < nfaces; r++) {
      const std::vector<FaceBlock>& own = reductionBlocks_[faceids_[size_t(r)]];
      if (size_t(level) > own.size()) {
        setError("PtexWriter error: a face's reductions are missing");
        return false;
      }
      blocks[size_t(r)] = own[size_t(level) - 1];
    }
  }
  return true;
}

bool MainWriter::put(FILE* fp, const void* data, size_t size) {
  if (size && fwrite(data, size, 1, fp) != 1) {
    setError(WriteError);
    return false;
  }
  return true;
}

bool MainWriter::putZipped(FILE* fp, const void* data, size_t size, uint32_t& zipSize) {
  std::vector<uint8_t> zip;
  return zipBlock(deflater_, data, size, zip, zipSize) && put(fp, zip.data(), zip.size());
}

bool MainWriter::writeBlocks(FILE* fp, const Level& level, uint64_t& levelSize,
                             uint32_t& headerSize) {
  std::vector<FaceDataHeader> fdhs;
  fdhs.reserve(level.blocks.size());
  for (const FaceBlock& b : level.blocks) fdhs.push_back(b.fdh);
  if (!putZipped(fp, fdhs.data(), fdhs.size() * sizeof(FaceDataHeader), headerSize)) return false;
  levelSize = headerSize;
  for (const FaceBlock& b : level.blocks) {
    uint32_t size = b.fdh.blocksize();
    if (!size) continue;
    bool readFailed = false;
    if (!temp_.copyTo(fp, b.pos, size, readFailed)) {
      setError(readFailed ? "PtexWriter error: temp file read failed" : WriteError);
      return false;
    }
    levelSize += size;
  }
  return true;
}

bool MainWriter::writeMetaSections(FILE* fp) {
  if (meta_.empty()) return true;
  MetaSections sections;
  if (!meta_.serialise(deflater_, sections)) {
    setError(CompressionError);
    return false;
  }
  header_.metadatazipsize = uint32_t(sections.smallZip.size());
  header_.metadatamemsize = sections.smallMemSize;
  extheader_.lmdheaderzipsize = uint32_t(sections.largeHeaderZip.size());
  extheader_.lmdheadermemsize = sections.largeHeaderMemSize;
  extheader_.lmddatasize = sections.largeValues.size();
  // The barrier lets older readers, which stop after the small block, skip the rest.
  const uint8_t barrier[Format::BarrierSize] = {};
  return put(fp, sections.smallZip.data(), sections.smallZip.size()) &&
         put(fp, barrier, sizeof(barrier)) &&
         put(fp, sections.largeHeaderZip.data(), sections.largeHeaderZip.size()) &&
         put(fp, sections.largeValues.data(), sections.largeValues.size());
}

bool MainWriter::writeFile() {
  // The new file is written beside the old one and takes its place only once it
  // is complete and on the disk: until then the old file stays as it was.
  std::string newpath, why;
  StreamBuffer buffer;
  FILE* fp = createFileBeside(path_, newpath, why);
  if (!fp) {
    setError("Can't write to ptex file: " + newpath + "\n" + why);
    return false;
  }
  bufferStream(fp, buffer);

  bool ok;
  try {
    ok = writeContents(fp);
  } catch (...) {
    // Out of memory part way: the new file goes as on any other failure.
    fclose(fp);
    removeFile(newpath);
    throw;
  }
  ok = closeOnDisk(fp, ok);
  if (ok && !replaceFile(newpath, path_, why)) {
    setError("Can't write to ptex file: " + path_ + "\n" + why);
    errorHasPathSuffix_ = false;
    ok = false;
  }
  if (!ok) removeFile(newpath);
  return ok;
}

bool MainWriter::writeContents(FILE* fp) {
  // Room for the headers, written last when every size in them is known.
  const uint8_t zeros[Format::HeaderSize + Format::ExtHeaderSize] = {};
  if (!put(fp, zeros, sizeof(zeros)) ||
      !putZipped(fp, faceinfo_.data(), faceinfo_.size() * sizeof(FaceInfo), header_.faceinfosize) ||
      !putZipped(fp, constdata_.data(), constdata_.size(), header_.constdatasize))
    return false;

  FilePos levelInfoPos = FilePos(sizeof(zeros)) + header_.faceinfosize + header_.constdatasize;
  std::vector<Format::LevelInfo> levelInfo;
  return writeLevels(fp, levelInfo) && writeMetaSections(fp) &&
         writeHeaders(fp, levelInfoPos, levelInfo);
}

bool MainWriter::writeLevels(FILE* fp, std::vector<Format::LevelInfo>& levelInfo) {
  // The level infos are written again with their sizes once the levels are out.
  int nlevels = int(levels_.size());
  levelInfo.resize(size_t(nlevels));
  if (!put(fp, levelInfo.data(), levelInfo.size() * sizeof(Format::LevelInfo))) return false;

  header_.nlevels = uint16_t(nlevels);
  header_.levelinfosize = uint32_t(Format::LevelInfoSize * nlevels);
  header_.leveldatasize = 0;
  for (int i = 0; i < nlevels; i++) {
    Format::LevelInfo& info = levelInfo[size_t(i)];
    info.nfaces = uint32_t(levels_[size_t(i)].blocks.size());
    if (!writeBlocks(fp, levels_[size_t(i)], info.leveldatasize, info.levelheadersize))
      return false;
    header_.leveldatasize += info.leveldatasize;
  }
  return true;
}

bool MainWriter::writeHeaders(FILE* fp, FilePos levelInfoPos,
                              const std::vector<Format::LevelInfo>& levelInfo) {
  FilePos end = tellFile(fp);
  extheader_.editdatasize = 0;
  extheader_.editdatapos = uint64_t(end);
  if (seekFile(fp, levelInfoPos, SEEK_SET) != 0 ||
      !put(fp, levelInfo.data(), levelInfo.size() * sizeof(Format::LevelInfo)) ||
      seekFile(fp, 0, SEEK_SET) != 0 || !put(fp, &header_, sizeof(header_)) ||
      !put(fp, &extheader_, sizeof(extheader_))) {
    setError(WriteError);
    return false;
  }
  return true;
}

bool MainWriter::closeOnDisk(FILE* fp, bool ok) {
  if (ok && !flushToDisk(fp)) {
    setError(WriteError);
    ok = false;
  }
  if (fclose(fp) != 0 && ok) {
    setError(WriteError);
    ok = false;
  }
  return ok;
}

PTEX_NAMESPACE_END

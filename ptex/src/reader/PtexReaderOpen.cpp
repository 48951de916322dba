// Opening a file: the header, the sections read at open, and the checks that
// decide whether the reader can serve the file.

#include "PtexReader.h"

#include "PtexUtils.h"

#include <algorithm>

PTEX_NAMESPACE_BEGIN

using namespace Format;

namespace {

// Largest face we hold in memory, in bytes (sizes and strides are int in the API).
const int64_t kMaxFaceBytes = INT32_MAX;

}  // namespace

bool PtexReader::open(const char* path, Ptex::String& error) {
  path_ = path ? path : "";
  if (isBigEndianCpu()) {
    error = "Ptex library doesn't currently support big-endian cpu's";
    return false;
  }
  AutoMutex lock(ioMutex_);
  if (!openFile(error)) return false;
  if (!readSections(error) || !checkSections(error)) {
    closeHandle();
    resetToEmpty();
    return false;
  }
  setUpTables();
  markNonSquareTriangles();
  mem_.add(tableBytes());
  info_ = currentInfo();
  state_.store(kReady, std::memory_order_release);
  return true;
}

bool PtexReader::openFile(Ptex::String& error) {
  const char* why = 0;
  if (!openHandle(why)) {
    error = "Can't open ptex file: " + path_ + "\n" + (why ? why : "");
    return false;
  }
  filepos_ = 0;
  if (inflateInit(&zstream_) != Z_OK) {
    error = "PtexReader error: zlib initialisation failed";
    closeHandle();
    return false;
  }
  zstreamReady_ = true;
  return true;
}

bool PtexReader::readSections(Ptex::String& error) {
  opening_ = true;
  openErrors_.clear();
  bool ok = readHeader() && checkHeader(error);
  if (ok) {
    // Each step reports its own read errors; all are collected into one text.
    readExtHeader();
    readFaceInfo();
    readConstData();
    readLevelInfo();
    readEdits();
    if (!openErrors_.empty()) {
      error = openErrors_;
      ok = false;
    }
  }
  opening_ = false;
  return ok;
}

bool PtexReader::checkSections(Ptex::String& error) {
  std::string problem = levelProblem();
  int64_t fullResolutionBytes = 0;
  if (problem.empty()) problem = faceResolutionProblem(fullResolutionBytes);
  faceArena_.planFor(fullResolutionBytes);
  if (problem.empty()) return true;
  error = "PtexReader error: " + problem + " PtexFile: " + path_ + "\n";
  return false;
}

std::string PtexReader::levelProblem() const {
  if (levelinfo_.empty() || levelinfo_[0].nfaces != faceinfo_.size())
    return "level 0 does not hold every face";
  for (size_t i = 1; i < levelinfo_.size(); i++)
    if (levelinfo_[i].nfaces > faceinfo_.size())
      return "a reduction level holds more faces than the file";
  return std::string();
}

std::string PtexReader::faceResolutionProblem(int64_t& fullResolutionBytes) const {
  for (size_t f = 0; f < faceinfo_.size(); f++) {
    Res r = faceinfo_[f].res;
    const bool sizesInRange = r.ulog2 >= 0 && r.vlog2 >= 0 && r.ulog2 <= 30 && r.vlog2 <= 30;
    const int64_t faceBytes = sizesInRange ? (int64_t(1) << (r.ulog2 + r.vlog2)) * pixelsize_ : 0;
    if (!sizesInRange || faceBytes > kMaxFaceBytes)
      return "face " + std::to_string(f) + " has an invalid resolution";
    if (!faceinfo_[f].isConstant()) fullResolutionBytes += faceBytes;
  }
  return std::string();
}

void PtexReader::resetToEmpty() {
  memset(&header_, 0, sizeof(header_));
  memset(&extheader_, 0, sizeof(extheader_));
  pixelsize_ = 0;
  hasEdits_ = false;
  faceinfo_.clear();
  rfaceids_.clear();
  constdata_.clear();
  levelinfo_.clear();
  levelpos_.clear();
  faceEdits_.clear();
  metaEdits_.clear();
}

void PtexReader::markNonSquareTriangles() {
  // Triangle data is reduced as a square of its u size: read as stored, such a
  // face would take every reduction past its texels. Its constant value goes too,
  // so that every resolution of it agrees.
  if (header_.meshtype != mt_triangle) return;
  int count = 0, first = -1;
  for (size_t f = 0; f < faceinfo_.size(); f++) {
    if (faceinfo_[f].res.ulog2 == faceinfo_[f].res.vlog2) continue;
    faceDamage_[f].store(true, std::memory_order_relaxed);
    memset(constdata_.data() + f * size_t(pixelsize_), 0, size_t(pixelsize_));
    if (count++ == 0) first = int(f);
  }
  if (count)
    reportDamage("PtexReader error: " + std::to_string(count) +
                 (count == 1 ? " triangle face is" : " triangle faces are") +
                 " not square and read as zeros, the first face " + std::to_string(first));
}

bool PtexReader::readHeader() {
  // A short header is reported after the fact (not into the open error); the checks
  // then run on what was read, the rest being zero.
  size_t got = setup_.io->read(headerBytes_, HeaderSize, fp_);
  if (setup_.events) setup_.events->blockRead();
  if (got != size_t(HeaderSize)) {
    if (got < size_t(HeaderSize)) memset(headerBytes_ + got, 0, HeaderSize - got);
    filepos_ = -1;
    opening_ = false;
    reportReadError(kReadFailed);
    opening_ = true;
  } else {
    filepos_ = HeaderSize;
  }
  memcpy(&header_, headerBytes_, HeaderSize);
  return true;
}

bool PtexReader::checkHeader(Ptex::String& error) {
  if (header_.magic != Magic) {
    error = "Not a ptex file: " + path_;
    return false;
  }
  if (header_.version != MajorVersion) {
    error = "Unsupported ptex file version (" + std::to_string(header_.version) + "): " + path_;
    return false;
  }
  if (header_.meshtype != mt_triangle && header_.meshtype != mt_quad) {
    error = "Invalid mesh type (" + std::to_string(header_.meshtype) + "): " + path_;
    return false;
  }
  if (header_.datatype > dt_float) {
    error = "Invalid data type (" + std::to_string(header_.datatype) + "): " + path_;
    return false;
  }
  if (header_.nfaces > uint32_t(INT32_MAX)) {
    error = "Invalid number of faces (" + std::to_string(header_.nfaces) + "): " + path_;
    return false;
  }
  pixelsize_ = header_.pixelSize();
  return true;
}

void PtexReader::readExtHeader() {
  extheaderRead_ = std::min<size_t>(ExtHeaderSize, header_.extheadersize);
  readAt(HeaderSize, extheaderBytes_, extheaderRead_);
  extheader_ = extHeaderFromBytes(extheaderBytes_, extheaderRead_);
  positions_ = computeSectionPositions(header_, extheader_);
}

bool PtexReader::readFaceInfo() {
  const uint32_t nfaces = header_.nfaces;
  const uint64_t size = uint64_t(nfaces) * FaceInfoSize;
  if (!zipSizesPlausible(header_.faceinfosize, size)) return false;
  // Inflated straight into the table where the block allows (its size is then
  // bounded), else through a buffer that grows only as the data is there.
  WholeRead whole = WholeRead::skipped;
  if (wholeReadable(header_.faceinfosize, size)) {
    faceinfo_.resize(nfaces);
    whole = readZipWhole(FilePos(positions_.faceinfo), header_.faceinfosize,
                         reinterpret_cast<uint8_t*>(faceinfo_.data()), size);
    if (whole != WholeRead::done) faceinfo_.clear();
    if (whole == WholeRead::failed) return false;
  }
  if (whole == WholeRead::skipped) {
    std::vector<uint8_t> buf;
    if (!readZip(FilePos(positions_.faceinfo), header_.faceinfosize, size, buf)) return false;
    faceinfo_.resize(nfaces);
    if (nfaces) memcpy(faceinfo_.data(), buf.data(), size_t(size));
  }
  // Reduction order comes from the face info as stored, before any edit.
  rfaceids_.resize(nfaces);
  std::vector<uint32_t> faceids(nfaces);
  PtexUtils::genRfaceids(faceinfo_.data(), int(nfaces), rfaceids_.data(), faceids.data());
  return true;
}

bool PtexReader::readConstData() {
  const uint64_t size = uint64_t(header_.nfaces) * pixelsize_;
  if (!readZip(FilePos(positions_.constdata), header_.constdatasize, size, constdata_)) {
    constdata_.assign(size_t(std::min<uint64_t>(size, faceinfo_.size() * uint64_t(pixelsize_))), 0);
    return false;
  }
  premultiplyIfNeeded(constdata_.data(), int(header_.nfaces), true);
  return true;
}

bool PtexReader::readLevelInfo() {
  const int nlevels = header_.nlevels;
  levelinfo_.assign(nlevels, LevelInfo());  // zeroed: a short read leaves no garbage
  if (!readAt(FilePos(positions_.levelinfo), levelinfo_.data(), size_t(nlevels) * LevelInfoSize))
    return false;
  levelpos_.resize(nlevels);
  uint64_t pos = positions_.leveldata;
  for (int i = 0; i < nlevels; i++) {
    levelpos_[i] = FilePos(std::min<uint64_t>(pos, INT64_MAX));
    pos = addClamped(pos, levelinfo_[i].leveldatasize);
  }
  return true;
}

bool PtexReader::readEdits() {
  uint64_t pos = positions_.editdata;
  // Files that record where their edits are say how many bytes they take; older
  // ones are scanned to their end.
  const bool recorded = extheader_.editdatapos > 0;
  const uint64_t end = recorded ? addClamped(pos, extheader_.editdatasize) : UINT64_MAX;
  bool complete = true;
  while (addClamped(pos, EditRecordHeaderSize) <= end) {
    uint8_t record[EditRecordHeaderSize];
    if (pos >= uint64_t(INT64_MAX)) {
      complete = false;
      break;
    }
    // A record header that cannot be read ends the edits.
    if (!ensureHandle()) return false;
    setup_.io->seek(fp_, FilePos(pos));
    filepos_ = -1;
    if (setup_.io->read(record, EditRecordHeaderSize, fp_) != size_t(EditRecordHeaderSize)) {
      complete = false;
      break;
    }
    uint8_t type = record[0];
    uint32_t editsize;
    memcpy(&editsize, record + 1, 4);
    if (editsize == 0) {
      complete = false;
      break;
    }
    hasEdits_ = true;
    const FilePos payload = FilePos(pos + EditRecordHeaderSize);
    if (type == et_editfacedata) {
      if (!readFaceEdit(payload, editsize)) return false;
    } else if (type == et_editmetadata) {
      EditMetaDataHeader meta;
      if (!readAt(payload, &meta, sizeof(meta))) return false;
      metaEdits_.push_back(std::make_pair(payload + FilePos(sizeof(meta)), meta));
    }
    pos = addClamped(pos, uint64_t(EditRecordHeaderSize) + editsize);
  }
  // Edit data the file records but that ends early, or does not end where the
  // file says, was damaged (a wrong position, a cut file): what was read stays
  // applied, the rest is lost, and that is reported rather than passed over.
  if (recorded && extheader_.editdatasize > 0 && (!complete || pos != end))
    reportDamage("PtexReader error: edit data damaged at byte " + std::to_string(pos) +
                 ", the edits from there on are ignored");
  return true;
}

bool PtexReader::readFaceEdit(FilePos pos, uint32_t editsize) {
  EditFaceDataHeader edit;
  if (!readAt(pos, &edit, sizeof(edit))) return false;
  if (edit.faceid >= faceinfo_.size() || constdata_.size() < faceinfo_.size() * size_t(pixelsize_))
    return true;
  const uint64_t blockEnd = uint64_t(EditFaceDataHeaderSize) + pixelsize_ + edit.fdh.blocksize();
  if (!edit.faceinfo.isConstant() && blockEnd > editsize) {
    reportReadError(kFaceBlockCorrupt);
    return false;
  }
  FaceInfo& f = faceinfo_[edit.faceid];
  f = edit.faceinfo;
  f.flags |= FaceInfo::flag_hasedits;
  // By address, not element: a texture without channels has no constant data.
  uint8_t* constant = constdata_.data() + size_t(edit.faceid) * pixelsize_;
  if (!readAt(pos + EditFaceDataHeaderSize, constant, pixelsize_)) return false;
  premultiplyIfNeeded(constant, 1, true);
  if (!f.isConstant())
    faceEdits_.push_back({edit.faceid, edit.fdh, pos + EditFaceDataHeaderSize + pixelsize_});
  return true;
}

PTEX_NAMESPACE_END

/*
 * Edits an existing file by appending records to its end instead of rewriting the data already
 * there. Opening reads and checks the headers, each face write appends one record, and meta data
 * is held back until close. Closing then rewrites the extended header so that its edit size covers
 * the new records. If anything has failed by then, the old extended header is put back and the
 * file is cut to its former length.
 */
#include "writer/IncrementalWriter.h"

#include "PtexUtils.h"
#include "writer/AppendBytes.h"
#include "writer/FaceBlockEncoder.h"
#include "writer/OutputFiles.h"

#include <string.h>

#include <new>
#include <vector>

PTEX_NAMESPACE_BEGIN

IncrementalWriter* IncrementalWriter::create(const char* path, FILE* fp, MeshType mt, DataType dt,
                                             int nchannels, int alphachan, int nfaces,
                                             String& error) {
  IncrementalWriter* writer = new IncrementalWriter(path, fp, nfaces);
  if (!writer->deflater_.ready())
    writer->setError(CompressionError);
  else
    writer->readHeaders(mt, dt, nchannels, alphachan, nfaces);
  // Deleting the writer also closes `fp`, so after a failed create the caller must neither use nor
  // close it.
  if (!writer->ok_) {
    error = writer->errorWithPath();
    delete writer;
    return nullptr;
  }
  return writer;
}

IncrementalWriter::IncrementalWriter(const char* path, FILE* fp, int nfaces)
    : WriterBase(path, nfaces), fp_(fp) {
  // Unbuffered: a write that fails fails at once, and nothing held back can
  // reach the file after it has been cut back.
  setvbuf(fp_, nullptr, _IONBF, 0);
}

// close() sets fp_ to null, so the file is closed here only when close() has not run, as after a
// failed create.
IncrementalWriter::~IncrementalWriter() {
  if (fp_) fclose(fp_);
}

bool IncrementalWriter::readHeaders(MeshType mt, DataType dt, int nchannels, int alphachan,
                                    int nfaces) {
  if (fread(&header_, sizeof(header_), 1, fp_) != 1 || header_.magic != Format::Magic) {
    setError("Not a ptex file: " + path_);
    return false;
  }
  if (header_.meshtype != uint32_t(mt) || header_.datatype != uint32_t(dt) ||
      header_.nchannels != nchannels || header_.alphachan != alphachan ||
      header_.nfaces != uint32_t(nfaces)) {
    setError(
        "PtexWriter::edit error: header doesn't match existing file, "
        "conversions not currently supported");
    return false;
  }
  pixelSize_ = header_.pixelSize();
  // Only as many bytes as the file holds are read, and finish() writes back the same count. A file
  // with a shorter extended header therefore keeps its layout, and the data behind it is not
  // overwritten.
  extheaderBytes_ = PtexUtils::min(size_t(header_.extheadersize), sizeof(extheader_));
  if (fread(&extheader_, extheaderBytes_, 1, fp_) != 1) {
    setError("Error reading extended header: " + path_);
    return false;
  }
  // Kept unchanged for restoreFile(), since startEdits() and finish() modify extheader_.
  storedExtheader_ = extheader_;
  return true;
}

// Meta data is collected like the main writer does and written at close.
void IncrementalWriter::addMeta(const char* key, MetaDataType type, const void* value, int size) {
  if (!ok_) return;
  std::string error = meta_.add(key, type, value, size);
  if (!error.empty()) setError(error);
}

// Runs its work once, before the first record. The length is taken before anything is written, so
// that cutting back to it also removes the barrier bytes added below.
bool IncrementalWriter::startEdits() {
  if (editsStarted_) return true;
  editsStarted_ = true;
  if (seekFile(fp_, 0, SEEK_END) != 0 || (lengthBefore_ = tellFile(fp_)) < 0) {
    setError(WriteError);
    return false;
  }
  // A file without meta data lacks the 8-byte barrier readers assume, so
  // they look for edits 8 bytes past its end. Before the first edit, supply
  // the barrier and start the edits where readers look for them.
  Format::SectionPositions pos = Format::computeSectionPositions(header_, extheader_);
  uint64_t end = uint64_t(lengthBefore_);
  uint64_t computedEnd = pos.lmddata + extheader_.lmddatasize;
  // Applies only while no edits follow editdatapos. With editdatapos and the file length both 1000
  // and a computed end of 1008, eight zero bytes are written and editdatapos becomes 1008.
  if (extheader_.editdatapos != 0 && extheader_.editdatapos == end && computedEnd > end &&
      computedEnd - end <= Format::BarrierSize) {
    const uint8_t zeros[Format::BarrierSize] = {};
    if (fwrite(zeros, size_t(computedEnd - end), 1, fp_) != 1) {
      setError(WriteError);
      return false;
    }
    extheader_.editdatapos = computedEnd;
  }
  return true;
}

// A record is the type byte, a 32-bit payload size that leaves out these five leading bytes, and
// the payload. The payload must not be empty, because fwrite returns 0 for a zero size and that
// counts as a failure; both callers put a header in it first.
bool IncrementalWriter::appendEdit(uint8_t type, const std::vector<uint8_t>& payload) {
  if (!startEdits()) return false;
  uint32_t size = uint32_t(payload.size());
  if (fwrite(&type, 1, 1, fp_) != 1 || fwrite(&size, sizeof(size), 1, fp_) != 1 ||
      fwrite(payload.data(), payload.size(), 1, fp_) != 1) {
    setError(WriteError);
    return false;
  }
  return true;
}

bool IncrementalWriter::storeFace(int faceid, const FaceInfo& stored, const void* data,
                                  int stride) {
  Res res = stored.res;
  std::vector<uint8_t> block;
  Format::FaceDataHeader fdh;
  if (!encodeFaceBlock(data, stride, res, blockFormat(), deflater_, block, fdh)) {
    setError(CompressionError);
    return false;
  }

  // The face's average, from premultiplied texels, as the constant value.
  std::vector<uint8_t> texels;
  // Only this copy is premultiplied; the block above was encoded from the caller's texels as they
  // are. The copy's rows are packed, hence the row length of res.u() * pixelSize_ below instead of
  // `stride`.
  copyPremultiplied(data, stride, res, texels);
  std::vector<uint8_t> pixel(static_cast<size_t>(pixelSize_));
  averagePixel(texels.data(), res.u() * pixelSize_, res, pixel.data());
  return appendFaceEdit(faceid, stored, fdh, pixel.data(), block);
}

// `data` is a single pixel here. The record carries it behind a zero data header, with no block
// after it.
bool IncrementalWriter::storeConstantFace(int faceid, const FaceInfo& stored, const void* data) {
  Format::FaceDataHeader fdh;
  fdh.data = 0;
  return appendFaceEdit(faceid, stored, fdh, static_cast<const uint8_t*>(data), {});
}

bool IncrementalWriter::appendFaceEdit(int faceid, const FaceInfo& stored,
                                       Format::FaceDataHeader fdh, const uint8_t* pixel,
                                       const std::vector<uint8_t>& block) {
  // The payload order is header, one pixel of pixelSize_ bytes, then the encoded block, which may
  // be empty.
  Format::EditFaceDataHeader header;
  header.faceid = uint32_t(faceid);
  header.faceinfo = stored;
  header.fdh = fdh;
  std::vector<uint8_t> payload;
  appendBytes(payload, header);
  payload.insert(payload.end(), pixel, pixel + pixelSize_);
  payload.insert(payload.end(), block.begin(), block.end());
  return appendEdit(Format::et_editfacedata, payload);
}

// The meta data record has to be appended before the end of the file is measured, or the recorded
// edit size would leave it out. The extended header comes last, once the records it counts have
// been written.
bool IncrementalWriter::finish() {
  if (!meta_.empty()) {
    std::vector<const MetaEntry*> entries;
    for (const MetaEntry& e : meta_.entries()) entries.push_back(&e);
    std::vector<uint8_t> records = MetaDataStore::records(entries);
    std::vector<uint8_t> zip;
    uint32_t zipSize;
    if (!zipBlock(deflater_, records.data(), records.size(), zip, zipSize)) return false;
    Format::EditMetaDataHeader header{zipSize, uint32_t(records.size())};
    std::vector<uint8_t> payload;
    appendBytes(payload, header);
    payload.insert(payload.end(), zip.begin(), zip.end());
    if (!appendEdit(Format::et_editmetadata, payload)) return false;
  }
  // Files from before edit positions were recorded are scanned to their end.
  if (extheader_.editdatapos == 0) return true;
  if (seekFile(fp_, 0, SEEK_END) != 0) {
    setError(WriteError);
    return false;
  }
  // Counts from the first edit in the file, so records of earlier sessions are included: with
  // editdatapos 1008 and a file length of 1508 the size is 500.
  extheader_.editdatasize = uint64_t(tellFile(fp_)) - extheader_.editdatapos;
  // Set before the write is tried, so that a write failing halfway is also undone by
  // restoreFile().
  extheaderWritten_ = true;
  if (seekFile(fp_, Format::HeaderSize, SEEK_SET) != 0 ||
      fwrite(&extheader_, extheaderBytes_, 1, fp_) != 1) {
    setError(WriteError);
    return false;
  }
  return true;
}

// Undoes only what was begun: the header is rewritten if finish() got as far as changing it, and
// the file is cut only if startEdits() recorded a length. A negative lengthBefore_ means there is
// no length to return to.
void IncrementalWriter::restoreFile() {
  if (extheaderWritten_ && seekFile(fp_, Format::HeaderSize, SEEK_SET) == 0)
    fwrite(&storedExtheader_, extheaderBytes_, 1, fp_);
  if (lengthBefore_ >= 0) truncateFile(fp_, lengthBefore_);
}

// The first call does the work and keeps its outcome in closeResult_; later calls only report that
// outcome again. ok_ is tested a second time after finish() because finish() itself can fail and
// clear it.
bool IncrementalWriter::close(String& error) {
  if (!closed_) {
    closed_ = true;
    if (ok_) finish();
    // The next edit must not find this one's partial records and count them.
    if (!ok_) restoreFile();
    // Restoring has to come before this, as it needs the open file. A failure to close still turns
    // the result into an error, and the null pointer keeps the destructor from closing the file
    // twice.
    if (fclose(fp_) != 0) setError(WriteError);
    fp_ = nullptr;
    closeResult_ = ok_;
  }
  if (!closeResult_) {
    error = errorWithPath();
    return false;
  }
  return true;
}

PTEX_NAMESPACE_END

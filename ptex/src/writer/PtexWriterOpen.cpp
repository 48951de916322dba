// Entry points of PtexWriter: a new file, an edit of an existing one, and
// rolling up the edits stored in a file.

#include "writer/IncrementalWriter.h"
#include "writer/MainWriter.h"
#include "writer/WriterArgumentChecks.h"

#include <errno.h>
#include <string.h>

PTEX_NAMESPACE_BEGIN

namespace {

// Compares only what fixes the layout of the texel data. Mipmaps, border modes and meta data may
// differ without stopping an edit.
bool sameAttributes(PtexTexture* tx, MeshType mt, DataType dt, int nchannels, int alphachan,
                    int nfaces) {
  return tx->meshType() == mt && tx->dataType() == dt && tx->numChannels() == nchannels &&
         tx->alphaChannel() == alphachan && tx->numFaces() == nfaces;
}

bool hasPath(const char* path, Ptex::String& error) {
  if (!path) error = "PtexWriter error: no file path";
  return path != nullptr;
}

// The checks a new writer begins with, in the order their errors take.
bool checkOpenArguments(const char* path, MeshType mt, DataType dt, int nchannels, int alphachan,
                        int nfaces, Ptex::String& error) {
  // With both a bad format and a null path, the format error is the one reported, since && stops
  // at the first failure.
  return checkWriterFormat(mt, dt, nchannels, alphachan, nfaces, error) && hasPath(path, error);
}

}  // namespace

PtexWriter* PtexWriter::open(const char* path, Ptex::MeshType mt, Ptex::DataType dt, int nchannels,
                             int alphachan, int nfaces, Ptex::String& error, bool genmipmaps) {
  // The path is known to be non-null past this check, so the code below can use it freely.
  if (!checkOpenArguments(path, mt, dt, nchannels, alphachan, nfaces, error)) return nullptr;
  return MainWriter::create(path, mt, dt, nchannels, alphachan, nfaces, genmipmaps, nullptr, error);
}

PtexWriter* PtexWriter::edit(const char* path, bool incremental, Ptex::MeshType mt,
                             Ptex::DataType dt, int nchannels, int alphachan, int nfaces,
                             Ptex::String& error, bool genmipmaps) {
  if (!checkOpenArguments(path, mt, dt, nchannels, alphachan, nfaces, error)) return nullptr;

  // Opening with "r+b" neither creates nor truncates the file, so it shows both whether the file
  // exists and whether it may be updated.
  FILE* fp = fopen(path, "r+b");
  if (!fp) {
    // A missing file is no error for an edit: it becomes a new texture, even when `incremental` is
    // set.
    if (errno == ENOENT)
      return MainWriter::create(path, mt, dt, nchannels, alphachan, nfaces, genmipmaps, nullptr,
                                error);
    // A file we cannot update is not silently replaced by a new one.
    error = std::string("Can't open ptex file for update: ") + path + "\n" + strerror(errno);
    return nullptr;
  }
  // An incremental edit keeps using this open stream, so `fp` is passed on rather than closed
  // here. `genmipmaps` plays no part on this path.
  if (incremental)
    return IncrementalWriter::create(path, fp, mt, dt, nchannels, alphachan, nfaces, error);
  // A full rewrite reads the old texture through PtexTexture instead, so this stream has done its
  // work as a test.
  fclose(fp);

  PtexTexture* existing = PtexTexture::open(path, error, false);
  if (!existing) return nullptr;
  if (!sameAttributes(existing, mt, dt, nchannels, alphachan, nfaces)) {
    // On a mismatch the reader is still held here and must be released before returning.
    existing->release();
    error =
        "PtexWriter::edit error: header doesn't match existing file, "
        "conversions not currently supported";
    return nullptr;
  }
  return MainWriter::create(path, mt, dt, nchannels, alphachan, nfaces, genmipmaps, existing,
                            error);
}

bool PtexWriter::applyEdits(const char* path, Ptex::String& error) {
  if (!hasPath(path, error)) return false;
  PtexTexture* existing = PtexTexture::open(path, error, false);
  if (!existing) return false;
  // Without stored edits there is nothing to roll up, so the file stays untouched and the call
  // succeeds.
  if (!existing->hasEdits()) {
    existing->release();
    return true;
  }
  // The new writer takes its attributes from the existing texture, mipmap setting included, so the
  // rewrite keeps the same format.
  MainWriter* writer = MainWriter::create(
      path, existing->meshType(), existing->dataType(), existing->numChannels(),
      existing->alphaChannel(), existing->numFaces(), existing->hasMipMaps(), existing, error);
  if (!writer) return false;
  // Closing explicitly gives the caller the result and the error text; release would only print
  // the error, and it deletes the writer.
  bool ok = writer->close(error);
  writer->release();
  return ok;
}

PTEX_NAMESPACE_END

#pragma once

// Where a filter reads face records and face data. A lookup asks for a face's
// record and whole-face pixel several times per face it touches; through the
// PtexTexture interface each is a virtual call into the cache, another into the
// reader, and for data three more on the returned object. When the texture is
// our own reader (opened directly or held by our cache) and is sound, records
// and whole-face pixels are read straight from its tables instead; any other
// texture goes through its interface.

#include "FilterInternal.h"
#include "cache/PtexCacheImpl.h"
#include "cache/ReadSection.h"

#include <typeinfo>

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class FaceSource {
 public:
  explicit FaceSource(PtexTexture* tx) : tx_(tx) {
    const std::type_info& type = typeid(*tx);
    if (type == typeid(CachedTexture))
      cached_ = static_cast<CachedTexture*>(tx);
    else if (type == typeid(PtexReader))
      own_ = static_cast<PtexReader*>(tx);
  }

  PtexTexture* texture() const { return tx_; }

  // The serial of the sound reader behind tx (our cache's texture or our
  // reader), or 0 when there is none or tx is another kind of texture.
  static uint64_t soundReaderSerial(PtexTexture* tx) {
    const PtexReader* r = FaceSource(tx).readerNow();
    return r && r->ok() ? r->serial() : 0;
  }
  // The same, for every request: our cache's textures told by the address of
  // their type's record alone (the general comparison of types may compare
  // their names), anything else the general way, out of line.
  static uint64_t soundReaderSerialQuick(PtexTexture* tx) {
    if (&typeid(*tx) != &typeid(CachedTexture)) return soundReaderSerialAny(tx);
    const PtexReader* r = static_cast<CachedTexture*>(tx)->loadedReader();
    return r && r->ok() ? r->serial() : 0;
  }

  // Chooses the path for one lookup. The cache may have purged or replaced its
  // reader since the last one, and a reader that met a read error answers with
  // its error data, so the tables are used only for a sound reader holding the
  // `numFaces` faces the filter was built for. The reader last found to hold
  // them is remembered: while the filter is in use its caller holds the
  // texture, and no reader the texture had meanwhile is freed, so the same
  // address is the same reader, whose face count never changes.
  void bind(int numFaces) {
    PtexReader* r = readerNow();
    if (r && r == checked_ && r->ok()) {
      reader_ = r;
      return;
    }
    reader_ = r && r->ok() && r->numFaces() == numFaces ? r : nullptr;
    if (reader_) checked_ = reader_;
  }

  // True when this lookup reads the reader's tables.
  bool direct() const { return reader_ != nullptr; }

  // Faces passed here are in range (0 to numFaces - 1).
  const Ptex::FaceInfo& info(int face) const {
    return reader_ ? reader_->faceInfoAt(face) : tx_->getFaceInfo(face);
  }

  // Calls use(pixel, isConstant) with the face's 1x1 data, as getData(face,
  // Res(0, 0)) gives it (pixel may be null); false if the texture gave none.
  template <typename Use>
  bool wholeFace(int face, Use use) const {
    if (reader_) {
      use(static_cast<const void*>(reader_->constantPixelAt(face)), true);
      return true;
    }
    PtexFaceData* d = tx_->getData(face, Ptex::Res(0, 0));
    if (!d) return false;
    use(static_cast<const void*>(d->getData()), d->isConstant());
    d->release();
    return true;
  }

  // The face's record and its 1x1 pixel from the reader's tables; for direct() lookups only.
  const Ptex::FaceInfo& directInfo(int face) const { return reader_->faceInfoAt(face); }
  const void* constantPixel(int face) const { return reader_->constantPixelAt(face); }

  // The face's texels at res when the reader holds them loaded as one packed
  // image, else null (then data() gives them). Reading them skips the face
  // object, which for a face not in cache is a memory fetch of its own.
  const void* packedTexels(int face, Ptex::Res res) const {
    return reader_ ? reader_->loadedPackedTexels(face, res) : nullptr;
  }

  // packedTexels(face, info.res) for direct() lookups, where `info` is the face's record.
  const void* fullResTexels(int face, const Ptex::FaceInfo& info) const {
    return reader_->loadedFullResTexels(face, info);
  }

  PtexFaceData* data(int face, Ptex::Res res) const {
    return reader_ ? reader_->getData(face, res) : tx_->getData(face, res);
  }

 private:
  PTEX_FILTER_NOINLINE static uint64_t soundReaderSerialAny(PtexTexture* tx) {
    return soundReaderSerial(tx);
  }
  // Our reader behind the texture at this moment (null when purged, or not ours).
  PtexReader* readerNow() const { return cached_ ? cached_->loadedReader() : own_; }

  PtexTexture* tx_;
  CachedTexture* cached_ = nullptr;
  PtexReader* own_ = nullptr;
  PtexReader* reader_ = nullptr;   // this lookup's tables, or null
  PtexReader* checked_ = nullptr;  // the reader last found sound with the filter's face count
};

}  // namespace Filtering

PTEX_NAMESPACE_END

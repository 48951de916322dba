#pragma once

// A renderer asks for the same filter on every shading sample, so a released
// filter stays parked whole on its thread and is given out again for the same
// recipe instead of being built anew: no getInfo, constructor or allocation.

#include "FaceSource.h"
#include "FilterInternal.h"
#include "FilterMath.h"
#include "FilterStorage.h"
#include "Ptexture.h"

#include <cstdint>
#include <typeinfo>

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

// What getFilter made a filter from. The reader serial ties the filter to the
// reader behind the texture when it was built: a texture purged and reopened,
// or a new one at a freed texture's address, has another; 0 (no sound reader
// of ours) never parks.
struct FilterRecipe {
  PtexTexture* tx;
  uint64_t readerSerial;
  int type;
  float sharpness;
  bool lerp;
  bool noedgeblend;
};

// A filter class whose objects park. The recipe decides the class (a match
// means the same texture, reader and type), so a parked filter is handed out
// only as what it was built.
class ReusableFilter : public PtexFilter {
 public:
  // The thread's parked filter if getFilter(tx, opts) would make it the same
  // now, handed to the caller; else null. The texture's reader is looked at
  // last, once the cheaper fields agree. Only for our cache's textures, told
  // by the address of their type's record, so that this, every request's
  // path, calls nothing and needs no stack frame; takeParkedAny serves every
  // texture.
  static PtexFilter* takeParked(PtexTexture* tx, int type, const PtexFilter::Options& opts,
                                bool noedgeblend) {
    ReusableFilter* f = parkedLike(tx, type, opts, noedgeblend);
    if (!f || &typeid(*tx) != &typeid(CachedTexture) ||
        f->recipe_.readerSerial != FaceSource::soundReaderSerialQuick(tx))
      return nullptr;
    PtexFilterStorage::unpark();
    return f;
  }
  static PtexFilter* takeParkedAny(PtexTexture* tx, int type, const PtexFilter::Options& opts,
                                   bool noedgeblend) {
    ReusableFilter* f = parkedLike(tx, type, opts, noedgeblend);
    if (!f || f->recipe_.readerSerial != FaceSource::soundReaderSerial(tx)) return nullptr;
    PtexFilterStorage::unpark();
    return f;
  }

 protected:
  explicit ReusableFilter(const FilterRecipe& recipe) : recipe_(recipe) {}
  ~ReusableFilter() override = default;

  // What release does once the filter holds nothing its next user may not
  // see: parks it, deleting the filter parked before (of either class), or
  // deletes it when it cannot park.
  void parkOrDelete() {
    if (recipe_.readerSerial == 0) {
      destroy(this);
      return;
    }
    if (PtexFilter* done = PtexFilterStorage::park(this))
      destroy(static_cast<ReusableFilter*>(done));
  }

  const FilterRecipe recipe_;

 private:
  // The thread's parked filter if its recipe matches the request in all but
  // the reader, else null.
  static ReusableFilter* parkedLike(PtexTexture* tx, int type, const PtexFilter::Options& opts,
                                    bool noedgeblend) {
    auto* f = static_cast<ReusableFilter*>(PtexFilterStorage::parked());
    if (!f) return nullptr;
    const FilterRecipe& r = f->recipe_;
    if (r.tx != tx || r.type != type || r.lerp != opts.lerp || r.noedgeblend != noedgeblend ||
        floatBits(r.sharpness) != floatBits(opts.sharpness))
      return nullptr;
    return f;
  }

  PTEX_FILTER_NOINLINE static void destroy(ReusableFilter* filter) { delete filter; }
};

}  // namespace Filtering

PTEX_NAMESPACE_END

#ifndef ReusableFilter_h
#define ReusableFilter_h

// A renderer asks for the same filter on every shading sample, so a released
// filter stays parked whole on its thread and is given out again for the same
// recipe instead of being built anew: no getInfo, constructor or allocation.

#include "FilterInternal.h"
#include "FilterMath.h"
#include "FilterStorage.h"
#include "Ptexture.h"

#include <cstdint>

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

    bool operator==(const FilterRecipe& r) const
    {
        return tx == r.tx && readerSerial == r.readerSerial && type == r.type &&
               floatBits(sharpness) == floatBits(r.sharpness) && lerp == r.lerp && noedgeblend == r.noedgeblend;
    }
};

// A filter class whose objects park. The recipe decides the class (a match
// means the same texture, reader and type), so a parked filter is handed out
// only as what it was built.
class ReusableFilter : public PtexFilter {
public:
    // The thread's parked filter if it was made from `recipe`, now the caller's; else null.
    static PtexFilter* takeParked(const FilterRecipe& recipe)
    {
        auto* f = static_cast<ReusableFilter*>(PtexFilterStorage::parked());
        if (!f || !(f->_recipe == recipe)) return nullptr;
        PtexFilterStorage::unpark();
        return f;
    }

protected:
    explicit ReusableFilter(const FilterRecipe& recipe) : _recipe(recipe) {}
    ~ReusableFilter() override = default;

    // What release does once the filter holds nothing its next user may not
    // see: parks it, deleting the filter parked before (of either class), or
    // deletes it when it cannot park.
    void parkOrDelete()
    {
        if (_recipe.readerSerial == 0) {
            delete this;
            return;
        }
        if (PtexFilter* done = PtexFilterStorage::park(this)) delete static_cast<ReusableFilter*>(done);
    }

    const FilterRecipe _recipe;
};

} // namespace Filtering

PTEX_NAMESPACE_END

#endif

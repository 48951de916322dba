#ifndef PointFilters_h
#define PointFilters_h

// Point sampling: the one full-resolution texel under (u, v), with no footprint,
// border modes or neighbours.

#include "FaceSource.h"
#include "ReusableFilter.h"

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class PointFilter final : public ReusableFilter {
public:
    PointFilter(const FilterRecipe& recipe, const PtexTexture::Info& info)
        : ReusableFilter(recipe), _faces(recipe.tx), _dt(info.dataType), _numChannels(info.numChannels),
          _numFaces(info.numFaces), _triangles(info.meshType == Ptex::mt_triangle)
    {
    }
    PTEX_FILTER_STORAGE(PointFilter)

    void release() override;
    void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v,
              float uw1, float vw1, float uw2, float vw2, float width, float blur) override;

private:
    ~PointFilter() override = default;

    FaceSource _faces;
    Ptex::DataType _dt;
    int _numChannels;
    int _numFaces;
    bool _triangles;
};

} // namespace Filtering

PTEX_NAMESPACE_END

#endif

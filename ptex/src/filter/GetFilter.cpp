// PtexFilter::getFilter: the filter each mesh type and filter type number yields.

#include "PointFilters.h"
#include "SeparableFilter.h"
#include "TriangleFilter.h"

#include <cstddef>
#include <cstring>

PTEX_NAMESPACE_BEGIN

using Filtering::KernelFunction;
using Filtering::SeparableFilter;

static_assert(sizeof(SeparableFilter) <= PtexFilterStorage::kBlockSize, "filter block too small");
static_assert(sizeof(Filtering::TriangleFilter) <= PtexFilterStorage::kBlockSize, "filter block too small");
static_assert(sizeof(Filtering::PointFilter) <= PtexFilterStorage::kBlockSize, "filter block too small");
static_assert(sizeof(PtexFilter::FilterType) == sizeof(int), "filter type is read as an int");

namespace {

PtexFilter* quadFilter(PtexTexture* tx, const PtexTexture::Info& info, int type, bool lerp,
                       float sharpness, bool noedgeblend)
{
    using Shape = SeparableFilter::Shape;
    using Choice = KernelFunction::Choice;
    switch (type) {
    case PtexFilter::f_point: return new Filtering::PointFilter(tx, info);
    case PtexFilter::f_bilinear:
        return new SeparableFilter(tx, info, Shape::bilinear, Choice::ofGaussian(), lerp, noedgeblend);
    case PtexFilter::f_gaussian:
        return new SeparableFilter(tx, info, Shape::width4, Choice::ofGaussian(), lerp, noedgeblend);
    case PtexFilter::f_bicubic:
        return new SeparableFilter(tx, info, Shape::width4, Choice::ofBicubic(sharpness), lerp, noedgeblend);
    case PtexFilter::f_bspline:
        return new SeparableFilter(tx, info, Shape::width4, Choice::ofBicubic(0.0f), lerp, noedgeblend);
    case PtexFilter::f_catmullrom:
        return new SeparableFilter(tx, info, Shape::width4, Choice::ofBicubic(1.0f), lerp, noedgeblend);
    case PtexFilter::f_mitchell:
        return new SeparableFilter(tx, info, Shape::width4, Choice::ofBicubic(2.0f / 3.0f), lerp, noedgeblend);
    default:  // the box filter, also for every unknown type number
        return new SeparableFilter(tx, info, Shape::box, Choice::ofGaussian(), lerp, noedgeblend);
    }
}

} // namespace

PtexFilter* PtexFilter::getFilter(PtexTexture* tx, const Options& opts)
{
    if (!tx) return nullptr;
    // Type numbers outside the enumeration are meaningful (they select the box
    // filter), so the field is read as the int it is stored as.
    int type;
    std::memcpy(&type, &opts.filter, sizeof type);
    // Callers built against an older, shorter Options have no noedgeblend field.
    bool noedgeblend = opts.__structSize > int(offsetof(Options, noedgeblend)) && opts.noedgeblend;
    try {
        PtexTexture::Info info = tx->getInfo();
        switch (info.meshType) {
        case Ptex::mt_quad: return quadFilter(tx, info, type, opts.lerp, opts.sharpness, noedgeblend);
        case Ptex::mt_triangle:
            if (type == f_point) return new Filtering::PointFilter(tx, info);
            return new Filtering::TriangleFilter(tx, info);
        }
    } catch (...) {
    }
    return nullptr;
}

PTEX_NAMESPACE_END

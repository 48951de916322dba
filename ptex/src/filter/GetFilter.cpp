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
static_assert(sizeof(Filtering::TriangleFilter) <= PtexFilterStorage::kBlockSize,
              "filter block too small");
static_assert(sizeof(Filtering::PointFilter) <= PtexFilterStorage::kBlockSize,
              "filter block too small");
static_assert(sizeof(PtexFilter::FilterType) == sizeof(int), "filter type is read as an int");

namespace {

PtexFilter* quadFilter(const Filtering::FilterRecipe& recipe, const PtexTexture::Info& info) {
  using Shape = SeparableFilter::Shape;
  using Choice = KernelFunction::Choice;
  switch (recipe.type) {
    case PtexFilter::f_point:
      return new Filtering::PointFilter(recipe, info);
    case PtexFilter::f_bilinear:
      return new SeparableFilter(recipe, info, Shape::bilinear, Choice::ofGaussian());
    case PtexFilter::f_gaussian:
      return new SeparableFilter(recipe, info, Shape::width4, Choice::ofGaussian());
    case PtexFilter::f_bicubic:
      return new SeparableFilter(recipe, info, Shape::width4, Choice::ofBicubic(recipe.sharpness));
    case PtexFilter::f_bspline:
      return new SeparableFilter(recipe, info, Shape::width4, Choice::ofBicubic(0.0f));
    case PtexFilter::f_catmullrom:
      return new SeparableFilter(recipe, info, Shape::width4, Choice::ofBicubic(1.0f));
    case PtexFilter::f_mitchell:
      return new SeparableFilter(recipe, info, Shape::width4, Choice::ofBicubic(2.0f / 3.0f));
    default:  // the box filter, also for every unknown type number
      return new SeparableFilter(recipe, info, Shape::box, Choice::ofGaussian());
  }
}

}  // namespace

namespace {

// A filter built anew, when the thread has none parked for the request.
PtexFilter* makeFilter(PtexTexture* tx, int type, const PtexFilter::Options& opts,
                       bool noedgeblend) {
  try {
    // The serial is read before the Info: should the reader change between
    // the two, the filter is tied to the older one and never given out again.
    const Filtering::FilterRecipe recipe{tx,        Filtering::FaceSource::soundReaderSerial(tx),
                                         type,      opts.sharpness,
                                         opts.lerp, noedgeblend};
    PtexTexture::Info info = tx->getInfo();
    switch (info.meshType) {
      case Ptex::mt_quad:
        return quadFilter(recipe, info);
      case Ptex::mt_triangle:
        if (type == PtexFilter::f_point) return new Filtering::PointFilter(recipe, info);
        return new Filtering::TriangleFilter(tx, info);
    }
  } catch (...) {}
  return nullptr;
}

// The request when the quick look at the parked filter found none: the
// parked filter for any kind of texture, else a new one.
PTEX_FILTER_NOINLINE PtexFilter* takeParkedOrMake(PtexTexture* tx, int type,
                                                  const PtexFilter::Options& opts,
                                                  bool noedgeblend) {
  if (PtexFilter* f = Filtering::ReusableFilter::takeParkedAny(tx, type, opts, noedgeblend))
    return f;
  return makeFilter(tx, type, opts, noedgeblend);
}

}  // namespace

PtexFilter* PtexFilter::getFilter(PtexTexture* tx, const Options& opts) {
  if (!tx) return nullptr;
  // Type numbers outside the enumeration are meaningful (they select the box
  // filter), so the field is read as the int it is stored as.
  int type;
  std::memcpy(&type, &opts.filter, sizeof type);
  // Callers built against an older, shorter Options have no noedgeblend field.
  bool noedgeblend = opts.__structSize > int(offsetof(Options, noedgeblend)) && opts.noedgeblend;
  if (PtexFilter* f = Filtering::ReusableFilter::takeParked(tx, type, opts, noedgeblend)) return f;
  return takeParkedOrMake(tx, type, opts, noedgeblend);
}

PTEX_NAMESPACE_END

#include "quilt/EvaluateSample.h"

#include <cstring>

#include "quilt/FaceTileEncoding.h"

namespace quilt {

namespace {

// The fixed footprint: an axis-aligned square one face wide and high, which the
// library scales by the width and widens by the blur.
constexpr float kFootprintU1 = 1.0f, kFootprintV1 = 0.0f;
constexpr float kFootprintU2 = 0.0f, kFootprintV2 = 1.0f;

// The sharpness of every filter type; type 4 (general bicubic) then equals Catmull-Rom.
constexpr float kSharpness = 1.0f;

// Holds one filter evaluation's target: a buffer cleared before each call, so
// channels the filter leaves unwritten read 0 and never a value left over.
struct FilterCall {
  PtexFilter* filter;
  FaceTileCoord coord;
  float width;
  float blur;

  void eval(float buffer[4], int firstChannel, int channelCount) const {
    buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0.0f;
    filter->eval(buffer, firstChannel, channelCount, coord.faceId, coord.s, coord.t, kFootprintU1,
                 kFootprintV1, kFootprintU2, kFootprintV2, width, blur);
  }
};

// Puts the library's filter type number into the options unchanged, with no
// range test. The public headers give FilterType no fixed underlying type, so
// converting a number outside its enumerators' range to it is undefined; the
// number is copied into the field's int-sized storage instead.
void setFilterType(PtexFilter::Options& options, int filterType) {
  static_assert(sizeof options.filter == sizeof filterType, "the filter type field holds an int");
  std::memcpy(&options.filter, &filterType, sizeof filterType);
}

}  // namespace

SampleOutcome evaluateSample(PtexCache* cache, const char* path, float u, float v, int filterType,
                             float filterWidth, float filterBlur, bool lerp, float colour[4],
                             Ptex::String& errorText) {
  PtexTexture* texture = cache->get(path, errorText);
  if (!texture) return SampleOutcome::noTexture;

  const FaceTileCoord coord = decodeFaceTile(u, v);

  PtexFilter::Options options(PtexFilter::f_point, lerp, kSharpness);
  setFilterType(options, filterType);
  PtexFilter* filter = PtexFilter::getFilter(texture, options);
  if (!filter) {
    texture->release();
    return SampleOutcome::noFilter;
  }

  const int channelCount = texture->numChannels();
  const int alphaChannel = texture->alphaChannel();
  const FilterCall call{filter, coord, filterWidth, filterBlur};
  float buffer[4];

  if (channelCount == 1) {
    // One channel is grey with matching alpha, whatever the alpha index says.
    call.eval(buffer, 0, 1);
    colour[0] = colour[1] = colour[2] = colour[3] = buffer[0];
  } else {
    // Alpha first, then colour; colour is always channels 0 to 2. An alpha
    // index that names no channel of the texture reads as 0, without asking
    // the library for a channel that not every Ptex release guards against.
    float alpha = 1.0f;
    if (alphaChannel != -1) {
      alpha = 0.0f;
      if (alphaChannel >= 0 && alphaChannel < channelCount) {
        call.eval(buffer, alphaChannel, 1);
        alpha = buffer[0];
      }
    }
    call.eval(buffer, 0, 3);
    colour[0] = buffer[0];
    colour[1] = buffer[1];
    colour[2] = buffer[2];
    colour[3] = alpha;
  }

  // The filter holds no reference of its own: it goes before the texture.
  filter->release();
  texture->release();
  return SampleOutcome::colourWritten;
}

}  // namespace quilt

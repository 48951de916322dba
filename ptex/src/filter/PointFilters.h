#pragma once

// Point sampling: the one full-resolution texel under (u, v), with no footprint,
// border modes or neighbours.

#include "FaceSource.h"
#include "ReusableFilter.h"
#include "TexelAccumulation.h"

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class PointFilter final : public ReusableFilter {
 public:
  PointFilter(const FilterRecipe& recipe, const PtexTexture::Info& info)
      : ReusableFilter(recipe),
        faces_(recipe.tx),
        dt_(info.dataType),
        numChannels_(info.numChannels),
        numFaces_(info.numFaces),
        pixelSize_(size_t(info.numChannels) * size_t(DataSize(info.dataType))),
        triangles_(info.meshType == Ptex::mt_triangle),
        memoize_(info.numChannels <= 8),
        fourUint8_(info.dataType == Ptex::dt_uint8 && info.numChannels == 4),
        allChannels_{0, info.numChannels, info.numChannels} {}
  PTEX_FILTER_STORAGE(PointFilter)

  void release() override;
  void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v, float uw1,
            float vw1, float uw2, float vw2, float width, float blur) override;

 private:
  ~PointFilter() override = default;

  // eval's first call of a pair on a four-channel uint8 texture: n (below 4)
  // channels from firstchan, all of them the texture's.
  PTEX_FILTER_NOINLINE void evalRemembering(float* result, int firstchan, int n, int faceid,
                                            float u, float v);
  // eval for every other call the memo does not answer.
  PTEX_FILTER_NOINLINE void evalUnremembered(float* result, int firstchan, int nchannels,
                                             int faceid, float u, float v);
  // The texel under (u, v) of a loaded face of a quad texture, from the
  // reader's tables (the commonest lookup); null where they do not serve it.
  const void* directTexel(int faceid, float u, float v);
  // Channels ch of the texel under (u, v) of face `faceid` into dst; false
  // (dst untouched) when the lookup reads no texel.
  bool lookup(float* dst, const ChannelRange& ch, int faceid, float u, float v);
  // Looks (faceid, u, v) up into the memo.
  PTEX_FILTER_ALWAYS_INLINE void remember(int faceid, float u, float v);
  // lookup of every channel into result.
  bool lookupWhole(float* result, int faceid, float u, float v);
  // The same for any texture and face, through the interface where the tables do not serve.
  bool lookupAny(float* dst, const ChannelRange& ch, int faceid, float u, float v);

  FaceSource faces_;
  Ptex::DataType dt_;
  int numChannels_;
  int numFaces_;
  size_t pixelSize_;
  bool triangles_;
  // A renderer commonly looks the same point up twice, for alpha and for
  // colour: the last lookup keeps every channel of its texel, and the second
  // call copies them. Keyed on the bits of u and v.
  bool memoize_;
  bool fourUint8_;  // the commonest texture: four uint8 channels
  struct Memo {
    uint32_t u = 0, v = 0;
    int faceid = -1;  // -1: nothing remembered
    bool wrote = false;
    // Written by one vector store and read back at once: within one cache
    // line, so that the reads are served from that store.
    alignas(16) float values[8];
  } memo_;
  ChannelRange allChannels_;
};

}  // namespace Filtering

PTEX_NAMESPACE_END

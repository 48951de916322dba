#pragma once

// The eval of the filters that memoize their last lookup (evalAnswered and
// evalUnanswered's rules), written once for them all.

#include "EvalMemo.h"
#include "TexelAccumulation.h"
#include "cache/ReadSection.h"

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

// Base of filter class Derived in place of its interface class Base. Derived
// gives evalChannels(result, ch, faceid, args): channels ch of the lookup
// `args` (u, v, uw1, vw1, uw2, vw2, width, blur) on face faceid evaluated into
// result, false when nothing was written; it is called directly, so it may be
// inlined into the evaluation.
template <class Derived, class Base>
class MemoizedEval : public Base {
 public:
  void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v, float uw1,
            float vw1, float uw2, float vw2, float width, float blur) final {
    if (evalAnswered(memo_, numFaces_, allChannels_.count, result, firstchan, nchannels, faceid, u,
                     v, uw1, vw1, uw2, vw2, width, blur))
      return;
    evalLookup(result, firstchan, nchannels,
               EvalMemo::Key{{u, v, uw1, vw1, uw2, vw2, width, blur}, faceid});
  }

 protected:
  // Memoizes when `memoize` and the texture has few enough channels.
  template <class... BaseArgs>
  MemoizedEval(const PtexTexture::Info& info, bool memoize, const BaseArgs&... baseArgs)
      : Base(baseArgs...),
        numFaces_(info.numFaces),
        memoize_(memoize && info.numChannels <= EvalMemo::kMaxChannels),
        allChannels_{0, info.numChannels, info.numChannels} {}
  ~MemoizedEval() override = default;

  int numFaces_;
  bool memoize_;
  // Every channel, as evalUnanswered takes it; count is the channel count. Not
  // beside numFaces_: the two counts would be copied from the texture's Info,
  // written a field at a time just before, in one wider load that waits for
  // those stores to drain.
  ChannelRange allChannels_;
  EvalMemo memo_;

 private:
  // eval for the lookups evalAnswered leaves: evaluated, through the memo, in a
  // read section (faces evicted meanwhile are not freed under the lookup).
  PTEX_FILTER_NOINLINE void evalLookup(float* result, int firstchan, int nchannels,
                                       const EvalMemo::Key& key) {
    ReadSection::Scope reading;
    evalUnanswered(memo_, memoize_, allChannels_, result, firstchan, nchannels, key,
                   [this](float* r, const ChannelRange& ch, int f, const float* a) {
                     return static_cast<Derived*>(this)->evalChannels(r, ch, f, a);
                   });
  }
};

}  // namespace Filtering

PTEX_NAMESPACE_END

#pragma once

// The last lookup a filter evaluated, with its result for every channel. A
// renderer commonly evaluates one lookup twice, for colour and for alpha; the
// second call then costs a comparison. Only for filters whose per-channel
// results do not depend on which channels are evaluated together.

#include "FilterInternal.h"
#include "FilterMath.h"
#include "Ptexture.h"
#include "TexelAccumulation.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class EvalMemo {
 public:
  static constexpr int kMaxChannels = 8;

  // The lookup's geometry, compared bit for bit (so NaN and -0 are handled).
  // The floats come first and are compared apart from the face: a key is
  // built from registers in whole-vector stores, and a comparison whose loads
  // straddled the face id and the floats would wait for those stores to drain.
  struct Key {
    float args[8];  // u, v, uw1, vw1, uw2, vw2, width, blur
    int faceid;

    bool operator==(const Key& k) const {
      return faceid == k.faceid && std::memcmp(args, k.args, sizeof args) == 0;
    }
  };

  bool holds(const Key& key) const { return valid_ && key_ == key; }
  // holds() for a lookup still in registers, without building its key: the
  // eight floats compared as two vectors.
  bool holds(int faceid, float u, float v, float uw1, float vw1, float uw2, float vw2, float width,
             float blur) const {
    if (!valid_ || faceid != key_.faceid) return false;
#if defined(__SSE2__)
    const __m128i a = _mm_castps_si128(_mm_setr_ps(u, v, uw1, vw1));
    const __m128i b = _mm_castps_si128(_mm_setr_ps(uw2, vw2, width, blur));
    const __m128i same = _mm_and_si128(
        _mm_cmpeq_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(key_.args))),
        _mm_cmpeq_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(key_.args + 4))));
    return _mm_movemask_epi8(same) == 0xffff;
#else
    const Key key{{u, v, uw1, vw1, uw2, vw2, width, blur}, faceid};
    return key_ == key;
#endif
  }
  void forget() { valid_ = false; }

  // Copies the remembered channels [first, first + n) if the lookup wrote a value.
  void recall(float* result, int first, int n) const {
    if (!wrote_) return;
    const float* v = values_ + first;
    switch (n) {  // the common counts without a loop
      case 4:
        result[3] = v[3];
        [[fallthrough]];
      case 3:
        result[2] = v[2];
        [[fallthrough]];
      case 2:
        result[1] = v[1];
        [[fallthrough]];
      case 1:
        result[0] = v[0];
        return;
    }
    for (int i = 0; i < n; i++) result[i] = v[i];
  }

  // Storage the evaluation writes all channels into.
  float* values() { return values_; }
  void remember(const Key& key, bool wrote) {
    key_ = key;
    wrote_ = wrote;
    valid_ = true;
  }

 private:
  Key key_;
  bool valid_ = false;
  bool wrote_ = false;
  float values_[kMaxChannels];
};

// The rules every non-point filter's eval shares: nothing written for no channels,
// a negative first channel or a face out of range; channels clipped to those that
// exist; and, when memoizing, one evaluation of every channel per distinct lookup.
// A filter's eval answers inline what needs no evaluation (evalAnswered) and
// calls out of line for the rest (evalUnanswered), so that the commonest call,
// the second of a pair, needs no stack frame. `all` is the range of every
// channel, which the filter keeps built (assembled here from its channel count,
// it would be read back in a wider load than the count was written with when
// the filter was just made, and wait for that store).
inline bool evalAnswered(const EvalMemo& memo, int numFaces, int numChannels, float* result,
                         int firstchan, int nchannels, int faceid, float u, float v, float uw1,
                         float vw1, float uw2, float vw2, float width, float blur) {
  if (nchannels <= 0 || firstchan < 0 || faceid < 0 || faceid >= numFaces) return true;
  const int n = mini(nchannels, numChannels - firstchan);
  if (n <= 0) return true;
  if (!memo.holds(faceid, u, v, uw1, vw1, uw2, vw2, width, blur)) return false;
  memo.recall(result, firstchan, n);
  return true;
}

// The rest of an eval that evalAnswered left (so the lookup is in range and has
// channels): evaluated, into the memo when memoizing.
template <class EvalChannels>
inline void evalUnanswered(EvalMemo& memo, bool memoize, const ChannelRange& all, float* result,
                           int firstchan, int nchannels, const EvalMemo::Key& key,
                           EvalChannels evalChannels) {
  const int n = mini(nchannels, all.count - firstchan);
  if (!memoize) {
    const ChannelRange ch{firstchan, n, all.count};
    evalChannels(result, ch, key.faceid, key.args);
    return;
  }
  memo.remember(key, evalChannels(memo.values(), all, key.faceid, key.args));
  memo.recall(result, firstchan, n);
}

}  // namespace Filtering

PTEX_NAMESPACE_END

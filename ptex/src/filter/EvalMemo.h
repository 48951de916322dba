#ifndef EvalMemo_h
#define EvalMemo_h

// The last lookup a filter evaluated, with its result for every channel. A
// renderer commonly evaluates one lookup twice, for colour and for alpha; the
// second call then costs a comparison. Only for filters whose per-channel
// results do not depend on which channels are evaluated together.

#include "FilterInternal.h"
#include "FilterMath.h"
#include "Ptexture.h"
#include "TexelAccumulation.h"

#include <cstring>

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class EvalMemo {
public:
    static constexpr int kMaxChannels = 8;

    // The lookup's geometry, compared bit for bit (so NaN and -0 are handled).
    struct Key {
        int faceid;
        float args[8];  // u, v, uw1, vw1, uw2, vw2, width, blur

        bool operator==(const Key& k) const { return std::memcmp(this, &k, sizeof *this) == 0; }
    };

    bool holds(const Key& key) const { return _valid && _key == key; }

    // Copies the remembered channels [first, first + n) if the lookup wrote a value.
    void recall(float* result, int first, int n) const
    {
        if (!_wrote) return;
        for (int i = 0; i < n; i++) result[i] = _values[first + i];
    }

    // Storage the evaluation writes all channels into.
    float* values() { return _values; }
    void remember(const Key& key, bool wrote)
    {
        _key = key;
        _wrote = wrote;
        _valid = true;
    }

private:
    Key _key;
    bool _valid = false;
    bool _wrote = false;
    float _values[kMaxChannels];
};

// The rules every non-point filter's eval shares: nothing written for no channels,
// a negative first channel or a face out of range; channels clipped to those that
// exist; and, when memoizing, one evaluation of every channel per distinct lookup.
// evalChannels(result, channels, faceid, args) does the filtering itself.
template <class EvalChannels>
inline void evalClipped(EvalMemo& memo, bool memoize, int numFaces, int numChannels, float* result,
                        int firstchan, int nchannels, int faceid, const float (&args)[8],
                        EvalChannels evalChannels)
{
    if (nchannels <= 0 || firstchan < 0 || faceid < 0 || faceid >= numFaces) return;
    const int n = mini(nchannels, numChannels - firstchan);
    if (n <= 0) return;
    if (!memoize) {
        evalChannels(result, ChannelRange{firstchan, n, numChannels}, faceid, args);
        return;
    }
    EvalMemo::Key key{faceid, {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]}};
    if (!memo.holds(key)) {
        const bool wrote = evalChannels(memo.values(), ChannelRange{0, numChannels, numChannels}, faceid, args);
        memo.remember(key, wrote);
    }
    memo.recall(result, firstchan, n);
}

} // namespace Filtering

PTEX_NAMESPACE_END

#endif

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
    // The floats come first and are compared apart from the face: a key is
    // built from registers in whole-vector stores, and a comparison whose loads
    // straddled the face id and the floats would wait for those stores to drain.
    struct Key {
        float args[8];  // u, v, uw1, vw1, uw2, vw2, width, blur
        int faceid;

        bool operator==(const Key& k) const
        {
            return faceid == k.faceid && std::memcmp(args, k.args, sizeof args) == 0;
        }
    };

    bool holds(const Key& key) const { return _valid && _key == key; }
    void forget() { _valid = false; }

    // Copies the remembered channels [first, first + n) if the lookup wrote a value.
    void recall(float* result, int first, int n) const
    {
        if (!_wrote) return;
        const float* v = _values + first;
        switch (n) {  // the common counts without a loop
        case 4: result[3] = v[3]; [[fallthrough]];
        case 3: result[2] = v[2]; [[fallthrough]];
        case 2: result[1] = v[1]; [[fallthrough]];
        case 1: result[0] = v[0]; return;
        }
        for (int i = 0; i < n; i++) result[i] = v[i];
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
// evalChannels(result, channels, faceid, args) does the filtering itself. The
// lookup comes as the memo's key, built once by the caller; `all` is the range
// of every channel, which the filter keeps built (assembled here from its
// channel count, it would be read back in a wider load than the count was
// written with when the filter was just made, and wait for that store).
template <class EvalChannels>
inline void evalClipped(EvalMemo& memo, bool memoize, int numFaces, const ChannelRange& all, float* result,
                        int firstchan, int nchannels, const EvalMemo::Key& key, EvalChannels evalChannels)
{
    const int faceid = key.faceid;
    const float* args = key.args;
    const int numChannels = all.count;
    if (nchannels <= 0 || firstchan < 0 || faceid < 0 || faceid >= numFaces) return;
    const int n = mini(nchannels, numChannels - firstchan);
    if (n <= 0) return;
    // Channel ranges go by reference: built on the stack a field at a time, a
    // range passed by value would be read back in wider loads that wait for
    // those stores to drain.
    if (!memoize) {
        const ChannelRange ch{firstchan, n, numChannels};
        evalChannels(result, ch, faceid, args);
        return;
    }
    if (!memo.holds(key)) {
        const bool wrote = evalChannels(memo.values(), all, faceid, args);
        memo.remember(key, wrote);
    }
    memo.recall(result, firstchan, n);
}

} // namespace Filtering

PTEX_NAMESPACE_END

#endif

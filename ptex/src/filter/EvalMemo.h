#ifndef EvalMemo_h
#define EvalMemo_h

// The last lookup a filter evaluated, with its result for every channel. A
// renderer commonly evaluates one lookup twice, for colour and for alpha; the
// second call then costs a comparison. Only for filters whose per-channel
// results do not depend on which channels are evaluated together.

#include "FilterInternal.h"
#include "Ptexture.h"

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

} // namespace Filtering

PTEX_NAMESPACE_END

#endif

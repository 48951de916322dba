/*
 * Re-expresses a separable kernel at other resolutions, in turned frames and on neighbouring faces
 * by changing each axis's weights, count and origin in place. The U and V members run the same
 * one-axis helpers on `ku` or `kv`. A split leaves the inside part here and puts the rest in
 * `piece`, which `toSubface`, `toMainface` and `rotate` can carry into the neighbour's grid.
 */
#include "SeparableKernel.h"

#include <algorithm>

PTEX_NAMESPACE_BEGIN

namespace Filtering {

namespace {

float sumOf(const float* k, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; i++) s += k[i];
    return s;
}

void dropFront(float* k, int& n, int count)
{
    if (count >= n) {
        n = 0;
        return;
    }
    std::copy(k + count, k + n, k);
    n -= count;
}

// Weights summed pairwise into coarse texels; an odd origin starts with a lone weight.
void downres(float* k, int& n, int& origin, int& log2)
{
    int out = 0, i = 0;
    // Origin 3 with weights a, b, c, d becomes origin 1 with a, b + c, d: texel 3 shares coarse
    // texel 1 with texel 2, which has no weight here.
    if (origin & 1) k[out++] = k[i++];
    for (; i + 1 < n; i += 2) k[out++] = k[i] + k[i + 1];
    if (i < n) k[out++] = k[i];
    n = out;
    origin /= 2;
    log2 -= 1;
}

void upres(float* k, int& n, int& origin, int& log2)
{
    // Never grows past the capacity; only malformed adjacency could ask for that.
    int keep = mini(n, SeparableKernel::kMaxWeights / 2);
    // Runs downward because slots 2i and 2i + 1 would otherwise overwrite weights not yet read.
    for (int i = keep - 1; i >= 0; i--) {
        float half = k[i] * 0.5f;
        k[2 * i] = half;
        k[2 * i + 1] = half;
    }
    n = 2 * keep;
    origin *= 2;
    log2 += 1;
}

// Folds (or drops) the `count` weights past the high end of an axis.
void mergeHigh(float* k, int& n, int count, bool black)
{
    if (count <= 0) return;
    if (count >= n) {
        n = 0;
        return;
    }
    int inside = n - count;
    if (!black) {
        float s = 0.0f;
        for (int i = inside; i < n; i++) s += k[i];
        // With origin 6, four weights and 8 texels, count is 2 and k[1] takes in k[2] + k[3], so
        // the axis total is kept.
        k[inside - 1] += s;
    }
    n = inside;
}

// Folds (or drops) the `count` weights before the low end of an axis.
void mergeLow(float* k, int& n, int& origin, int count, bool black)
{
    if (count <= 0) return;
    origin = 0;
    if (count >= n) {
        n = 0;
        return;
    }
    if (!black) {
        float s = 0.0f;
        for (int i = 0; i < count; i++) s += k[i];
        // Must come before the shift, which moves this first inside weight to index 0.
        k[count] += s;
    }
    dropFront(k, n, count);
}

} // namespace

float SeparableKernel::weight() const { return sumOf(ku, uw) * sumOf(kv, vw); }

void SeparableKernel::stripZeros()
{
    int lead = 0;
    while (lead < uw && ku[lead] == 0.0f) lead++;
    dropFront(ku, uw, lead);
    u += lead;
    while (uw > 0 && ku[uw - 1] == 0.0f) uw--;

    lead = 0;
    while (lead < vw && kv[lead] == 0.0f) lead++;
    dropFront(kv, vw, lead);
    v += lead;
    while (vw > 0 && kv[vw - 1] == 0.0f) vw--;
}

void SeparableKernel::downresU() { downres(ku, uw, u, ulog2); }
void SeparableKernel::downresV() { downres(kv, vw, v, vlog2); }
void SeparableKernel::upresU() { upres(ku, uw, u, ulog2); }
void SeparableKernel::upresV() { upres(kv, vw, v, vlog2); }

void SeparableKernel::flipU()
{
    // Texel t maps to resU() - 1 - t, so the old last texel becomes the first: 8 texels, u = 1 and
    // uw = 3 give u = 4.
    u = resU() - u - uw;
    std::reverse(ku, ku + uw);
}

void SeparableKernel::flipV()
{
    v = resV() - v - vw;
    std::reverse(kv, kv + vw);
}

void SeparableKernel::swapUV()
{
    std::swap(ulog2, vlog2);
    std::swap(u, v);
    std::swap(uw, vw);
    int n = maxi(uw, vw);
    for (int i = 0; i < n; i++) std::swap(ku[i], kv[i]);
}

void SeparableKernel::rotate(int r)
{
    // Masking wraps negative turns too, so -1 acts as 3. Flips come before the swap because they
    // need the axis's own resolution.
    switch (r & 3) {
    case 0: return;
    case 1: flipU(); swapUV(); break;
    case 2: flipU(); flipV(); break;
    case 3: flipV(); swapUV(); break;
    }
    rot = (rot + r) & 3;
}

void SeparableKernel::mergeRight(bool black) { mergeHigh(ku, uw, u + uw - resU(), black); }
void SeparableKernel::mergeTop(bool black) { mergeHigh(kv, vw, v + vw - resV(), black); }
void SeparableKernel::mergeLeft(bool black) { mergeLow(ku, uw, u, -u, black); }
void SeparableKernel::mergeBottom(bool black) { mergeLow(kv, vw, v, -v, black); }

void SeparableKernel::splitRight(SeparableKernel& piece)
{
    // Needs pastRight() to hold, as a negative w would lengthen the kernel. With u = 6, uw = 4 and
    // 8 texels, two weights stay and two go to the piece at u = 0. The v axis is copied whole, so
    // the piece may still overhang there.
    int w = u + uw - resU();
    if (w < uw) {
        piece = *this;
        piece.u = 0;
        piece.uw = w;
        std::copy(ku + (uw - w), ku + uw, piece.ku);
        piece.rot = 0;
        uw -= w;
    } else {
        piece = *this;
        // Wholly beyond the edge, the kernel moves unsplit and keeps `rot`: u = 9 on 8 texels
        // becomes 1.
        piece.u -= resU();
        uw = 0;
        u = 0;
    }
}

void SeparableKernel::splitLeft(SeparableKernel& piece)
{
    int w = -u;
    if (w < uw) {
        piece = *this;
        piece.u = resU() - w;
        piece.uw = w;
        piece.rot = 0;
        dropFront(ku, uw, w);
        u = 0;
    } else {
        piece = *this;
        piece.u += resU();
        uw = 0;
        u = 0;
    }
}

void SeparableKernel::splitTop(SeparableKernel& piece)
{
    int w = v + vw - resV();
    if (w < vw) {
        piece = *this;
        piece.v = 0;
        piece.vw = w;
        std::copy(kv + (vw - w), kv + vw, piece.kv);
        piece.rot = 0;
        vw -= w;
    } else {
        piece = *this;
        piece.v -= resV();
        vw = 0;
        v = 0;
    }
}

void SeparableKernel::splitBottom(SeparableKernel& piece)
{
    int w = -v;
    if (w < vw) {
        piece = *this;
        piece.v = resV() - w;
        piece.vw = w;
        piece.rot = 0;
        dropFront(kv, vw, w);
        v = 0;
    } else {
        piece = *this;
        piece.v += resV();
        vw = 0;
        v = 0;
    }
}

bool SeparableKernel::toSubface(int e)
{
    // A one-texel axis can't be halved, so its weights are split first and the decrement brings it
    // back to one texel.
    if (ulog2 == 0) upresU();
    if (vlog2 == 0) upresV();
    if (ulog2 > 0) ulog2--;
    if (vlog2 > 0) vlog2--;
    // Read after the halving, so these are the subface's sizes. From 8 texels a side, a piece at u
    // = 5, v = 6 crossing edge 0 lands at u = 1, v = 2 in the subface that isn't primary.
    int ru = resU(), rv = resV();
    bool primary = false;
    switch (e & 3) {
    case 0:
        primary = u < ru;
        v -= rv;
        if (!primary) u -= ru;
        break;
    case 1:
        primary = v < rv;
        if (!primary) v -= rv;
        break;
    case 2:
        primary = u >= ru;
        if (primary) u -= ru;
        break;
    case 3:
        primary = v >= rv;
        u -= ru;
        if (primary) v -= rv;
        break;
    }
    return primary;
}

void SeparableKernel::toMainface(int e)
{
    // Offsets use the subface's size, half the main face's, so they must be added before the log2
    // values grow.
    switch (e & 3) {
    case 0: v += resV(); break;
    case 1: break;
    case 2: u += resU(); break;
    case 3:
        u += resU();
        v += resV();
        break;
    }
    ulog2++;
    vlog2++;
}

float SeparableKernel::makeSymmetric(float w0)
{
    if (ulog2 > vlog2) {
        while (ulog2 > vlog2) downresU();
    } else {
        while (vlog2 > ulog2) downresV();
    }
    int m = mini(uw, vw);
    uw = vw = m;
    float sum = 0.0f;
    for (int i = 0; i < m; i++) {
        float s = ku[i] + kv[i];
        ku[i] = kv[i] = s;
        sum += s;
    }
    float wn = sum * sum;
    float scale = wn == 0.0f ? 1.0f : w0 / wn;
    if (scale >= 1.0f) return wn;
    // The result's magnitude is limited to that of w0: wn = 4 with w0 = 1 scales by 0.25, while w0
    // = -6 only flips the sign and returns -4.
    if (scale < -1.0f) {
        for (int i = 0; i < m; i++) ku[i] = -ku[i];
        return -wn;
    }
    for (int i = 0; i < m; i++) ku[i] *= scale;
    return w0;
}

void SeparableKernel::clipToFace()
{
    // Same effect as dropping the weights at black borders on every side.
    mergeLeft(true);
    mergeRight(true);
    mergeBottom(true);
    mergeTop(true);
}

} // namespace Filtering

PTEX_NAMESPACE_END

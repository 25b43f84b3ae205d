// Column envelope writer: the loop behind traceEnvelope, over plain pointers.
//
// For one channel, each run of samples that stay in one column becomes that
// column's record: y1 = smallest value, y2 = largest. Columns skipped between
// two runs get y1 and y2 on the straight line between their neighbours.
// No host calls, no allocation; the caller has checked every index.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/numeric.h"

namespace traceEnvelope {

// Channel count: the row count times 0.25, truncated.
inline int32_t channelCount(int32_t rows) {
    return plugin::trunc32(static_cast<double>(rows) * 0.25);
}

// Range of the column values, for checking every record index before any
// write. lo and hi are meaningful only when nanCount is 0 (then no value is
// NaN); nanCount is non-zero when any value is NaN.
struct ColumnRange {
    double lo;
    double hi;
    int64_t nanCount;
};

inline ColumnRange scanColumns(const double* cols, int32_t n) {
    int32_t i = 0;
    double lo = cols[0], hi = cols[0];
    int64_t nanCount = 0;
#if defined(__SSE2__)
    // Eight running minima and maxima, so the compare chains overlap. The
    // range only bounds the record indices, so the sign of a zero does not
    // matter here.
    __m128d lo0 = _mm_set1_pd(lo), lo1 = lo0, lo2 = lo0, lo3 = lo0;
    __m128d hi0 = lo0, hi1 = lo0, hi2 = lo0, hi3 = lo0;
    __m128d nan = _mm_setzero_pd();
    for (; i + 8 <= n; i += 8) {
        const __m128d a = _mm_loadu_pd(cols + i), b = _mm_loadu_pd(cols + i + 2);
        const __m128d c = _mm_loadu_pd(cols + i + 4), d = _mm_loadu_pd(cols + i + 6);
        lo0 = _mm_min_pd(a, lo0);
        lo1 = _mm_min_pd(b, lo1);
        lo2 = _mm_min_pd(c, lo2);
        lo3 = _mm_min_pd(d, lo3);
        hi0 = _mm_max_pd(a, hi0);
        hi1 = _mm_max_pd(b, hi1);
        hi2 = _mm_max_pd(c, hi2);
        hi3 = _mm_max_pd(d, hi3);
        nan = _mm_or_pd(nan, _mm_or_pd(_mm_cmpunord_pd(a, b), _mm_cmpunord_pd(c, d)));
    }
    lo0 = _mm_min_pd(_mm_min_pd(lo0, lo1), _mm_min_pd(lo2, lo3));
    hi0 = _mm_max_pd(_mm_max_pd(hi0, hi1), _mm_max_pd(hi2, hi3));
    double l[2], h[2];
    _mm_storeu_pd(l, lo0);
    _mm_storeu_pd(h, hi0);
    lo = l[0] < l[1] ? l[0] : l[1];
    hi = h[0] > h[1] ? h[0] : h[1];
    nanCount += _mm_movemask_pd(nan) != 0;
#endif
    for (; i < n; ++i) {
        const double c = cols[i];
        lo = c < lo ? c : lo;
        hi = c > hi ? c : hi;
        nanCount += c != c;
    }
    // A NaN first value would stick in lo and hi; it is counted all the same.
    if (cols[0] != cols[0]) nanCount += 1;
    return ColumnRange{lo, hi, nanCount};
}

// Record index of column c for channel index h with K channels.
inline int64_t recordOf(int32_t c, int32_t K, int32_t h) {
    return (static_cast<int64_t>(c) - 1) * K + h;
}

// Writes one closed run into record k(cur) and interpolates the columns
// strictly between prev and cur when cur lies to the right of prev + 1.
inline void closeRun(double* buffer, int32_t K, int32_t h, int32_t cur, int32_t prev, double lo, double hi) {
    double* rc = buffer + 4 * recordOf(cur, K, h);
    rc[1] = lo;
    rc[3] = hi;
    if (static_cast<int64_t>(prev) + 1 < cur) {
        const double* rp = buffer + 4 * recordOf(prev, K, h);
        const double span = static_cast<double>(cur) - static_cast<double>(prev);
        for (int32_t j = prev + 1; j < cur; ++j) {
            const double t = (static_cast<double>(j) - static_cast<double>(prev)) / span;
            const double w = 1.0 - t;
            double* rj = buffer + 4 * recordOf(j, K, h);
            const double w1 = w * rp[1];
            const double t1 = t * rc[1];
            rj[1] = w1 + t1;
            const double w2 = w * rp[3];
            const double t2 = t * rc[3];
            rj[3] = w2 + t2;
        }
    }
}

// Running extremes of one run, kept in four lanes so that four compare
// chains run side by side instead of one. Lane l folds every fourth sample
// (in order) with the same updates as the single-chain loop:
//   if (lo > v) lo = v;  if (v > hi) hi = v;
// Each lane therefore holds the first value, in its own order, that reaches
// the lane's extreme. Combined, the extreme value is the same as the single
// chain's; only its sign can differ, when the extreme is zero and the run
// holds both +0 and -0 (the single chain keeps the first zero it meets).
// That case is detected and the run is folded again in plain order.
struct Extremes {
    double lo[4];
    double hi[4];

    void start(double v) {
        for (int l = 0; l < 4; ++l) lo[l] = hi[l] = v;
    }
    void add(int l, double v) {
        if (lo[l] > v) lo[l] = v;
        if (v > hi[l]) hi[l] = v;
    }
};

inline uint64_t signBit(double v) {
    uint64_t b;
    __builtin_memcpy(&b, &v, sizeof b);
    return b >> 63;
}

// Combines the lanes; false when a zero extreme's sign is ambiguous.
inline bool combine(const Extremes& e, double& lo, double& hi) {
    lo = e.lo[0];
    hi = e.hi[0];
    for (int l = 1; l < 4; ++l) {
        if (lo > e.lo[l]) lo = e.lo[l];
        if (e.hi[l] > hi) hi = e.hi[l];
    }
    if (lo == 0.0)
        for (int l = 0; l < 4; ++l)
            if (e.lo[l] == 0.0 && signBit(e.lo[l]) != signBit(lo)) return false;
    if (hi == 0.0)
        for (int l = 0; l < 4; ++l)
            if (e.hi[l] == 0.0 && signBit(e.hi[l]) != signBit(hi)) return false;
    return true;
}

inline double valueOf(double s, double gain, double offset) {
    double v = s * gain;
    return v + offset;
}

// The extremes of samples first..last (inclusive) folded in plain order.
inline void foldInOrder(const double* samples, int32_t first, int32_t last, double gain, double offset, double& lo,
                        double& hi) {
    lo = hi = valueOf(samples[first], gain, offset);
    for (int32_t i = first; i <= last; ++i) {
        const double v = valueOf(samples[i], gain, offset);
        if (lo > v) lo = v;
        if (v > hi) hi = v;
    }
}

// The whole call: n samples (n >= 1), values s * gain + offset.
inline void run(double* buffer, int32_t K, int32_t h, const double* cols, const double* samples, int32_t n,
                double gain, double offset) {
    int32_t cur = plugin::trunc32(cols[0]);
    int32_t prev = cur;
    double curD = static_cast<double>(cur);
    Extremes ext;
    ext.start(valueOf(samples[0], gain, offset));
    int32_t runStart = 0;

    auto closeCurrent = [&](int32_t runEnd) {
        double lo, hi;
        if (!combine(ext, lo, hi)) foldInOrder(samples, runStart, runEnd, gain, offset, lo, hi);
        closeRun(buffer, K, h, cur, prev, lo, hi);
    };

    int32_t i = 0;
    while (i < n) {
        // Four samples at a time while all four stay in the current run.
#if defined(__SSE2__)
        if (i + 4 <= n) {
            const __m128d cv = _mm_set1_pd(curD), g = _mm_set1_pd(gain), o = _mm_set1_pd(offset);
            __m128d lo01 = _mm_loadu_pd(ext.lo), lo23 = _mm_loadu_pd(ext.lo + 2);
            __m128d hi01 = _mm_loadu_pd(ext.hi), hi23 = _mm_loadu_pd(ext.hi + 2);
            while (i + 4 <= n) {
                const __m128d c01 = _mm_loadu_pd(cols + i), c23 = _mm_loadu_pd(cols + i + 2);
                const int same = _mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(c01, cv), _mm_cmpeq_pd(c23, cv)));
                if (same != 3) break;
                // v = s * gain + offset, each step rounded; then the same
                // updates as the plain loop: min(v, lo) keeps lo unless v < lo.
                const __m128d v01 = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(samples + i), g), o);
                const __m128d v23 = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(samples + i + 2), g), o);
                lo01 = _mm_min_pd(v01, lo01);
                lo23 = _mm_min_pd(v23, lo23);
                hi01 = _mm_max_pd(v01, hi01);
                hi23 = _mm_max_pd(v23, hi23);
                i += 4;
            }
            _mm_storeu_pd(ext.lo, lo01);
            _mm_storeu_pd(ext.lo + 2, lo23);
            _mm_storeu_pd(ext.hi, hi01);
            _mm_storeu_pd(ext.hi + 2, hi23);
        }
#else
        while (i + 4 <= n && (cols[i] == curD) & (cols[i + 1] == curD) & (cols[i + 2] == curD) &
                                 (cols[i + 3] == curD)) {
            ext.add(0, valueOf(samples[i], gain, offset));
            ext.add(1, valueOf(samples[i + 1], gain, offset));
            ext.add(2, valueOf(samples[i + 2], gain, offset));
            ext.add(3, valueOf(samples[i + 3], gain, offset));
            i += 4;
        }
#endif
        if (i >= n) break;
        // One sample by the plain rule: it either extends the run or closes it.
        const double col = cols[i];
        const double v = valueOf(samples[i], gain, offset);
        if (col != curD) {
            closeCurrent(i - 1 < runStart ? runStart : i - 1);
            prev = cur;
            cur = plugin::trunc32(col);
            curD = static_cast<double>(cur);
            ext.start(v);
            runStart = i;
        }
        ext.add(0, v);
        ++i;
    }
    closeCurrent(n - 1);
}

}  // namespace traceEnvelope

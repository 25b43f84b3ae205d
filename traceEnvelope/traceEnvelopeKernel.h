// Column envelope writer: the loop behind traceEnvelope, over plain pointers.
//
// For one channel, each run of samples that stay in one column becomes that
// column's record: y1 = smallest value, y2 = largest. Columns skipped between
// two runs get y1 and y2 on the straight line between their neighbours.
// The two vector loops (the column range scan and the four-samples-at-a-time
// fold) are compiled once per instruction set and chosen at run time from one
// table, as recurStream's are (common/dispatch.h); every variant does the
// same IEEE operations in the same order, so only the speed differs.
// No host calls, no allocation; the caller has checked every index.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TRACEENVELOPE_X86 1
#else
#define TRACEENVELOPE_X86 0
#endif

#include "common/dispatch.h"
#include "common/numeric.h"

// Every product and every sum is rounded on its own: no fused multiply-add,
// even in the functions compiled for instruction sets that have one.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

#define TRACEENVELOPE_INLINE inline __attribute__((always_inline))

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

// The scan with vectors of one instruction set: Lanes::scan folds elements
// 0 .. (n rounded down to 8) - 1 into lo, hi and a NaN flag; the rest are
// folded one by one. The range only bounds the record indices, so the sign
// of a zero does not matter here.
template <class Lanes>
TRACEENVELOPE_INLINE ColumnRange scanColumnsBody(const double* cols, int32_t n) {
    double lo = cols[0], hi = cols[0];
    int64_t nanCount = 0;
    int32_t i = Lanes::scan(cols, n, lo, hi, nanCount);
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

// The whole call with vectors of one instruction set: n samples (n >= 1),
// values s * gain + offset. Lanes::fold folds four samples at a time into the
// four lanes of ext while all four stay in the current column, and returns
// where it stopped.
template <class Lanes>
TRACEENVELOPE_INLINE void runBody(double* buffer, int32_t K, int32_t h, const double* cols, const double* samples,
                                  int32_t n, double gain, double offset) {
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
        i = Lanes::fold(ext, cols, samples, i, n, curD, gain, offset);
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

// Plain code in the build's own instruction set.
struct ScalarLanes {
    static TRACEENVELOPE_INLINE int32_t scan(const double*, int32_t, double&, double&, int64_t&) { return 0; }
    static TRACEENVELOPE_INLINE int32_t fold(Extremes& ext, const double* cols, const double* samples, int32_t i,
                                             int32_t n, double curD, double gain, double offset) {
        while (i + 4 <= n && (cols[i] == curD) & (cols[i + 1] == curD) & (cols[i + 2] == curD) &
                                 (cols[i + 3] == curD)) {
            ext.add(0, valueOf(samples[i], gain, offset));
            ext.add(1, valueOf(samples[i + 1], gain, offset));
            ext.add(2, valueOf(samples[i + 2], gain, offset));
            ext.add(3, valueOf(samples[i + 3], gain, offset));
            i += 4;
        }
        return i;
    }
};

// W column values side by side (GCC's vector extensions): the operations
// below compile to the vectors of whichever instruction set the function
// that inlines them is compiled for.
template <int W>
struct ColumnVec {
    typedef double type __attribute__((vector_size(8 * W)));
    typedef int64_t mask __attribute__((vector_size(8 * W)));
};

// The column range scan of one vector width: four vectors of W values a
// round, so four compare chains overlap; folds elements 0 .. (n rounded
// down to 4W) - 1 into lo, hi (which hold cols[0] on entry) and the NaN
// count, and returns where it stopped. a < lo ? a : lo is the processor's
// minimum instruction, operand for operand (likewise the maximum).
template <int W>
TRACEENVELOPE_INLINE int32_t scanLanes(const double* cols, int32_t n, double& lo, double& hi, int64_t& nanCount) {
    typedef typename ColumnVec<W>::type V;
    typedef typename ColumnVec<W>::mask M;
    V lo0 = V{} + lo, lo1 = lo0, lo2 = lo0, lo3 = lo0;
    V hi0 = lo0, hi1 = lo0, hi2 = lo0, hi3 = lo0;
    M nan = M{};
    int32_t i = 0;
    for (; i + 4 * W <= n; i += 4 * W) {
        V a, b, c, d;
        __builtin_memcpy(&a, cols + i, sizeof a);
        __builtin_memcpy(&b, cols + i + W, sizeof b);
        __builtin_memcpy(&c, cols + i + 2 * W, sizeof c);
        __builtin_memcpy(&d, cols + i + 3 * W, sizeof d);
        lo0 = a < lo0 ? a : lo0;
        lo1 = b < lo1 ? b : lo1;
        lo2 = c < lo2 ? c : lo2;
        lo3 = d < lo3 ? d : lo3;
        hi0 = a > hi0 ? a : hi0;
        hi1 = b > hi1 ? b : hi1;
        hi2 = c > hi2 ? c : hi2;
        hi3 = d > hi3 ? d : hi3;
        nan |= (a != a) | (b != b) | (c != c) | (d != d);
    }
    lo0 = lo1 < lo0 ? lo1 : lo0;
    lo2 = lo3 < lo2 ? lo3 : lo2;
    lo0 = lo2 < lo0 ? lo2 : lo0;
    hi0 = hi1 > hi0 ? hi1 : hi0;
    hi2 = hi3 > hi2 ? hi3 : hi2;
    hi0 = hi2 > hi0 ? hi2 : hi0;
    int64_t anyNan = 0;
    for (int k = 0; k < W; ++k) {
        lo = lo0[k] < lo ? lo0[k] : lo;
        hi = hi0[k] > hi ? hi0[k] : hi;
        anyNan |= nan[k];
    }
    nanCount += anyNan != 0;
    return i;
}

#if TRACEENVELOPE_X86
// The vector loops of each instruction set are functions of their own,
// compiled for that set and called once per run of samples (not inlined into
// the shared bodies above, which are compiled for the build's baseline).

// Two lanes per register: lanes 0-1 and 2-3 of the extremes; the scan folds
// 8 elements a round.
struct Sse2Lanes {
    __attribute__((target("sse2"))) static int32_t scan(const double* cols, int32_t n, double& lo, double& hi,
                                                        int64_t& nanCount) {
        return scanLanes<2>(cols, n, lo, hi, nanCount);
    }
    __attribute__((target("sse2"))) static int32_t fold(Extremes& ext, const double* cols,
                                                                             const double* samples, int32_t i,
                                                                             int32_t n, double curD, double gain,
                                                                             double offset) {
        if (i + 4 > n) return i;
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
        return i;
    }
};

// All four lanes in one register; the scan folds 16 elements per round.
struct Avx2Lanes {
    __attribute__((target("avx2"))) static int32_t scan(const double* cols, int32_t n, double& lo, double& hi,
                                                        int64_t& nanCount) {
        return scanLanes<4>(cols, n, lo, hi, nanCount);
    }
    __attribute__((target("avx2"))) static int32_t fold(Extremes& ext, const double* cols,
                                                                             const double* samples, int32_t i,
                                                                             int32_t n, double curD, double gain,
                                                                             double offset) {
        if (i + 4 > n) return i;
        const __m256d cv = _mm256_set1_pd(curD), g = _mm256_set1_pd(gain), o = _mm256_set1_pd(offset);
        __m256d lo = _mm256_loadu_pd(ext.lo), hi = _mm256_loadu_pd(ext.hi);
        // Eight samples a round while all eight stay in the column: lanes
        // 0-3 take samples i .. i+3 and then i+4 .. i+7, in order.
        while (i + 8 <= n) {
            const __m256d c0 = _mm256_loadu_pd(cols + i), c1 = _mm256_loadu_pd(cols + i + 4);
            const __m256d same = _mm256_and_pd(_mm256_cmp_pd(c0, cv, _CMP_EQ_OQ), _mm256_cmp_pd(c1, cv, _CMP_EQ_OQ));
            if (_mm256_movemask_pd(same) != 15) break;
            const __m256d v0 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(samples + i), g), o);
            const __m256d v1 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(samples + i + 4), g), o);
            lo = _mm256_min_pd(v1, _mm256_min_pd(v0, lo));
            hi = _mm256_max_pd(v1, _mm256_max_pd(v0, hi));
            i += 8;
        }
        while (i + 4 <= n) {
            const __m256d c0 = _mm256_loadu_pd(cols + i);
            if (_mm256_movemask_pd(_mm256_cmp_pd(c0, cv, _CMP_EQ_OQ)) != 15) break;
            const __m256d v0 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(samples + i), g), o);
            lo = _mm256_min_pd(v0, lo);
            hi = _mm256_max_pd(v0, hi);
            i += 4;
        }
        _mm256_storeu_pd(ext.lo, lo);
        _mm256_storeu_pd(ext.hi, hi);
        return i;
    }
};
#endif

typedef ColumnRange (*ScanFn)(const double* cols, int32_t n);
typedef void (*RunFn)(double* buffer, int32_t K, int32_t h, const double* cols, const double* samples, int32_t n,
                      double gain, double offset);

// One pair of functions per instruction set.
struct Loops {
    ScanFn scan;
    RunFn run;
};

namespace variants {
#if TRACEENVELOPE_X86
inline ColumnRange scanAvx2(const double* cols, int32_t n) {
    return scanColumnsBody<Avx2Lanes>(cols, n);
}
inline void runAvx2(double* buffer, int32_t K, int32_t h, const double* cols,
                                                    const double* samples, int32_t n, double gain, double offset) {
    runBody<Avx2Lanes>(buffer, K, h, cols, samples, n, gain, offset);
}
inline ColumnRange scanSse2(const double* cols, int32_t n) {
    return scanColumnsBody<Sse2Lanes>(cols, n);
}
inline void runSse2(double* buffer, int32_t K, int32_t h, const double* cols,
                                                    const double* samples, int32_t n, double gain, double offset) {
    runBody<Sse2Lanes>(buffer, K, h, cols, samples, n, gain, offset);
}
#endif
inline ColumnRange scanScalar(const double* cols, int32_t n) { return scanColumnsBody<ScalarLanes>(cols, n); }
inline void runScalar(double* buffer, int32_t K, int32_t h, const double* cols, const double* samples, int32_t n,
                      double gain, double offset) {
    runBody<ScalarLanes>(buffer, K, h, cols, samples, n, gain, offset);
}
}  // namespace variants

// Widest first; the last entry runs everywhere. The loops compare and fold
// four lanes of extremes, which AVX2 holds in one register, so AVX-512 adds
// nothing here: a processor with it runs the AVX2 entry (and says so).
constexpr plugin::Variant<Loops> kVariants[] = {
#if TRACEENVELOPE_X86
    {plugin::InstructionSet::Avx2, {variants::scanAvx2, variants::runAvx2}},
    {plugin::InstructionSet::Sse2, {variants::scanSse2, variants::runSse2}},
#endif
    {plugin::InstructionSet::Scalar, {variants::scanScalar, variants::runScalar}},
};

// The instruction set the plug-in uses on this processor.
inline plugin::InstructionSet chooseVariant() {
    return plugin::widest(kVariants).set;
}

// Range of the column values (n >= 1), with at most the instruction set
// `wanted`; `ran` receives the set that ran.
inline ColumnRange scanColumnsWith(plugin::InstructionSet wanted, const double* cols, int32_t n,
                                   plugin::InstructionSet* ran = nullptr) {
    const plugin::Variant<Loops>& v = plugin::choose(kVariants, wanted);
    if (ran) *ran = v.set;
    return v.fn.scan(cols, n);
}

inline ColumnRange scanColumns(const double* cols, int32_t n) {
    return scanColumnsWith(plugin::InstructionSet::Avx512, cols, n);
}

// The whole call (n >= 1) with at most the instruction set `wanted`; returns
// the set that ran.
inline plugin::InstructionSet runWith(plugin::InstructionSet wanted, double* buffer, int32_t K, int32_t h,
                                      const double* cols, const double* samples, int32_t n, double gain,
                                      double offset) {
    const plugin::Variant<Loops>& v = plugin::choose(kVariants, wanted);
    v.fn.run(buffer, K, h, cols, samples, n, gain, offset);
    return v.set;
}

inline void run(double* buffer, int32_t K, int32_t h, const double* cols, const double* samples, int32_t n,
                double gain, double offset) {
    runWith(plugin::InstructionSet::Avx512, buffer, K, h, cols, samples, n, gain, offset);
}

}  // namespace traceEnvelope

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

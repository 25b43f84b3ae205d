// Carried-state recursive filter: the loop behind recurStream, over plain
// pointers.
//
// For every sample x of every channel (column of the block), in direct form I:
//   y = b0*x; y = y + b[k+1]*xh[k] (k = 0..N-1); y = y - a[k+1]*yh[k] (k = 0..N-1);
//   if a0 != 1, y = y / a0;
// then the channel's input and output histories (N values each, newest first,
// channel j at elements j*N .. j*N+N-1) move one place towards the old end
// and take x and y in element 0.
//
// Two ways to run it, with the same bits:
// - literal(): rows outer, channels inner, every value read from storage when
//   it is used and every history shifted in memory at every step. This order
//   decides the result when the histories share storage with each other or
//   with the other inputs, so such calls always take it.
// - fast(): each channel over the whole block with its histories in registers,
//   written back once; several channels side by side in SIMD lanes. Each lane
//   does the same IEEE operations in the same order as the literal loop, so
//   only the speed differs. The widest vectors the processor offers are chosen
//   at run time (AVX-512, AVX2, SSE2 on x86), so one binary runs everywhere.
//
// No host calls, no allocation, no state; the caller has checked the sizes.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/numeric.h"

// Every product and every sum is rounded on its own: no fused multiply-add,
// even where a build forgets -ffp-contract=off and a wider instruction set
// (AVX-512 has its own fused instructions) is switched on for a function.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

// Lanes need GCC's vector extensions with __builtin_shufflevector (GCC 12,
// clang); other compilers get the one-channel path.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
#define RECURSTREAM_LANES 1
#define RECURSTREAM_INLINE inline __attribute__((always_inline))
#else
#define RECURSTREAM_LANES 0
#define RECURSTREAM_INLINE inline
#endif

#if RECURSTREAM_LANES && (defined(__x86_64__) || defined(__i386__))
#define RECURSTREAM_X86 1
#else
#define RECURSTREAM_X86 0
#endif

namespace recurStream {

// Orders up to this bound keep their histories in registers (or a fixed
// local array); higher orders filter one channel at a time in the caller's
// history storage.
constexpr int32_t kLocalOrder = 16;

// The plain loop, step by step in the order that defines the result.
inline void literal(const double* b, const double* a, const double* x, double* out, double* yh, double* xh,
                    int32_t N, int32_t R, int32_t C) {
    for (int64_t i = 0; i < R; ++i) {
        for (int64_t j = 0; j < C; ++j) {
            const int64_t h = j * N;
            const int64_t e = i + j * R;
            double y = b[0] * x[e];
            for (int64_t k = 0; k < N; ++k) y = y + b[k + 1] * xh[h + k];
            for (int64_t k = 0; k < N; ++k) y = y - a[k + 1] * yh[h + k];
            if (a[0] != 1.0) y = y / a[0];
            out[e] = y;
            for (int64_t m = N - 1; m >= 1; --m) {
                xh[h + m] = xh[h + m - 1];
                yh[h + m] = yh[h + m - 1];
            }
            xh[h] = x[e];
            yh[h] = y;
        }
    }
}

// One channel after another over the whole block, histories shifted in the
// caller's storage: the same result as literal() when nothing overlaps.
// Used for orders above kLocalOrder.
inline void byChannel(const double* b, const double* a, const double* x, double* out, double* yh, double* xh,
                      int32_t N, int32_t R, int32_t C) {
    const double a0 = a[0];
    const bool divide = a0 != 1.0;
    for (int64_t j = 0; j < C; ++j) {
        const double* xc = x + j * R;
        double* oc = out + j * R;
        double* xhc = xh + j * N;
        double* yhc = yh + j * N;
        for (int64_t i = 0; i < R; ++i) {
            const double xv = xc[i];
            double y = b[0] * xv;
            for (int64_t k = 0; k < N; ++k) y = y + b[k + 1] * xhc[k];
            for (int64_t k = 0; k < N; ++k) y = y - a[k + 1] * yhc[k];
            if (divide) y = y / a0;
            oc[i] = y;
            for (int64_t m = N - 1; m >= 1; --m) {
                xhc[m] = xhc[m - 1];
                yhc[m] = yhc[m - 1];
            }
            xhc[0] = xv;
            yhc[0] = y;
        }
    }
}

#if RECURSTREAM_LANES
namespace lanes {

// W doubles, one channel per lane (W = 1: a plain double).
template <int W>
struct Vec {
    typedef double type __attribute__((vector_size(8 * W)));
};
template <>
struct Vec<1> {
    typedef double type;
};

template <int W>
RECURSTREAM_INLINE void load(typename Vec<W>::type& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

template <int W>
RECURSTREAM_INLINE void store(double* p, const typename Vec<W>::type& v) {
    std::memcpy(p, &v, sizeof v);
}

// Every lane set to s, bit for bit (no arithmetic, so -0 and NaN keep their bits).
template <int W>
RECURSTREAM_INLINE void splat(typename Vec<W>::type& v, double s) {
    double t[W];
    for (int l = 0; l < W; ++l) t[l] = s;
    std::memcpy(&v, t, sizeof v);
}

// In-register transpose of a W x W tile: on entry t[l] holds W consecutive
// samples of channel l; on return t[s] holds sample s of the W channels
// (and the other way round). Pure data movement.
template <int W>
RECURSTREAM_INLINE void transpose(typename Vec<W>::type (&t)[W]) {
    typedef typename Vec<W>::type V;
    if constexpr (W == 2) {
        const V r0 = t[0], r1 = t[1];
        t[0] = __builtin_shufflevector(r0, r1, 0, 2);
        t[1] = __builtin_shufflevector(r0, r1, 1, 3);
    } else if constexpr (W == 4) {
        const V p0 = __builtin_shufflevector(t[0], t[1], 0, 4, 2, 6);
        const V p1 = __builtin_shufflevector(t[0], t[1], 1, 5, 3, 7);
        const V p2 = __builtin_shufflevector(t[2], t[3], 0, 4, 2, 6);
        const V p3 = __builtin_shufflevector(t[2], t[3], 1, 5, 3, 7);
        t[0] = __builtin_shufflevector(p0, p2, 0, 1, 4, 5);
        t[1] = __builtin_shufflevector(p1, p3, 0, 1, 4, 5);
        t[2] = __builtin_shufflevector(p0, p2, 2, 3, 6, 7);
        t[3] = __builtin_shufflevector(p1, p3, 2, 3, 6, 7);
    } else if constexpr (W == 8) {
        V p[8], q[8];
#pragma GCC unroll 4
        for (int r = 0; r < 8; r += 2) {
            p[r] = __builtin_shufflevector(t[r], t[r + 1], 0, 8, 2, 10, 4, 12, 6, 14);
            p[r + 1] = __builtin_shufflevector(t[r], t[r + 1], 1, 9, 3, 11, 5, 13, 7, 15);
        }
#pragma GCC unroll 2
        for (int r = 0; r < 8; r += 4) {
            q[r] = __builtin_shufflevector(p[r], p[r + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            q[r + 1] = __builtin_shufflevector(p[r + 1], p[r + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            q[r + 2] = __builtin_shufflevector(p[r], p[r + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            q[r + 3] = __builtin_shufflevector(p[r + 1], p[r + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            t[r] = __builtin_shufflevector(q[r], q[r + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            t[r + 4] = __builtin_shufflevector(q[r], q[r + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
}

// Coefficients broadcast to every lane, the order n (<= CAP) and whether to
// divide by a0.
template <int W, int CAP>
struct Coefficients {
    typename Vec<W>::type b[CAP + 1];
    typename Vec<W>::type a[CAP + 1];
    int n;
    bool divide;
};

template <int W, int CAP>
RECURSTREAM_INLINE void coefficients(Coefficients<W, CAP>& c, const double* b, const double* a, int n) {
    for (int k = 0; k <= n; ++k) {
        splat<W>(c.b[k], b[k]);
        splat<W>(c.a[k], a[k]);
    }
    c.n = n;
    c.divide = a[0] != 1.0;
}

// The order as the loops see it: a constant for the orders compiled one by
// one (FIXED: n == CAP), else the run-time value.
template <int CAP, bool FIXED>
RECURSTREAM_INLINE int orderOf(int n) {
    return FIXED ? CAP : n;
}

// count (<= W) consecutive steps of G lane groups. xs/ys: histories, newest
// first; xt[g][s]: the inputs of step s; yt[g][s] receives its outputs.
template <int W, int G, int CAP, bool FIXED>
RECURSTREAM_INLINE void steps(const Coefficients<W, CAP>& c, typename Vec<W>::type (&xs)[G][CAP],
                              typename Vec<W>::type (&ys)[G][CAP], const typename Vec<W>::type (&xt)[G][W],
                              typename Vec<W>::type (&yt)[G][W], int count) {
    typedef typename Vec<W>::type V;
    const int n = orderOf<CAP, FIXED>(c.n);
    const bool divide = c.divide;
#pragma GCC unroll 8
    for (int s = 0; s < count; ++s) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            V y = c.b[0] * xt[g][s];
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k) y = y + c.b[k + 1] * xs[g][k];
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k) y = y - c.a[k + 1] * ys[g][k];
            if (divide) y = y / c.a[0];
            yt[g][s] = y;
#pragma GCC unroll 16
            for (int m = n - 1; m >= 1; --m) {
                xs[g][m] = xs[g][m - 1];
                ys[g][m] = ys[g][m - 1];
            }
            xs[g][0] = xt[g][s];
            ys[g][0] = y;
        }
    }
}

// Filters G*W channels from j0 over all R rows: G vectors of W channels side
// by side, histories in registers (or a small local array), written back at
// the end. With PARTIAL (G = 1) only the first `used` lanes are channels; the
// other lanes repeat the last of them and nothing of theirs is stored.
template <int W, int G, int CAP, bool FIXED, bool PARTIAL>
RECURSTREAM_INLINE void group(const Coefficients<W, CAP>& c, const double* x, double* out, double* yh, double* xh,
                              int64_t R, int64_t j0, int used) {
    typedef typename Vec<W>::type V;
    const int64_t n = orderOf<CAP, FIXED>(c.n);
    int64_t ch[G * W];
    for (int l = 0; l < G * W; ++l) ch[l] = j0 + (PARTIAL && l >= used ? used - 1 : l);
    auto real = [used](int lane) { return !PARTIAL || lane < used; };

    V xs[G][CAP], ys[G][CAP];
    for (int g = 0; g < G; ++g) {
        for (int64_t k = 0; k < n; ++k) {
            double tx[W], ty[W];
            for (int l = 0; l < W; ++l) {
                tx[l] = xh[ch[g * W + l] * n + k];
                ty[l] = yh[ch[g * W + l] * n + k];
            }
            std::memcpy(&xs[g][k], tx, sizeof(V));
            std::memcpy(&ys[g][k], ty, sizeof(V));
        }
    }

    int64_t i = 0;
    for (; i + W <= R; i += W) {
        V xt[G][W], yt[G][W];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 8
            for (int l = 0; l < W; ++l) load<W>(xt[g][l], x + ch[g * W + l] * R + i);
            transpose<W>(xt[g]);
        }
        steps<W, G, CAP, FIXED>(c, xs, ys, xt, yt, W);
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            transpose<W>(yt[g]);
#pragma GCC unroll 8
            for (int l = 0; l < W; ++l)
                if (real(g * W + l)) store<W>(out + ch[g * W + l] * R + i, yt[g][l]);
        }
    }
    if (i < R) {
        // Fewer than W rows left: the same tile through a zero-padded copy.
        const int rest = static_cast<int>(R - i);
        V xt[G][W], yt[G][W] = {};
        for (int g = 0; g < G; ++g) {
            double tile[W * W] = {};
            for (int l = 0; l < W; ++l)
                for (int s = 0; s < rest; ++s) tile[l * W + s] = x[ch[g * W + l] * R + i + s];
            for (int l = 0; l < W; ++l) load<W>(xt[g][l], tile + l * W);
            transpose<W>(xt[g]);
        }
        steps<W, G, CAP, FIXED>(c, xs, ys, xt, yt, rest);
        for (int g = 0; g < G; ++g) {
            transpose<W>(yt[g]);
            double tile[W * W];
            for (int l = 0; l < W; ++l) store<W>(tile + l * W, yt[g][l]);
            for (int l = 0; l < W; ++l)
                if (real(g * W + l))
                    for (int s = 0; s < rest; ++s) out[ch[g * W + l] * R + i + s] = tile[l * W + s];
        }
    }

    for (int g = 0; g < G; ++g) {
        for (int64_t k = 0; k < n; ++k) {
            double tx[W], ty[W];
            std::memcpy(tx, &xs[g][k], sizeof(V));
            std::memcpy(ty, &ys[g][k], sizeof(V));
            for (int l = 0; l < W; ++l) {
                if (!real(g * W + l)) continue;
                xh[ch[g * W + l] * n + k] = tx[l];
                yh[ch[g * W + l] * n + k] = ty[l];
            }
        }
    }
}

// All C channels: groups of G*W channels, then the rest W at a time, the
// last vector only partly used.
template <int W, int G, int CAP, bool FIXED>
RECURSTREAM_INLINE void channels(const double* b, const double* a, const double* x, double* out, double* yh,
                                 double* xh, int32_t N, int64_t R, int64_t C) {
    Coefficients<W, CAP> c;
    coefficients<W, CAP>(c, b, a, N);
    int64_t j = 0;
    for (; j + G * W <= C; j += G * W) group<W, G, CAP, FIXED, false>(c, x, out, yh, xh, R, j, G * W);
    for (; j < C; j += W) {
        const int used = C - j < W ? static_cast<int>(C - j) : W;
        group<W, 1, CAP, FIXED, true>(c, x, out, yh, xh, R, j, used);
    }
}

// Orders up to kFixedOrders are compiled one by one, with every loop over the
// order unrolled; orders above, up to kLocalOrder, share one body that keeps
// the histories in a local array of kLocalOrder vectors.
constexpr int kFixedOrders = 8;

template <int W, int G, int NN = 1>
RECURSTREAM_INLINE void byOrder(const double* b, const double* a, const double* x, double* out, double* yh,
                                double* xh, int32_t N, int32_t R, int32_t C) {
    if (N == NN) {
        channels<W, G, NN, true>(b, a, x, out, yh, xh, N, R, C);
    } else if constexpr (NN < kFixedOrders) {
        byOrder<W, G, NN + 1>(b, a, x, out, yh, xh, N, R, C);
    } else {
        channels<W, G, kLocalOrder, false>(b, a, x, out, yh, xh, N, R, C);
    }
}

// One function per instruction set; the lanes compile to that set's vectors.
#if RECURSTREAM_X86
__attribute__((target("avx512f"))) inline void runAvx512(const double* b, const double* a, const double* x,
                                                        double* out, double* yh, double* xh, int32_t N, int32_t R,
                                                        int32_t C) {
    byOrder<8, 2>(b, a, x, out, yh, xh, N, R, C);
}

__attribute__((target("avx2"))) inline void runAvx2(const double* b, const double* a, const double* x, double* out,
                                                    double* yh, double* xh, int32_t N, int32_t R, int32_t C) {
    byOrder<4, 2>(b, a, x, out, yh, xh, N, R, C);
}

#if !defined(__SSE2__)
// 32-bit builds without SSE2 in their baseline.
__attribute__((target("sse2"))) inline void runSse2(const double* b, const double* a, const double* x, double* out,
                                                    double* yh, double* xh, int32_t N, int32_t R, int32_t C) {
    byOrder<2, 2>(b, a, x, out, yh, xh, N, R, C);
}
#endif
#endif

// Two-lane vectors in the build's own instruction set (SSE2 on x86-64).
inline void runBaseline(const double* b, const double* a, const double* x, double* out, double* yh, double* xh,
                        int32_t N, int32_t R, int32_t C) {
    byOrder<2, 2>(b, a, x, out, yh, xh, N, R, C);
}

}  // namespace lanes
#endif  // RECURSTREAM_LANES

// The instruction set the fast path uses on this processor.
enum class Variant { Avx512, Avx2, Sse2, Baseline };

inline Variant chooseVariant() {
#if RECURSTREAM_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Variant::Avx512;
    if (__builtin_cpu_supports("avx2")) return Variant::Avx2;
#if !defined(__SSE2__)
    if (__builtin_cpu_supports("sse2")) return Variant::Sse2;
#endif
#endif
    return Variant::Baseline;
}

inline const char* variantName(Variant v) {
    switch (v) {
        case Variant::Avx512: return "avx512f (8 channels per vector)";
        case Variant::Avx2: return "avx2 (4 channels per vector)";
        case Variant::Sse2: return "sse2 (2 channels per vector)";
        case Variant::Baseline: break;
    }
#if RECURSTREAM_LANES && defined(__SSE2__)
    return "sse2 (2 channels per vector)";
#elif RECURSTREAM_LANES
    return "baseline (2 channels per vector)";
#else
    return "scalar (one channel at a time)";
#endif
}

// The fast path with a given instruction set, for tests and benchmarks; a set
// the processor lacks falls back to a narrower one. Nothing may overlap.
inline void fastWith(Variant v, const double* b, const double* a, const double* x, double* out, double* yh,
                     double* xh, int32_t N, int32_t R, int32_t C) {
    if (R <= 0 || C <= 0) return;
    if (N > kLocalOrder) {
        byChannel(b, a, x, out, yh, xh, N, R, C);
        return;
    }
#if RECURSTREAM_X86
    const Variant available = chooseVariant();
    if (v == Variant::Avx512 && available == Variant::Avx512) {
        lanes::runAvx512(b, a, x, out, yh, xh, N, R, C);
        return;
    }
    if ((v == Variant::Avx512 || v == Variant::Avx2) &&
        (available == Variant::Avx512 || available == Variant::Avx2)) {
        lanes::runAvx2(b, a, x, out, yh, xh, N, R, C);
        return;
    }
#if !defined(__SSE2__)
    if (v != Variant::Baseline && available != Variant::Baseline) {
        lanes::runSse2(b, a, x, out, yh, xh, N, R, C);
        return;
    }
#endif
#else
    (void)v;
#endif
#if RECURSTREAM_LANES
    lanes::runBaseline(b, a, x, out, yh, xh, N, R, C);
#else
    byChannel(b, a, x, out, yh, xh, N, R, C);
#endif
}

// The fast path with the widest instruction set available.
inline void fast(const double* b, const double* a, const double* x, double* out, double* yh, double* xh, int32_t N,
                 int32_t R, int32_t C) {
    fastWith(chooseVariant(), b, a, x, out, yh, xh, N, R, C);
}

// True when the histories, which are written, share storage with each other
// or with anything the call reads. Only the elements a call uses count.
inline bool sharesStorage(const double* b, const double* a, const double* x, const double* yh, const double* xh,
                          int32_t N, int32_t R, int32_t C) {
    if (R <= 0 || C <= 0) return false;
    const size_t nCoef = static_cast<size_t>(N) + 1;
    const size_t nHist = static_cast<size_t>(N) * static_cast<size_t>(C);
    const size_t nBlock = static_cast<size_t>(R) * static_cast<size_t>(C);
    const double* written[2] = {yh, xh};
    for (const double* w : written)
        if (plugin::overlaps(w, nHist, b, nCoef) || plugin::overlaps(w, nHist, a, nCoef) ||
            plugin::overlaps(w, nHist, x, nBlock))
            return true;
    return plugin::overlaps(yh, nHist, xh, nHist);
}

// The whole call: the literal loop where storage is shared, else the fast path.
inline void run(const double* b, const double* a, const double* x, double* out, double* yh, double* xh, int32_t N,
                int32_t R, int32_t C) {
    if (sharesStorage(b, a, x, yh, xh, N, R, C))
        literal(b, a, x, out, yh, xh, N, R, C);
    else
        fast(b, a, x, out, yh, xh, N, R, C);
}

}  // namespace recurStream

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

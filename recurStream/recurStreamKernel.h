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
//   at run time (AVX-512, AVX2, SSE2 on x86), so one binary runs everywhere;
//   64-bit ARM has one set, NEON, which the build's own code already uses.
//
// No host calls, no allocation, no state; the caller has checked the sizes.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/dispatch.h"
#include "common/numeric.h"
#include "recurStream/recurStreamLanes.h"

// Every product and every sum is rounded on its own.
#include "common/exactArithmeticBegin.h"

namespace recurStream {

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
// Used for orders above kMaxOrderInRegisters.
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

// The fast path compiled for one instruction set: every channel with its
// histories in registers, W channels per vector. Nothing may overlap.
typedef void (*FastFn)(const double* b, const double* a, const double* x, double* out, double* yh, double* xh,
                       int32_t N, int32_t R, int32_t C);

namespace variants {

// The lanes body with V's lanes and groups: each variant below only adds the
// target attribute its vectors need.
#if RECURSTREAM_LANES
template <class V, int NN>
RECURSTREAM_INLINE void body(const double* b, const double* a, const double* x, double* out, double* yh, double* xh,
                             int32_t N, int32_t R, int32_t C) {
    lanes::channels<V::kLanes, V::kGroups, NN, NN <= lanes::kFixedOrders>(b, a, x, out, yh, xh, N, R, C);
}
#endif

// One function per order and instruction set: kLanes channels per vector,
// kGroups vectors in flight, the kGroups that measured fastest for each. AVX-512's 32
// registers hold four groups' whole output histories; with AVX2's and
// SSE2's 16, eight groups with only their newest outputs in registers ran
// 1.1-1.2x faster than three or four with whole histories (64 channels x
// 1024 rows, N = 4), while for AVX-512 eight such groups gained nothing.
// Orders 9-16, known only at run time, read every older input and output
// back from the tile buffer in every variant.
#if RECURSTREAM_LANES && PLUGIN_X86
struct Avx512 {
    static constexpr int kLanes = 8, kGroups = 4;
    template <int NN>
    __attribute__((target("avx512f"), noinline)) static void run(const double* b, const double* a, const double* x,
                                                          double* out, double* yh, double* xh, int32_t N, int32_t R,
                                                          int32_t C) {
        body<Avx512, NN>(b, a, x, out, yh, xh, N, R, C);
    }
};

struct Avx2 {
    static constexpr int kLanes = 4, kGroups = 8;
    template <int NN>
    __attribute__((target("avx2"), noinline)) static void run(const double* b, const double* a, const double* x,
                                                          double* out, double* yh, double* xh, int32_t N, int32_t R,
                                                          int32_t C) {
        body<Avx2, NN>(b, a, x, out, yh, xh, N, R, C);
    }
};

struct Sse2 {
    static constexpr int kLanes = 2, kGroups = 8;
    template <int NN>
    __attribute__((target("sse2"), noinline)) static void run(const double* b, const double* a, const double* x,
                                                          double* out, double* yh, double* xh, int32_t N, int32_t R,
                                                          int32_t C) {
        body<Sse2, NN>(b, a, x, out, yh, xh, N, R, C);
    }
};
#endif

// 64-bit ARM: the same two-lane body as SSE2 in 128-bit NEON registers, with
// SSE2's grouping (not measured on ARM processors, which have 32 such
// registers against SSE2's 16).
#if RECURSTREAM_LANES && PLUGIN_NEON
struct Neon {
    static constexpr int kLanes = 2, kGroups = 8;
    template <int NN>
    __attribute__((noinline)) static void run(const double* b, const double* a, const double* x, double* out,
                                              double* yh, double* xh, int32_t N, int32_t R, int32_t C) {
        body<Neon, NN>(b, a, x, out, yh, xh, N, R, C);
    }
};
#endif

// The build's own code (the Portable row): portable 2-lane vectors where the
// compiler has vector extensions, else one channel at a time.
#if RECURSTREAM_LANES
struct TwoLane {
    static constexpr int kLanes = 2, kGroups = 2;
    template <int NN>
    __attribute__((noinline)) static void run(const double* b, const double* a, const double* x, double* out,
                                              double* yh, double* xh, int32_t N, int32_t R, int32_t C) {
        body<TwoLane, NN>(b, a, x, out, yh, xh, N, R, C);
    }
};
#endif

inline void portable(const double* b, const double* a, const double* x, double* out, double* yh, double* xh,
                     int32_t N, int32_t R, int32_t C) {
#if RECURSTREAM_LANES
    lanes::byOrder<TwoLane>(b, a, x, out, yh, xh, N, R, C);
#else
    byChannel(b, a, x, out, yh, xh, N, R, C);
#endif
}
#if RECURSTREAM_LANES
constexpr int kPortableLanes = TwoLane::kLanes;
#else
constexpr int kPortableLanes = 1;  // one channel at a time
#endif

}  // namespace variants

// One row of the table: the set, its function and its channels per vector.
struct Row {
    plugin::InstructionSet set;
    FastFn fn;
    int lanes;
};

#if RECURSTREAM_LANES
template <class V>
constexpr Row rowOf(plugin::InstructionSet set) {
    return Row{set, lanes::byOrder<V>, V::kLanes};
}
#endif

// Widest first; the last row runs everywhere.
constexpr Row kVariants[] = {
#if RECURSTREAM_LANES && PLUGIN_X86
    rowOf<variants::Avx512>(plugin::InstructionSet::Avx512),
    rowOf<variants::Avx2>(plugin::InstructionSet::Avx2),
    rowOf<variants::Sse2>(plugin::InstructionSet::Sse2),
#endif
#if RECURSTREAM_LANES && PLUGIN_NEON
    rowOf<variants::Neon>(plugin::InstructionSet::Neon),
#endif
    {plugin::InstructionSet::Portable, variants::portable, variants::kPortableLanes},
};

// Channels per vector in the row that runs for s (a narrower one when the
// processor lacks s).
inline int lanesOf(plugin::InstructionSet s) {
    return plugin::choose(kVariants, s).lanes;
}

// The instruction set fast() uses on this processor.
inline plugin::InstructionSet chooseVariant() {
    return plugin::widest(kVariants).set;
}

// The fast path with at most the instruction set `wanted`: the widest entry
// of kVariants no wider than it that this processor runs. Returns the set
// that ran, so tests and benchmarks can name it (a narrower one when the
// processor lacks `wanted`). Orders above kMaxOrderInRegisters take byChannel() in
// every variant. Nothing may overlap.
inline plugin::InstructionSet fastWith(plugin::InstructionSet wanted, const double* b, const double* a,
                                       const double* x, double* out, double* yh, double* xh, int32_t N, int32_t R,
                                       int32_t C) {
    const Row& v = plugin::choose(kVariants, wanted);
    if (R <= 0 || C <= 0) return v.set;
    if (N > kMaxOrderInRegisters)
        byChannel(b, a, x, out, yh, xh, N, R, C);
    else
        v.fn(b, a, x, out, yh, xh, N, R, C);
    return v.set;
}

// The fast path with the widest instruction set available.
inline plugin::InstructionSet fast(const double* b, const double* a, const double* x, double* out, double* yh,
                                   double* xh, int32_t N, int32_t R, int32_t C) {
    return fastWith(plugin::InstructionSet::Avx512, b, a, x, out, yh, xh, N, R, C);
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

#include "common/exactArithmeticEnd.h"

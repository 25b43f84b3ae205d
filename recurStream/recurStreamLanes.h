// The lanes of recurStream's fast path: W channels side by side in one
// vector of doubles, G such vectors in flight, each lane doing the same IEEE
// operations in the same order as the literal loop.
//
// - Vec<W>: W doubles (W = 1: a plain double); load, store, splat.
// - transpose(): W x W tiles between "W rows of one channel" and "one row of
//   W channels", pure data movement.
// - tiles(): G*W channels over a whole block, a tile of rows at a time
//   through local buffers; channels(): every channel;
//   byOrder(): orders 1..kFixedOrders compiled one by one, higher orders up
//   to kMaxOrderInRegisters in one body, each in a function of its own.
//
// The functions are always inlined, so each compiles to the vectors of the
// instruction set of the function that calls it (see recurStreamKernel.h).
// No host calls, no allocation, no state.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/dispatch.h"  // PLUGIN_X86, and on x86 the non-temporal store builtins used below

// Every product and every sum is rounded on its own.
#include "common/exactArithmeticBegin.h"

// Lanes need GCC's vector extensions with __builtin_shufflevector (GCC 12,
// clang); other compilers get the one-channel path.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
#define RECURSTREAM_LANES 1
#define RECURSTREAM_INLINE inline __attribute__((always_inline))
#else
#define RECURSTREAM_LANES 0
#define RECURSTREAM_INLINE inline
#endif

namespace recurStream {

// The highest order whose histories stay in registers (or a fixed local
// array of this many vectors); higher orders filter one channel at a time in
// the caller's history storage.
constexpr int32_t kMaxOrderInRegisters = 16;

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

// A store that bypasses the caches for whole vectors of 4 or 8 doubles
// (other widths: a plain store): for outputs too large to stay in the
// caches, it spares reading each output line in before writing it. p must
// be aligned to the vector (the instruction faults otherwise); tiles() only
// streams once its tiles lie on that alignment.
template <int W>
RECURSTREAM_INLINE void storeStreaming(double* p, const typename Vec<W>::type& v) {
#if defined(__clang__)
    if constexpr (W == 8 || W == 4) {
        __builtin_nontemporal_store(v, reinterpret_cast<typename Vec<W>::type*>(p));
        return;
    }
#elif PLUGIN_X86
    if constexpr (W == 8) {
        __builtin_ia32_movntpd512(p, v);
        return;
    } else if constexpr (W == 4) {
        __builtin_ia32_movntpd256(p, v);
        return;
    }
#endif
    store<W>(p, v);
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

// Rows per tile in tiles(): a multiple of every W, small enough that a
// tile's outputs of every group, with the outputs before them, stay in the
// first-level cache, large enough that each channel's rows of a tile span
// several cache lines (with column strides that are multiples of 4 KiB the
// same row of every channel shares a cache set; short tiles then measured
// up to 1.45x slower).
constexpr int kTileRows = 128;

// Blocks of more samples than this (1 MiB of input) are read a whole tile
// ahead, and their outputs written past the caches (64 x 16384 to 64 x
// 65536: 1.1-1.3x faster; from 64 x 4096 up no slower, in Octave too, whose
// copy of the output reads it right back).
constexpr int64_t kLargeBlock = int64_t(1) << 17;

// How far ahead the inputs of smaller blocks are asked for: when the block
// comes from memory rather than from a cache (a stream of blocks made some
// time before), 64 x 1024 ran 1.1x faster; when it is in the second-level
// cache already, 1-6% slower. A whole tile ahead cost 5-13% there.
constexpr int kNearRows = 32;

// Asks for the cache line `ahead` rows after p; the address is only
// computed, never read, so it may lie past the block.
RECURSTREAM_INLINE void prefetchAhead(const double* p, int ahead) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + sizeof(double) * ahead));
}

// The input terms of `count` (<= W) consecutive steps of one lane group:
// p[s] = b0*x[s], then + b[k+1]*(the input k+1 steps back), the inputs taken
// from t[] and, before them, from xs (newest first), which then holds the
// newest n inputs.
template <int W, int CAP, bool FIXED>
RECURSTREAM_INLINE void inputTerms(const Coefficients<W, CAP>& c, typename Vec<W>::type (&xs)[CAP],
                                   const typename Vec<W>::type (&t)[W], typename Vec<W>::type* p, int count) {
    typedef typename Vec<W>::type V;
    const int n = orderOf<CAP, FIXED>(c.n);
#pragma GCC unroll 8
    for (int s = 0; s < count; ++s) {
        V y = c.b[0] * t[s];
#pragma GCC unroll 16
        for (int k = 0; k < n; ++k) y = y + c.b[k + 1] * xs[k];
        p[s] = y;
#pragma GCC unroll 16
        for (int m = n - 1; m >= 1; --m) xs[m] = xs[m - 1];
        xs[0] = t[s];
    }
}

// The input terms of `count` (<= W) consecutive steps from tile row r, for
// the orders known only at run time: the inputs go into the tile buffer `in`
// (in[-1 - k]: the input k+1 steps before the tile), and each term reads the
// earlier inputs back from there; moving a history of a run-time length
// along at every step cost a load and a store per element.
template <int W, int CAP>
RECURSTREAM_INLINE void bufferedTerms(const Coefficients<W, CAP>& c, typename Vec<W>::type* in,
                                      const typename Vec<W>::type (&t)[W], typename Vec<W>::type* p, int r,
                                      int count) {
    typedef typename Vec<W>::type V;
    const int n = c.n;
    for (int s = 0; s < count; ++s) in[r + s] = t[s];
    for (int s = 0; s < count; ++s) {
        V y = c.b[0] * t[s];
        const V* older = in + r + s - 1;  // older[-k]: the input k+1 steps back
        for (int k = 0; k < n; ++k) y = y + c.b[k + 1] * older[-k];
        p[s] = y;
    }
}

// The buffers tiles() carries its G groups in. ly[g][kHead + s] holds step
// s of the tile; the kHead entries before it the outputs before the tile,
// newest last. For the orders known only at run time, lx[g] holds the tile's
// inputs the same way; the fixed orders carry them in xs[g] (newest first).
// ys[g] holds the newest outputs (with kOlderInBuffer only ys[g][0]).
//
// More than four groups, or an order known only at run time: only each
// group's newest output in a register, the older ones read back from the
// buffer (so eight groups fit in the registers where whole histories fit
// only four; a history of a run-time length cannot be held in registers at
// all, and moving it along in memory at every step made orders 9-16 five
// times slower than order 8); otherwise every history in registers.
//
// The buffers themselves are locals of tiles(), passed to its steps by
// reference, so that after inlining they are the same locals a single
// function would have (the fixed orders' xs and ys then live in registers).
template <int W, int G, int CAP, bool FIXED>
struct TileBuffers {
    typedef typename Vec<W>::type V;
    static constexpr int kHead = CAP;
    static constexpr bool kOlderInBuffer = G > 4 || !FIXED;
    typedef V Inputs[G][FIXED ? CAP : 1];                          // xs
    typedef V InputTile[G][FIXED ? 1 : kHead + kTileRows];         // lx
    typedef V OutputTile[G][kHead + kTileRows];                    // ly
    typedef V Outputs[G][CAP];                                     // ys
};

// Where the tile buffers hold group g's input k+1 steps before the tile: xs
// for the fixed orders, before the tile in lx for the others.
template <int W, int G, int CAP, bool FIXED>
RECURSTREAM_INLINE typename Vec<W>::type& olderInput(typename TileBuffers<W, G, CAP, FIXED>::Inputs& xs,
                                                      typename TileBuffers<W, G, CAP, FIXED>::InputTile& lx, int g,
                                                      int k) {
    if constexpr (FIXED)
        return xs[g][k];
    else
        return lx[g][TileBuffers<W, G, CAP, FIXED>::kHead - 1 - k];
}

// The histories of the G*W channels ch[] into the tile buffers: the inputs
// into xs or lx (olderInput), the outputs before the tile in ly and into ys.
template <int W, int G, int CAP, bool FIXED>
RECURSTREAM_INLINE void loadHistories(int n, const int64_t (&ch)[G * W], const double* yh, const double* xh,
                                      typename TileBuffers<W, G, CAP, FIXED>::Inputs& xs,
                                      typename TileBuffers<W, G, CAP, FIXED>::InputTile& lx,
                                      typename TileBuffers<W, G, CAP, FIXED>::OutputTile& ly,
                                      typename TileBuffers<W, G, CAP, FIXED>::Outputs& ys) {
    typedef TileBuffers<W, G, CAP, FIXED> B;
    for (int g = 0; g < G; ++g) {
        for (int k = 0; k < n; ++k) {
            double tx[W], ty[W];
            for (int l = 0; l < W; ++l) {
                tx[l] = xh[ch[g * W + l] * n + k];
                ty[l] = yh[ch[g * W + l] * n + k];
            }
            std::memcpy(&olderInput<W, G, CAP, FIXED>(xs, lx, g, k), tx, sizeof tx);
            std::memcpy(&ly[g][B::kHead - 1 - k], ty, sizeof ty);
        }
        if constexpr (B::kOlderInBuffer) {
            if (n > 0) ys[g][0] = ly[g][B::kHead - 1];
        } else
            for (int k = 0; k < n; ++k) ys[g][k] = ly[g][B::kHead - 1 - k];
    }
}

// The histories back from the tile buffers into the channels' storage; with
// PARTIAL only the lanes below `used`.
template <int W, int G, int CAP, bool FIXED, bool PARTIAL>
RECURSTREAM_INLINE void storeHistories(int n, const int64_t (&ch)[G * W], int used, double* yh, double* xh,
                                       typename TileBuffers<W, G, CAP, FIXED>::Inputs& xs,
                                       typename TileBuffers<W, G, CAP, FIXED>::InputTile& lx,
                                       const typename TileBuffers<W, G, CAP, FIXED>::OutputTile& ly) {
    for (int g = 0; g < G; ++g) {
        for (int k = 0; k < n; ++k) {
            double tx[W], ty[W];
            std::memcpy(tx, &olderInput<W, G, CAP, FIXED>(xs, lx, g, k), sizeof tx);
            std::memcpy(ty, &ly[g][TileBuffers<W, G, CAP, FIXED>::kHead - 1 - k], sizeof ty);
            for (int l = 0; l < W; ++l) {
                if (PARTIAL && g * W + l >= used) continue;
                xh[ch[g * W + l] * n + k] = tx[l];
                yh[ch[g * W + l] * n + k] = ty[l];
            }
        }
    }
}

// The inputs pass over one tile of `rows` rows (`whole` of them in W x W
// tiles) read from src[]: each group's W x W tiles transposed (lanes =
// channels) and each step's input terms (b0*x, then + b[k]*x[-k]), which
// never wait on an earlier output, worked out into ly. With `prefetch`, the
// inputs `ahead` rows on are asked for while these are read.
template <int W, int G, int CAP, bool FIXED>
RECURSTREAM_INLINE void inputTile(const Coefficients<W, CAP>& c, const double* const (&src)[G * W], int rows,
                                  int whole, bool prefetch, int ahead,
                                  typename TileBuffers<W, G, CAP, FIXED>::Inputs& xs,
                                  typename TileBuffers<W, G, CAP, FIXED>::InputTile& lx,
                                  typename TileBuffers<W, G, CAP, FIXED>::OutputTile& ly) {
    typedef typename TileBuffers<W, G, CAP, FIXED>::V V;
    constexpr int kHead = TileBuffers<W, G, CAP, FIXED>::kHead;
    // The input terms of `count` steps of group g from tile row r, the
    // W x W tile t transposed.
    auto termsOf = [&](int g, const V (&t)[W], int r, int count) __attribute__((always_inline)) {
        if constexpr (FIXED)
            inputTerms<W, CAP, FIXED>(c, xs[g], t, ly[g] + kHead + r, count);
        else
            bufferedTerms<W, CAP>(c, lx[g] + kHead, t, ly[g] + kHead + r, r, count);
    };
#pragma GCC unroll 1
    for (int g = 0; g < G; ++g) {
        for (int r = 0; r < whole; r += W) {
            V t[W];
#pragma GCC unroll 8
            for (int l = 0; l < W; ++l) load<W>(t[l], src[g * W + l] + r);
            if (prefetch)
#pragma GCC unroll 8
                for (int l = 0; l < W; ++l) prefetchAhead(src[g * W + l] + r, ahead);
            transpose<W>(t);
            termsOf(g, t, r, W);
        }
        if (whole < rows) {
            // Fewer than W rows left: through a zero-padded copy.
            double tile[W * W] = {};
            for (int l = 0; l < W; ++l)
                for (int s = 0; s < rows - whole; ++s) tile[l * W + s] = src[g * W + l][whole + s];
            V t[W];
            for (int l = 0; l < W; ++l) load<W>(t[l], tile + l * W);
            transpose<W>(t);
            termsOf(g, t, whole, rows - whole);
        }
    }
}

// The outputs pass over one tile of `rows` steps: each step's output terms
// (- a[k]*y[-k], then / a0), each step waiting on the last; G vectors in
// flight so that this chain does not hold up the pipes. The outputs replace
// the input terms in ly, after the last n outputs of the tile before; with
// kOlderInBuffer only each group's newest output stays in a register (ys[g][0])
// and the older ones are read back from ly.
template <int W, int G, int CAP, bool FIXED>
RECURSTREAM_INLINE void outputTile(const Coefficients<W, CAP>& c, int rows,
                                   typename TileBuffers<W, G, CAP, FIXED>::OutputTile& ly,
                                   typename TileBuffers<W, G, CAP, FIXED>::Outputs& ys) {
    typedef TileBuffers<W, G, CAP, FIXED> B;
    typedef typename B::V V;
    constexpr int kHead = B::kHead;
    const int n = orderOf<CAP, FIXED>(c.n);
    const bool divide = c.divide;
    for (int s = 0; s < rows; ++s) {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            V y = ly[g][kHead + s] - c.a[1] * ys[g][0];
            if constexpr (B::kOlderInBuffer) {
                const V* older = ly[g] + kHead + s - 1;  // older[-k]: the output k+1 steps back
                // Read the older outputs back from the buffer: left to
                // itself the compiler carries them over in registers,
                // which spills every group's history again.
                asm("" : "+r"(older));
#pragma GCC unroll 16
                for (int k = 1; k < n; ++k) y = y - c.a[k + 1] * older[-k];
            } else {
#pragma GCC unroll 16
                for (int k = 1; k < n; ++k) y = y - c.a[k + 1] * ys[g][k];
#pragma GCC unroll 16
                for (int m = n - 1; m >= 1; --m) ys[g][m] = ys[g][m - 1];
            }
            if (divide) y = y / c.a[0];
            ly[g][kHead + s] = y;
            ys[g][0] = y;
        }
    }
}

// The outputs of one tile of `rows` rows (`whole` of them in W x W tiles)
// transposed back into the channels' columns dst[] (with PARTIAL only the
// lanes below `used`; with `streaming` past the caches); then the tile's
// last n outputs (and, for the orders known only at run time, inputs) become
// the ones before the next tile.
template <int W, int G, int CAP, bool FIXED, bool PARTIAL>
RECURSTREAM_INLINE void storeTile(int n, double* const (&dst)[G * W], int rows, int whole, int used, bool streaming,
                                  typename TileBuffers<W, G, CAP, FIXED>::InputTile& lx,
                                  typename TileBuffers<W, G, CAP, FIXED>::OutputTile& ly) {
    typedef typename TileBuffers<W, G, CAP, FIXED>::V V;
    constexpr int kHead = TileBuffers<W, G, CAP, FIXED>::kHead;
    auto real = [used](int lane) { return !PARTIAL || lane < used; };
#pragma GCC unroll 1
    for (int g = 0; g < G; ++g) {
        const V* outs = ly[g] + kHead;
        // The whole vectors, each loop with one kind of store.
        auto wholeVectors = [&](auto streamed) __attribute__((always_inline)) {
            for (int r = 0; r < whole; r += W) {
                V t[W];
#pragma GCC unroll 8
                for (int s = 0; s < W; ++s) t[s] = outs[r + s];
                transpose<W>(t);
#pragma GCC unroll 8
                for (int l = 0; l < W; ++l) {
                    if (!real(g * W + l)) continue;
                    if constexpr (decltype(streamed)::value)
                        storeStreaming<W>(dst[g * W + l] + r, t[l]);
                    else
                        store<W>(dst[g * W + l] + r, t[l]);
                }
            }
        };
        if (streaming)
            wholeVectors(std::true_type());
        else
            wholeVectors(std::false_type());
        if (whole < rows) {
            V t[W] = {};
            for (int s = 0; s < rows - whole; ++s) t[s] = outs[whole + s];
            transpose<W>(t);
            double tile[W * W];
            for (int l = 0; l < W; ++l) store<W>(tile + l * W, t[l]);
            for (int l = 0; l < W; ++l)
                if (real(g * W + l))
                    for (int s = 0; s < rows - whole; ++s) dst[g * W + l][whole + s] = tile[l * W + s];
        }
        // The tile's last n outputs become the outputs before the next
        // (with fewer than n rows, partly the ones before this tile:
        // copied forwards, every value is read before it is replaced).
        for (int m = 0; m < n; ++m) {
            ly[g][kHead - n + m] = ly[g][kHead + rows - n + m];
            if constexpr (!FIXED) lx[g][kHead - n + m] = lx[g][kHead + rows - n + m];
        }
    }
}

// Filters G vectors of W channels (`used` channels from j0; with PARTIAL the
// lanes from `used` on repeat the last channel and nothing of theirs is
// stored) over all R rows, a tile of rows at a time, in three passes over
// each tile with the same operations in the same order as the literal loop:
// inputTile (the input terms), outputTile (the recursion) and storeTile (the
// outputs transposed back into the channels' columns).
template <int W, int G, int CAP, bool FIXED, bool PARTIAL>
RECURSTREAM_INLINE void tiles(const Coefficients<W, CAP>& c, const double* x, double* out, double* yh, double* xh,
                              int64_t R, int64_t j0, int used, bool large) {
    typedef TileBuffers<W, G, CAP, FIXED> B;
    const int n = orderOf<CAP, FIXED>(c.n);
    int64_t ch[G * W];
    for (int l = 0; l < G * W; ++l) ch[l] = j0 + (PARTIAL && l >= used ? used - 1 : l);

    typename B::Inputs xs;
    typename B::InputTile lx;
    typename B::OutputTile ly;
    typename B::Outputs ys = {};
    loadHistories<W, G, CAP, FIXED>(n, ch, yh, xh, xs, lx, ly, ys);

    // When every channel's column starts at the same offset within a vector
    // (R a multiple of W), a first tile shorter by that offset puts every
    // later tile's vectors on the vector alignment of the output; blocks too
    // large for the caches then write their whole vectors past the caches.
    const uintptr_t base = reinterpret_cast<uintptr_t>(out + j0 * R);
    const bool even = R % W == 0 && base % sizeof(double) == 0;
    const int skew = even ? static_cast<int>(base / sizeof(double) % W) : 0;
    const bool stream = large && even && (W == 4 || W == 8);
    auto tileRows = [R, skew](int64_t i) {
        const int rows = R - i < kTileRows ? static_cast<int>(R - i) : kTileRows;
        return i == 0 && rows > skew ? rows - skew : rows;
    };
    // The inputs some rows ahead, asked for while these are read: with
    // many channels at a large column stride, the processor's own
    // prefetching loses track of the streams. Blocks larger than the
    // second-level cache ask for the next tile's (64 x 65536: 1.3x
    // faster), smaller ones for rows nearer by (see kNearRows).
    const int ahead = large ? kTileRows : kNearRows;
    for (int64_t i = 0; i < R; i += tileRows(i)) {
        const int rows = tileRows(i);
        const int whole = rows - rows % W;
        const double* src[G * W];
        double* dst[G * W];
        for (int l = 0; l < G * W; ++l) {
            src[l] = x + ch[l] * R + i;
            dst[l] = out + ch[l] * R + i;
        }
        inputTile<W, G, CAP, FIXED>(c, src, rows, whole, R - i > ahead, ahead, xs, lx, ly);
        outputTile<W, G, CAP, FIXED>(c, rows, ly, ys);
        storeTile<W, G, CAP, FIXED, PARTIAL>(n, dst, rows, whole, used, stream && (i > 0 || skew == 0), lx, ly);
    }

#if PLUGIN_X86
    // The streamed stores are ordered before whatever the caller writes next.
    if (stream) asm volatile("sfence" ::: "memory");
#endif
    storeHistories<W, G, CAP, FIXED, PARTIAL>(n, ch, used, yh, xh, xs, lx, ly);
}

// The channels from j on: groups of G*W channels, then of G/2*W, ... down
// to single vectors, the last vector only partly used.
template <int W, int G, int CAP, bool FIXED>
RECURSTREAM_INLINE void groups(const Coefficients<W, CAP>& c, const double* x, double* out, double* yh, double* xh,
                               int64_t R, int64_t C, int64_t j, bool large) {
    if constexpr (G > 1) {
        for (; j + G * W <= C; j += G * W) tiles<W, G, CAP, FIXED, false>(c, x, out, yh, xh, R, j, G * W, large);
        groups<W, G / 2, CAP, FIXED>(c, x, out, yh, xh, R, C, j, large);
    } else {
        for (; j < C; j += W) {
            const int used = C - j < W ? static_cast<int>(C - j) : W;
            tiles<W, 1, CAP, FIXED, true>(c, x, out, yh, xh, R, j, used, large);
        }
    }
}

// All C channels, G*W at a time where there are enough (G a power of two).
template <int W, int G, int CAP, bool FIXED>
RECURSTREAM_INLINE void channels(const double* b, const double* a, const double* x, double* out, double* yh,
                                 double* xh, int32_t N, int64_t R, int64_t C) {
    static_assert((G & (G - 1)) == 0, "G halves down to 1");
    Coefficients<W, CAP> c;
    coefficients<W, CAP>(c, b, a, N);
    groups<W, G, CAP, FIXED>(c, x, out, yh, xh, R, C, 0, R * C > kLargeBlock);
}

// Orders up to kFixedOrders are compiled one by one, with every loop over the
// order unrolled; orders above, up to kMaxOrderInRegisters, share one body that keeps
// the histories in a local array of kMaxOrderInRegisters vectors.
constexpr int kFixedOrders = 8;

// Calls Body::run<order>() for the order N: 1..kFixedOrders each its own
// function, higher orders kMaxOrderInRegisters. Each order in a function of
// its own keeps the register allocation of one order's loops from being
// spoilt by the others'.
template <class Body, int NN = 1>
inline void byOrder(const double* b, const double* a, const double* x, double* out, double* yh, double* xh,
                    int32_t N, int32_t R, int32_t C) {
    if (N == NN) {
        Body::template run<NN>(b, a, x, out, yh, xh, N, R, C);
    } else if constexpr (NN < kFixedOrders) {
        byOrder<Body, NN + 1>(b, a, x, out, yh, xh, N, R, C);
    } else {
        Body::template run<kMaxOrderInRegisters>(b, a, x, out, yh, xh, N, R, C);
    }
}

}  // namespace lanes
#endif  // RECURSTREAM_LANES

}  // namespace recurStream

#include "common/exactArithmeticEnd.h"

// Marker-aligned demultiplexer: the loop behind unweave and unweaveMapped,
// over plain pointers.
//
// Data column j holds B interleaved sub-channels in frames of B rows. Level e
// (1, 2, ..., L) works with the weight w = W * 0.5^e (halved once per level),
// demultiplexes the highest data column whose level equals e, and aligns every
// frame on a marker of at least w: when the marker at the carried frame offset
// f falls below w, the frame is rescanned and f becomes the last position that
// reaches w. The frame is copied rotated so that position f lands in the
// group's first column, and then w is taken from the marker at s + f.
//
// One kernel serves both plug-ins; the only difference is the position map
// that names the output column of each aligned position. unweave passes
// IdentityMap, which inlines to column q; unweaveMapped passes PositionMap.
//
// Order of work. Level e at frame k reads and writes only the marker elements
// of frame k, and depends only on level e at frame k-1 (the carried offset)
// and on level e-1 at frame k (the markers it left). So the frames are taken
// in blocks whose markers stay in cache (512 KiB), and every level of a chunk
// of levels runs over one block before the next block starts: every
// comparison and subtraction happens on the same values, in the same
// per-element order, as level after level over all frames. Frames of 8 rows
// on a processor with AVX2 or AVX-512 take runChunkEight instead: the levels
// of a group align a block 8 frames at a time, the markers in registers,
// before the block's copies.
//
// No host calls, no allocation, no state; the gateway has checked every
// index before the call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/dispatch.h"
#include "common/numeric.h"

namespace unweave {

// Aligned position q goes to column q of the group.
struct IdentityMap {
    int32_t column(int32_t q) const { return q; }
};

// Aligned position q goes to column trunc(map[q] - 1) of the group; the
// gateway has checked that this lies in 0 .. B-1 for q = 0 .. B-1.
struct PositionMap {
    const double* map;
    int32_t column(int32_t q) const { return static_cast<int32_t>(map[q] - 1.0); }
};

// The highest level: L starts at 0 and becomes trunc(v) for every element v
// of the list that is greater than L (NaN never is). Elements must be below
// 2^31 (checked by the gateway).
inline int32_t highestLevel(const double* levels, int32_t n) {
    int32_t L = 0;
    for (int32_t j = 0; j < n; ++j)
        if (levels[j] > static_cast<double>(L)) L = plugin::trunc32(levels[j]);
    return L;
}

// True when v is a whole number in 1 .. L, i.e. some level 1 .. L equals it.
inline bool isSelectingLevel(double v, int32_t L) {
    return v >= 1.0 && v <= static_cast<double>(L) && static_cast<double>(static_cast<int32_t>(v)) == v;
}

// The highest data column that any level 1 .. L selects, or -1 when no level
// selects a column. Level e selects the highest j whose element equals e, so
// the highest selected column is the highest j holding a whole level 1 .. L.
inline int32_t highestSelectedColumn(const double* levels, int32_t n, int32_t L) {
    for (int32_t j = n - 1; j >= 0; --j)
        if (isSelectingLevel(levels[j], L)) return j;
    return -1;
}

// What one call works on, as the gateway worked it out.
struct Frames {
    const double* data;  // M rows per data column
    int32_t rows;        // M
    double* markers;     // elements 0 .. R*B-1 are read and written
    int32_t length;      // B, whole, >= 1
    int32_t count;       // R, frames per data column
    double weight;       // W
    const double* levels;
    int32_t levelCount;  // n
    int32_t highest;     // L
};

namespace detail {

constexpr int32_t kLevelChunk = 64;        // levels kept in flight (offsets, weights, columns)
constexpr int32_t kBlockElements = 65536;  // marker elements per block of frames (512 KiB)
constexpr int32_t kBlockFrames = 1024;     // frames aligned before their copy

inline uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Alignment test and rescan for the frame whose markers start at mk: keeps f
// while mk[f] reaches w (or either is NaN); otherwise f becomes the last
// position whose marker reaches w, or stays when none does.
inline int32_t align(const double* mk, int32_t B, int32_t f, double w) {
    if (w > mk[f]) {
        for (int32_t p = B - 1; p >= 0; --p)
            if (mk[p] >= w) return p;
    }
    return f;
}


// Copies one frame (B samples at src) into row 0 of dst, whose columns are R
// apart, in data-row order: rows 0 .. f-1 go to aligned positions B-f .. B-1
// (they wrap to the end of the group), rows f .. B-1 to aligned positions
// 0 .. B-1-f. With B whole, (j - f) + B is a whole number below 2^31, so the
// integer sum equals the sum in double precision. Where the map names one
// column twice, the later row's sample stands.
template <class Map>
inline void copyFrame(const double* src, double* dst, ptrdiff_t R, int32_t B, int32_t f, const Map& map) {
    const int32_t wrap = B - f;
    for (int32_t j = 0; j < f; ++j) dst[map.column(j + wrap) * R] = src[j];
    for (int32_t j = f; j < B; ++j) dst[map.column(j - f) * R] = src[j];
}

// A run of frames that share the offset f is a transpose with a fixed
// rotation: data row j of every frame (aligned position q = (j - f) mod B)
// goes to one output column, map.column(q), frame i to row i. Each variant
// below takes the data rows first .. B-1 of frames 0 .. frames-1 at src
// (frames B apart) and writes them at dst (columns R apart), a tile of rows
// and frames at a time, and hands the rows left over to the next narrower
// variant. Within a tile the rows are stored in increasing order, and tiles
// of lower rows come first, so every frame's samples are written in data-row
// order and, where the map names one column twice, the later row's sample
// stands, as copyFrame has it. Every variant only moves doubles.

// The output column of data row j in a frame with offset f. With B whole,
// (j - f) + B is a whole number below 2^31, so the integer sum equals the
// sum in double precision.
template <class Map>
inline double* columnOf(double* dst, ptrdiff_t R, int32_t B, int32_t f, const Map& map, int32_t j) {
    const int32_t q = j >= f ? j - f : (j - f) + B;
    return dst + static_cast<ptrdiff_t>(map.column(q)) * R;
}

// Frames from..frames-1 of the rows that `to` names (to[t] receives row
// first + t), one sample at a time in data-row order: what a tile leaves.
inline void copyTail(const double* src, double* const* to, int32_t width, ptrdiff_t B, ptrdiff_t from,
                     ptrdiff_t frames) {
    for (ptrdiff_t i = from; i < frames; ++i)
        for (int32_t t = 0; t < width; ++t) to[t][i] = src[i * B + t];
}

template <class Map>
inline void transposeRunScalar(const double* src, double* dst, ptrdiff_t R, int32_t B, ptrdiff_t frames, int32_t f,
                               const Map& map, int32_t first) {
    for (int32_t j = first; j < B; ++j) {
        double* to = columnOf(dst, R, B, f, map, j);
        const double* from = src + j;
        for (ptrdiff_t i = 0; i < frames; ++i, from += B) to[i] = *from;
    }
}

#if PLUGIN_X86
// Asks for the data kPrefetchFrames frames (S doubles each) ahead of `at`,
// so that the reads of later tiles overlap the work on this one. A hint
// only: the address is formed as an integer and may lie past the data,
// which a prefetch never faults on.
constexpr ptrdiff_t kPrefetchFrames = 64;
inline void prefetchAheadOf(const double* at, ptrdiff_t S) {
    const uintptr_t ahead = static_cast<uintptr_t>(kPrefetchFrames * S) * sizeof(double);
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(at) + ahead));
}

// Tiles of 2 rows x 2 frames: two loads, two interleaves, two stores.
template <class Map>
__attribute__((target("sse2"))) void transposeRunSse2(const double* src, double* dst, ptrdiff_t R, int32_t B,
                                                      ptrdiff_t frames, int32_t f, const Map& map, int32_t first) {
    int32_t j = first;
    for (; j + 2 <= B; j += 2) {
        double* const to[2] = {columnOf(dst, R, B, f, map, j), columnOf(dst, R, B, f, map, j + 1)};
        const double* from = src + j;
        ptrdiff_t i = 0;
        for (; i + 2 <= frames; i += 2, from += 2 * static_cast<ptrdiff_t>(B)) {
            const __m128d a = _mm_loadu_pd(from);
            const __m128d b = _mm_loadu_pd(from + B);
            _mm_storeu_pd(to[0] + i, _mm_unpacklo_pd(a, b));
            _mm_storeu_pd(to[1] + i, _mm_unpackhi_pd(a, b));
        }
        copyTail(src + j, to, 2, B, i, frames);
    }
    if (j < B) transposeRunScalar(src, dst, R, B, frames, f, map, j);
}

// Stores rows 0 .. 3 of the 4 frames at from (frames S apart) as
// to[t][i0 .. i0+3], row t to to[t]: pairs interleaved within 128-bit
// halves, then the halves exchanged; the rows are stored in increasing order.
__attribute__((target("avx2"))) inline void storeTransposed4x4(const double* from, ptrdiff_t S, double* const* to,
                                                               ptrdiff_t i0) {
    const __m256d r0 = _mm256_loadu_pd(from), r1 = _mm256_loadu_pd(from + S);
    const __m256d r2 = _mm256_loadu_pd(from + 2 * S), r3 = _mm256_loadu_pd(from + 3 * S);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    _mm256_storeu_pd(to[0] + i0, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(to[1] + i0, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(to[2] + i0, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(to[3] + i0, _mm256_permute2f128_pd(t1, t3, 0x31));
}

// Tiles of 4 rows x 4 frames: pairs interleaved within 128-bit halves, then
// the halves exchanged.
template <class Map>
__attribute__((target("avx2"))) void transposeRunAvx2(const double* src, double* dst, ptrdiff_t R, int32_t B,
                                                      ptrdiff_t frames, int32_t f, const Map& map, int32_t first) {
    int32_t j = first;
    for (; j + 4 <= B; j += 4) {
        double* const to[4] = {columnOf(dst, R, B, f, map, j), columnOf(dst, R, B, f, map, j + 1),
                               columnOf(dst, R, B, f, map, j + 2), columnOf(dst, R, B, f, map, j + 3)};
        const double* from = src + j;
        ptrdiff_t i = 0;
        for (; i + 4 <= frames; i += 4, from += 4 * static_cast<ptrdiff_t>(B)) {
            for (int32_t r = 0; r < 4; ++r) prefetchAheadOf(from + r * static_cast<ptrdiff_t>(B), B);
            storeTransposed4x4(from, B, to, i);
        }
        copyTail(src + j, to, 4, B, i, frames);
    }
    if (j < B) transposeRunSse2(src, dst, R, B, frames, f, map, j);
}

// The unmasked 512-bit interleaves and lane shuffles pass an undefined
// vector through to the instruction, which GCC 12 reports as maybe used
// uninitialized; the same instructions with a full mask and a defined
// pass-through operand say what they do without that.
__attribute__((target("avx512f"))) inline __m512d unpackLo(__m512d a, __m512d b) {
    return _mm512_mask_unpacklo_pd(a, 0xff, a, b);
}
__attribute__((target("avx512f"))) inline __m512d unpackHi(__m512d a, __m512d b) {
    return _mm512_mask_unpackhi_pd(a, 0xff, a, b);
}
// Lanes 0 and 2 (Odd false) or 1 and 3 (Odd true) of a, then the same of b.
template <bool Odd>
__attribute__((target("avx512f"))) inline __m512d lanes(__m512d a, __m512d b) {
    return _mm512_mask_shuffle_f64x2(a, 0xff, a, b, Odd ? 0xdd : 0x88);
}

// Lane q of the result is lane index[q] mod 8 of a.
__attribute__((target("avx512f"))) inline __m512d rotate(__m512i index, __m512d a) {
    return _mm512_mask_permutexvar_pd(a, 0xff, index, a);
}

// Stores the transpose of the 8 x 8 tile r (r[i] lane t = row t of frame
// i) as to[t][i0 .. i0+7]: pairs interleaved within 128-bit lanes, then the
// lanes gathered in two rounds of lane shuffles; the rows are stored in
// increasing order.
__attribute__((target("avx512f"))) inline void storeTransposed8x8(const __m512d (&r)[8], double* const* to,
                                                                  ptrdiff_t i0) {
    // t<2m> holds rows 0, 2, 4, 6 of frames 2m, 2m+1; t<2m+1> rows 1, 3, 5, 7.
    const __m512d t0 = unpackLo(r[0], r[1]), t1 = unpackHi(r[0], r[1]);
    const __m512d t2 = unpackLo(r[2], r[3]), t3 = unpackHi(r[2], r[3]);
    const __m512d t4 = unpackLo(r[4], r[5]), t5 = unpackHi(r[4], r[5]);
    const __m512d t6 = unpackLo(r[6], r[7]), t7 = unpackHi(r[6], r[7]);
    // u0: rows 0, 4 of frames 0-3; u1: rows 2, 6; u2: rows 1, 5; u3: rows 3, 7
    // (u4 .. u7 the same for frames 4-7).
    const __m512d u0 = lanes<false>(t0, t2), u1 = lanes<true>(t0, t2);
    const __m512d u2 = lanes<false>(t1, t3), u3 = lanes<true>(t1, t3);
    const __m512d u4 = lanes<false>(t4, t6), u5 = lanes<true>(t4, t6);
    const __m512d u6 = lanes<false>(t5, t7), u7 = lanes<true>(t5, t7);
    _mm512_storeu_pd(to[0] + i0, lanes<false>(u0, u4));
    _mm512_storeu_pd(to[1] + i0, lanes<false>(u2, u6));
    _mm512_storeu_pd(to[2] + i0, lanes<false>(u1, u5));
    _mm512_storeu_pd(to[3] + i0, lanes<false>(u3, u7));
    _mm512_storeu_pd(to[4] + i0, lanes<true>(u0, u4));
    _mm512_storeu_pd(to[5] + i0, lanes<true>(u2, u6));
    _mm512_storeu_pd(to[6] + i0, lanes<true>(u1, u5));
    _mm512_storeu_pd(to[7] + i0, lanes<true>(u3, u7));
}

// Tiles of 8 rows x 8 frames: pairs interleaved within 128-bit lanes, then
// the lanes gathered in two rounds of lane shuffles. They pay off on long
// runs; on runs shorter than kWideRun frames (a phase that moves every few
// dozen frames) tiles of 4 x 4 measured faster, and those are taken.
constexpr ptrdiff_t kWideRun = 128;
template <class Map>
__attribute__((target("avx512f"))) void transposeRunAvx512(const double* src, double* dst, ptrdiff_t R, int32_t B,
                                                           ptrdiff_t frames, int32_t f, const Map& map,
                                                           int32_t first) {
    if (frames < kWideRun) return transposeRunAvx2(src, dst, R, B, frames, f, map, first);
    const ptrdiff_t S = B;
    int32_t j = first;
    for (; j + 8 <= B; j += 8) {
        double* to[8];
        for (int32_t t = 0; t < 8; ++t) to[t] = columnOf(dst, R, B, f, map, j + t);
        // Whole lines per store where the columns share their alignment.
        ptrdiff_t i = 0;
        if (R % 8 == 0) {
            i = std::min<ptrdiff_t>(frames, ((64 - reinterpret_cast<uintptr_t>(to[0]) % 64) % 64) / 8);
            copyTail(src + j, to, 8, B, 0, i);
        }
        const double* from = src + j + i * S;
        for (; i + 8 <= frames; i += 8, from += 8 * S) {
            for (int32_t r = 0; r < 8; ++r) prefetchAheadOf(from + r * S, S);
            const __m512d r[8] = {_mm512_loadu_pd(from),         _mm512_loadu_pd(from + S),
                                  _mm512_loadu_pd(from + 2 * S), _mm512_loadu_pd(from + 3 * S),
                                  _mm512_loadu_pd(from + 4 * S), _mm512_loadu_pd(from + 5 * S),
                                  _mm512_loadu_pd(from + 6 * S), _mm512_loadu_pd(from + 7 * S)};
            storeTransposed8x8(r, to, i);
        }
        copyTail(src + j, to, 8, B, i, frames);
    }
    if (j < B) transposeRunAvx2(src, dst, R, B, frames, f, map, j);
}
#endif

template <class Map>
using TransposeFn = void (*)(const double* src, double* dst, ptrdiff_t R, int32_t B, ptrdiff_t frames, int32_t f,
                             const Map& map, int32_t first);


// Frames from `begin` up to the next run's begin share the frame offset
// `offset`.
struct Run {
    int32_t begin;
    int32_t offset;
};

// Copies frames k0 .. k1-1 of one data column into the group, as the runs
// runs[0 .. count-1] (runs[0].begin == k0) give their offsets. Frames of one
// level write disjoint output rows, so only the order within a frame
// matters (copyFrame keeps it, and so do the transposing variants). A run of
// four or more frames is a transpose with a fixed rotation, each output
// column worked out once for the run rather than once per frame.
template <class Map>
inline void copyFrames(TransposeFn<Map> transpose, const double* column, double* group, ptrdiff_t R, int32_t B,
                       const Run* runs, int32_t count, int32_t k1, const Map& map) {
    for (int32_t r = 0; r < count; ++r) {
        const int32_t begin = runs[r].begin, end = r + 1 < count ? runs[r + 1].begin : k1, f = runs[r].offset;
        if (end - begin < 4) {
            for (int32_t k = begin; k < end; ++k)
                copyFrame(column + static_cast<ptrdiff_t>(k) * B, group + k, R, B, f, map);
        } else {
            transpose(column + static_cast<ptrdiff_t>(begin) * B, group + begin, R, B, end - begin, f, map, 0);
        }
    }
}

// Alignment and marker update for frames k0 .. k1-1 of one level; the
// offsets go to runs[0 .. count-1], a new run wherever the offset changes.
// With Track, returns a nonzero value when some update changed a marker's
// bits.
//
// Four frames whose markers at the carried offset all pass the test (none
// below w) keep the offset, so they are tested together and updated one
// after the other; any other four are taken frame by frame. Either way each
// frame sees the same test and the same subtraction as in the frame-by-frame
// loop.
template <bool Track>
inline uint64_t alignFrames(double* markers, int32_t B, int32_t k0, int32_t k1, int32_t& offset, double w, Run* runs,
                            int32_t& count) {
    const ptrdiff_t S = B;
    int32_t f = offset;
    uint64_t changed = 0;
    int32_t n = 0;
    runs[n++] = Run{k0, f};
    const auto take = [&](double* m, double before) {
        const double after = before - w;
        *m = after;
        if (Track) changed |= bitsOf(before) ^ bitsOf(after);
    };
    for (int32_t k = k0; k < k1;) {
        double* m = markers + k * S + f;
        if (k1 - k >= 4) {
            const double a = m[0], b = m[S], c = m[2 * S], d = m[3 * S];
            if (!((w > a) | (w > b) | (w > c) | (w > d))) {
                take(m, a);
                take(m + S, b);
                take(m + 2 * S, c);
                take(m + 3 * S, d);
                k += 4;
                continue;
            }
        }
        for (const int32_t stop = std::min(k + 4, k1); k < stop; ++k) {
            double* mk = markers + k * S;
            const int32_t p = align(mk, B, f, w);
            if (p != f) {
                f = p;
                if (runs[n - 1].begin == k)
                    runs[n - 1].offset = f;
                else
                    runs[n++] = Run{k, f};
            }
            take(mk + f, mk[f]);
        }
    }
    offset = f;
    count = n;
    return changed;
}

// One level over frames k0 .. k1-1: align each frame and take w from the
// marker at its offset, then copy the frames into the group of data column g
// when g >= 0, kBlockFrames frames at a time. The copy reads data and writes
// output only, the alignment reads and writes markers only, so doing a
// stretch of alignments before its copies changes no value. Returns true
// when some marker update changed a marker's bits; that is only looked at,
// and only worked out, when halving leaves w as it is.
template <class Map>
inline bool levelPass(TransposeFn<Map> transpose, const Frames& in, double* out, int32_t g, int32_t k0, int32_t k1,
                      int32_t& offset, double w, const Map& map) {
    const int32_t B = in.length;
    const ptrdiff_t R = in.count;
    const bool settling = bitsOf(w * 0.5) == bitsOf(w);
    Run runs[kBlockFrames];
    int32_t count = 0;
    uint64_t changed = 0;
    for (int32_t a = k0; a < k1;) {
        const int32_t b = a + std::min(kBlockFrames, k1 - a);
        changed |= settling ? alignFrames<true>(in.markers, B, a, b, offset, w, runs, count)
                            : alignFrames<false>(in.markers, B, a, b, offset, w, runs, count);
        if (g >= 0)
            copyFrames(transpose, in.data + static_cast<ptrdiff_t>(g) * in.rows, out + static_cast<ptrdiff_t>(g) * B * R,
                       R, B, runs, count, b, map);
        a = b;
    }
    return changed != 0;
}

// Up to kLevelChunk levels run together, block of frames by block of frames.
struct Chunk {
    int32_t count = 0;
    int32_t level[kLevelChunk];
    double weight[kLevelChunk];
    int32_t column[kLevelChunk];  // selected data column, or -1
    int32_t offset[kLevelChunk];  // frame offset carried from block to block
    bool changed[kLevelChunk];
};

// Levels first .. first+count-1 in a row, halving w once per level.
inline void consecutiveLevels(const Frames& in, Chunk& c, int32_t first, int32_t count, double& w) {
    c.count = count;
    for (int32_t i = 0; i < count; ++i) {
        w = w * 0.5;
        c.level[i] = first + i;
        c.weight[i] = w;
        c.column[i] = -1;
    }
    // Level e selects the highest j whose element equals e exactly.
    const double lo = static_cast<double>(first);
    const double hi = static_cast<double>(first + (count - 1));
    for (int32_t j = 0; j < in.levelCount; ++j) {
        const double v = in.levels[j];
        if (v >= lo && v <= hi) {
            const int32_t e = static_cast<int32_t>(v);
            if (static_cast<double>(e) == v) c.column[e - first] = j;
        }
    }
}

// The lowest selecting levels above `after`, each with its highest column,
// all at weight w.
inline void selectedLevelsAbove(const Frames& in, Chunk& c, int32_t after, double w) {
    c.count = 0;
    for (int32_t j = 0; j < in.levelCount; ++j) {
        const double v = in.levels[j];
        if (!isSelectingLevel(v, in.highest) || !(v > static_cast<double>(after))) continue;
        const int32_t e = static_cast<int32_t>(v);
        int32_t pos = 0;
        while (pos < c.count && c.level[pos] < e) ++pos;
        if (pos < c.count && c.level[pos] == e) {
            c.column[pos] = j;
            continue;
        }
        if (pos == kLevelChunk) continue;
        const int32_t last = std::min(c.count, kLevelChunk - 1);
        for (int32_t i = last; i > pos; --i) {
            c.level[i] = c.level[i - 1];
            c.column[i] = c.column[i - 1];
        }
        c.level[pos] = e;
        c.column[pos] = j;
        c.count = last + 1;
    }
    for (int32_t i = 0; i < c.count; ++i) c.weight[i] = w;
}

template <class Map>
inline void runChunk(TransposeFn<Map> transpose, const Frames& in, double* out, Chunk& c, const Map& map) {
    const int32_t B = in.length;
    const int32_t R = in.count;
    const int32_t block = B >= kBlockElements ? 1 : kBlockElements / B;
    for (int32_t i = 0; i < c.count; ++i) {
        c.offset[i] = 0;
        c.changed[i] = false;
    }
    for (int32_t k0 = 0; k0 < R;) {
        const int32_t k1 = k0 + std::min(block, R - k0);
        for (int32_t i = 0; i < c.count; ++i)
            c.changed[i] |= levelPass(transpose, in, out, c.column[i], k0, k1, c.offset[i], c.weight[i], map);
        k0 = k1;
    }
}

// True when the map's first B positions name B different columns: the paths
// for frames of 8 rows store each output column once per frame, so a map that
// names a column twice (the later data row must stand) takes runChunk.
template <class Map>
bool namesEachColumnOnce(const Map& map, int32_t B) {
    for (int32_t q = 0; q < B; ++q)
        for (int32_t p = 0; p < q; ++p)
            if (map.column(p) == map.column(q)) return false;
    return true;
}

#if PLUGIN_X86
// Frames of 8 rows with 512-bit vectors: one frame's markers are one
// vector, and so are its data rows (with 256-bit vectors, two; see
// alignEightBlockAvx2 and copyEightBlockAvx2).
//
// The frames go in blocks of kEightBlock, and the levels of a chunk in
// groups of up to 8. First every level of the group aligns the block, 8
// frames at a time with their markers held in registers from the first
// level to the last (alignEightBlock), and the offsets of every frame go to a
// small table. Then each level that selects a column copies the block: 8
// frames with one offset F are transposed into the group's 8 columns with
// data row j going to the column of aligned position (j - F) mod 8, and 8
// frames whose offsets differ are each rotated by their own offset in a
// register first (lane q takes data row (f + q) mod 8), so a moving phase
// costs little extra. Each output column receives one store per 8 frames,
// so a map that names a column twice (where the later data row of each
// frame must stand) takes runChunk instead.
//
// The block is long (4096 frames, a 32 KiB offset table on the stack): each
// level's copy is then one read stream and 8 write streams of 32 KiB, which
// measured faster than 1024 frames, where the streams restart four times as
// often. The markers of a block are read and written once, by the
// alignment, whatever its length.
constexpr int32_t kEightBlock = 4096;
constexpr int32_t kEightLevels = 8;

// The offsets of one group of levels over one block, a byte per frame.
using EightOffsets = uint8_t[kEightLevels][kEightBlock];

// Alignment and marker update of the 8 frames whose markers start at mk,
// frame by frame; their offsets go to off. With Track, `changed` becomes
// nonzero when some update changed a marker's bits.
template <bool Track>
inline void alignEightFrames(double* mk, int32_t& f, double w, uint8_t* off, uint64_t& changed) {
    for (int32_t t = 0; t < 8; ++t, mk += 8) {
        f = align(mk, 8, f, w);
        off[t] = static_cast<uint8_t>(f);
        const double before = mk[f], after = before - w;
        mk[f] = after;
        if (Track) changed |= bitsOf(before) ^ bitsOf(after);
    }
}

// alignEightFrames for any weight; true when some update changed a marker's
// bits, which is only worked out where halving leaves w as it is.
inline bool alignEightInMemory(double* mk, int32_t& f, double w, uint8_t* off) {
    uint64_t changed = 0;
    if (bitsOf(w * 0.5) == bitsOf(w))
        alignEightFrames<true>(mk, f, w, off, changed);
    else
        alignEightFrames<false>(mk, f, w, off, changed);
    return changed != 0;
}

// A weight the vector forms take: finite, and changed by halving (so no
// marker change needs tracking).
inline bool plainWeight(double w) { return std::isfinite(w) && bitsOf(w * 0.5) != bitsOf(w); }

// True when the n offsets at f are all equal.
inline bool allSame(const int32_t* f, int32_t n) {
    for (int32_t j = 1; j < n; ++j)
        if (f[j] != f[0]) return false;
    return true;
}

// The smallest marker of each position over the 8 frames X, NaN left out
// (+infinity where all 8 are NaN): the minimum instruction gives x < low ?
// x : low, which keeps low when x is NaN, and low starts at infinity. (The
// all-lanes masked form, for the reason given at unpackLo.)
__attribute__((target("avx512f"))) inline __m512d lowestNotNaN(const __m512d (&X)[8]) {
    __m512d low = _mm512_set1_pd(HUGE_VAL);
    for (int32_t t = 0; t < 8; ++t) low = _mm512_mask_min_pd(low, 0xff, X[t], low);
    return low;
}

// The steps of alignEightBlock, inlined into it: each is compiled for the
// same instruction set and must not become a call of its own inside the
// loop over the frames.
#define UNWEAVE_AVX512_STEP __attribute__((target("avx512f"), always_inline)) inline

// The 8 frames at mk when every level carries the same offset F and every
// weight is plain (a phase that holds): the 8 markers at F, one per frame, go
// in one vector, and each level from i on tests and updates all 8 frames at
// once for as long as none must be rescanned. Returns true when every level
// passed (markers written back, the offsets in column col of offs);
// otherwise i is the first level that did not, and X holds the 8 frames'
// markers as the levels before it left them.
UNWEAVE_AVX512_STEP bool alignEightAtOneOffset(double* mk, int32_t F, const Chunk& c, int32_t& i, int32_t i1,
                                               bool full, const __m512d (&wFull)[kEightLevels], EightOffsets& offs,
                                               int32_t col, __m512d (&X)[8]) {
    const int32_t i0 = i;
    double* at = mk + F;
    __m512d V = _mm512_set_pd(at[56], at[48], at[40], at[32], at[24], at[16], at[8], at[0]);
    const uint64_t fill = 0x0101010101010101ull * static_cast<uint64_t>(F);
    if (full) {
        // All 8 levels tested and updated with no branch in between; when no
        // test fails, these are the values the level-by-level loop below
        // gives, and otherwise they are dropped and that loop runs from the
        // first level.
        __m512d U = V;
        unsigned below = 0;
        for (int32_t j = 0; j < kEightLevels; ++j) {
            below |= _mm512_cmp_pd_mask(wFull[j], U, _CMP_GT_OQ);
            U = _mm512_sub_pd(U, wFull[j]);
        }
        if (below == 0) {
            for (int32_t j = 0; j < kEightLevels; ++j) std::memcpy(&offs[j][col], &fill, 8);
            double v[8];
            _mm512_storeu_pd(v, U);
            for (int32_t t = 0; t < 8; ++t) at[8 * t] = v[t];
            return true;
        }
    }
    for (; i < i1; ++i) {
        const __m512d wv = _mm512_set1_pd(c.weight[i]);
        if (_mm512_cmp_pd_mask(wv, V, _CMP_GT_OQ) != 0) break;
        V = _mm512_sub_pd(V, wv);
        std::memcpy(&offs[i - i0][col], &fill, 8);
    }
    if (i == i1) {
        double v[8];
        _mm512_storeu_pd(v, V);
        for (int32_t t = 0; t < 8; ++t) at[8 * t] = v[t];
        return true;
    }
    // The levels that passed changed only the markers at F, which V holds:
    // frame t's takes lane t of V.
    const __mmask8 lane = static_cast<__mmask8>(1u << F);
    for (int32_t t = 0; t < 8; ++t)
        X[t] = _mm512_mask_permutexvar_pd(_mm512_loadu_pd(mk + 8 * t), lane, _mm512_set1_epi64(t), V);
    return false;
}

// One level with a plain weight w over the 8 frames in X (low: their
// smallest markers, lowestNotNaN), carried offset fi; the frames' offsets go
// to off. All 8 at once where the test at fi passes for all of them, or where
// only the first frame's phase moves; otherwise frame by frame in the
// registers.
UNWEAVE_AVX512_STEP void alignEightLevelInRegisters(double w, int32_t& fi, uint8_t* off, __m512d (&X)[8],
                                                    __m512d& low) {
    const __m512d wv = _mm512_set1_pd(w);
    const __mmask8 lane = static_cast<__mmask8>(1u << fi);
    if (_mm512_mask_cmp_pd_mask(lane, wv, low, _CMP_GT_OQ) == 0) {
        for (int32_t t = 0; t < 8; ++t) X[t] = _mm512_mask_sub_pd(X[t], lane, X[t], wv);
        low = _mm512_mask_sub_pd(low, lane, low, wv);
        const uint64_t same = 0x0101010101010101ull * static_cast<uint64_t>(fi);
        std::memcpy(off, &same, 8);
        return;
    }
    if (_mm512_mask_cmp_pd_mask(lane, wv, X[0], _CMP_GT_OQ) != 0) {
        // A phase that moves at the first of the 8 frames: that frame is
        // rescanned to p, the last position reaching w, and when no frame
        // falls short at p (w not above low[p]) the other 7 keep p, so all 8
        // lose w at p, as above.
        const unsigned reach = _mm512_cmp_pd_mask(X[0], wv, _CMP_GE_OQ);
        const __mmask8 moved = static_cast<__mmask8>(reach == 0 ? 0u : 1u << (31 - __builtin_clz(reach)));
        if (moved != 0 && _mm512_mask_cmp_pd_mask(moved, wv, low, _CMP_GT_OQ) == 0) {
            fi = 31 - __builtin_clz(reach);
            for (int32_t t = 0; t < 8; ++t) X[t] = _mm512_mask_sub_pd(X[t], moved, X[t], wv);
            low = _mm512_mask_sub_pd(low, moved, low, wv);
            const uint64_t same = 0x0101010101010101ull * static_cast<uint64_t>(fi);
            std::memcpy(off, &same, 8);
            return;
        }
    }
    // Frame by frame in the registers: the test at the carried offset, and
    // where it fails, the rescan takes the last position whose marker
    // reaches w (none: f stays).
    __mmask8 at = lane;
    for (int32_t t = 0; t < 8; ++t) {
        if (_mm512_mask_cmp_pd_mask(at, wv, X[t], _CMP_GT_OQ) != 0) {
            const unsigned reach = _mm512_cmp_pd_mask(X[t], wv, _CMP_GE_OQ);
            if (reach != 0) {
                fi = 31 - __builtin_clz(reach);
                at = static_cast<__mmask8>(1u << fi);
            }
        }
        off[t] = static_cast<uint8_t>(fi);
        X[t] = _mm512_mask_sub_pd(X[t], at, X[t], wv);
    }
    low = lowestNotNaN(X);
}

// Levels i0 .. i1-1 (at most kEightLevels) over frames k0 .. k1-1 (whole
// groups of 8): alignment and marker updates, in the same order of values
// as level after level, frame after frame; the offsets go to offs.
//
// For 8 frames and a level with a finite w that halving changes, the test
// at the carried offset f passes for all 8 exactly when w is not above
// low[f], the smallest of their markers at f; then all 8 keep f, and each
// of those markers loses w in its register. Subtracting a finite w is
// monotonic and turns no number into NaN, so low[f] - w is then the
// smallest of the updated markers, and low stays exact for the next level.
// A phase that moves at the first of the 8 frames (the usual case for a
// stream whose phase moves every multiple of 8 frames) goes the same way
// after that frame's rescan, at its new offset. Where some other frame must
// be rescanned, the 8 frames go one by one in their registers. An infinite,
// NaN or settling weight goes frame by frame on the markers in memory.
__attribute__((target("avx512f"))) inline void alignEightBlock(double* markers, int32_t k0, int32_t k1, Chunk& c,
                                                               int32_t i0, int32_t i1, EightOffsets& offs) {
    int32_t f[kEightLevels];
    bool plain[kEightLevels];
    bool allPlain = true;
    for (int32_t i = i0; i < i1; ++i) {
        const double w = c.weight[i];
        f[i - i0] = c.offset[i];
        plain[i - i0] = plainWeight(w);
        allPlain = allPlain && plain[i - i0];
    }
    // A full group of plain weights, held in registers for the whole block.
    const bool full = allPlain && i1 - i0 == kEightLevels;
    __m512d wFull[kEightLevels];
    for (int32_t j = 0; j < kEightLevels; ++j) wFull[j] = _mm512_set1_pd(full ? c.weight[i0 + j] : 0.0);
    for (int32_t k = k0; k < k1; k += 8) {
        double* mk = markers + static_cast<ptrdiff_t>(k) * 8;
        int32_t i = i0;
        __m512d X[8];
        if (allPlain && allSame(f, i1 - i0)) {
            if (alignEightAtOneOffset(mk, f[0], c, i, i1, full, wFull, offs, k - k0, X)) continue;
        } else {
            for (int32_t t = 0; t < 8; ++t) X[t] = _mm512_loadu_pd(mk + 8 * t);
        }
        __m512d low = lowestNotNaN(X);
        for (; i < i1; ++i) {
            if (plain[i - i0]) {
                alignEightLevelInRegisters(c.weight[i], f[i - i0], &offs[i - i0][k - k0], X, low);
                continue;
            }
            for (int32_t t = 0; t < 8; ++t) _mm512_storeu_pd(mk + 8 * t, X[t]);
            c.changed[i] = alignEightInMemory(mk, f[i - i0], c.weight[i], &offs[i - i0][k - k0]) || c.changed[i];
            for (int32_t t = 0; t < 8; ++t) X[t] = _mm512_loadu_pd(mk + 8 * t);
            low = lowestNotNaN(X);
        }
        for (int32_t t = 0; t < 8; ++t) _mm512_storeu_pd(mk + 8 * t, X[t]);
    }
    for (int32_t i = i0; i < i1; ++i) c.offset[i] = f[i - i0];
}

// Copies frames k0 .. k1-1 (whole groups of 8) of the data column at src
// into the group's columns `to`, each frame rotated by its offset in off.
__attribute__((target("avx512f"))) inline void copyEightBlock(const double* src, double* const* to, int32_t k0,
                                                              int32_t k1, const uint8_t* off) {
    const __m512i iota = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    for (int32_t k = k0; k < k1; k += 8, off += 8) {
        const double* from = src + static_cast<ptrdiff_t>(k) * 8;
        uint64_t offsets;
        std::memcpy(&offsets, off, 8);
        __m512d r[8];
        if (offsets == 0x0101010101010101ull * off[0]) {
            // One offset F for all 8: data row j goes to the column of
            // aligned position (j - F) mod 8, no rotation needed.
            double* row[8];
            for (int32_t j = 0; j < 8; ++j) row[j] = to[(j - off[0]) & 7];
            for (int32_t t = 0; t < 8; ++t) r[t] = _mm512_loadu_pd(from + 8 * t);
            storeTransposed8x8(r, row, k);
            continue;
        } else {
            for (int32_t t = 0; t < 8; ++t)
                r[t] = rotate(_mm512_add_epi64(iota, _mm512_set1_epi64(off[t])), _mm512_loadu_pd(from + 8 * t));
        }
        storeTransposed8x8(r, to, k);
    }
}

// The same with 256-bit vectors: where every level carries the same offset
// F, the 8 markers at F go in two vectors and each level tests and updates
// 8 frames at once, as in alignEightBlock; every other case goes frame by
// frame on the markers in memory.
__attribute__((target("avx2"))) inline void alignEightBlockAvx2(double* markers, int32_t k0, int32_t k1, Chunk& c,
                                                                int32_t i0, int32_t i1, EightOffsets& offs) {
    int32_t f[kEightLevels];
    bool allPlain = true;
    for (int32_t i = i0; i < i1; ++i) {
        const double w = c.weight[i];
        f[i - i0] = c.offset[i];
        allPlain = allPlain && plainWeight(w);
    }
    const bool full = allPlain && i1 - i0 == kEightLevels;
    __m256d wFull[kEightLevels];
    for (int32_t j = 0; j < kEightLevels; ++j) wFull[j] = _mm256_set1_pd(full ? c.weight[i0 + j] : 0.0);
    for (int32_t k = k0; k < k1; k += 8) {
        double* mk = markers + static_cast<ptrdiff_t>(k) * 8;
        int32_t i = i0;
        if (allPlain) {
            const int32_t F = f[0];
            if (allSame(f, i1 - i0)) {
                double* at = mk + F;
                __m256d V0 = _mm256_set_pd(at[24], at[16], at[8], at[0]);
                __m256d V1 = _mm256_set_pd(at[56], at[48], at[40], at[32]);
                const uint64_t fill = 0x0101010101010101ull * static_cast<uint64_t>(F);
                if (full) {
                    // All 8 levels with no branch in between, as in
                    // alignEightBlock.
                    __m256d U0 = V0, U1 = V1, below = _mm256_setzero_pd();
                    for (int32_t j = 0; j < kEightLevels; ++j) {
                        below = _mm256_or_pd(below, _mm256_or_pd(_mm256_cmp_pd(wFull[j], U0, _CMP_GT_OQ),
                                                                 _mm256_cmp_pd(wFull[j], U1, _CMP_GT_OQ)));
                        U0 = _mm256_sub_pd(U0, wFull[j]);
                        U1 = _mm256_sub_pd(U1, wFull[j]);
                    }
                    if (_mm256_movemask_pd(below) == 0) {
                        for (int32_t j = 0; j < kEightLevels; ++j) std::memcpy(&offs[j][k - k0], &fill, 8);
                        double v[8];
                        _mm256_storeu_pd(v, U0);
                        _mm256_storeu_pd(v + 4, U1);
                        for (int32_t t = 0; t < 8; ++t) at[8 * t] = v[t];
                        continue;
                    }
                }
                for (; i < i1; ++i) {
                    const __m256d wv = _mm256_set1_pd(c.weight[i]);
                    const __m256d below =
                        _mm256_or_pd(_mm256_cmp_pd(wv, V0, _CMP_GT_OQ), _mm256_cmp_pd(wv, V1, _CMP_GT_OQ));
                    if (_mm256_movemask_pd(below) != 0) break;
                    V0 = _mm256_sub_pd(V0, wv);
                    V1 = _mm256_sub_pd(V1, wv);
                    std::memcpy(&offs[i - i0][k - k0], &fill, 8);
                }
                double v[8];
                _mm256_storeu_pd(v, V0);
                _mm256_storeu_pd(v + 4, V1);
                for (int32_t t = 0; t < 8; ++t) at[8 * t] = v[t];
            }
        }
        for (; i < i1; ++i)
            c.changed[i] = alignEightInMemory(mk, f[i - i0], c.weight[i], &offs[i - i0][k - k0]) || c.changed[i];
    }
    for (int32_t i = i0; i < i1; ++i) c.offset[i] = f[i - i0];
}

// copyEightBlock with 256-bit vectors. 8 frames with one offset F are four
// transposed tiles of 4 rows x 4 frames, data row j going to the column of
// aligned position (j - F) mod 8; 8 frames whose offsets differ go sample
// by sample.
__attribute__((target("avx2"))) inline void copyEightBlockAvx2(const double* src, double* const* to, int32_t k0,
                                                               int32_t k1, const uint8_t* off) {
    for (int32_t k = k0; k < k1; k += 8, off += 8) {
        const double* from = src + static_cast<ptrdiff_t>(k) * 8;
        uint64_t offsets;
        std::memcpy(&offsets, off, 8);
        if (offsets == 0x0101010101010101ull * off[0]) {
            double* row[8];
            for (int32_t j = 0; j < 8; ++j) row[j] = to[(j - off[0]) & 7];
            for (int32_t h = 0; h < 8; h += 4) {
                storeTransposed4x4(from + 8 * h, 8, row, k + h);
                storeTransposed4x4(from + 8 * h + 4, 8, row + 4, k + h);
            }
        } else {
            for (int32_t t = 0; t < 8; ++t)
                for (int32_t j = 0; j < 8; ++j) to[(j - off[t]) & 7][k + t] = from[8 * t + j];
        }
    }
}

// The alignment and copy of a block of 8-row frames, per instruction set.
struct EightAvx512 {
    static void align(double* markers, int32_t k0, int32_t k1, Chunk& c, int32_t i0, int32_t i1,
                      EightOffsets& offs) {
        alignEightBlock(markers, k0, k1, c, i0, i1, offs);
    }
    static void copy(const double* src, double* const* to, int32_t k0, int32_t k1, const uint8_t* off) {
        copyEightBlock(src, to, k0, k1, off);
    }
};
struct EightAvx2 {
    static void align(double* markers, int32_t k0, int32_t k1, Chunk& c, int32_t i0, int32_t i1,
                      EightOffsets& offs) {
        alignEightBlockAvx2(markers, k0, k1, c, i0, i1, offs);
    }
    static void copy(const double* src, double* const* to, int32_t k0, int32_t k1, const uint8_t* off) {
        copyEightBlockAvx2(src, to, k0, k1, off);
    }
};

// runChunk for B = 8 with the vectors of Lanes; the frames after the last
// whole 8 go through levelPass. Requires a map that names each column once.
template <class Lanes, class Map>
void runChunkEight(TransposeFn<Map> transpose, const Frames& in, double* out, Chunk& c, const Map& map) {
    const ptrdiff_t R = in.count, M = in.rows;
    const int32_t whole = in.count - in.count % 8;
    double* to[kLevelChunk][8];
    for (int32_t i = 0; i < c.count; ++i) {
        c.offset[i] = 0;
        c.changed[i] = false;
        if (c.column[i] >= 0)
            for (int32_t q = 0; q < 8; ++q)
                to[i][q] = out + (static_cast<ptrdiff_t>(c.column[i]) * 8 + map.column(q)) * R;
    }
    EightOffsets offs;
    for (int32_t k0 = 0; k0 < whole; k0 += kEightBlock) {
        const int32_t k1 = std::min(whole, k0 + kEightBlock);
        for (int32_t i0 = 0; i0 < c.count; i0 += kEightLevels) {
            const int32_t i1 = std::min(c.count, i0 + kEightLevels);
            Lanes::align(in.markers, k0, k1, c, i0, i1, offs);
            for (int32_t i = i0; i < i1; ++i)
                if (c.column[i] >= 0)
                    Lanes::copy(in.data + static_cast<ptrdiff_t>(c.column[i]) * M, to[i], k0, k1, offs[i - i0]);
        }
    }
    if (whole < in.count)
        for (int32_t i = 0; i < c.count; ++i)
            c.changed[i] = levelPass(transpose, in, out, c.column[i], whole, in.count, c.offset[i], c.weight[i], map) ||
                           c.changed[i];
}
#endif

// One row of the transposing copy's table: the set, its copy and, where the
// set has one, its path for frames of 8 rows (runChunkEight), taken when the
// map names each column once.
template <class Map>
using EightFn = void (*)(TransposeFn<Map> transpose, const Frames& in, double* out, Chunk& c, const Map& map);
template <class Map>
struct TransposeRow {
    plugin::InstructionSet set;
    TransposeFn<Map> fn;
    EightFn<Map> eight;  // nullptr: 8-row frames take runChunk like any other
};

// Widest first; the last row runs everywhere.
template <class Map>
constexpr TransposeRow<Map> kTransposeVariants[] = {
#if PLUGIN_X86
    {plugin::InstructionSet::Avx512, transposeRunAvx512<Map>, runChunkEight<EightAvx512, Map>},
    {plugin::InstructionSet::Avx2, transposeRunAvx2<Map>, runChunkEight<EightAvx2, Map>},
    {plugin::InstructionSet::Sse2, transposeRunSse2<Map>, nullptr},
#endif
    {plugin::InstructionSet::Portable, transposeRunScalar<Map>, nullptr},
};

}  // namespace detail

// The whole call after output 1 (R x n*B, zero-filled) exists. Requires
// L >= 1 and R >= 1 (otherwise the call changes nothing); every selected
// column lies inside the data, the markers hold R*B elements, and with a
// PositionMap the map holds B valid elements whenever a column is selected.
//
// Settled passes. A level's pass depends only on the markers it starts from
// and on its weight (its offset starts at 0). Once the weight no longer
// changes under halving (0, infinity, NaN) and a whole pass leaves every
// marker bit as it was, every later level makes exactly that same pass: the
// same offsets, no marker change. Those levels then matter only for the
// frames they copy, so from there on only the levels that select a column
// run. A level list reaching 2^31 - 1 thus costs at most about a thousand
// passes (the weight reaches 0 after at most 1075 halvings) plus one pass
// per selecting level.
//
// The transposing copy runs with at most the instruction set `wanted`, the
// widest of kTransposeVariants the processor has; the set that ran is
// returned.
template <class Map>
plugin::InstructionSet demultiplexWith(plugin::InstructionSet wanted, const Frames& in, double* out,
                                       const Map& map) {
    using namespace detail;
    const TransposeRow<Map>& variant = plugin::choose(kTransposeVariants<Map>, wanted);
    const int32_t L = in.highest;
    Chunk c;
    double w = in.weight;
    int32_t done = 0;  // highest level worked so far
    bool settled = false;
    const bool eight = variant.eight != nullptr && in.length == 8 && namesEachColumnOnce(map, 8);
    while (done < L) {
        if (settled)
            selectedLevelsAbove(in, c, done, w);
        else
            consecutiveLevels(in, c, done + 1, std::min(kLevelChunk, L - done), w);
        if (c.count == 0) break;
        if (eight)
            variant.eight(variant.fn, in, out, c, map);
        else
            runChunk(variant.fn, in, out, c, map);
        const int32_t last = c.count - 1;
        done = c.level[last];
        if (!settled && !c.changed[last] && bitsOf(c.weight[last] * 0.5) == bitsOf(c.weight[last])) settled = true;
    }
    return variant.set;
}

template <class Map>
void demultiplex(const Frames& in, double* out, const Map& map) {
    demultiplexWith(plugin::InstructionSet::Avx512, in, out, map);
}

// The instruction set demultiplex() uses on this processor.
inline plugin::InstructionSet chooseVariant() {
    return plugin::widest(detail::kTransposeVariants<IdentityMap>).set;
}

}  // namespace unweave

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
// per-element order, as level after level over all frames.
//
// No host calls, no allocation, no state; the gateway has checked every
// index before the call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define UNWEAVE_X86 1
#else
#define UNWEAVE_X86 0
#endif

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

// Positions 0 .. count-1 of frames 0 .. frames-1 at src (frames B apart)
// into output columns map.column(first + c) at dst (columns R apart), frame i
// to row i: a transpose, position after position in data-row order, so where
// the map names one column twice the later position's sample stands.
template <class Map>
inline void transposeColumnsScalar(const double* src, double* dst, ptrdiff_t R, ptrdiff_t B, ptrdiff_t frames,
                                   int32_t count, const Map& map, int32_t first) {
    for (int32_t c = 0; c < count; ++c) {
        const double* from = src + c;
        double* to = dst + static_cast<ptrdiff_t>(map.column(first + c)) * R;
        for (ptrdiff_t i = 0; i < frames; ++i, from += B) to[i] = *from;
    }
}

#if UNWEAVE_X86
// The same two positions at a time: pairs of positions from two frames are
// loaded and interleaved (a 2 x 2 transpose in registers); the second
// position's store follows the first's, so the later one stands.
template <class Map>
__attribute__((target("sse2"))) void transposeColumnsSse2(const double* src, double* dst, ptrdiff_t R, ptrdiff_t B,
                                                          ptrdiff_t frames, int32_t count, const Map& map,
                                                          int32_t first) {
    int32_t c = 0;
    for (; c + 2 <= count; c += 2) {
        const double* from = src + c;
        double* to0 = dst + static_cast<ptrdiff_t>(map.column(first + c)) * R;
        double* to1 = dst + static_cast<ptrdiff_t>(map.column(first + c + 1)) * R;
        ptrdiff_t i = 0;
        for (; i + 2 <= frames; i += 2, from += 2 * B) {
            const __m128d a = _mm_loadu_pd(from);
            const __m128d b = _mm_loadu_pd(from + B);
            _mm_storeu_pd(to0 + i, _mm_unpacklo_pd(a, b));
            _mm_storeu_pd(to1 + i, _mm_unpackhi_pd(a, b));
        }
        if (i < frames) {
            to0[i] = from[0];
            to1[i] = from[1];
        }
    }
    if (c < count) transposeColumnsScalar(src + c, dst, R, B, frames, count - c, map, first + c);
}
#endif

template <class Map>
using TransposeFn = void (*)(const double* src, double* dst, ptrdiff_t R, ptrdiff_t B, ptrdiff_t frames,
                             int32_t count, const Map& map, int32_t first);

// Widest first; the last entry runs everywhere. The copy moves pairs of
// doubles between two frames, which SSE2 does at the speed of the stores.
template <class Map>
constexpr plugin::Variant<TransposeFn<Map>> kTransposeVariants[] = {
#if UNWEAVE_X86
    {plugin::InstructionSet::Sse2, transposeColumnsSse2<Map>},
#endif
    {plugin::InstructionSet::Scalar, transposeColumnsScalar<Map>},
};

// Frames 0 .. frames-1 at src (B apart), all with offset f, into rows
// 0 .. frames-1 of the group at dst: aligned position q, which is data row
// (f + q) mod B, goes to column map.column(q). Data rows are taken in order:
// rows 0 .. f-1 (positions B-f .. B-1, which wrap) before rows f .. B-1
// (positions 0 .. B-1-f), as copyFrame takes them.
template <class Map>
inline void transposeRun(TransposeFn<Map> transpose, const double* src, double* dst, ptrdiff_t R, int32_t B,
                         int32_t f, ptrdiff_t frames, const Map& map) {
    transpose(src, dst, R, B, frames, f, map, B - f);
    transpose(src + f, dst, R, B, frames, B - f, map, 0);
}

// Copies frames k0 .. k1-1 of one data column into the group, frame k with
// offset offs[k - k0]. Frames of one level write disjoint output rows, so
// only the order within a frame matters (copyFrame keeps it, and so does
// transposeRun). A run of four or more frames that share an offset is a
// transpose with a fixed rotation, each output column worked out once for
// the run rather than once per frame.
template <class Map>
inline void copyFrames(TransposeFn<Map> transpose, const double* column, double* group, ptrdiff_t R, int32_t B,
                       int32_t k0, int32_t k1, const int32_t* offs, const Map& map) {
    for (int32_t k = k0; k < k1;) {
        const int32_t f = offs[k - k0];
        int32_t end = k + 1;
        while (end < k1 && offs[end - k0] == f) ++end;
        if (end - k < 4) {
            for (; k < end; ++k) copyFrame(column + static_cast<ptrdiff_t>(k) * B, group + k, R, B, offs[k - k0], map);
            continue;
        }
        transposeRun(transpose, column + static_cast<ptrdiff_t>(k) * B, group + k, R, B, f, end - k, map);
        k = end;
    }
}

// Alignment and marker update for frames k0 .. k1-1 of one level, the
// offset of frame k kept in offs[k - k0]. With Track, returns a nonzero value
// when some update changed a marker's bits.
template <bool Track>
inline uint64_t alignFrames(double* markers, int32_t B, int32_t k0, int32_t k1, int32_t& offset, double w,
                            int32_t* offs) {
    int32_t f = offset;
    uint64_t changed = 0;
    for (int32_t k = k0; k < k1; ++k) {
        double* mk = markers + static_cast<ptrdiff_t>(k) * B;
        f = align(mk, B, f, w);
        offs[k - k0] = f;
        const double before = mk[f];
        const double after = before - w;
        mk[f] = after;
        if (Track) changed |= bitsOf(before) ^ bitsOf(after);
    }
    offset = f;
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
    int32_t offs[kBlockFrames];
    uint64_t changed = 0;
    for (int32_t a = k0; a < k1;) {
        const int32_t b = a + std::min(kBlockFrames, k1 - a);
        changed |= settling ? alignFrames<true>(in.markers, B, a, b, offset, w, offs)
                            : alignFrames<false>(in.markers, B, a, b, offset, w, offs);
        if (g >= 0)
            copyFrames(transpose, in.data + static_cast<ptrdiff_t>(g) * in.rows, out + static_cast<ptrdiff_t>(g) * B * R, R, B,
                       a, b, offs, map);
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
    const plugin::Variant<TransposeFn<Map>>& variant = plugin::choose(kTransposeVariants<Map>, wanted);
    const int32_t L = in.highest;
    Chunk c;
    double w = in.weight;
    int32_t done = 0;  // highest level worked so far
    bool settled = false;
    while (done < L) {
        if (settled)
            selectedLevelsAbove(in, c, done, w);
        else
            consecutiveLevels(in, c, done + 1, std::min(kLevelChunk, L - done), w);
        if (c.count == 0) break;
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

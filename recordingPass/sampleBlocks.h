// The stored samples of a block taken apart per channel: as columns of
// values d*gain (+ offset where the offset is not 0), or, for integer
// samples, as the smallest and largest stored number of each channel over
// a run of samples (extremes).
//
// A channel's samples in the block are reached by a Walk: `count` samples
// from p on, `stride` bytes apart inside a record, `run` samples to a
// record (the first run may be shorter: it starts part-way), the next
// record's first sample `jump` bytes after the current record's first. A
// channel with one sample a record (interleaved frames) is one run with the
// record size as its stride.
//
// Sample types: int16, int24, int32 (two's complement), float32, float64,
// little or big endian. Every sample is exact as a double, and each value is
// one rounded product (and one rounded sum where there is an offset), so
// every body here gives the same bits as the plain loop. The vector bodies
// (8 int16 channels of interleaved frames transposed in registers; a run of
// contiguous int16 samples; 16 to 64 interleaved int16 channels' extremes)
// come one per instruction set, chosen at run time from a table
// (common/dispatch.h); the portable row runs everywhere and is the plain
// loop the others are tested against.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/dispatch.h"

// One rounded product per sample, nothing fused.
#include "common/exactArithmeticBegin.h"

namespace recordingPass {

// The sample types, numbered as the TYPE column of recordingPass's channel
// table.
enum class SampleType : int32_t { Int16 = 1, Int24 = 2, Int32 = 3, Float32 = 4, Float64 = 5 };
constexpr int32_t kSampleTypeCount = 5;

inline int32_t bytesOf(SampleType t) {
    switch (t) {
        case SampleType::Int16: return 2;
        case SampleType::Int24: return 3;
        case SampleType::Float64: return 8;
        default: return 4;
    }
}
inline bool isInteger(SampleType t) { return t == SampleType::Int16 || t == SampleType::Int24 || t == SampleType::Int32; }

// True when this machine stores numbers little end first.
constexpr bool kLittleEndianMachine =
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    false;
#else
    true;
#endif

// One stored number of type T in byte order Big (false: little endian) at p.
template <SampleType T, bool Big>
struct Stored;

template <bool Big>
struct Stored<SampleType::Int16, Big> {
    using Number = int32_t;
    static Number at(const unsigned char* p) {
        const uint32_t u = Big ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
        return static_cast<int32_t>(u ^ 0x8000u) - 0x8000;
    }
};
template <bool Big>
struct Stored<SampleType::Int24, Big> {
    using Number = int32_t;
    static Number at(const unsigned char* p) {
        const uint32_t u = Big ? (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2])
                               : (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        return static_cast<int32_t>(u ^ 0x800000u) - 0x800000;
    }
};
template <bool Big>
struct Stored<SampleType::Int32, Big> {
    using Number = int32_t;
    static Number at(const unsigned char* p) {
        const uint32_t u = Big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                               : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        return static_cast<int32_t>(static_cast<int64_t>(u) - (u >= 0x80000000u ? int64_t{1} << 32 : 0));
    }
};
template <bool Big>
struct Stored<SampleType::Float32, Big> {
    using Number = double;
    static Number at(const unsigned char* p) {
        uint32_t u = Big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                         : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        float f;
        std::memcpy(&f, &u, 4);
        return static_cast<double>(f);
    }
};
template <bool Big>
struct Stored<SampleType::Float64, Big> {
    using Number = double;
    static Number at(const unsigned char* p) {
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= uint64_t{p[Big ? i : 7 - i]} << (56 - 8 * i);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
};

// Where one channel's samples of a block lie in the block's bytes.
struct Walk {
    const unsigned char* p;  // the first sample
    int64_t stride;          // bytes between samples of a record
    int64_t jump;            // bytes from a record's first sample to the next record's
    int64_t run;             // samples a record
    int64_t first;           // the first sample's place in its record (0 .. run-1)
    // Sample `from` (counted from the first), and its place j in its record.
    const unsigned char* at(int64_t from, int64_t& j) const {
        const int64_t k = first + from;
        j = k % run;
        return p + ((k / run) * jump + (j - first) * stride);
    }
};

// A channel's values: gain, and offset added only where it is not 0 (so a
// zero offset leaves a -0 product alone).
struct Scaling {
    double gain, offset;
};

// The plain loop: samples [from, from + n) of the walk (counted from its
// first) as values into out[0 .. n-1].
template <SampleType T, bool Big>
inline void convertPlain(const Walk& w, int64_t from, int64_t n, Scaling s, double* out) {
    int64_t j;
    const unsigned char* q = w.at(from, j);
    for (int64_t i = 0; i < n;) {
        const int64_t m = w.run - j < n - i ? w.run - j : n - i;
        for (int64_t r = 0; r < m; ++r) out[i + r] = static_cast<double>(Stored<T, Big>::at(q + r * w.stride)) * s.gain;
        if (s.offset != 0.0)
            for (int64_t r = 0; r < m; ++r) out[i + r] = out[i + r] + s.offset;
        i += m;
        if (i < n) q += w.jump - j * w.stride;
        j = 0;
    }
}

// The smallest and largest stored integer of samples [from, from + n) of
// the walk (n >= 1).
template <SampleType T, bool Big>
inline void extremesPlain(const Walk& w, int64_t from, int64_t n, int32_t& lo, int32_t& hi) {
    int64_t j;
    const unsigned char* q = w.at(from, j);
    int32_t a = Stored<T, Big>::at(q), b = a;
    for (int64_t i = 0; i < n;) {
        const int64_t m = w.run - j < n - i ? w.run - j : n - i;
        for (int64_t r = 0; r < m; ++r) {
            const int32_t v = Stored<T, Big>::at(q + r * w.stride);
            a = v < a ? v : a;
            b = v > b ? v : b;
        }
        i += m;
        if (i < n) q += w.jump - j * w.stride;
        j = 0;
    }
    lo = a;
    hi = b;
}

// Interleaved int16 frames, `stride` int16 samples apart, of k adjacent
// channels from raw on: rows frames of each into columns (out + h*rows),
// each times its scale (scale[h], or scale[0] for all). The plain loop: a
// tile of frames at a time (a tile's frames stay in the first-level cache
// while each channel's samples are taken from them), four channels at once.
// Only frames fromRow .. toRow-1 (toRow < 0: to the last) of channels
// fromChannel .. k-1: the vector rows leave their ragged edges to it.
constexpr int32_t kConvertRows = 64;

inline double int16At(const unsigned char* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<double>(v);
}

inline void interleavedPlain(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k, const double* scale,
                             bool perChannel, double* out, int32_t fromRow = 0, int32_t toRow = -1,
                             int32_t fromChannel = 0) {
    const int64_t height = rows, step = stride * 2;
    const int32_t end = toRow < 0 ? rows : toRow;
    for (int32_t r0 = fromRow; r0 < end; r0 += kConvertRows) {
        const int32_t n = end - r0 < kConvertRows ? end - r0 : kConvertRows;
        const unsigned char* tile = raw + r0 * step;
        int32_t h = fromChannel;
        for (; h + 4 <= k; h += 4) {
            const double s0 = perChannel ? scale[h] : scale[0], s1 = perChannel ? scale[h + 1] : scale[0];
            const double s2 = perChannel ? scale[h + 2] : scale[0], s3 = perChannel ? scale[h + 3] : scale[0];
            const unsigned char* src = tile + h * 2;
            double* d0 = out + h * height + r0;
            for (int32_t r = 0; r < n; ++r) {
                const unsigned char* p = src + r * step;
                d0[r] = int16At(p) * s0;
                d0[height + r] = int16At(p + 2) * s1;
                d0[2 * height + r] = int16At(p + 4) * s2;
                d0[3 * height + r] = int16At(p + 6) * s3;
            }
        }
        for (; h < k; ++h) {
            const double s0 = perChannel ? scale[h] : scale[0];
            const unsigned char* src = tile + h * 2;
            double* d0 = out + h * height + r0;
            for (int32_t r = 0; r < n; ++r) d0[r] = int16At(src + r * step) * s0;
        }
    }
}

// The smallest and largest int16 sample of each of k adjacent interleaved
// channels over `rows` frames (rows >= 1), into lo[h] and hi[h].
inline void interleavedExtremesPlain(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k, int16_t* lo,
                                     int16_t* hi, int32_t fromChannel = 0) {
    const int64_t step = stride * 2;
    for (int32_t h = fromChannel; h < k; ++h) {
        int16_t a, b;
        std::memcpy(&a, raw + 2 * h, 2);
        b = a;
        for (int32_t r = 1; r < rows; ++r) {
            int16_t v;
            std::memcpy(&v, raw + r * step + 2 * h, 2);
            a = v < a ? v : a;
            b = v > b ? v : b;
        }
        lo[h] = a;
        hi[h] = b;
    }
}

// n contiguous int16 samples (this machine's order) times s into out.
inline void contiguousPlain(const unsigned char* raw, int64_t n, double s, double* out) {
    for (int64_t r = 0; r < n; ++r) out[r] = int16At(raw + 2 * r) * s;
}

// The smallest and largest of n >= 1 contiguous int16 samples (this
// machine's order), folded into lo and hi.
inline void contiguousExtremesPlain(const unsigned char* raw, int64_t n, int16_t& lo, int16_t& hi) {
    int16_t a = lo, b = hi;
    for (int64_t r = 0; r < n; ++r) {
        int16_t v;
        std::memcpy(&v, raw + 2 * r, 2);
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    lo = a;
    hi = b;
}

#if PLUGIN_X86
// Eight frames of eight int16 channels (one 16-byte load per frame) turned
// into eight registers of one channel's eight frames each.
__attribute__((target("avx2"))) inline void transpose8x8(__m128i (&m)[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(m[0], m[1]), a1 = _mm_unpackhi_epi16(m[0], m[1]);
    const __m128i a2 = _mm_unpacklo_epi16(m[2], m[3]), a3 = _mm_unpackhi_epi16(m[2], m[3]);
    const __m128i a4 = _mm_unpacklo_epi16(m[4], m[5]), a5 = _mm_unpackhi_epi16(m[4], m[5]);
    const __m128i a6 = _mm_unpacklo_epi16(m[6], m[7]), a7 = _mm_unpackhi_epi16(m[6], m[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    m[0] = _mm_unpacklo_epi64(b0, b4);
    m[1] = _mm_unpackhi_epi64(b0, b4);
    m[2] = _mm_unpacklo_epi64(b1, b5);
    m[3] = _mm_unpackhi_epi64(b1, b5);
    m[4] = _mm_unpacklo_epi64(b2, b6);
    m[5] = _mm_unpackhi_epi64(b2, b6);
    m[6] = _mm_unpacklo_epi64(b3, b7);
    m[7] = _mm_unpackhi_epi64(b3, b7);
}

// One channel's eight int16 samples, as doubles times s, to out[0..7].
__attribute__((target("avx2"))) inline void storeEightAvx2(__m128i v, double s, double* out) {
    const __m256i w = _mm256_cvtepi16_epi32(v);
    const __m256d scale = _mm256_set1_pd(s);
    _mm256_storeu_pd(out, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(w)), scale));
    _mm256_storeu_pd(out + 4, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1)), scale));
}

__attribute__((target("avx512f,avx2"))) inline void storeEightAvx512(__m128i v, double s, double* out) {
    // The zero-masked form: the plain one's undefined pass-through register
    // draws a false may-be-uninitialised warning from GCC 12.
    const __m512d d = _mm512_maskz_cvtepi32_pd(static_cast<__mmask8>(0xFF), _mm256_cvtepi16_epi32(v));
    _mm512_storeu_pd(out, _mm512_mul_pd(d, _mm512_set1_pd(s)));
}

// The interleaved int16 conversion eight frames by eight channels at a
// time; the frames and channels past the last whole eight go to the plain
// loop.
template <void (*StoreEight)(__m128i, double, double*)>
__attribute__((always_inline)) inline void interleavedBlocks(const unsigned char* raw, int64_t stride, int32_t rows,
                                                            int32_t k, const double* scale, bool perChannel,
                                                            double* out) {
    const int64_t step = stride * 2;
    const int32_t rows8 = rows / 8 * 8, k8 = k / 8 * 8;
    for (int32_t r0 = 0; r0 < rows8; r0 += kConvertRows) {
        const int32_t end = r0 + kConvertRows < rows8 ? r0 + kConvertRows : rows8;
        for (int32_t h = 0; h < k8; h += 8) {
            for (int32_t r = r0; r < end; r += 8) {
                __m128i m[8];
                for (int i = 0; i < 8; ++i)
                    m[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + (r + i) * step + 2 * h));
                transpose8x8(m);
                for (int j = 0; j < 8; ++j)
                    StoreEight(m[j], perChannel ? scale[h + j] : scale[0], out + static_cast<int64_t>(h + j) * rows + r);
            }
        }
    }
    if (k8 < k) interleavedPlain(raw, stride, rows, k, scale, perChannel, out, 0, rows8, k8);
    if (rows8 < rows) interleavedPlain(raw, stride, rows, k, scale, perChannel, out, rows8);
}

__attribute__((target("avx512f,avx2"))) inline void interleavedAvx512(const unsigned char* raw, int64_t stride,
                                                                      int32_t rows, int32_t k, const double* scale,
                                                                      bool perChannel, double* out) {
    interleavedBlocks<storeEightAvx512>(raw, stride, rows, k, scale, perChannel, out);
}

__attribute__((target("avx2"))) inline void interleavedAvx2(const unsigned char* raw, int64_t stride, int32_t rows,
                                                            int32_t k, const double* scale, bool perChannel,
                                                            double* out) {
    interleavedBlocks<storeEightAvx2>(raw, stride, rows, k, scale, perChannel, out);
}

// Contiguous int16 samples eight at a time; the last few in the plain loop.
template <void (*StoreEight)(__m128i, double, double*)>
__attribute__((always_inline)) inline void contiguousBlocks(const unsigned char* raw, int64_t n, double s,
                                                           double* out) {
    int64_t r = 0;
    for (; r + 8 <= n; r += 8) StoreEight(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * r)), s, out + r);
    contiguousPlain(raw + 2 * r, n - r, s, out + r);
}

__attribute__((target("avx512f,avx2"))) inline void contiguousAvx512(const unsigned char* raw, int64_t n, double s,
                                                                     double* out) {
    contiguousBlocks<storeEightAvx512>(raw, n, s, out);
}

__attribute__((target("avx2"))) inline void contiguousAvx2(const unsigned char* raw, int64_t n, double s, double* out) {
    contiguousBlocks<storeEightAvx2>(raw, n, s, out);
}

// Extremes sixteen channels at a time, four registers of them (64
// channels, two cache lines of a frame) per pass over the frames.
template <int V>
__attribute__((target("avx2"), always_inline)) inline void extremesGroupAvx2(const unsigned char* raw, int64_t step,
                                                                             int32_t rows, int16_t* lo, int16_t* hi) {
    __m256i a[V], b[V];
    for (int v = 0; v < V; ++v) a[v] = b[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 32 * v));
    for (int32_t r = 1; r < rows; ++r) {
        const unsigned char* p = raw + r * step;
        for (int v = 0; v < V; ++v) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * v));
            a[v] = _mm256_min_epi16(a[v], x);
            b[v] = _mm256_max_epi16(b[v], x);
        }
    }
    for (int v = 0; v < V; ++v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + 16 * v), a[v]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + 16 * v), b[v]);
    }
}

// Contiguous extremes 64 samples (four registers) at a time; the rest in
// the plain loop.
__attribute__((target("avx2"))) inline void contiguousExtremesAvx2(const unsigned char* raw, int64_t n, int16_t& lo,
                                                                   int16_t& hi) {
    int64_t r = 0;
    if (n >= 64) {
        __m256i a[4], b[4];
        for (int v = 0; v < 4; ++v) a[v] = b[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 32 * v));
        for (r = 64; r + 64 <= n; r += 64)
            for (int v = 0; v < 4; ++v) {
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 2 * r + 32 * v));
                a[v] = _mm256_min_epi16(a[v], x);
                b[v] = _mm256_max_epi16(b[v], x);
            }
        a[0] = _mm256_min_epi16(_mm256_min_epi16(a[0], a[1]), _mm256_min_epi16(a[2], a[3]));
        b[0] = _mm256_max_epi16(_mm256_max_epi16(b[0], b[1]), _mm256_max_epi16(b[2], b[3]));
        int16_t la[16], hb[16];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(la), a[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hb), b[0]);
        for (int i = 0; i < 16; ++i) {
            lo = la[i] < lo ? la[i] : lo;
            hi = hb[i] > hi ? hb[i] : hi;
        }
    }
    if (r < n) contiguousExtremesPlain(raw + 2 * r, n - r, lo, hi);
}

__attribute__((target("avx2"))) inline void interleavedExtremesAvx2(const unsigned char* raw, int64_t stride,
                                                                    int32_t rows, int32_t k, int16_t* lo,
                                                                    int16_t* hi) {
    const int64_t step = stride * 2;
    int32_t h = 0;
    for (; h + 64 <= k; h += 64) extremesGroupAvx2<4>(raw + 2 * h, step, rows, lo + h, hi + h);
    for (; h + 16 <= k; h += 16) extremesGroupAvx2<1>(raw + 2 * h, step, rows, lo + h, hi + h);
    interleavedExtremesPlain(raw, stride, rows, k, lo, hi, h);
}
#endif

inline void interleavedPortable(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k, const double* scale,
                                bool perChannel, double* out) {
    interleavedPlain(raw, stride, rows, k, scale, perChannel, out);
}

inline void interleavedExtremesPortable(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k, int16_t* lo,
                                        int16_t* hi) {
    interleavedExtremesPlain(raw, stride, rows, k, lo, hi);
}

// A row of the table: the bodies of one instruction set (the AVX-512 row's
// extremes are AVX2's: they wait on memory, not on the width).
struct SampleBlockRow {
    plugin::InstructionSet set;
    void (*interleaved)(const unsigned char*, int64_t, int32_t, int32_t, const double*, bool, double*);
    void (*contiguous)(const unsigned char*, int64_t, double, double*);
    void (*interleavedExtremes)(const unsigned char*, int64_t, int32_t, int32_t, int16_t*, int16_t*);
    void (*contiguousExtremes)(const unsigned char*, int64_t, int16_t&, int16_t&);
};

constexpr SampleBlockRow kSampleBlockRows[] = {
#if PLUGIN_X86
    {plugin::InstructionSet::Avx512, interleavedAvx512, contiguousAvx512, interleavedExtremesAvx2,
     contiguousExtremesAvx2},
    {plugin::InstructionSet::Avx2, interleavedAvx2, contiguousAvx2, interleavedExtremesAvx2, contiguousExtremesAvx2},
#endif
    {plugin::InstructionSet::Portable, interleavedPortable, contiguousPlain, interleavedExtremesPortable,
     contiguousExtremesPlain},
};

inline const SampleBlockRow& sampleBlockRow(plugin::InstructionSet wanted = plugin::InstructionSet::Avx512) {
    return plugin::choose(kSampleBlockRows, wanted);
}

// Samples [from, from + n) of one channel's walk as values, the vector row
// where the samples are contiguous int16 in this machine's order.
template <SampleType T, bool Big>
inline void convertWalk(const SampleBlockRow& row, const Walk& w, int64_t from, int64_t n, Scaling s, double* out) {
    if (T == SampleType::Int16 && Big != kLittleEndianMachine && w.stride == 2) {
        int64_t j;
        const unsigned char* q = w.at(from, j);
        for (int64_t i = 0; i < n;) {
            const int64_t m = w.run - j < n - i ? w.run - j : n - i;
            row.contiguous(q, m, s.gain, out + i);
            if (s.offset != 0.0)
                for (int64_t r = 0; r < m; ++r) out[i + r] = out[i + r] + s.offset;
            i += m;
            if (i < n) q += w.jump - j * w.stride;
            j = 0;
        }
        return;
    }
    convertPlain<T, Big>(w, from, n, s, out);
}

// The bodies above for a type and byte order known only at run time.
inline void convertAny(const SampleBlockRow& row, SampleType t, bool big, const Walk& w, int64_t from, int64_t n,
                       Scaling s, double* out) {
    switch (t) {
        case SampleType::Int16:
            return big ? convertWalk<SampleType::Int16, true>(row, w, from, n, s, out)
                       : convertWalk<SampleType::Int16, false>(row, w, from, n, s, out);
        case SampleType::Int24:
            return big ? convertPlain<SampleType::Int24, true>(w, from, n, s, out)
                       : convertPlain<SampleType::Int24, false>(w, from, n, s, out);
        case SampleType::Int32:
            return big ? convertPlain<SampleType::Int32, true>(w, from, n, s, out)
                       : convertPlain<SampleType::Int32, false>(w, from, n, s, out);
        case SampleType::Float32:
            return big ? convertPlain<SampleType::Float32, true>(w, from, n, s, out)
                       : convertPlain<SampleType::Float32, false>(w, from, n, s, out);
        case SampleType::Float64:
            return big ? convertPlain<SampleType::Float64, true>(w, from, n, s, out)
                       : convertPlain<SampleType::Float64, false>(w, from, n, s, out);
    }
}

// The extremes of samples [from, from + n) of a walk, the vector row where
// the samples are contiguous int16 in this machine's order.
inline void extremesAny(const SampleBlockRow& row, SampleType t, bool big, const Walk& w, int64_t from, int64_t n,
                        int32_t& lo, int32_t& hi) {
    if (t == SampleType::Int16 && big != kLittleEndianMachine && w.stride == 2) {
        int64_t j;
        const unsigned char* q = w.at(from, j);
        int16_t a, b;
        std::memcpy(&a, q, 2);
        b = a;
        for (int64_t i = 0; i < n;) {
            const int64_t m = w.run - j < n - i ? w.run - j : n - i;
            row.contiguousExtremes(q, m, a, b);
            i += m;
            if (i < n) q += w.jump - j * w.stride;
            j = 0;
        }
        lo = a;
        hi = b;
        return;
    }
    switch (t) {
        case SampleType::Int16:
            return big ? extremesPlain<SampleType::Int16, true>(w, from, n, lo, hi)
                       : extremesPlain<SampleType::Int16, false>(w, from, n, lo, hi);
        case SampleType::Int24:
            return big ? extremesPlain<SampleType::Int24, true>(w, from, n, lo, hi)
                       : extremesPlain<SampleType::Int24, false>(w, from, n, lo, hi);
        default:
            return big ? extremesPlain<SampleType::Int32, true>(w, from, n, lo, hi)
                       : extremesPlain<SampleType::Int32, false>(w, from, n, lo, hi);
    }
}

}  // namespace recordingPass

#include "common/exactArithmeticEnd.h"

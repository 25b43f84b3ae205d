// The raw bytes of a block of frames, taken apart per channel: as columns of
// doubles times each channel's scale (convert), or, for int16 samples, as
// the smallest and largest raw sample of each channel over a run of frames
// (extremes).
//
// Raw frames are `stride` samples apart; the k channels taken are the first
// k samples of each frame from `raw` on. Output column h of convert starts
// at out + h*rows.
//
// Both come in one body per instruction set, chosen at run time from a
// table (common/dispatch.h); the portable row runs everywhere and is the
// plain loop the others are tested against. Every lane converts and
// multiplies exactly as the plain loop does (an int16 or a float is exact
// as a double; one rounded product per sample), so every row gives the
// same bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/dispatch.h"

// One rounded product per sample, nothing fused.
#include "common/exactArithmeticBegin.h"

namespace recordingPass {

// Frames per conversion tile: a tile's raw frames stay in the first-level
// cache while each channel's samples are taken from them, so the frames are
// read from memory once, not once per channel (at 64 channels x 64 frames
// of int16, 8 KiB).
constexpr int32_t kConvertRows = 64;

template <class Sample>
inline double sampleAt(const unsigned char* p) {
    Sample v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

// The plain loop: element (r, h) of out is sample h of frame r times its
// scale (scale[h] when perChannel, else scale[0]). A tile of frames at a
// time, four channels at once: each frame's four samples are one short
// read, written to four columns. Only frames fromRow .. toRow-1 (toRow < 0:
// to the last) of channels fromChannel .. k-1: the vector rows leave their
// ragged edges to it.
template <class Sample>
inline void convertPlain(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k, const double* scale,
                         bool perChannel, double* out, int32_t fromRow = 0, int32_t toRow = -1,
                         int32_t fromChannel = 0) {
    const int64_t height = rows;
    const int64_t step = stride * static_cast<int64_t>(sizeof(Sample));
    constexpr int64_t z = sizeof(Sample);
    const int32_t end = toRow < 0 ? rows : toRow;
    for (int32_t r0 = fromRow; r0 < end; r0 += kConvertRows) {
        const int32_t n = end - r0 < kConvertRows ? end - r0 : kConvertRows;
        const unsigned char* tile = raw + r0 * step;
        int32_t h = fromChannel;
        for (; h + 4 <= k; h += 4) {
            const double s0 = perChannel ? scale[h] : scale[0], s1 = perChannel ? scale[h + 1] : scale[0];
            const double s2 = perChannel ? scale[h + 2] : scale[0], s3 = perChannel ? scale[h + 3] : scale[0];
            const unsigned char* src = tile + h * z;
            double* d0 = out + h * height + r0;
            for (int32_t r = 0; r < n; ++r) {
                const unsigned char* p = src + r * step;
                d0[r] = sampleAt<Sample>(p) * s0;
                d0[height + r] = sampleAt<Sample>(p + z) * s1;
                d0[2 * height + r] = sampleAt<Sample>(p + 2 * z) * s2;
                d0[3 * height + r] = sampleAt<Sample>(p + 3 * z) * s3;
            }
        }
        for (; h < k; ++h) {
            const double s0 = perChannel ? scale[h] : scale[0];
            const unsigned char* src = tile + h * z;
            double* d0 = out + h * height + r0;
            for (int32_t r = 0; r < n; ++r) d0[r] = sampleAt<Sample>(src + r * step) * s0;
        }
    }
}

// The smallest and largest int16 sample of each of k channels over `rows`
// frames (rows >= 1), into lo[h] and hi[h].
inline void extremesPlain(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k, int16_t* lo,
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

// One channel's eight frames of int16, as doubles times s, to out[0..7].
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

// The int16 conversion eight frames by eight channels at a time; the frames
// and channels past the last whole eight go to the plain loop.
template <void (*StoreEight)(__m128i, double, double*)>
__attribute__((always_inline)) inline void convertInt16Blocks(const unsigned char* raw, int64_t stride, int32_t rows,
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
    if (k8 < k) convertPlain<int16_t>(raw, stride, rows, k, scale, perChannel, out, 0, rows8, k8);
    if (rows8 < rows) convertPlain<int16_t>(raw, stride, rows, k, scale, perChannel, out, rows8);
}

__attribute__((target("avx512f,avx2"))) inline void convertInt16Avx512(const unsigned char* raw, int64_t stride,
                                                                       int32_t rows, int32_t k, const double* scale,
                                                                       bool perChannel, double* out) {
    convertInt16Blocks<storeEightAvx512>(raw, stride, rows, k, scale, perChannel, out);
}

__attribute__((target("avx2"))) inline void convertInt16Avx2(const unsigned char* raw, int64_t stride, int32_t rows,
                                                             int32_t k, const double* scale, bool perChannel,
                                                             double* out) {
    convertInt16Blocks<storeEightAvx2>(raw, stride, rows, k, scale, perChannel, out);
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

__attribute__((target("avx2"))) inline void extremesAvx2(const unsigned char* raw, int64_t stride, int32_t rows,
                                                         int32_t k, int16_t* lo, int16_t* hi) {
    const int64_t step = stride * 2;
    int32_t h = 0;
    for (; h + 64 <= k; h += 64) extremesGroupAvx2<4>(raw + 2 * h, step, rows, lo + h, hi + h);
    for (; h + 16 <= k; h += 16) extremesGroupAvx2<1>(raw + 2 * h, step, rows, lo + h, hi + h);
    extremesPlain(raw, stride, rows, k, lo, hi, h);
}
#endif

inline void convertInt16Portable(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k,
                                 const double* scale, bool perChannel, double* out) {
    convertPlain<int16_t>(raw, stride, rows, k, scale, perChannel, out);
}

inline void extremesPortable(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k, int16_t* lo,
                             int16_t* hi) {
    extremesPlain(raw, stride, rows, k, lo, hi);
}

// A row of the table: the int16 conversion and the int16 extremes of one
// instruction set (the AVX-512 row's extremes are AVX2's: they wait on
// memory, not on the width).
struct SampleBlockRow {
    plugin::InstructionSet set;
    void (*convertInt16)(const unsigned char*, int64_t, int32_t, int32_t, const double*, bool, double*);
    void (*extremesInt16)(const unsigned char*, int64_t, int32_t, int32_t, int16_t*, int16_t*);
};

constexpr SampleBlockRow kSampleBlockRows[] = {
#if PLUGIN_X86
    {plugin::InstructionSet::Avx512, convertInt16Avx512, extremesAvx2},
    {plugin::InstructionSet::Avx2, convertInt16Avx2, extremesAvx2},
#endif
    {plugin::InstructionSet::Portable, convertInt16Portable, extremesPortable},
};

// Columns of doubles times their scale, from samples of 2 (int16), 4
// (single) or 8 (double) bytes, with at most the instruction set `wanted`.
inline void convertWith(plugin::InstructionSet wanted, int32_t bytesPerSample, const unsigned char* raw,
                        int64_t stride, int32_t rows, int32_t k, const double* scale, bool perChannel, double* out) {
    switch (bytesPerSample) {
        case 2: plugin::choose(kSampleBlockRows, wanted).convertInt16(raw, stride, rows, k, scale, perChannel, out); break;
        case 4: convertPlain<float>(raw, stride, rows, k, scale, perChannel, out); break;
        default: convertPlain<double>(raw, stride, rows, k, scale, perChannel, out); break;
    }
}

inline void convert(int32_t bytesPerSample, const unsigned char* raw, int64_t stride, int32_t rows, int32_t k,
                    const double* scale, bool perChannel, double* out) {
    convertWith(plugin::InstructionSet::Avx512, bytesPerSample, raw, stride, rows, k, scale, perChannel, out);
}

// The int16 extremes with at most the instruction set `wanted`.
inline void extremesWith(plugin::InstructionSet wanted, const unsigned char* raw, int64_t stride, int32_t rows,
                         int32_t k, int16_t* lo, int16_t* hi) {
    plugin::choose(kSampleBlockRows, wanted).extremesInt16(raw, stride, rows, k, lo, hi);
}

}  // namespace recordingPass

#include "common/exactArithmeticEnd.h"

// recordingPass written the plain way: a whole recording's samples at once,
// read byte by byte through the layout, the filter and the envelope as
// literal loops. The oracle of tests/recordingPassTest.cpp and
// tests/fuzz/recordingPassFuzz.cpp.
//
// A layout: HEADER bytes, then RECORDS records of RECORDBYTES bytes; channel
// h holds count samples a record, the first `byte` bytes into the record,
// `stride` bytes apart, each a stored number of its type (1 int16, 2 int24,
// 3 int32, 4 float32, 5 float64) in its byte order, whose value is
// d*gain, plus offset where offset is not 0. Raw interleaved frames of C
// channels are the layout of one sample a record (rawLayout).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "traceEnvelopeLiteral.h"

namespace recordingPass_literal {

struct ChannelSpec {
    int64_t byte, stride, count;
    int type;    // 1 int16, 2 int24, 3 int32, 4 float32, 5 float64
    bool big;    // big endian
    double gain, offset;
};

struct Layout {
    int64_t header, recordBytes, records;
    std::vector<ChannelSpec> channels;  // every channel the file holds
};

inline int bytesOfType(int type) { return type == 1 ? 2 : type == 2 ? 3 : type == 5 ? 8 : 4; }

// The number v as stored in its type and byte order at p. Integers are
// two's complement of 2, 3 or 4 bytes (v must fit); float32 rounds v.
inline void store(unsigned char* p, double v, int type, bool big) {
    const int n = bytesOfType(type);
    uint64_t u = 0;
    if (type <= 3) {
        u = static_cast<uint64_t>(static_cast<int64_t>(v));
    } else if (type == 4) {
        const float f = static_cast<float>(v);
        uint32_t w;
        std::memcpy(&w, &f, 4);
        u = w;
    } else {
        std::memcpy(&u, &v, 8);
    }
    for (int i = 0; i < n; ++i) p[big ? n - 1 - i : i] = static_cast<unsigned char>(u >> (8 * i));
}

// The number stored at p, as a double.
inline double load(const unsigned char* p, int type, bool big) {
    const int n = bytesOfType(type);
    uint64_t u = 0;
    for (int i = 0; i < n; ++i) u |= static_cast<uint64_t>(p[big ? n - 1 - i : i]) << (8 * i);
    if (type <= 3) {
        const uint64_t sign = uint64_t{1} << (8 * n - 1);
        const int64_t v = static_cast<int64_t>(u & (sign - 1)) - static_cast<int64_t>(u & sign);
        return static_cast<double>(v);
    }
    if (type == 4) {
        const uint32_t w = static_cast<uint32_t>(u);
        float f;
        std::memcpy(&f, &w, 4);
        return static_cast<double>(f);
    }
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// The byte of sample s of channel c.
inline int64_t byteOf(const Layout& L, const ChannelSpec& c, int64_t s) {
    return L.header + s / c.count * L.recordBytes + c.byte + s % c.count * c.stride;
}

// The file's bytes: `filler` everywhere (the header and the bytes no
// channel uses), then each channel's numbers (records*count each) put in
// their places.
inline std::vector<unsigned char> image(const Layout& L, const std::vector<std::vector<double>>& numbers,
                                        unsigned char filler = 0xA5) {
    std::vector<unsigned char> bytes(static_cast<size_t>(L.header + L.records * L.recordBytes), filler);
    for (size_t h = 0; h < L.channels.size(); ++h) {
        const ChannelSpec& c = L.channels[h];
        for (int64_t s = 0; s < L.records * c.count; ++s)
            store(&bytes[static_cast<size_t>(byteOf(L, c, s))], numbers[h][static_cast<size_t>(s)], c.type, c.big);
    }
    return bytes;
}

inline bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Numbers each type holds exactly, of a slow wave and noise: integers for
// the integer types (within int16, or beyond it for int24 and int32),
// fractions for the floating types; a 0 and a -0 among them.
inline std::vector<double> numbersFor(int type, int64_t n, int seed) {
    std::vector<double> v(static_cast<size_t>(n));
    uint32_t s = static_cast<uint32_t>(seed) * 2654435761u + 7;
    const double range = type == 1 ? 9000.0 : type == 2 ? 3.0e6 : type == 3 ? 1.5e9 : 9000.0;
    for (int64_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const double x = range * std::sin(static_cast<double>(i) / (30.0 + seed)) +
                         (static_cast<double>(s >> 20) - 2048.0) * (range / 9000.0);
        v[static_cast<size_t>(i)] = type <= 3 ? std::floor(x) : (type == 4 ? static_cast<double>(static_cast<float>(x / 3))
                                                                         : x / 3);
    }
    if (n > 6) {
        v[5] = 0.0;
        v[6] = type <= 3 ? 0.0 : -0.0;
    }
    return v;
}

// The plain loops over channels `group` (indices into L.channels, any
// order, each with its own gain and offset as in L) for the call's first
// `frames` frames (F = the group's largest count; -1: all): for each
// channel, every sample read through the layout, times its gain, plus its
// offset where that is not 0, the filter step by step, and one envelope
// call over its samples (sample s of N in column 1 + floor(s*W/N)).
inline std::vector<double> plainLoops(const std::vector<unsigned char>& bytes, const Layout& L,
                                      const std::vector<int>& group, const std::vector<double>& b,
                                      const std::vector<double>& a, int W, int64_t frames = -1) {
    const int K = static_cast<int>(group.size());
    std::vector<double> seg(static_cast<size_t>(4) * K * W, 0.0);
    for (size_t i = 1; i < seg.size(); i += 2) seg[i] = NAN;
    int64_t F = 0;
    for (int g : group) F = L.channels[static_cast<size_t>(g)].count > F ? L.channels[static_cast<size_t>(g)].count : F;
    const int N = static_cast<int>(b.size()) - 1;
    for (int h = 0; h < K; ++h) {
        const ChannelSpec& c = L.channels[static_cast<size_t>(group[static_cast<size_t>(h)])];
        const int64_t total = L.records * c.count;
        // Samples before frame f: ceil(f*count/F).
        const int64_t n = frames < 0 ? total : (frames * c.count + F - 1) / F;
        std::vector<double> cols(static_cast<size_t>(n)), y(static_cast<size_t>(n));
        std::vector<double> xh(N > 0 ? N : 0, 0.0), yh(N > 0 ? N : 0, 0.0);
        for (int64_t s = 0; s < n; ++s) {
            cols[static_cast<size_t>(s)] = std::floor(static_cast<double>(s) * W / static_cast<double>(total)) + 1.0;
            double x = load(&bytes[static_cast<size_t>(byteOf(L, c, s))], c.type, c.big) * c.gain;
            if (c.offset != 0.0) x = x + c.offset;
            if (N <= 0) {
                y[static_cast<size_t>(s)] = x;
                continue;
            }
            double out = b[0] * x;
            for (int k = 0; k < N; ++k) out = out + b[k + 1] * xh[k];
            for (int k = 0; k < N; ++k) out = out - a[k + 1] * yh[k];
            if (a[0] != 1.0) out = out / a[0];
            for (int m = N - 1; m >= 1; --m) {
                xh[m] = xh[m - 1];
                yh[m] = yh[m - 1];
            }
            xh[0] = x;
            yh[0] = out;
            y[static_cast<size_t>(s)] = out;
        }
        traceEnvelope_literal::envelope(seg.data(), K, h, cols.data(), y.data(), static_cast<int32_t>(n), 1.0, 0.0);
    }
    return seg;
}

// ---- Raw interleaved frames -------------------------------------------------

// C channels of bps bytes (2 int16, 4 single, 8 double, this machine's
// order), one frame a record, with the given scales (one, or one per
// channel).
inline Layout rawLayout(int C, int bps, int64_t T, const std::vector<double>& scale) {
    Layout L{0, static_cast<int64_t>(C) * bps, T, {}};
    const int type = bps == 2 ? 1 : bps == 4 ? 4 : 5;
    for (int c = 0; c < C; ++c)
        L.channels.push_back(ChannelSpec{static_cast<int64_t>(c) * bps, 0, 1, type, false,
                                         scale.size() > 1 ? scale[static_cast<size_t>(c)] : scale[0], 0.0});
    return L;
}

// Writes the values (frame after frame) in the format of bps bytes.
inline void writeRecording(const std::string& path, const std::vector<double>& v, int bps) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    for (double x : v) {
        if (bps == 2) {
            const int16_t s = static_cast<int16_t>(x);
            std::fwrite(&s, 2, 1, f);
        } else if (bps == 4) {
            const float s = static_cast<float>(x);
            std::fwrite(&s, 4, 1, f);
        } else {
            std::fwrite(&x, 8, 1, f);
        }
    }
    std::fclose(f);
}

// The values as stored and read back: int16 and single round the doubles.
inline double stored(double x, int bps) {
    if (bps == 2) return static_cast<double>(static_cast<int16_t>(x));
    if (bps == 4) return static_cast<double>(static_cast<float>(x));
    return x;
}

inline std::vector<double> signal(int C, int T, int seed) {
    std::vector<double> v(static_cast<size_t>(C) * T);
    uint32_t s = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (int f = 0; f < T; ++f)
        for (int c = 0; c < C; ++c) {
            s = s * 1664525u + 1013904223u;
            v[static_cast<size_t>(f) * C + c] =
                std::floor(9000.0 * std::sin(f / (40.0 + 7 * c)) + static_cast<double>(s >> 20) - 2048.0) / 3.0;
        }
    v[5] = 0.0;
    v[6] = -0.0;
    return v;
}

// The plain loops over the first n frames of a raw recording of T frames
// (values v frame after frame, stored in bps bytes): channels c0 .. c0+K-1.
inline std::vector<double> plainLoops(const std::vector<double>& v, int bps, int C, int T, int n, int c0, int K,
                                      const std::vector<double>& scale, const std::vector<double>& b,
                                      const std::vector<double>& a, int W) {
    const Layout L = rawLayout(C, bps, T, scale);
    std::vector<std::vector<double>> numbers(static_cast<size_t>(C), std::vector<double>(static_cast<size_t>(T)));
    for (int f = 0; f < T; ++f)
        for (int c = 0; c < C; ++c)
            numbers[static_cast<size_t>(c)][static_cast<size_t>(f)] = stored(v[static_cast<size_t>(f) * C + c], bps);
    std::vector<int> group;
    for (int h = 0; h < K; ++h) group.push_back(c0 + h);
    return plainLoops(image(L, numbers), L, group, b, a, W, n);
}

// The channel table recordingPass takes for channels `group` of L: K-by-7,
// column-major, rows [byte stride count type order gain offset].
inline std::vector<double> channelTable(const Layout& L, const std::vector<int>& group) {
    const size_t K = group.size();
    std::vector<double> t(7 * K);
    for (size_t h = 0; h < K; ++h) {
        const ChannelSpec& c = L.channels[static_cast<size_t>(group[h])];
        const double row[7] = {static_cast<double>(c.byte), static_cast<double>(c.stride), static_cast<double>(c.count),
                               static_cast<double>(c.type), c.big ? 1.0 : 0.0, c.gain, c.offset};
        for (size_t f = 0; f < 7; ++f) t[f * K + h] = row[f];
    }
    return t;
}

}  // namespace recordingPass_literal

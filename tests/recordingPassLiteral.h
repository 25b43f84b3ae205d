// recordingPass written the plain way: a whole recording's frames at once,
// the filter and the envelope as literal loops. The oracle of
// tests/recordingPassTest.cpp and tests/fuzz/recordingPassFuzz.cpp. v holds
// the recording's values frame after frame (C per frame) as doubles before
// they are stored in the format of bps bytes.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <cstdint>
#include <vector>

#include "traceEnvelopeLiteral.h"

namespace recordingPass_literal {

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

// The plain loops over the first n frames of a recording of T at once:
// for channel h of the K from c0 (from 0), every frame's value times its
// scale, the filter step by step, and one envelope call over the n frames
// (frame f in column 1 + floor(f*W/T)).
inline std::vector<double> plainLoops(const std::vector<double>& v, int bps, int C, int T, int n, int c0, int K,
                               const std::vector<double>& scale, const std::vector<double>& b,
                               const std::vector<double>& a, int W) {
    std::vector<double> seg(static_cast<size_t>(4) * K * W, 0.0);
    for (size_t i = 1; i < seg.size(); i += 2) seg[i] = NAN;
    std::vector<double> cols(n);
    for (int f = 0; f < n; ++f) cols[f] = std::floor(static_cast<double>(f) * W / T) + 1.0;
    const int N = static_cast<int>(b.size()) - 1;
    for (int h = 0; h < K; ++h) {
        const int c = c0 + h;
        const bool perChannel = scale.size() > 1;
        const double s = perChannel ? scale[c] : scale[0];
        std::vector<double> y(n), xh(N > 0 ? N : 0, 0.0), yh(N > 0 ? N : 0, 0.0);
        for (int f = 0; f < n; ++f) {
            double x = stored(v[static_cast<size_t>(f) * C + c], bps);
            if (perChannel || s != 1.0) x = x * s;
            if (N <= 0) {
                y[f] = x;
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
            y[f] = out;
        }
        traceEnvelope_literal::envelope(seg.data(), K, h, cols.data(), y.data(), n, 1.0, 0.0);
    }
    return seg;
}

}  // namespace recordingPass_literal

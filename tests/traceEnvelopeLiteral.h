// The envelope written the plain way, one step at a time as described: the
// one literal loop behind the tests' oracle, the fuzz target's oracle and the
// loop the benchmark measures. K is the segment buffer's channel count, h the
// channel index counted from 0.
//
// The loop reaches its arrays through a Memory, so each user decides what an
// access is: Plain reads raw pointers; the fuzz target's Memory checks every
// index against the arrays and every conversion against the 32-bit range.
#pragma once

#include <cstdint>

namespace traceEnvelope_literal {

// Raw storage and C++'s own conversion.
struct Plain {
    double* buf;
    const double* cols;
    const double* samples;
    double& element(int64_t e, const char*) { return buf[e]; }
    double column(int32_t i) { return cols[i]; }
    double sample(int32_t i) { return samples[i]; }
    int32_t trunc(double v, const char*) { return static_cast<int32_t>(v); }
    void interpolating(int64_t) {}  // told the span of columns before each interpolation
};

template <class Memory>
void envelope(Memory& mem, int32_t K, int32_t h, int32_t n, double gain, double offset) {
    if (n <= 0) return;
    auto rec = [&](int32_t c) { return (static_cast<int64_t>(c) - 1) * K + h; };
    int32_t cur = 0, prev = 0;
    double lo = 0, hi = 0;
    auto close = [&]() {
        mem.element(4 * rec(cur) + 1, "record y1") = lo;
        mem.element(4 * rec(cur) + 3, "record y2") = hi;
        if (static_cast<int64_t>(prev) + 1 < cur) {
            mem.interpolating(static_cast<int64_t>(cur) - prev);
            for (int32_t j = prev + 1; j <= cur - 1; ++j) {
                const double num = static_cast<double>(j) - static_cast<double>(prev);
                const double den = static_cast<double>(cur) - static_cast<double>(prev);
                const double t = num / den;
                const double w = 1.0 - t;
                const double a1 = w * mem.element(4 * rec(prev) + 1, "previous record");
                const double b1 = t * mem.element(4 * rec(cur) + 1, "current record");
                mem.element(4 * rec(j) + 1, "interpolated record") = a1 + b1;
                const double a2 = w * mem.element(4 * rec(prev) + 3, "previous record");
                const double b2 = t * mem.element(4 * rec(cur) + 3, "current record");
                mem.element(4 * rec(j) + 3, "interpolated record") = a2 + b2;
            }
        }
    };
    for (int32_t i = 0; i < n; ++i) {
        const double col = mem.column(i);
        const double product = mem.sample(i) * gain;
        const double v = product + offset;
        if (i == 0) {
            cur = mem.trunc(col, "column value");
            prev = cur;
            lo = v;
            hi = v;
        }
        if (!(col == static_cast<double>(cur))) {
            close();
            prev = cur;
            cur = mem.trunc(col, "column value");
            lo = v;
            hi = v;
        }
        if (lo > v) lo = v;
        if (v > hi) hi = v;
    }
    close();
}

inline void envelope(double* buf, int32_t K, int32_t h, const double* cols, const double* samples, int32_t n,
                     double gain, double offset) {
    Plain mem{buf, cols, samples};
    envelope(mem, K, h, n, gain, offset);
}

}  // namespace traceEnvelope_literal

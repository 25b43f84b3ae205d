// The envelope written the plain way, one step at a time as described: the
// oracle for traceEnvelope in the tests and the literal loop the benchmark
// measures. buf is the segment buffer's storage, K its channel count, h the
// channel index counted from 0.
#pragma once

namespace traceEnvelope_literal {

inline void envelope(double* buf, int K, int h, const double* cols, const double* samples, int n, double gain,
                     double offset) {
    if (n <= 0) return;
    auto rec = [&](int c) { return static_cast<long>(c - 1) * K + h; };
    int cur = 0, prev = 0;
    double lo = 0, hi = 0;
    auto close = [&]() {
        buf[4 * rec(cur) + 1] = lo;
        buf[4 * rec(cur) + 3] = hi;
        if (prev + 1 < cur) {
            for (int j = prev + 1; j <= cur - 1; ++j) {
                double a = static_cast<double>(j) - static_cast<double>(prev);
                double b = static_cast<double>(cur) - static_cast<double>(prev);
                double t = a / b;
                double w = 1.0 - t;
                double p1 = w * buf[4 * rec(prev) + 1];
                double q1 = t * buf[4 * rec(cur) + 1];
                buf[4 * rec(j) + 1] = p1 + q1;
                double p2 = w * buf[4 * rec(prev) + 3];
                double q2 = t * buf[4 * rec(cur) + 3];
                buf[4 * rec(j) + 3] = p2 + q2;
            }
        }
    };
    for (int i = 0; i < n; ++i) {
        double col = cols[i];
        double product = samples[i] * gain;
        double v = product + offset;
        if (i == 0) {
            cur = static_cast<int>(col);
            prev = cur;
            lo = v;
            hi = v;
        }
        if (!(col == static_cast<double>(cur))) {
            close();
            prev = cur;
            cur = static_cast<int>(col);
            lo = v;
            hi = v;
        }
        if (lo > v) lo = v;
        if (v > hi) hi = v;
    }
    close();
}

}  // namespace traceEnvelope_literal

// Column envelope writer: the loop behind traceEnvelope, over plain pointers.
//
// For one channel, each run of samples that stay in one column becomes that
// column's record: y1 = smallest value, y2 = largest. Columns skipped between
// two runs get y1 and y2 on the straight line between their neighbours.
// No host calls, no allocation; the caller has checked every index.
#pragma once

#include <cstdint>

#include "common/gateway.h"

namespace traceEnvelope {

// Channel count: the row count times 0.25, truncated.
inline int32_t channelCount(int32_t rows) {
    return plugin::trunc32(static_cast<double>(rows) * 0.25);
}

// Range of the column values, for checking every record index before any
// write. lo and hi ignore NaN; nanCount counts them.
struct ColumnRange {
    double lo;
    double hi;
    int64_t nanCount;
};

inline ColumnRange scanColumns(const double* cols, int32_t n) {
    double lo = cols[0], hi = cols[0];
    int64_t nanCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double c = cols[i];
        lo = c < lo ? c : lo;
        hi = c > hi ? c : hi;
        nanCount += c != c;
    }
    // A NaN first value would stick in lo and hi; it is counted all the same.
    return ColumnRange{lo, hi, nanCount};
}

// Record index of column c for channel index h with K channels.
inline int64_t recordOf(int32_t c, int32_t K, int32_t h) {
    return static_cast<int64_t>(c - 1) * K + h;
}

// Writes one closed run into record k(cur) and interpolates the columns
// strictly between prev and cur when cur lies to the right of prev + 1.
inline void closeRun(double* buffer, int32_t K, int32_t h, int32_t cur, int32_t prev, double lo, double hi) {
    double* rc = buffer + 4 * recordOf(cur, K, h);
    rc[1] = lo;
    rc[3] = hi;
    if (prev + 1 < cur) {
        const double* rp = buffer + 4 * recordOf(prev, K, h);
        const double span = static_cast<double>(cur) - static_cast<double>(prev);
        for (int32_t j = prev + 1; j < cur; ++j) {
            const double t = (static_cast<double>(j) - static_cast<double>(prev)) / span;
            const double w = 1.0 - t;
            double* rj = buffer + 4 * recordOf(j, K, h);
            const double w1 = w * rp[1];
            const double t1 = t * rc[1];
            rj[1] = w1 + t1;
            const double w2 = w * rp[3];
            const double t2 = t * rc[3];
            rj[3] = w2 + t2;
        }
    }
}

// The whole call: n samples (n >= 1), values s * gain + offset.
inline void run(double* buffer, int32_t K, int32_t h, const double* cols, const double* samples, int32_t n,
                double gain, double offset) {
    double c0 = cols[0];
    double v0 = samples[0] * gain;
    v0 = v0 + offset;
    int32_t cur = plugin::trunc32(c0);
    int32_t prev = cur;
    double lo = v0, hi = v0;
    double curD = static_cast<double>(cur);
    for (int32_t i = 0; i < n; ++i) {
        const double col = cols[i];
        double v = samples[i] * gain;
        v = v + offset;
        if (col != curD) {
            closeRun(buffer, K, h, cur, prev, lo, hi);
            prev = cur;
            cur = plugin::trunc32(col);
            curD = static_cast<double>(cur);
            lo = v;
            hi = v;
        }
        // Same-column samples: plain min/max updates, false on NaN.
        if (lo > v) lo = v;
        if (v > hi) hi = v;
    }
    closeRun(buffer, K, h, cur, prev, lo, hi);
}

}  // namespace traceEnvelope

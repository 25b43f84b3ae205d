// The demultiplexer written the plain way, one step at a time, level after
// level over all frames: the oracle for unweave and unweaveMapped in the
// tests and the literal loop the benchmark measures. A null map puts aligned
// position q in column q of the group.
#pragma once

#include <vector>

#include "mexHost.h"

namespace unweave_literal {

struct Result {
    int R = 0;
    int Q = 0;
    std::vector<double> out;      // R x Q, column-major
    std::vector<double> markers;  // the marker array after the call
};

// data: M rows, column-major; levels: the n elements of the level list.
// The loop over caller storage: out holds R x Q zeros (R = trunc(M/B),
// Q = trunc(n*B)); the markers mk are updated in place. A null map puts
// aligned position q in column q of the group.
inline void demultiplex(const double* data, int M, double* mk, double B, double W, const double* levels, int n,
                        const double* map, double* out) {
    double rows = static_cast<double>(M) / B;
    const int R = static_cast<int>(rows);

    int L = 0;
    for (int j = 0; j < n; ++j)
        if (levels[j] > L) L = static_cast<int>(levels[j]);
    if (L < 1) return;

    const int b = static_cast<int>(B);
    double w = W;
    for (int e = 1; e <= L; ++e) {
        w = w * 0.5;
        int g = -1;
        for (int j = 0; j < n; ++j)
            if (levels[j] == e) g = j;
        int f = 0;
        for (int k = 0; k < R; ++k) {
            double start = k * B;
            int s = static_cast<int>(start);
            if (w > mk[s + f]) {
                for (int p = 0; p < b; ++p)
                    if (mk[s + p] >= w) f = p;
            }
            if (g != -1) {
                for (int j = 0; j < b; ++j) {
                    int q;
                    if (j >= f) {
                        q = j - f;
                    } else {
                        double sum = static_cast<double>(j - f) + B;
                        q = static_cast<int>(sum);
                    }
                    int c = q;
                    if (map != nullptr) {
                        double v = map[q] - 1.0;
                        c = static_cast<int>(v);
                    }
                    out[static_cast<size_t>(g * b + c) * R + k] = data[static_cast<size_t>(g) * M + s + j];
                }
            }
            mk[s + f] = mk[s + f] - w;
        }
    }
}

inline Result literal(const std::vector<double>& data, int M, const std::vector<double>& markersIn, double B,
                      double W, const std::vector<double>& levels, const std::vector<double>* map) {
    Result r;
    r.markers = markersIn;
    const int n = static_cast<int>(levels.size());
    double rows = static_cast<double>(M) / B;
    r.R = static_cast<int>(rows);
    double cols = static_cast<double>(n) * B;
    r.Q = static_cast<int>(cols);
    r.out.assign(static_cast<size_t>(r.R) * static_cast<size_t>(r.Q), 0.0);
    demultiplex(data.data(), M, r.markers.data(), B, W, levels.data(), n, map != nullptr ? map->data() : nullptr,
                r.out.data());
    return r;
}

// A data matrix whose element (r, c) is 10*c + r, so any misplaced sample shows.
inline mexhost::Array numbered(size_t rows, size_t cols) {
    std::vector<double> v(rows * cols);
    for (size_t c = 0; c < cols; ++c)
        for (size_t r = 0; r < rows; ++r) v[c * rows + r] = 10.0 * c + r;
    return mexhost::Array::matrix(rows, cols, v);
}

// Column-major values of a matrix given row by row.
inline std::vector<double> byRows(const std::vector<std::vector<double>>& rows) {
    std::vector<double> v;
    if (rows.empty()) return v;
    const size_t cols = rows[0].size();
    for (size_t c = 0; c < cols; ++c)
        for (const auto& row : rows) v.push_back(row[c]);
    return v;
}

}  // namespace unweave_literal

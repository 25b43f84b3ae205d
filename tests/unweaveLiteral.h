// The demultiplexer written the plain way, one step at a time, level after
// level over all frames: the oracle for unweave and unweaveMapped. A null map
// puts aligned position q in column q of the group.
#pragma once

#include <vector>

namespace unweave_literal {

struct Result {
    int R = 0;
    int Q = 0;
    std::vector<double> out;      // R x Q, column-major
    std::vector<double> markers;  // the marker array after the call
};

// data: M rows, column-major; levels: the n elements of the level list.
inline Result literal(const std::vector<double>& data, int M, const std::vector<double>& markersIn, double B,
                      double W, const std::vector<double>& levels, const std::vector<double>* map) {
    Result r;
    r.markers = markersIn;
    std::vector<double>& mk = r.markers;
    const int n = static_cast<int>(levels.size());
    double rows = static_cast<double>(M) / B;
    r.R = static_cast<int>(rows);
    double cols = static_cast<double>(n) * B;
    r.Q = static_cast<int>(cols);
    r.out.assign(static_cast<size_t>(r.R) * static_cast<size_t>(r.Q), 0.0);

    int L = 0;
    for (int j = 0; j < n; ++j)
        if (levels[j] > L) L = static_cast<int>(levels[j]);
    if (L < 1) return r;

    const int b = static_cast<int>(B);
    double w = W;
    for (int e = 1; e <= L; ++e) {
        w = w * 0.5;
        int g = -1;
        for (int j = 0; j < n; ++j)
            if (levels[j] == e) g = j;
        int f = 0;
        for (int k = 0; k < r.R; ++k) {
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
                        double v = (*map)[q] - 1.0;
                        c = static_cast<int>(v);
                    }
                    r.out[static_cast<size_t>(g * b + c) * r.R + k] = data[static_cast<size_t>(g) * M + s + j];
                }
            }
            mk[s + f] = mk[s + f] - w;
        }
    }
    return r;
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

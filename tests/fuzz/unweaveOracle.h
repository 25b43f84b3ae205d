// The demultiplexer written out literally, for the unweave and unweaveMapped
// fuzz targets: preconditions as the caller must meet them, then the level
// loop step by step on the model's storage. With map == nullptr a sample goes
// to its aligned position's column (unweave); otherwise to the column the
// position map names (unweaveMapped).
#pragma once

#include "fuzzSupport.h"

namespace fuzzing {

inline bool fitsInt32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

inline Outcome unweaveLiteral(Model& m, bool mapped) {
    Outcome o;
    const size_t inputs = mapped ? 6 : 5;
    if (m.in.size() < inputs) throw OutsideArray{"too few inputs"};
    for (size_t k = 0; k < inputs; ++k)
        if (!m.in[k].present || !m.in[k].realDouble) throw OutsideArray{"input not a real double array"};
    Model::Input &data = m.in[0], &marker = m.in[1], &frame = m.in[2], &weight = m.in[3], &levels = m.in[4];
    Model::Input* map = mapped ? &m.in[5] : nullptr;

    const double B = at(frame, 0, "frame length");
    const double W = at(weight, 0, "initial weight");
    const int32_t M = low32Bits(data.m);
    const int32_t n = low32Bits(levels.n);

    // The preconditions.
    bool meets = B >= 1 && B == std::trunc(B) && fitsInt32(B) && levels.numel() >= static_cast<size_t>(n > 0 ? n : 0);
    meets = meets && static_cast<double>(n) * B < 2147483648.0;
    int32_t Bi = meets ? static_cast<int32_t>(B) : 1;
    if (meets && n > 1) meets = M % Bi == 0;
    const int32_t Rp = meets ? M / Bi : 0;
    meets = meets && marker.numel() >= static_cast<size_t>(Rp) * static_cast<size_t>(Bi);
    for (int32_t j = 0; meets && j < n; ++j) meets = !(levels.p[j] >= 2147483648.0);
    // The selected data columns: for each whole level of at least 1, the
    // last column that has it. The highest of them bounds the data columns.
    int32_t highest = -1;
    for (int32_t j = 0; meets && j < n; ++j) {
        const double v = levels.p[j];
        if (!(v >= 1 && v == std::trunc(v))) continue;
        bool later = false;
        for (int32_t i = j + 1; i < n; ++i) later = later || levels.p[i] == v;
        if (!later) highest = j;
    }
    if (meets && highest >= 0) {
        meets = data.n >= static_cast<size_t>(highest) + 1;
        if (mapped) {
            meets = meets && map->numel() >= static_cast<size_t>(Bi);
            // Each map element must name a column of the group: trunc(v - 1)
            // in 0 to B-1, the difference taken in double precision. (Above 0
            // and below B+1 is not enough: 1e-17 - 1 rounds to -1.)
            for (int32_t q = 0; meets && q < Bi; ++q) {
                const double c = map->p[q] - 1.0;
                meets = fitsInt32(c) && static_cast<int32_t>(c) >= 0 && static_cast<int32_t>(c) <= Bi - 1;
            }
        }
    }
    for (size_t k = 0; k < inputs; ++k)
        if (k != 1) meets = meets && !m.shared(1, k);
    o.meetsPreconditions = meets;

    // The loop.
    const int32_t R = trunc32(static_cast<double>(M) / B, "row count of output 1");
    const int32_t Q = trunc32(static_cast<double>(n) * B, "column count of output 1");
    if (R < 0 || Q < 0) throw OutsideArray{"negative output size"};
    o.hasOutput = true;
    o.outRows = static_cast<size_t>(R);
    o.outCols = static_cast<size_t>(Q);
    o.out.assign(o.outRows * o.outCols, 0.0);
    auto out = [&](int64_t e) -> double& {
        if (e < 0 || static_cast<uint64_t>(e) >= o.out.size()) throw OutsideArray{"output 1"};
        return o.out[static_cast<size_t>(e)];
    };

    int32_t L = 0;
    for (int32_t j = 0; j < n; ++j) {
        const double v = at(levels, j, "level list");
        if (v > L) L = trunc32(v, "level");
    }
    if (L < 1) return o;
    if (static_cast<double>(L) * (static_cast<double>(R) * B + n) > 2e7) throw TooCostly{};
    double w = W;
    for (int32_t e = 1; e <= L; ++e) {
        w = w * 0.5;
        int32_t g = -1;
        for (int32_t j = 0; j < n; ++j)
            if (at(levels, j, "level list") == static_cast<double>(e)) g = j;
        int32_t f = 0;
        for (int32_t k = 0; k < R; ++k) {
            const int32_t s = trunc32(static_cast<double>(k) * B, "frame start");
            if (w > at(marker, static_cast<int64_t>(s) + f, "marker array")) {
                for (int32_t p = 0; p < B; ++p)
                    if (at(marker, static_cast<int64_t>(s) + p, "marker array") >= w) f = p;
            }
            if (g >= 0) {
                for (int32_t j = 0; j < B; ++j) {
                    const int32_t q = j >= f ? j - f : trunc32(static_cast<double>(j - f) + B, "aligned position");
                    int64_t column = q;
                    if (mapped) {
                        column = trunc32(at(*map, q, "position map") - 1.0, "map column");
                        if (column < 0 || column >= B) throw OutsideArray{"map column outside the group"};
                    }
                    const double sample =
                        at(data, static_cast<int64_t>(g) * M + s + j, "data matrix");
                    out((static_cast<int64_t>(g) * static_cast<int64_t>(B) + column) * R + k) = sample;
                }
            }
            double& mk = at(marker, static_cast<int64_t>(s) + f, "marker array");
            mk = mk - w;
        }
    }
    return o;
}

}  // namespace fuzzing

// The gateway that unweave and unweaveMapped share: fetches the inputs in the
// host order, checks every precondition that a call could break before
// anything is written, creates output 1 and runs the demultiplexer.
//
// Checks that concern the frames (marker length, data columns, the row count
// against the frame length, the position map, shared storage) apply only when
// the call runs at least one level over at least one frame; otherwise the call
// reads nothing but its scalars and writes nothing but a zero output.
//
// Rejection unwinds through the host, so nothing here owns a resource.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/gateway.h"
#include "unweave/unweaveKernel.h"

namespace unweave {

constexpr const char* kInputNames[6] = {"data matrix", "marker array", "frame length",
                                        "initial weight", "level list", "position map"};

template <bool Mapped>
inline void gateway(const char* name, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    constexpr int kInputs = Mapped ? 6 : 5;
    plugin::requireInputCount(name, nrhs, kInputs);
    for (int k = 1; k <= kInputs; ++k) plugin::requireRealDouble(name, prhs, k, kInputNames[k - 1]);

    const double* data = mxGetPr(prhs[0]);
    double* markers = mxGetPr(prhs[1]);
    const double* frame = mxGetPr(prhs[2]);
    const double* initial = mxGetPr(prhs[3]);
    const double* levels = mxGetPr(prhs[4]);
    const double* map = Mapped ? mxGetPr(prhs[5]) : nullptr;
    const int32_t M = plugin::count32(mxGetM(prhs[0]));
    const int32_t n = plugin::count32(mxGetN(prhs[4]));

    size_t numel[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < kInputs; ++k) numel[k] = plugin::elementCount(prhs[k]);

    // Scalars.
    if (numel[2] < 1) plugin::reject(name, "emptyInput", "frame length needs 1 element, got 0");
    if (numel[3] < 1) plugin::reject(name, "emptyInput", "initial weight needs 1 element, got 0");
    const double B = frame[0];
    const double W = initial[0];
    if (!plugin::isFinite(B) || !(B >= 1.0) || std::floor(B) != B)
        plugin::reject(name, "frameLength", "frame length must be a whole number of at least 1, got %.17g", B);

    // Shapes of the output.
    if (M < 0)
        plugin::reject(name, "outputSize", "data matrix has 2^31 rows or more; at most 2147483647 can be used");
    if (n < 0)
        plugin::reject(name, "outputSize", "level list has more than 2147483647 columns");
    const double columnsOut = static_cast<double>(n) * B;
    if (!(columnsOut < 2147483648.0))
        plugin::reject(name, "outputSize", "output needs n*B = %d*%.17g = %.17g columns; must be below 2^31", n, B,
                       columnsOut);
    if (numel[4] < static_cast<size_t>(n))
        plugin::reject(name, "emptyInput", "level list has %d columns but %zu elements; needs one per column", n,
                       numel[4]);
    const int32_t Q = plugin::trunc32(columnsOut);
    const int32_t R = plugin::trunc32(static_cast<double>(M) / B);

    // Levels.
    for (int32_t j = 0; j < n; ++j)
        if (levels[j] >= 2147483648.0)
            plugin::reject(name, "levelValue", "level list element %d is %.17g; levels must be below 2^31", j + 1,
                           levels[j]);
    const int32_t L = highestLevel(levels, n);
    const bool runs = L >= 1 && R >= 1;
    int32_t g = -1;
    if (runs) {
        // R >= 1 means B <= M < 2^31.
        const int32_t Bi = static_cast<int32_t>(B);
        const int64_t used = int64_t{R} * Bi;
        if (n > 1 && used != M)
            plugin::reject(name, "rowCount",
                           "data matrix has %d rows, not a multiple of the frame length %d; a level list of %d "
                           "entries needs a whole number of frames",
                           M, Bi, n);
        if (numel[1] < static_cast<uint64_t>(used))
            plugin::reject(name, "markerLength", "marker array needs at least %lld elements (R*B = %d*%d), got %zu",
                           static_cast<long long>(used), R, Bi, numel[1]);
        g = highestSelectedColumn(levels, n, L);
        if (g >= 0 && numel[0] / static_cast<uint64_t>(M) < static_cast<uint64_t>(g) + 1)
            plugin::reject(name, "dataColumns",
                           "level list selects data column %d (element %d is %.17g), but the data matrix has %zu "
                           "columns of %d rows",
                           g + 1, g + 1, levels[g], numel[0] / static_cast<size_t>(M), M);
        if (Mapped && g >= 0) {
            if (numel[5] < static_cast<size_t>(Bi))
                plugin::reject(name, "mapLength", "position map needs %d elements (the frame length), got %zu", Bi,
                               numel[5]);
            for (int32_t q = 0; q < Bi; ++q) {
                const double c = map[q] - 1.0;
                if (!(c > -1.0 && c < B))
                    plugin::reject(name, "mapValue",
                                   "position map element %d is %.17g; it must lie above 0 and below B+1 = %.17g",
                                   q + 1, map[q], B + 1.0);
            }
        }
        const double* others[6] = {data, nullptr, frame, initial, levels, map};
        for (int k = 0; k < kInputs; ++k)
            if (k != 1 && plugin::overlaps(markers, numel[1], others[k], numel[k]))
                plugin::reject(name, "sharedStorage", "input %d (%s) shares storage with the marker array", k + 1,
                               kInputNames[k]);
    }

    mxArray* out = plugin::createMatrix(R, Q);
    plhs[0] = out;
    double* result = mxGetPr(out);
    if (!runs) return;

    const Frames frames{data, M, markers, static_cast<int32_t>(B), R, W, levels, n, L};
    if constexpr (Mapped)
        demultiplex(frames, result, PositionMap{map});
    else
        demultiplex(frames, result, IdentityMap{});
}

}  // namespace unweave

// The gateway that unweave and unweaveMapped share: fetches the inputs in
// host order (common/gateway.h), checks every precondition that a call could
// break before anything is written, creates output 1 and runs the
// demultiplexer.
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
#include "unweave/unweaveErrors.h"
#include "unweave/unweaveKernel.h"

namespace unweave {

// Input positions, counted from 0; IN_MAP only in unweaveMapped.
enum Input { IN_DATA, IN_MARKERS, IN_FRAME_LENGTH, IN_WEIGHT, IN_LEVELS, IN_MAP };
constexpr const char* kInputNames[IN_MAP + 1] = {"data matrix",    "marker array", "frame length",
                                                 "initial weight", "level list",   "position map"};

// What the gateway fetched from the host, in host order.
struct Fetched {
    const double* pointer[IN_MAP + 1] = {};  // storage of each input (IN_MAP: nullptr in unweave)
    double* markers = nullptr;               // the one input written: pointer[IN_MARKERS]
    int32_t rows = 0;                         // M, rows of the data matrix
    int32_t levelCount = 0;                   // n, columns of the level list
    size_t numel[IN_MAP + 1] = {};
};

// The call's shape once the scalars, the output's size and the levels passed
// their checks.
struct Shape {
    double frameLength = 0, weight = 0;
    int32_t outputColumns = 0, frameCount = 0, highest = 0;
};

// The checks every call meets, in error-table order: the scalars, the output's
// size, the level list.
inline Shape checkShape(const char* name, const Fetched& in) {
    if (in.numel[IN_FRAME_LENGTH] < 1)
        plugin::reject(name, mnemonic(Error::parameterLength), "frame length needs 1 element, got 0");
    if (in.numel[IN_WEIGHT] < 1)
        plugin::reject(name, mnemonic(Error::parameterLength), "initial weight needs 1 element, got 0");
    Shape shape;
    shape.frameLength = in.pointer[IN_FRAME_LENGTH][0];
    shape.weight = in.pointer[IN_WEIGHT][0];
    const double B = shape.frameLength;
    if (!plugin::isFinite(B) || !(B >= 1.0) || std::floor(B) != B)
        plugin::reject(name, mnemonic(Error::frameLength), "frame length must be a whole number of at least 1, got %.17g",
                       B);

    if (in.rows < 0)
        plugin::reject(name, mnemonic(Error::inputSize),
                       "data matrix has 2^31 rows or more; at most 2147483647 can be used");
    if (in.levelCount < 0)
        plugin::reject(name, mnemonic(Error::inputSize), "level list has more than 2147483647 columns");
    const double columnsOut = static_cast<double>(in.levelCount) * B;
    if (!(columnsOut < 2147483648.0))
        plugin::reject(name, mnemonic(Error::outputSize),
                       "output needs n*B = %d*%.17g = %.17g columns; must be below 2^31", in.levelCount, B, columnsOut);
    if (in.numel[IN_LEVELS] < static_cast<size_t>(in.levelCount))
        plugin::reject(name, mnemonic(Error::listLength),
                       "level list has %d columns but %zu elements; needs one per column", in.levelCount,
                       in.numel[IN_LEVELS]);
    shape.outputColumns = plugin::trunc32(columnsOut);
    shape.frameCount = plugin::trunc32(static_cast<double>(in.rows) / B);

    const double* levels = in.pointer[IN_LEVELS];
    for (int32_t j = 0; j < in.levelCount; ++j)
        if (levels[j] >= 2147483648.0)
            plugin::reject(name, mnemonic(Error::levelValue),
                           "level list element %d is %.17g; levels must be below 2^31", j + 1, levels[j]);
    shape.highest = highestLevel(levels, in.levelCount);
    return shape;
}

// The checks of a call that runs at least one level over at least one frame,
// in error-table order: the frames against the data and the markers, shared
// storage, then (unweaveMapped) the position map.
template <bool Mapped>
inline void checkFrames(const char* name, const Fetched& in, const Shape& shape) {
    constexpr int kInputs = Mapped ? IN_MAP + 1 : IN_LEVELS + 1;
    // frameCount >= 1 means frameLength <= rows < 2^31.
    const int32_t length = static_cast<int32_t>(shape.frameLength);
    const int64_t used = int64_t{shape.frameCount} * length;
    const int32_t rows = in.rows;
    if (in.levelCount > 1 && used != rows)
        plugin::reject(name, mnemonic(Error::rowCount),
                       "data matrix has %d rows, not a multiple of the frame length %d; a level list of %d "
                       "entries needs a whole number of frames",
                       rows, length, in.levelCount);
    if (in.numel[IN_MARKERS] < static_cast<uint64_t>(used))
        plugin::reject(name, mnemonic(Error::markerLength),
                       "marker array needs at least %lld elements (R*B = %d*%d), got %zu", static_cast<long long>(used),
                       shape.frameCount, length, in.numel[IN_MARKERS]);
    const double* levels = in.pointer[IN_LEVELS];
    // With no level selecting a column, only the markers are read.
    const int32_t selected = highestSelectedColumn(levels, in.levelCount, shape.highest);
    if (selected >= 0 && in.numel[IN_DATA] / static_cast<uint64_t>(rows) < static_cast<uint64_t>(selected) + 1)
        plugin::reject(name, mnemonic(Error::dataColumns),
                       "level list selects data column %d (element %d is %.17g), but the data matrix has %zu "
                       "columns of %d rows",
                       selected + 1, selected + 1, levels[selected], in.numel[IN_DATA] / static_cast<size_t>(rows),
                       rows);
    for (int k = 0; k < kInputs; ++k)
        if (k != IN_MARKERS && plugin::overlaps(in.pointer[IN_MARKERS], in.numel[IN_MARKERS], in.pointer[k], in.numel[k]))
            plugin::reject(name, mnemonic(Error::sharedStorage), "input %d (%s) shares storage with the marker array",
                           k + 1, kInputNames[k]);
    if constexpr (Mapped) {
        if (selected < 0) return;
        if (in.numel[IN_MAP] < static_cast<size_t>(length))
            plugin::reject(name, mnemonic(Error::mapLength),
                           "position map needs %d elements (the frame length), got %zu", length, in.numel[IN_MAP]);
        const double* map = in.pointer[IN_MAP];
        for (int32_t q = 0; q < length; ++q) {
            const double c = map[q] - 1.0;
            if (!(c > -1.0 && c < shape.frameLength))
                plugin::reject(name, mnemonic(Error::mapValue),
                               "position map element %d is %.17g; it must lie above 0 and below B+1 = %.17g", q + 1,
                               map[q], shape.frameLength + 1.0);
        }
    }
}

template <bool Mapped>
inline void gateway(const char* name, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    constexpr int kInputs = Mapped ? IN_MAP + 1 : IN_LEVELS + 1;
    plugin::requireInputs(name, nrhs, prhs, kInputNames, kInputs);

    Fetched in;
    for (int k = 0; k < kInputs; ++k) {
        double* storage = mxGetPr(prhs[k]);
        in.pointer[k] = storage;
        if (k == IN_MARKERS) in.markers = storage;
    }
    in.rows = plugin::low32Bits(mxGetM(prhs[IN_DATA]));
    in.levelCount = plugin::low32Bits(mxGetN(prhs[IN_LEVELS]));
    plugin::elementCounts(prhs, kInputs, in.numel);

    const Shape shape = checkShape(name, in);
    const bool runs = shape.highest >= 1 && shape.frameCount >= 1;
    if (runs) checkFrames<Mapped>(name, in, shape);

    mxArray* out = plugin::createMatrix(shape.frameCount, shape.outputColumns);
    plhs[0] = out;
    double* result = mxGetPr(out);
    if (!runs) return;

    const Frames frames{in.pointer[IN_DATA],  in.rows,      in.markers,
                        static_cast<int32_t>(shape.frameLength), shape.frameCount, shape.weight,
                        in.pointer[IN_LEVELS], in.levelCount, shape.highest};
    if constexpr (Mapped)
        demultiplex(frames, result, PositionMap{in.pointer[IN_MAP]});
    else
        demultiplex(frames, result, IdentityMap{});
}

}  // namespace unweave

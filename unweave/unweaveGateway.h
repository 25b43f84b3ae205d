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

template <bool Mapped>
inline void gateway(const char* name, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    constexpr int kInputs = Mapped ? IN_MAP + 1 : IN_LEVELS + 1;
    plugin::requireInputCount(name, nrhs, kInputs);
    for (int k = 0; k < kInputs; ++k) plugin::requireRealDouble(name, prhs, k, kInputNames[k]);

    const double* data = mxGetPr(prhs[IN_DATA]);
    double* markers = mxGetPr(prhs[IN_MARKERS]);
    const double* frame = mxGetPr(prhs[IN_FRAME_LENGTH]);
    const double* initial = mxGetPr(prhs[IN_WEIGHT]);
    const double* levels = mxGetPr(prhs[IN_LEVELS]);
    const double* map = Mapped ? mxGetPr(prhs[IN_MAP]) : nullptr;
    const int32_t rows = plugin::low32Bits(mxGetM(prhs[IN_DATA]));
    const int32_t levelCount = plugin::low32Bits(mxGetN(prhs[IN_LEVELS]));

    size_t numel[IN_MAP + 1] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < kInputs; ++k) numel[k] = plugin::elementCount(prhs[k]);

    // Scalars.
    if (numel[IN_FRAME_LENGTH] < 1)
        plugin::reject(name, mnemonic(Error::parameterLength), "frame length needs 1 element, got 0");
    if (numel[IN_WEIGHT] < 1)
        plugin::reject(name, mnemonic(Error::parameterLength), "initial weight needs 1 element, got 0");
    const double frameLength = frame[0];
    const double weight = initial[0];
    if (!plugin::isFinite(frameLength) || !(frameLength >= 1.0) || std::floor(frameLength) != frameLength)
        plugin::reject(name, mnemonic(Error::frameLength),
                       "frame length must be a whole number of at least 1, got %.17g", frameLength);

    // Shapes of the output.
    if (rows < 0)
        plugin::reject(name, mnemonic(Error::inputSize),
                       "data matrix has 2^31 rows or more; at most 2147483647 can be used");
    if (levelCount < 0)
        plugin::reject(name, mnemonic(Error::inputSize), "level list has more than 2147483647 columns");
    const double columnsOut = static_cast<double>(levelCount) * frameLength;
    if (!(columnsOut < 2147483648.0))
        plugin::reject(name, mnemonic(Error::outputSize),
                       "output needs n*B = %d*%.17g = %.17g columns; must be below 2^31", levelCount, frameLength,
                       columnsOut);
    if (numel[IN_LEVELS] < static_cast<size_t>(levelCount))
        plugin::reject(name, mnemonic(Error::listLength),
                       "level list has %d columns but %zu elements; needs one per column", levelCount,
                       numel[IN_LEVELS]);
    const int32_t outputColumns = plugin::trunc32(columnsOut);
    const int32_t frameCount = plugin::trunc32(static_cast<double>(rows) / frameLength);

    // Levels.
    for (int32_t j = 0; j < levelCount; ++j)
        if (levels[j] >= 2147483648.0)
            plugin::reject(name, mnemonic(Error::levelValue),
                           "level list element %d is %.17g; levels must be below 2^31", j + 1, levels[j]);
    const int32_t highest = highestLevel(levels, levelCount);
    const bool runs = highest >= 1 && frameCount >= 1;
    int32_t selectedColumn = -1;
    if (runs) {
        // frameCount >= 1 means frameLength <= rows < 2^31.
        const int32_t length = static_cast<int32_t>(frameLength);
        const int64_t used = int64_t{frameCount} * length;
        if (levelCount > 1 && used != rows)
            plugin::reject(name, mnemonic(Error::rowCount),
                           "data matrix has %d rows, not a multiple of the frame length %d; a level list of %d "
                           "entries needs a whole number of frames",
                           rows, length, levelCount);
        if (numel[IN_MARKERS] < static_cast<uint64_t>(used))
            plugin::reject(name, mnemonic(Error::markerLength),
                           "marker array needs at least %lld elements (R*B = %d*%d), got %zu",
                           static_cast<long long>(used), frameCount, length, numel[IN_MARKERS]);
        selectedColumn = highestSelectedColumn(levels, levelCount, highest);
        if (selectedColumn >= 0 &&
            numel[IN_DATA] / static_cast<uint64_t>(rows) < static_cast<uint64_t>(selectedColumn) + 1)
            plugin::reject(name, mnemonic(Error::dataColumns),
                           "level list selects data column %d (element %d is %.17g), but the data matrix has %zu "
                           "columns of %d rows",
                           selectedColumn + 1, selectedColumn + 1, levels[selectedColumn],
                           numel[IN_DATA] / static_cast<size_t>(rows), rows);
        if (Mapped && selectedColumn >= 0) {
            if (numel[IN_MAP] < static_cast<size_t>(length))
                plugin::reject(name, mnemonic(Error::mapLength),
                               "position map needs %d elements (the frame length), got %zu", length, numel[IN_MAP]);
            for (int32_t q = 0; q < length; ++q) {
                const double c = map[q] - 1.0;
                if (!(c > -1.0 && c < frameLength))
                    plugin::reject(name, mnemonic(Error::mapValue),
                                   "position map element %d is %.17g; it must lie above 0 and below B+1 = %.17g",
                                   q + 1, map[q], frameLength + 1.0);
            }
        }
        const double* others[IN_MAP + 1] = {data, nullptr, frame, initial, levels, map};
        for (int k = 0; k < kInputs; ++k)
            if (k != IN_MARKERS && plugin::overlaps(markers, numel[IN_MARKERS], others[k], numel[k]))
                plugin::reject(name, mnemonic(Error::sharedStorage),
                               "input %d (%s) shares storage with the marker array", k + 1, kInputNames[k]);
    }

    mxArray* out = plugin::createMatrix(frameCount, outputColumns);
    plhs[0] = out;
    double* result = mxGetPr(out);
    if (!runs) return;

    const Frames frames{data,   rows,       markers, static_cast<int32_t>(frameLength), frameCount, weight,
                        levels, levelCount, highest};
    if constexpr (Mapped)
        demultiplex(frames, result, PositionMap{map});
    else
        demultiplex(frames, result, IdentityMap{});
}

}  // namespace unweave

// traceEnvelope(segments, columns, samples, channel, gain, offset)
//
// Gateway: fetches the inputs, checks every precondition before anything is
// written, then runs the envelope loop over the caller's segment buffer.
#include "common/gateway.h"
#include "traceEnvelope/traceEnvelopeErrors.h"
#include "traceEnvelope/traceEnvelopeKernel.h"

namespace {
// Writes each column's lowest and highest scaled sample into the segment buffer, which is the
// caller's own first input; no output array is set. The checks build on one another: the row count
// gives the channel count, which bounds the channel number, and the list lengths are compared only
// once there are samples to read. Column values are judged inside the kernel loop, whose returned
// index becomes the last error.
constexpr const char* kName = "traceEnvelope";
using traceEnvelope::Error;
using traceEnvelope::mnemonic;

// Input positions, counted from 0.
enum Input { IN_SEGMENTS, IN_COLUMNS, IN_SAMPLES, IN_CHANNEL, IN_GAIN, IN_OFFSET, IN_COUNT };
constexpr const char* kInputNames[IN_COUNT] = {"segment buffer", "column list", "sample list",
                                               "channel number", "gain",        "offset"};
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    (void)plhs;
    plugin::requireInputs(kName, nrhs, prhs, kInputNames, IN_COUNT);

    double* buffer = mxGetPr(prhs[IN_SEGMENTS]);
    const double* cols = mxGetPr(prhs[IN_COLUMNS]);
    const double* samples = mxGetPr(prhs[IN_SAMPLES]);
    const double* channel = mxGetPr(prhs[IN_CHANNEL]);
    const double* gain = mxGetPr(prhs[IN_GAIN]);
    const double* offset = mxGetPr(prhs[IN_OFFSET]);
    // The sample count is the column list's width, not its element count: a 1-by-100 list gives
    // 100, a 100-by-1 list gives 1.
    const int32_t n = plugin::low32Bits(mxGetN(prhs[IN_COLUMNS]));
    const int32_t rows = plugin::low32Bits(mxGetM(prhs[IN_SEGMENTS]));

    size_t numel[IN_COUNT];
    plugin::elementCounts(prhs, IN_COUNT, numel);

    if (rows < 4)
        plugin::reject(kName, mnemonic(Error::bufferShape), "segment buffer needs at least 4 rows, got %d", rows);
    // At least 4 rows means K is at least 1, which the kernel needs because it divides by K.
    // Leftover rows are dropped: 10 rows give 2 channels.
    const int32_t K = traceEnvelope::channelCount(rows);
    // Gain and offset are read only when there are samples (n > 0).
    if (numel[IN_CHANNEL] < 1)
        plugin::reject(kName, mnemonic(Error::parameterLength), "channel number needs 1 element, got 0");
    if (n > 0 && numel[IN_GAIN] < 1)
        plugin::reject(kName, mnemonic(Error::parameterLength), "gain needs 1 element, got 0");
    if (n > 0 && numel[IN_OFFSET] < 1)
        plugin::reject(kName, mnemonic(Error::parameterLength), "offset needs 1 element, got 0");
    const double channelIndex = channel[0] - 1.0;
    // Fractions are cut, not rejected: with K = 2, channel 2.9 gives 1.9 and so h = 1, while
    // channel 3 gives 2 and fails.
    const int32_t h = plugin::trunc32(channelIndex);
    if (!plugin::fitsInt32(channelIndex) || h < 0 || h > K - 1)
        plugin::reject(kName, mnemonic(Error::channel), "channel number %.17g is outside channels 1 to %d of the segment buffer",
                       channel[0], K);
    // Same order as Input, so one k picks the pointer, count and name. Overlap matters because a
    // call with more than kHeldRuns runs reads the lists again after writing has begun.
    const double* read[IN_COUNT] = {buffer, cols, samples, channel, gain, offset};
    for (int k = IN_SEGMENTS + 1; k < IN_COUNT; ++k)
        if (plugin::overlaps(buffer, numel[IN_SEGMENTS], read[k], numel[k]))
            plugin::reject(kName, mnemonic(Error::sharedStorage),
                           "input %d (%s) shares storage with the segment buffer", k + 1, kInputNames[k]);
    if (n <= 0) return;

    // Must follow the exit for n <= 0, since a negative n cast to size_t would become a huge
    // count.
    if (numel[IN_COLUMNS] < static_cast<size_t>(n) || numel[IN_SAMPLES] < static_cast<size_t>(n))
        plugin::reject(kName, mnemonic(Error::listLength),
                       "column list and sample list need %d elements each, got %zu and %zu", n, numel[IN_COLUMNS],
                       numel[IN_SAMPLES]);

    // The loop checks every column value before its first write and
    // returns the first one that names no record of the buffer.
    const int32_t bad =
        traceEnvelope::run(buffer, numel[IN_SEGMENTS], K, h, cols, samples, n, gain[0], offset[0]);
    // The index counts from 0, hence bad + 1. With 24 elements, K = 2 and h = 1, the last column
    // is (6 - 1 - 1) / 2 + 1 = 3.
    if (bad != traceEnvelope::kAllPassed)
        plugin::reject(kName, mnemonic(Error::columnValue),
                       "column list element %d is %.17g; channel %d of the segment buffer has columns 1 to %d", bad + 1,
                       cols[bad], h + 1, traceEnvelope::lastColumn(numel[IN_SEGMENTS], K, h));
}

// traceEnvelope(segments, columns, samples, channel, gain, offset)
//
// Gateway: fetches the inputs, checks every precondition before anything is
// written, then runs the envelope loop over the caller's segment buffer.
#include <cinttypes>

#include "common/gateway.h"
#include "traceEnvelope/traceEnvelopeKernel.h"

namespace {
constexpr const char* kName = "traceEnvelope";
constexpr const char* kInputNames[6] = {"segment buffer", "column list", "sample list",
                                        "channel number", "gain", "offset"};
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    (void)plhs;
    plugin::requireInputCount(kName, nrhs, 6);
    for (int k = 1; k <= 6; ++k) plugin::requireRealDouble(kName, prhs, k, kInputNames[k - 1]);

    double* buffer = mxGetPr(prhs[0]);
    const double* cols = mxGetPr(prhs[1]);
    const double* samples = mxGetPr(prhs[2]);
    const double* channel = mxGetPr(prhs[3]);
    const double* gain = mxGetPr(prhs[4]);
    const double* offset = mxGetPr(prhs[5]);
    const int32_t n = plugin::count32(mxGetN(prhs[1]));
    const int32_t rows = plugin::count32(mxGetM(prhs[0]));

    size_t numel[6];
    for (int k = 0; k < 6; ++k) numel[k] = plugin::elementCount(prhs[k]);

    if (rows < 4) plugin::reject(kName, "bufferShape", "segment buffer needs at least 4 rows, got %d", rows);
    const int32_t K = traceEnvelope::channelCount(rows);
    if (numel[3] < 1) plugin::reject(kName, "emptyInput", "channel number needs 1 element, got 0");
    const double channelIndex = channel[0] - 1.0;
    const int32_t h = plugin::trunc32(channelIndex);
    if (!plugin::fitsInt32(channelIndex) || h < 0 || h > K - 1)
        plugin::reject(kName, "channel", "channel number %.17g is outside channels 1 to %d of the segment buffer",
                       channel[0], K);
    const double* read[6] = {buffer, cols, samples, channel, gain, offset};
    for (int k = 2; k <= 6; ++k)
        if (plugin::overlaps(buffer, numel[0], read[k - 1], numel[k - 1]))
            plugin::reject(kName, "sharedStorage", "input %d (%s) shares storage with the segment buffer", k,
                           kInputNames[k - 1]);
    if (n <= 0) return;

    if (numel[1] < static_cast<size_t>(n) || numel[2] < static_cast<size_t>(n))
        plugin::reject(kName, "listLength", "column list and sample list need %d elements each, got %zu and %zu", n,
                       numel[1], numel[2]);
    if (numel[4] < 1) plugin::reject(kName, "emptyInput", "gain needs 1 element, got 0");
    if (numel[5] < 1) plugin::reject(kName, "emptyInput", "offset needs 1 element, got 0");

    const traceEnvelope::ColumnRange range = traceEnvelope::scanColumns(cols, n);
    if (range.nanCount > 0 || !plugin::fitsInt32(range.lo) || !plugin::fitsInt32(range.hi))
        plugin::reject(kName, "columnValue", "column list holds a value that is not finite or not a 32-bit index "
                       "(range %.17g to %.17g, %" PRId64 " NaN)", range.lo, range.hi, range.nanCount);
    const int64_t first = traceEnvelope::recordOf(plugin::trunc32(range.lo), K, h);
    const int64_t last = traceEnvelope::recordOf(plugin::trunc32(range.hi), K, h);
    if (first < 0 || 4 * last + 4 > static_cast<int64_t>(numel[0]))
        plugin::reject(kName, "columnValue",
                       "column values %.17g to %.17g reach records %" PRId64 " to %" PRId64
                       "; the segment buffer holds records 0 to %" PRId64,
                       range.lo, range.hi, first, last, static_cast<int64_t>(numel[0] / 4) - 1);

    traceEnvelope::run(buffer, K, h, cols, samples, n, gain[0], offset[0]);
}

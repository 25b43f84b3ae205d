// strokeGlyphs(segments, colours, counter, table, list, scale, offset, position, colour)
//
// Gateway: fetches the inputs, checks every precondition before anything is
// written, then lays the strokes into the caller's segment and colour
// buffers and advances the fill counter, all in place.
#include <cinttypes>

#include "common/gateway.h"
#include "strokeGlyphs/strokeGlyphsKernel.h"

namespace {
constexpr const char* kName = "strokeGlyphs";
constexpr const char* kInputNames[9] = {"segment buffer", "colour buffer", "fill counter",
                                        "stroke table",   "stroke list",   "scale",
                                        "offset",         "position",      "colour"};
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    (void)plhs;
    plugin::requireInputCount(kName, nrhs, 9);
    for (int k = 1; k <= 9; ++k) plugin::requireRealDouble(kName, prhs, k, kInputNames[k - 1]);

    double* segments = mxGetPr(prhs[0]);
    double* colours = mxGetPr(prhs[1]);
    double* counter = mxGetPr(prhs[2]);
    const double* table = mxGetPr(prhs[3]);
    const double* list = mxGetPr(prhs[4]);
    const double* scale = mxGetPr(prhs[5]);
    const double* offset = mxGetPr(prhs[6]);
    const double* position = mxGetPr(prhs[7]);
    const double* colour = mxGetPr(prhs[8]);
    const size_t listColumns = mxGetN(prhs[4]);
    const int32_t n = plugin::count32(listColumns);

    size_t numel[9];
    for (int k = 0; k < 9; ++k) numel[k] = plugin::elementCount(prhs[k]);

    if (numel[2] < 1) plugin::reject(kName, "counter", "fill counter needs 1 element, got 0");
    if (listColumns > static_cast<size_t>(INT32_MAX))
        plugin::reject(kName, "listLength", "stroke list needs fewer than 2^31 columns, got %zu", listColumns);
    if (numel[4] < static_cast<size_t>(n))
        plugin::reject(kName, "listLength", "stroke list has %d columns and needs as many elements, got %zu", n,
                       numel[4]);

    // Nothing the call reads may lie in storage it writes.
    const double* data[9] = {segments, colours, counter, table, list, scale, offset, position, colour};
    for (int w = 0; w < 3; ++w)
        for (int k = 0; k < 9; ++k)
            if (k != w && (k > w || k >= 3) && plugin::overlaps(data[w], numel[w], data[k], numel[k]))
                plugin::reject(kName, "sharedStorage", "input %d (%s) shares storage with input %d (%s)", k + 1,
                               kInputNames[k], w + 1, kInputNames[w]);

    if (n > 0) {
        if (numel[5] < 2) plugin::reject(kName, "parameterLength", "scale needs 2 elements, got %zu", numel[5]);
        if (numel[6] < 2) plugin::reject(kName, "parameterLength", "offset needs 2 elements, got %zu", numel[6]);
        if (numel[7] < 1) plugin::reject(kName, "parameterLength", "position needs 1 element, got 0");
        if (numel[8] < 3) plugin::reject(kName, "parameterLength", "colour needs 3 elements, got %zu", numel[8]);

        const size_t strokes = numel[3] / 4;
        const int32_t badStroke = strokeGlyphs::firstBadStroke(list, n, strokes);
        if (badStroke >= 0)
            plugin::reject(kName, "strokeNumber",
                           "stroke list element %d is %.17g; stroke numbers must lie in 1 to %zu "
                           "(stroke table of %zu elements)",
                           badStroke + 1, list[badStroke], strokes, numel[3]);

        const size_t records = numel[0] / 4 < numel[1] / 6 ? numel[0] / 4 : numel[1] / 6;
        const double start = counter[0];
        const int32_t badRecord = strokeGlyphs::firstBadRecord(n, start, records);
        if (badRecord >= 0)
            plugin::reject(kName, "recordIndex",
                           "fill counter %.17g puts stroke %d of %d at record %.17g; the segment buffer "
                           "(%zu elements) and colour buffer (%zu elements) hold records 0 to %" PRId64,
                           start, badRecord + 1, n, static_cast<double>(badRecord) + start, numel[0], numel[1],
                           static_cast<int64_t>(records) - 1);
    }

    strokeGlyphs::run(segments, colours, counter, table, list, n, scale, offset, position, colour);
}

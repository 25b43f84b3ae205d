// strokeGlyphs(segments, colours, counter, table, list, scale, offset, position, colour)
//
// Gateway: fetches the inputs, checks every precondition before anything is
// written, then lays the strokes into the caller's segment and colour
// buffers and advances the fill counter, all in place.
#include <cinttypes>

#include "common/gateway.h"
#include "strokeGlyphs/strokeGlyphsErrors.h"
#include "strokeGlyphs/strokeGlyphsKernel.h"

namespace {
constexpr const char* kName = "strokeGlyphs";
using strokeGlyphs::Error;
using strokeGlyphs::mnemonic;

// Input positions, counted from 0. The first three are written in place.
enum Input {
    IN_SEGMENTS, IN_COLOURS, IN_COUNTER, IN_TABLE, IN_LIST, IN_SCALE, IN_OFFSET, IN_POSITION, IN_COLOUR, IN_COUNT
};
constexpr int kWrittenInputs = IN_COUNTER + 1;
constexpr const char* kInputNames[IN_COUNT] = {"segment buffer", "colour buffer", "fill counter",
                                               "stroke table",   "stroke list",   "scale",
                                               "offset",         "position",      "colour"};

// Whether the shared-storage check compares written input w with input k.
// Each pair of written inputs is compared once (k after w), and each written
// input with every input it only reads (k past the written ones); never an
// input with itself.
constexpr bool checkedPair(int w, int k) {
    return k != w && (k > w || k >= kWrittenInputs);
}
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    (void)plhs;
    plugin::requireInputs(kName, nrhs, prhs, kInputNames, IN_COUNT);

    double* segments = mxGetPr(prhs[IN_SEGMENTS]);
    double* colours = mxGetPr(prhs[IN_COLOURS]);
    double* counter = mxGetPr(prhs[IN_COUNTER]);
    const double* table = mxGetPr(prhs[IN_TABLE]);
    const double* list = mxGetPr(prhs[IN_LIST]);
    const double* scale = mxGetPr(prhs[IN_SCALE]);
    const double* offset = mxGetPr(prhs[IN_OFFSET]);
    const double* position = mxGetPr(prhs[IN_POSITION]);
    const double* colour = mxGetPr(prhs[IN_COLOUR]);
    const size_t listColumns = mxGetN(prhs[IN_LIST]);
    const int32_t n = plugin::low32Bits(listColumns);

    size_t numel[IN_COUNT];
    plugin::elementCounts(prhs, IN_COUNT, numel);

    if (numel[IN_COUNTER] < 1)
        plugin::reject(kName, mnemonic(Error::parameterLength), "fill counter needs 1 element, got 0");
    // Scale, offset, position and colour are read only when the list has
    // strokes (n > 0).
    if (n > 0) {
        if (numel[IN_SCALE] < 2)
            plugin::reject(kName, mnemonic(Error::parameterLength), "scale needs 2 elements, got %zu",
                           numel[IN_SCALE]);
        if (numel[IN_OFFSET] < 2)
            plugin::reject(kName, mnemonic(Error::parameterLength), "offset needs 2 elements, got %zu",
                           numel[IN_OFFSET]);
        if (numel[IN_POSITION] < 1)
            plugin::reject(kName, mnemonic(Error::parameterLength), "position needs 1 element, got 0");
        if (numel[IN_COLOUR] < 3)
            plugin::reject(kName, mnemonic(Error::parameterLength), "colour needs 3 elements, got %zu",
                           numel[IN_COLOUR]);
    }
    if (listColumns > static_cast<size_t>(INT32_MAX))
        plugin::reject(kName, mnemonic(Error::inputSize), "stroke list needs fewer than 2^31 columns, got %zu",
                       listColumns);
    if (numel[IN_LIST] < static_cast<size_t>(n))
        plugin::reject(kName, mnemonic(Error::listLength),
                       "stroke list has %d columns and needs as many elements, got %zu", n, numel[IN_LIST]);

    // Nothing the call reads may lie in storage it writes.
    const double* data[IN_COUNT] = {segments, colours, counter, table, list, scale, offset, position, colour};
    for (int w = 0; w < kWrittenInputs; ++w)
        for (int k = 0; k < IN_COUNT; ++k)
            if (checkedPair(w, k) && plugin::overlaps(data[w], numel[w], data[k], numel[k]))
                plugin::reject(kName, mnemonic(Error::sharedStorage),
                               "input %d (%s) shares storage with input %d (%s)", k + 1, kInputNames[k], w + 1,
                               kInputNames[w]);

    if (n > 0) {
        const size_t strokes = numel[IN_TABLE] / 4;
        const int32_t badStroke = strokeGlyphs::firstBadStroke(list, n, strokes);
        if (badStroke >= 0)
            plugin::reject(kName, mnemonic(Error::strokeNumber),
                           "stroke list element %d is %.17g; stroke numbers must lie in 1 to %zu "
                           "(stroke table of %zu elements)",
                           badStroke + 1, list[badStroke], strokes, numel[IN_TABLE]);

        const size_t segmentRecords = numel[IN_SEGMENTS] / 4, colourRecords = numel[IN_COLOURS] / 6;
        const size_t records = segmentRecords < colourRecords ? segmentRecords : colourRecords;
        const double start = counter[0];
        const int32_t badRecord = strokeGlyphs::firstBadRecord(n, start, records);
        if (badRecord >= 0)
            plugin::reject(kName, mnemonic(Error::recordIndex),
                           "fill counter %.17g puts stroke %d of %d at record %.17g; the segment buffer "
                           "(%zu elements) and colour buffer (%zu elements) hold records 0 to %" PRId64,
                           start, badRecord + 1, n, static_cast<double>(badRecord) + start, numel[IN_SEGMENTS], numel[IN_COLOURS],
                           static_cast<int64_t>(records) - 1);
    }

    strokeGlyphs::run(segments, colours, counter, table, list, n, scale, offset, position, colour);
}

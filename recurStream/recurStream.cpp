// y = recurStream(b, a, x, yHistory, xHistory)
//
// Gateway: fetches the inputs, checks every precondition before anything is
// written, creates the output block and runs the filter, which updates both
// histories in place.
#include <cinttypes>

#include "common/gateway.h"
#include "recurStream/recurStreamKernel.h"

namespace {
constexpr const char* kName = "recurStream";
constexpr const char* kInputNames[5] = {"numerator coefficients", "denominator coefficients", "sample block",
                                        "output history", "input history"};
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    plugin::requireInputCount(kName, nrhs, 5);
    for (int k = 1; k <= 5; ++k) plugin::requireRealDouble(kName, prhs, k, kInputNames[k - 1]);

    const double* b = mxGetPr(prhs[0]);
    const double* a = mxGetPr(prhs[1]);
    const double* x = mxGetPr(prhs[2]);
    double* yh = mxGetPr(prhs[3]);
    double* xh = mxGetPr(prhs[4]);
    const size_t historyRows = mxGetM(prhs[3]);
    const int32_t N = plugin::count32(historyRows);
    const int32_t R = plugin::count32(mxGetM(prhs[2]));
    const int32_t C = plugin::count32(mxGetN(prhs[2]));

    size_t numel[5];
    for (int k = 0; k < 5; ++k) numel[k] = plugin::elementCount(prhs[k]);

    if (N < 1)
        plugin::reject(kName, "order", "output history (input 4) needs at least 1 row (the filter order N), got %d",
                       N);
    if (R < 0 || C < 0)
        plugin::reject(kName, "inputClass",
                       "sample block (input 3) is %d-by-%d as 32-bit counts; each count must be below 2^31", R, C);
    const uint64_t coefficientsNeeded = static_cast<uint64_t>(N) + 1;
    for (int k = 0; k < 2; ++k)
        if (numel[k] < coefficientsNeeded)
            plugin::reject(kName, "coefficientLength", "%s (input %d) need at least %" PRIu64
                           " elements (N+1 with N = %d), got %zu",
                           kInputNames[k], k + 1, coefficientsNeeded, N, numel[k]);
    // Columns of the output history from its element count (historyRows >= N >= 1).
    const uint64_t historyCols = static_cast<uint64_t>(numel[3]) / static_cast<uint64_t>(historyRows);
    if (historyCols < static_cast<uint64_t>(C))
        plugin::reject(kName, "historyShape",
                       "output history (input 4) needs at least %d columns (one per channel of the sample block), "
                       "got %" PRIu64,
                       C, historyCols);
    const uint64_t historyNeeded = static_cast<uint64_t>(N) * static_cast<uint64_t>(C);
    if (numel[4] < historyNeeded)
        plugin::reject(kName, "historyLength",
                       "input history (input 5) needs at least %" PRIu64 " elements (N*C = %d*%d), got %zu",
                       historyNeeded, N, C, numel[4]);

    plhs[0] = plugin::createMatrix(R, C);
    double* out = mxGetPr(plhs[0]);
    recurStream::run(b, a, x, out, yh, xh, N, R, C);
}

// y = recurStream(b, a, x, yHistory, xHistory)
//
// Gateway: fetches the inputs, checks every precondition before anything is
// written, creates the output block and runs the filter, which updates both
// histories in place.
#include <cinttypes>
#include <initializer_list>

#include "common/gateway.h"
#include "recurStream/recurStreamErrors.h"
#include "recurStream/recurStreamKernel.h"

namespace {
// Filters one block of multichannel samples and leaves the filter state in the caller's own
// history arrays, so the next call can carry on the stream. Neither the order nor the channel
// count is passed: N is the row count of the output history, C the column count of the sample
// block, and the size checks all derive from them. Later checks divide by or multiply values that
// earlier ones have bounded, so their order matters.
constexpr const char* kName = "recurStream";
using recurStream::Error;
using recurStream::mnemonic;

// Input positions, counted from 0.
enum Input { IN_NUMERATOR, IN_DENOMINATOR, IN_SAMPLES, IN_OUTPUT_HISTORY, IN_INPUT_HISTORY, IN_COUNT };
// Indexed by the same k as prhs and numel, so the names must stay in the order of Input.
constexpr const char* kInputNames[IN_COUNT] = {"numerator coefficients", "denominator coefficients", "sample block",
                                               "output history", "input history"};
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    // Has to come first: with fewer than five inputs, the reads below would run past the end of
    // prhs.
    plugin::requireInputs(kName, nrhs, prhs, kInputNames, IN_COUNT);

    const double* b = mxGetPr(prhs[IN_NUMERATOR]);
    const double* a = mxGetPr(prhs[IN_DENOMINATOR]);
    const double* x = mxGetPr(prhs[IN_SAMPLES]);
    // Both histories point into the inputs' own data, so the filter's writes show in the caller's
    // variables.
    double* yh = mxGetPr(prhs[IN_OUTPUT_HISTORY]);
    double* xh = mxGetPr(prhs[IN_INPUT_HISTORY]);
    const size_t historyRows = mxGetM(prhs[IN_OUTPUT_HISTORY]);
    // The full row count is kept beside N because the column count is later divided out of it.
    const int32_t N = plugin::low32Bits(historyRows);
    const int32_t R = plugin::low32Bits(mxGetM(prhs[IN_SAMPLES]));
    const int32_t C = plugin::low32Bits(mxGetN(prhs[IN_SAMPLES]));

    size_t numel[IN_COUNT];
    plugin::elementCounts(prhs, IN_COUNT, numel);

    // Also keeps a zero row count from reaching the division below.
    if (N < 1)
        plugin::reject(kName, mnemonic(Error::order), "output history (input 4) needs at least 1 row (the filter order N), got %d",
                       N);
    // Zero rows or columns pass: the output is then empty and the histories stay unchanged.
    if (R < 0 || C < 0)
        plugin::reject(kName, mnemonic(Error::inputSize),
                       "sample block (input 3) is %d-by-%d as 32-bit counts; each count must be below 2^31", R, C);
    // Widened before adding 1, since N = 2^31-1 would overflow 32 bits.
    const uint64_t coefficientsNeeded = static_cast<uint64_t>(N) + 1;
    for (int k : {IN_NUMERATOR, IN_DENOMINATOR})
        if (numel[k] < coefficientsNeeded)
            plugin::reject(kName, mnemonic(Error::coefficientLength), "%s (input %d) need at least %" PRIu64
                           " elements (N+1 with N = %d), got %zu",
                           kInputNames[k], k + 1, coefficientsNeeded, N, numel[k]);
    // Columns of the output history from its element count (historyRows >= N >= 1).
    const uint64_t historyCols = static_cast<uint64_t>(numel[IN_OUTPUT_HISTORY]) / static_cast<uint64_t>(historyRows);
    // With 12 elements in 4 rows there are 3 columns, so C = 3 passes and C = 4 is rejected;
    // surplus columns are left untouched.
    if (historyCols < static_cast<uint64_t>(C))
        plugin::reject(kName, mnemonic(Error::historyShape),
                       "output history (input 4) needs at least %d columns (one per channel of the sample block), "
                       "got %" PRIu64,
                       C, historyCols);
    // Only the element count matters here, not the shape: N = 2 and C = 3 need 6 elements, channel
    // j starting at j*N.
    const uint64_t historyNeeded = static_cast<uint64_t>(N) * static_cast<uint64_t>(C);
    if (numel[IN_INPUT_HISTORY] < historyNeeded)
        plugin::reject(kName, mnemonic(Error::historyLength),
                       "input history (input 5) needs at least %" PRIu64 " elements (N*C = %d*%d), got %zu",
                       historyNeeded, N, C, numel[IN_INPUT_HISTORY]);

    plhs[0] = plugin::createMatrix(R, C);
    double* out = mxGetPr(plhs[0]);
    recurStream::run(b, a, x, out, yh, xh, N, R, C);
}

// The do-nothing floor for the Octave comparison: a plug-in that takes the
// same inputs as one of ours and does only what any implementation must do
// with them, so that the plug-in's time over this one is its own overhead.
// Built by the benchmark script (tools/run-bench.sh) once per plug-in it
// stands beside, never shipped:
//   -DFLOOR_RECURSTREAM   floorRecurStream(b, a, x, yh, xh): creates an output
//                         the size of x and copies x into it
//   -DFLOOR_TRACEENVELOPE floorTraceEnvelope(buf, cols, samples, ...): reads
//                         cols and samples once, folding their bits with OR
//   -DFLOOR_UNWEAVE       floorUnweave(data, markers, B, W, levels): creates
//                         the R x n*B output and copies the data into it
// No checks: the benchmark passes valid inputs.
#include <cstdint>
#include <cstring>

#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    (void)nrhs;
#if defined(FLOOR_RECURSTREAM)
    const mxArray* x = prhs[2];
    plhs[0] = mxCreateDoubleMatrix(mxGetM(x), mxGetN(x), mxREAL);
    std::memcpy(mxGetPr(plhs[0]), mxGetPr(x), mxGetM(x) * mxGetN(x) * sizeof(double));
#elif defined(FLOOR_TRACEENVELOPE)
    (void)plhs;
    const size_t n = mxGetNumberOfElements(prhs[1]);
    uint64_t acc[4] = {0, 0, 0, 0}, a, b;
    const double* cols = mxGetPr(prhs[1]);
    const double* samples = mxGetPr(prhs[2]);
    for (size_t i = 0; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; ++l) {
            std::memcpy(&a, cols + i + l, 8);
            std::memcpy(&b, samples + i + l, 8);
            acc[l] |= a | b;
        }
    if ((acc[0] | acc[1] | acc[2] | acc[3]) == 1) mexPrintf("-");  // keeps the reads
#elif defined(FLOOR_UNWEAVE)
    const size_t M = mxGetM(prhs[0]);
    const size_t B = static_cast<size_t>(mxGetScalar(prhs[2]));
    const size_t n = mxGetNumberOfElements(prhs[4]);
    const size_t R = M / B;
    plhs[0] = mxCreateDoubleMatrix(R, n * B, mxREAL);
    double* out = mxGetPr(plhs[0]);
    const double* data = mxGetPr(prhs[0]);
    for (size_t j = 0; j < n; ++j) std::memcpy(out + j * R * B, data + j * M, R * B * sizeof(double));
#else
#error "define FLOOR_RECURSTREAM, FLOOR_TRACEENVELOPE or FLOOR_UNWEAVE"
#endif
}

// A plug-in for the PE loader's tests that keeps 16-byte vectors in its own
// stack frame: the sum of each pair of its input's elements, formed through a
// vector stored to an aligned local. Built as the plug-ins are, the compiler
// realigns its frame, so it runs whatever the caller's stack alignment; built
// to assume an aligned incoming stack (-mincoming-stack-boundary=4) its
// aligned stores fault on a misaligned call. The win32 suite builds it both
// ways to show that the loader's misaligned calls catch that fault.
#include <emmintrin.h>

#include "common/hostApi.h"

namespace {

// Kept out of line so the vectors must live in the caller's frame; the sum
// reads them as memory operands of addpd, which need 16-byte alignment even
// where the assembler makes plain vector moves unaligned.
__attribute__((noinline, noipa)) double pairSum(const __m128d* v, int count) {
    __m128d acc = _mm_setzero_pd();
    for (int k = 0; k < count; ++k) acc = _mm_add_pd(acc, v[k]);
    double lanes[2];
    _mm_storeu_pd(lanes, acc);
    return lanes[0] + lanes[1];
}

}  // namespace

extern "C" __declspec(dllexport) void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1 || mxGetNumberOfElements(prhs[0]) != 8)
        mexErrMsgIdAndTxt("alignedLocals:input", "needs one input of 8 elements");
    const double* x = mxGetPr(prhs[0]);
    alignas(16) __m128d v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm_add_pd(_mm_loadu_pd(x + 2 * k), _mm_setzero_pd());
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, 0);
    mxGetPr(plhs[0])[0] = pairSum(v, 4);
}

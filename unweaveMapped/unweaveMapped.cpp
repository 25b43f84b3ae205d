// out = unweaveMapped(data, markers, B, W, levels, map)
//
// unweave with a position map: the sample at aligned position q goes to
// column trunc(map(q+1) - 1) of its group; where two positions name one
// column, the later data row stands. The markers change exactly as in unweave.
#include "unweave/unweaveGateway.h"

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    unweave::gateway<true>("unweaveMapped", plhs, nrhs, prhs);
}

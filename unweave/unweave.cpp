// out = unweave(data, markers, B, W, levels)
//
// Splits each data column into B sub-channel columns, one output row per
// frame of B rows, aligning every frame on a marker of at least the level's
// weight and taking that weight from the caller's marker array in place.
// Sample at aligned position q goes to column q of its group.
#include "unweave/unweaveGateway.h"

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    unweave::gateway<false>("unweave", plhs, nrhs, prhs);
}

// number = bufferLocation(array)
//
// Gateway: returns, as a new 1x1 double, the location number of input 1's
// data storage. Nothing of input 1 but that location is consulted: not its
// contents, shape or class.
#include <cstdint>

#include "bufferLocation/bufferLocationErrors.h"
#include "bufferLocation/bufferLocationKernel.h"
#include "common/gateway.h"

namespace {
constexpr const char* kName = "bufferLocation";
using bufferLocation::Error;
using bufferLocation::mnemonic;

// Input positions, counted from 0.
enum Input { IN_ARRAY, IN_COUNT };
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    plugin::requireInputCount(kName, nrhs, IN_COUNT);
    if (prhs[IN_ARRAY] == nullptr) plugin::reject(kName, mnemonic(Error::inputCount), "input 1 (array) is missing");

#if defined(PLUGIN_HOST_OCTAVE)
    // Octave aborts the whole process when asked for the data of a value
    // that has none (a function handle, a classdef object). Such values have
    // no data location, so they get the number of a null location.
    const bool hasData = mxIsNumeric(prhs[IN_ARRAY]) || mxIsChar(prhs[IN_ARRAY]) || mxIsLogical(prhs[IN_ARRAY]) ||
                         mxIsCell(prhs[IN_ARRAY]) || mxIsStruct(prhs[IN_ARRAY]);
    const double* data = hasData ? mxGetPr(prhs[IN_ARRAY]) : nullptr;
#else
    const double* data = mxGetPr(prhs[IN_ARRAY]);
#endif
    const double number = bufferLocation::locationNumber(reinterpret_cast<uintptr_t>(data));

    mxArray* out = plugin::createMatrix(1, 1);
    plhs[0] = out;
    double* result = mxGetPr(out);
    // A host that fails a creation never returns here; the guard keeps a
    // host that does from being written through a null pointer.
    if (result != nullptr) result[0] = number;
}

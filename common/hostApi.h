// The host's C interface as the plug-ins use it.
//
// Built for GNU Octave (PLUGIN_HOST_OCTAVE) this includes Octave's own mex.h.
// Otherwise it declares the host functions the plug-ins call, under the names
// MATLAB's own headers give them for the 32-bit compatible array API (mex
// -compatibleArrayDims): the size-taking calls are the "_700" ones. The
// names and where each comes from are listed in cmake/hostExports.txt; the
// embedded host (host/) and the Windows import libraries provide exactly
// those names, with these signatures.
#pragma once

#include <cstddef>

#if defined(PLUGIN_HOST_OCTAVE)

#include <mex.h>

#else

extern "C" {

struct mxArray_tag;
typedef struct mxArray_tag mxArray;

#if defined(_WIN32)
#define PLUGIN_IMPORT __declspec(dllimport)
#else
#define PLUGIN_IMPORT
#endif

PLUGIN_IMPORT double* mxGetPr(const mxArray* array);
PLUGIN_IMPORT size_t mxGetM(const mxArray* array);
PLUGIN_IMPORT size_t mxGetN(const mxArray* array);
PLUGIN_IMPORT mxArray* mxCreateDoubleMatrix_700(int rows, int cols, int complexFlag);
// Queries used only by the argument checks.
PLUGIN_IMPORT size_t mxGetNumberOfElements(const mxArray* array);
PLUGIN_IMPORT bool mxIsDouble(const mxArray* array);
PLUGIN_IMPORT bool mxIsComplex(const mxArray* array);
PLUGIN_IMPORT bool mxIsSparse(const mxArray* array);
// A file name argument: whether it is a character array, and its
// characters into a caller's buffer of size bytes, NUL-terminated (returns
// 0, or 1 when it does not fit): mxGetString, whose size is an int in this API.
PLUGIN_IMPORT bool mxIsChar(const mxArray* array);
PLUGIN_IMPORT int mxGetString_700(const mxArray* array, char* buffer, int size);
// Reports an error to the host and does not return.
PLUGIN_IMPORT void mexErrMsgIdAndTxt(const char* id, const char* format, ...);

}  // extern "C"

#endif

// The entry every plug-in exports, undecorated.
#if defined(_WIN32)
#define PLUGIN_ENTRY extern "C" __declspec(dllexport)
#else
#define PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))
#endif

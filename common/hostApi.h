// The host's C interface as the plug-ins use it.
//
// Built for GNU Octave (PLUGIN_HOST_OCTAVE) this includes Octave's own mex.h.
// Otherwise it declares the host functions the plug-ins call; the embedded
// host (host/) and the Windows import libraries provide them under exactly
// these names and signatures.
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
// 0, or 1 when it does not fit).
PLUGIN_IMPORT bool mxIsChar(const mxArray* array);
PLUGIN_IMPORT int mxGetString(const mxArray* array, char* buffer, size_t size);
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

// What every gateway shares: the output-matrix call of the host it is built
// for, rejecting a bad call, the number conversions and the argument checks.
//
// Host order. Every gateway talks to the host in one fixed sequence: the data
// storage of each input it uses, in input order; then the row and column
// counts it needs; then, for a plug-in with a result, the new output matrix
// and its storage. The loop makes no host call at all; the checks' own
// queries (class, element count) are not part of the sequence. The sequence
// is part of the calling contract: it is the same in every host the plug-ins
// run in, all host calls are over before the first sample is read, and a
// rejection happens before anything is written. The tests pin it (each
// plug-in's HostOperationsInOrder test compares the embedded host's log of
// mxGetPr, mxGetM, mxGetN and mxCreateDoubleMatrix_700 calls with the
// sequence written out), so a change that fetches a count earlier or creates
// the output later fails there.
//
// The two shared checks below reject with inputCount and inputClass, the
// first two rows of every plug-in's error table (common/errors.h).
//
// Nothing here allocates or keeps state; every function is reentrant.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hostApi.h"
#include "numeric.h"

namespace plugin {

// A new real double matrix, zero-filled, made by the host.
inline mxArray* createMatrix(int32_t rows, int32_t cols) {
#if defined(PLUGIN_HOST_OCTAVE)
    return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
#else
    return mxCreateDoubleMatrix_700(rows, cols, 0);
#endif
}

// Reports "<plugin>:<mnemonic>" and a formatted message to the host, which
// unwinds the call: nothing after this runs.
// MinGW checks formats against the C99 printf that libstdc++ selects there
// (%zu and friends), not against the older Microsoft runtime's.
#if defined(__MINGW32__) && defined(__MINGW_PRINTF_FORMAT)
#define PLUGIN_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define PLUGIN_PRINTF_FORMAT printf
#endif

[[noreturn]] inline void reject(const char* pluginName, const char* mnemonic, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(PLUGIN_PRINTF_FORMAT, 3, 4)))
#endif
    ;

[[noreturn]] inline void reject(const char* pluginName, const char* mnemonic, const char* format, ...) {
    char id[96];
    std::snprintf(id, sizeof id, "%s:%s", pluginName, mnemonic);
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    mexErrMsgIdAndTxt(id, "%s", message);
    // A host's error call never returns; if one did, stopping here is the only
    // way to keep the call from going on to write.
    std::abort();
}

inline size_t elementCount(const mxArray* array) {
    return mxGetNumberOfElements(array);
}

// Rejects a call with fewer inputs than the plug-in reads.
inline void requireInputCount(const char* pluginName, int nrhs, int needed) {
    if (nrhs < needed)
        reject(pluginName, "inputCount", "needs %d inputs, got %d", needed, nrhs < 0 ? 0 : nrhs);
}

// Rejects a call where the input at position (an IN_* value, counted from 0)
// is missing or is not a real full double array. The message counts inputs
// from 1, as the caller does, and describes the input by name.
inline void requireRealDouble(const char* pluginName, const mxArray* const* prhs, int position,
                              const char* name) {
    const mxArray* array = prhs[position];
    if (array == nullptr)
        reject(pluginName, "inputCount", "input %d (%s) is missing", position + 1, name);
    if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array))
        reject(pluginName, "inputClass", "input %d (%s) must be a real full double array", position + 1, name);
}

}  // namespace plugin

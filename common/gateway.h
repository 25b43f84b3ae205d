// What every gateway shares: the output-matrix call of the host it is built
// for, rejecting a bad call, the number conversions and the argument checks.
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

// Rejects a call where input k (counted from 1) is not a real full double
// array. names[k-1] describes the input in the message.
inline void requireRealDouble(const char* pluginName, const mxArray* const* prhs, int k,
                              const char* name) {
    const mxArray* array = prhs[k - 1];
    if (array == nullptr)
        reject(pluginName, "inputClass", "input %d (%s) is missing", k, name);
    if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array))
        reject(pluginName, "inputClass", "input %d (%s) must be a real full double array", k, name);
}

}  // namespace plugin

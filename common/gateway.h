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

// A count from the host: its low 32 bits read as a signed integer.
inline int32_t count32(size_t hostCount) {
    return static_cast<int32_t>(static_cast<uint32_t>(hostCount));
}

// True when truncating v toward zero gives a signed 32-bit integer
// (false for NaN and infinities).
inline bool fitsInt32(double v) {
    return v > -2147483649.0 && v < 2147483648.0;
}

// Truncation toward zero to a signed 32-bit integer. A value that does not
// fit gives INT32_MIN, as the processor's own conversion does, rather than
// undefined behaviour; the gateways reject such values before they matter.
inline int32_t trunc32(double v) {
    return fitsInt32(v) ? static_cast<int32_t>(v) : INT32_MIN;
}

inline bool isFinite(double v) {
    return v - v == 0.0;
}

// True when two element ranges of doubles share any byte. Empty ranges
// share nothing.
inline bool overlaps(const double* a, size_t countA, const double* b, size_t countB) {
    if (countA == 0 || countB == 0 || a == nullptr || b == nullptr) return false;
    const uintptr_t a0 = reinterpret_cast<uintptr_t>(a);
    const uintptr_t b0 = reinterpret_cast<uintptr_t>(b);
    const uintptr_t a1 = a0 + countA * sizeof(double);
    const uintptr_t b1 = b0 + countB * sizeof(double);
    return a0 < b1 && b0 < a1;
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

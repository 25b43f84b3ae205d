// What every gateway shares: the prologue (input count and classes), the
// element counts the checks use, the output-matrix call of the host it is
// built for, rejecting a bad call and the number conversions.
//
// Host order. Every gateway talks to the host in one fixed sequence:
//   1. the prologue's checks: mxIsDouble, mxIsComplex and mxIsSparse of each
//      input it reads, in input order (requireInputs);
//   2. the data storage of each input it uses, in input order;
//   3. the row and column counts it needs;
//   4. the element count of each input it reads, in input order
//      (elementCounts), which the checks compare against;
//   5. for a plug-in with a result, the new output matrix and its storage.
// Steps 2, 3 and 5 are the calling contract's sequence, the same in every
// host; the checks' queries (1 and 4) sit before and after it, never inside
// it. The loop makes no host call at all, all host calls are over before the
// first sample is read, and a rejection happens before anything is written.
// The tests pin the whole sequence, the checks' queries included (each
// plug-in's HostOperationsInOrder test compares the embedded host's log with
// the sequence written out), so a change that fetches a count earlier,
// queries an input inside the contract's calls or creates the output later
// fails there.
//
// The prologue rejects with inputCount and inputClass, the first two rows of
// every plug-in's error table (common/errors.h).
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

// A character array's characters into buffer (size bytes, at most 2^31 - 1),
// NUL-terminated: 0, or 1 when they do not fit or the array holds no text.
inline int copyString(const mxArray* array, char* buffer, int32_t size) {
#if defined(PLUGIN_HOST_OCTAVE)
    return mxGetString(array, buffer, static_cast<mwSize>(size));
#else
    return mxGetString_700(array, buffer, size);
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

// The prologue of every gateway: rejects a call with fewer than count inputs,
// then (in input order) one whose input k is missing or not a real full
// double array, naming it by names[k].
inline void requireInputs(const char* pluginName, int nrhs, const mxArray* const* prhs, const char* const* names,
                          int count) {
    requireInputCount(pluginName, nrhs, count);
    for (int k = 0; k < count; ++k) requireRealDouble(pluginName, prhs, k, names[k]);
}

// The element counts of inputs 0 to count-1, into numel.
inline void elementCounts(const mxArray* const* prhs, int count, size_t* numel) {
    for (int k = 0; k < count; ++k) numel[k] = elementCount(prhs[k]);
}

}  // namespace plugin

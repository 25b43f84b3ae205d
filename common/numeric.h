// Number conversions and storage tests shared by gateways and kernels.
//
// Host-free on purpose: kernels include this header and nothing that reaches
// the host's declarations, so a kernel compiles and is tested on its own.
// Nothing here allocates or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plugin {

// A count from the host (a row, column or element count) cut to its low 32
// bits, read as a signed integer: 2^31 and more come out negative or wrapped,
// which the gateways check for where it matters.
inline int32_t low32Bits(size_t hostCount) {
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

// True for finite v. v - v is 0 for every finite v and NaN for NaN and both
// infinities (inf - inf is NaN), and NaN == 0.0 is false. Plain IEEE
// arithmetic: no library call, and no dependence on how a compiler treats
// std::isfinite under its floating-point options.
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

}  // namespace plugin

// Run-time choice of instruction set for the kernels' vector loops.
//
// A kernel compiles its loop once per instruction set (a function with
// __attribute__((target(...)))) and lists those functions in one table, widest
// first. choose() picks the first entry that is no wider than the set asked
// for and that this processor runs; the entry names the set, so a caller that
// asked for AVX-512 on a processor with AVX2 sees that AVX2 ran. One binary
// thus runs everywhere, and tests and benchmarks report what actually ran.
//
// Host-free, no state: __builtin_cpu_supports reads the processor's own
// feature bits, which the compiler's runtime fills in once before main().
// On 64-bit ARM, Advanced SIMD (NEON: two doubles per 128-bit register) is
// part of the base instruction set, so the build's own code already has it.
#pragma once

#include <cstddef>

namespace plugin {

// Ordered from widest to narrowest; Scalar is the build's own baseline code
// (which on x86-64 already uses SSE2 for doubles, and on 64-bit ARM NEON)
// and runs everywhere. Sse2 (x86) and Neon (64-bit ARM) are both two doubles
// wide; no processor has both.
enum class InstructionSet { Avx512, Avx2, Sse2, Neon, Scalar };

constexpr InstructionSet kInstructionSets[] = {InstructionSet::Avx512, InstructionSet::Avx2, InstructionSet::Sse2,
                                               InstructionSet::Neon, InstructionSet::Scalar};

inline const char* instructionSetName(InstructionSet s) {
    switch (s) {
        case InstructionSet::Avx512: return "avx512f";
        case InstructionSet::Avx2: return "avx2";
        case InstructionSet::Sse2: return "sse2";
        case InstructionSet::Neon: return "neon";
        case InstructionSet::Scalar: break;
    }
    return "scalar";
}

// True when this processor executes code compiled for s.
inline bool processorHas(InstructionSet s) {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    switch (s) {
        case InstructionSet::Avx512: return __builtin_cpu_supports("avx512f");
        case InstructionSet::Avx2: return __builtin_cpu_supports("avx2");
        case InstructionSet::Sse2: return __builtin_cpu_supports("sse2");
        case InstructionSet::Neon: return false;
        case InstructionSet::Scalar: return true;
    }
    return false;
#elif defined(__aarch64__) && defined(__ARM_NEON)
    return s == InstructionSet::Neon || s == InstructionSet::Scalar;
#else
    return s == InstructionSet::Scalar;
#endif
}

// One line of a kernel's dispatch table.
template <class Fn>
struct Variant {
    InstructionSet set;
    Fn fn;
};

// The first entry of `table` (widest first) that is no wider than `wanted`
// and runs on this processor. The last entry must be Scalar, which always
// runs, so a choice always exists.
template <class Fn, size_t K>
inline const Variant<Fn>& choose(const Variant<Fn> (&table)[K], InstructionSet wanted) {
    static_assert(K >= 1, "a dispatch table needs at least its scalar entry");
    for (size_t i = 0; i + 1 < K; ++i)
        if (static_cast<int>(table[i].set) >= static_cast<int>(wanted) && processorHas(table[i].set)) return table[i];
    return table[K - 1];
}

// The widest entry this processor runs.
template <class Fn, size_t K>
inline const Variant<Fn>& widest(const Variant<Fn> (&table)[K]) {
    return choose(table, InstructionSet::Avx512);
}

}  // namespace plugin

// Run-time choice of instruction set for the kernels' vector loops.
//
// A kernel compiles its loop once per instruction set (a function with
// __attribute__((target(...)))) and lists those functions in one table, widest
// first. choose() picks the first entry that is no wider than the set asked
// for and that this processor runs; the entry names the set, so a caller that
// asked for AVX-512 on a processor with AVX2 sees that AVX2 ran. One binary
// thus runs everywhere, and tests and benchmarks report what actually ran.
//
// A row of a kernel's table carries everything that differs per instruction
// set (the function, and what else the kernel needs: lanes, a special path);
// the kernel reads it from the row it chose.
//
// Host-free, no state: __builtin_cpu_supports reads the processor's own
// feature bits, which the compiler's runtime fills in once before main().
// On 64-bit ARM, Advanced SIMD (NEON: two doubles per 128-bit register) is
// part of the base instruction set, so the build's own code already has it.
#pragma once

#include <cstddef>

// The one test for the processor family, which every kernel follows: x86
// code (target attributes, intrinsics) only where PLUGIN_X86, NEON code only
// where PLUGIN_NEON.
#if defined(__x86_64__) || defined(__i386__)
#define PLUGIN_X86 1
#include <immintrin.h>
#else
#define PLUGIN_X86 0
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#define PLUGIN_NEON 1
#else
#define PLUGIN_NEON 0
#endif

namespace plugin {

// Ordered from widest to narrowest. Portable is the build's own code, with no
// target attribute, and runs everywhere: what it is differs per kernel
// (recurStream's is a portable 2-lane body in GCC's vector extensions, the
// others' plain loops), and the compiler may give it the build's baseline
// vectors (SSE2 on x86-64, NEON on 64-bit ARM). Sse2 (x86) and Neon (64-bit
// ARM) are both two doubles wide; no processor has both.
enum class InstructionSet { Avx512, Avx2, Sse2, Neon, Portable };

constexpr InstructionSet kInstructionSets[] = {InstructionSet::Avx512, InstructionSet::Avx2, InstructionSet::Sse2,
                                               InstructionSet::Neon, InstructionSet::Portable};

inline const char* instructionSetName(InstructionSet s) {
    switch (s) {
        case InstructionSet::Avx512: return "avx512f";
        case InstructionSet::Avx2: return "avx2";
        case InstructionSet::Sse2: return "sse2";
        case InstructionSet::Neon: return "neon";
        case InstructionSet::Portable: break;
    }
    return "portable";
}

// True when this processor executes code compiled for s.
inline bool processorHas(InstructionSet s) {
#if PLUGIN_X86 && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    switch (s) {
        case InstructionSet::Avx512: return __builtin_cpu_supports("avx512f");
        case InstructionSet::Avx2: return __builtin_cpu_supports("avx2");
        case InstructionSet::Sse2: return __builtin_cpu_supports("sse2");
        case InstructionSet::Neon: return false;
        case InstructionSet::Portable: return true;
    }
    return false;
#elif PLUGIN_NEON
    return s == InstructionSet::Neon || s == InstructionSet::Portable;
#else
    return s == InstructionSet::Portable;
#endif
}

// One line of a kernel's dispatch table.
template <class Fn>
struct Variant {
    InstructionSet set;
    Fn fn;
};

// The first row of `table` (widest first) that is no wider than `wanted` and
// runs on this processor. A row is a Variant or a kernel's own struct with a
// `set` member; the last row must be Portable, which always runs, so a choice
// always exists.
template <class Row, size_t K>
inline const Row& choose(const Row (&table)[K], InstructionSet wanted) {
    static_assert(K >= 1, "a dispatch table needs at least its portable row");
    for (size_t i = 0; i + 1 < K; ++i)
        if (static_cast<int>(table[i].set) >= static_cast<int>(wanted) && processorHas(table[i].set)) return table[i];
    return table[K - 1];
}

// The widest entry this processor runs.
template <class Row, size_t K>
inline const Row& widest(const Row (&table)[K]) {
    return choose(table, InstructionSet::Avx512);
}

}  // namespace plugin

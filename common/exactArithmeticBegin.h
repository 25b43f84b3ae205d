// Opens a region in which every product and every sum is rounded on its own:
// no fused multiply-add, even where a build forgets -ffp-contract=off and a
// function is compiled for an instruction set that has fused instructions
// (AVX2, AVX-512). A kernel header includes this after its own #includes and
// common/exactArithmeticEnd.h at its end.
//
// No include guard: every kernel header opens and closes its own region.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

// Closes the region opened by common/exactArithmeticBegin.h. (Clang's and
// Microsoft's contraction off stay in force to the end of the translation unit, which
// only makes code after it exact as well.)
//
// No include guard: every kernel header opens and closes its own region.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

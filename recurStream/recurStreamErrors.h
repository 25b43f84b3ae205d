// recurStream's errors, in the order the gateway checks them (see
// common/errors.h). The help text's list in recurStream.m matches this one.
#pragma once

#include "common/errors.h"

// Keeps the filter's error identifiers, their causes and their message patterns in one list, which
// a macro passed as X expands entry by entry. The gateway picks an entry by its identifier but
// spells out its own printf format, so a changed wording has to be changed in both places. Angle
// brackets mark values filled in at run time: with N = 4, <N+1> reads 5. The gateway has no reject
// call for the first two entries, as it leaves checking the inputs' presence to requireInputs.
#define RECUR_STREAM_ERRORS(X)                                                                                    \
    X(inputCount, "fewer than five inputs, or a missing one", "needs 5 inputs, got <count>")                      \
    X(inputClass, "an input that is not a real full double array",                                               \
      "input <k> (<name>) must be a real full double array")                                                      \
    X(order, "YHIST with no rows (N = 0)",                                                                        \
      "output history (input 4) needs at least 1 row (the filter order N), got <N>")                              \
    X(inputSize, "X with 2^31 rows or columns or more",                                                           \
      "sample block (input 3) is <R>-by-<C> as 32-bit counts; each count must be below 2^31")                     \
    X(coefficientLength, "B or A holding fewer than N+1 elements",                                                \
      "<name> (input <k>) need at least <N+1> elements (N+1 with N = <N>), got <count>")                          \
    X(historyShape, "YHIST with fewer than C columns",                                                            \
      "output history (input 4) needs at least <C> columns (one per channel of the sample block), got <count>")   \
    X(historyLength, "XHIST holding fewer than N*C elements",                                                     \
      "input history (input 5) needs at least <N*C> elements (N*C = <N>*<C>), got <count>")

namespace recurStream {
// Expanded inside the namespace because the gateway imports Error and mnemonic from recurStream;
// renaming an entry above therefore breaks its Error:: uses at compile time.
PLUGIN_DEFINE_ERRORS(RECUR_STREAM_ERRORS)
}  // namespace recurStream

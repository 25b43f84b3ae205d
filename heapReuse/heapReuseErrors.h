// heapReuse's errors, in the order the gateway checks them (see
// common/errors.h). The help text's list in heapReuse.m matches this one.
#pragma once

#include "common/errors.h"

#define HEAP_REUSE_ERRORS(X)                                                                                 \
    X(inputCount, "a missing input", "input <k> (<name>) is missing")                                         \
    X(inputClass, "an input that is not a real full double array",                                          \
      "input <k> (<name>) must be a real full double array")                                                 \
    X(parameterLength, "THRESHOLDS not 2 elements, or GIVEBACK not 1",                                       \
      "<name> needs <n> element(s), got <count>")                                                            \
    X(threshold, "a threshold that is not a whole number of bytes from 0 to 2^31-1",                         \
      "threshold <i> is <value>; a threshold is a whole number of bytes from 0 to 2147483647")

namespace heapReuse {
PLUGIN_DEFINE_ERRORS(HEAP_REUSE_ERRORS)
}  // namespace heapReuse

// bufferLocation's errors (see common/errors.h). The help text's list in
// bufferLocation.m matches this one.
#pragma once

#include "common/errors.h"

#define BUFFER_LOCATION_ERRORS(X) \
    X(inputCount, "no input", "needs 1 inputs, got 0 | input 1 (array) is missing")

namespace bufferLocation {
PLUGIN_DEFINE_ERRORS(BUFFER_LOCATION_ERRORS)
}  // namespace bufferLocation

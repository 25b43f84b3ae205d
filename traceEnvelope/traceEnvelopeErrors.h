// traceEnvelope's errors, in the order the gateway checks them (see
// common/errors.h). The help text's list in traceEnvelope.m matches this one.
#pragma once

#include "common/errors.h"

// Lists the errors as rows of an identifier, the condition that raises it and the pattern of its
// message, for a macro X to expand. The gateway passes its own format strings to reject, so a
// change of wording has to be made in both places. One row can serve several inputs, as
// parameterLength does for the channel number, gain and offset.
#define TRACE_ENVELOPE_ERRORS(X)                                                                                  \
    X(inputCount, "fewer than six inputs, or a missing one", "needs 6 inputs, got <count>")                        \
    X(inputClass, "an input that is not a real full double array",                                               \
      "input <k> (<name>) must be a real full double array")                                                      \
    X(bufferShape, "SEGMENTS with fewer than 4 rows", "segment buffer needs at least 4 rows, got <rows>")          \
    X(parameterLength, "CHANNEL, GAIN or OFFSET empty", "<name> needs 1 element, got 0")                           \
    X(channel, "CHANNEL - 1 not truncating to 0 .. K-1",                                                          \
      "channel number <value> is outside channels 1 to <K> of the segment buffer")                                \
    X(sharedStorage, "an input that shares storage with SEGMENTS",                                                \
      "input <k> (<name>) shares storage with the segment buffer")                                                \
    X(listLength, "COLUMNS or SAMPLES holding fewer than n elements",                                             \
      "column list and sample list need <n> elements each, got <count> and <count>")                              \
    X(columnValue, "a column value that is NaN, infinite or names a record outside SEGMENTS",                     \
      "column list element <i> is <value>; channel <h> of the segment buffer has columns 1 to <last>")

namespace traceEnvelope {
// Expanded inside the namespace because the gateway takes Error and mnemonic from traceEnvelope.
// It names rows as enumerators, such as Error::bufferShape, so renaming one here means renaming
// its uses there.
PLUGIN_DEFINE_ERRORS(TRACE_ENVELOPE_ERRORS)
}  // namespace traceEnvelope

// strokeGlyphs' errors, in the order the gateway checks them (see
// common/errors.h). The help text's list in strokeGlyphs.m matches this one.
#pragma once

#include "common/errors.h"

// Each X entry holds an identifier, the condition that raises the error and the message pattern.
// The gateway passes the last six identifiers to mnemonic by name and spells out their messages
// itself, so a changed identifier or wording must be changed there too. Later checks lean on
// earlier ones: listLength must pass before the strokeNumber scan reads n list elements, and
// parameterLength before recordIndex reads the counter. S is the table's element count divided by
// 4, rounded down: 10 elements give S = 2, so 2.9 truncates to 2 and passes, while 3 is rejected.
#define STROKE_GLYPHS_ERRORS(X)                                                                                   \
    X(inputCount, "fewer than nine inputs, or a missing one", "needs 9 inputs, got <count>")                      \
    X(inputClass, "an input that is not a real full double array",                                               \
      "input <k> (<name>) must be a real full double array")                                                      \
    X(parameterLength, "COUNTER empty, or SCALE, OFFSET, POSITION or COLOUR too short",                           \
      "<name> needs <count> element(s), got <count>")                                                             \
    X(inputSize, "LIST with 2^31 columns or more", "stroke list needs fewer than 2^31 columns, got <count>")      \
    X(listLength, "LIST holding fewer elements than its column count",                                            \
      "stroke list has <n> columns and needs as many elements, got <count>")                                      \
    X(sharedStorage, "a buffer or COUNTER sharing storage with another input",                                    \
      "input <k> (<name>) shares storage with input <w> (<name>)")                                                \
    X(strokeNumber, "a stroke number not truncating to 1 .. S",                                                   \
      "stroke list element <i> is <value>; stroke numbers must lie in 1 to <S> (stroke table of <count> "         \
      "elements)")                                                                                                \
    X(recordIndex, "a record outside SEGMENTS or COLOURS",                                                        \
      "fill counter <value> puts stroke <i> of <n> at record <r>; the segment buffer (<count> elements) and "     \
      "colour buffer (<count> elements) hold records 0 to <last>")

namespace strokeGlyphs {
// Expanded inside the namespace because the gateway reaches Error and mnemonic as
// strokeGlyphs::Error and strokeGlyphs::mnemonic.
PLUGIN_DEFINE_ERRORS(STROKE_GLYPHS_ERRORS)
}  // namespace strokeGlyphs

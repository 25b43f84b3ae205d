// The errors of unweave and unweaveMapped, in the order their shared gateway
// checks them (see common/errors.h). unweaveMapped's table is unweave's with
// the position map's two rows added; the help texts' lists match them.
#pragma once

#include "common/errors.h"

// Each row pairs an error's identifier with its condition and its message pattern, and whatever
// macro is passed as X turns the rows into enumerators or table entries, so one edit here changes
// both. Row order follows what the checks depend on: frameLength comes before outputSize because
// n*B needs a valid B, and listLength before levelValue because that loop reads one element per
// column. With n = 2, B = 1073741824 gives 2147483648 columns and is rejected, while 1073741823
// passes. The gateway spells out its reject messages itself, so rewording a pattern here means
// changing the matching call too.
#define UNWEAVE_ERRORS(X)                                                                                         \
    X(inputCount, "fewer inputs than the call reads, or a missing one", "needs <count> inputs, got <count>")      \
    X(inputClass, "an input that is not a real full double array",                                               \
      "input <k> (<name>) must be a real full double array")                                                      \
    X(parameterLength, "B or W empty", "<name> needs 1 element, got 0")                                           \
    X(frameLength, "B not a whole number of at least 1 (or NaN, Inf)",                                            \
      "frame length must be a whole number of at least 1, got <B>")                                               \
    X(inputSize, "DATA with 2^31 rows or LEVELS with 2^31 columns or more",                                       \
      "data matrix has 2^31 rows or more; at most 2147483647 can be used | level list has more than 2147483647 "  \
      "columns")                                                                                                  \
    X(outputSize, "n*B of 2^31 or more", "output needs n*B = <n>*<B> = <product> columns; must be below 2^31")    \
    X(listLength, "LEVELS holding fewer elements than its column count",                                          \
      "level list has <n> columns but <count> elements; needs one per column")                                    \
    X(levelValue, "a level of 2^31 or more", "level list element <j> is <value>; levels must be below 2^31")      \
    X(rowCount, "M not a multiple of B with more than one level entry",                                           \
      "data matrix has <M> rows, not a multiple of the frame length <B>; a level list of <n> entries needs a "    \
      "whole number of frames")                                                                                   \
    X(markerLength, "MARKERS holding fewer than R*B elements",                                                    \
      "marker array needs at least <R*B> elements (R*B = <R>*<B>), got <count>")                                  \
    X(dataColumns, "a selected column beyond the columns of DATA",                                                \
      "level list selects data column <g> (element <g> is <value>), but the data matrix has <count> columns of "  \
      "<M> rows")                                                                                                 \
    X(sharedStorage, "MARKERS sharing storage with another input",                                                \
      "input <k> (<name>) shares storage with the marker array")

// Hands X on to the shared rows first, so these two take the positions after sharedStorage. The
// gateway reaches them only if some level selects a data column. mapValue accepts fractions: with
// B = 4, elements 0.5 and 4.5 pass, while 0, 5 and NaN are rejected.
#define UNWEAVE_MAPPED_ERRORS(X)                                                                                  \
    UNWEAVE_ERRORS(X)                                                                                             \
    X(mapLength, "MAP holding fewer than B elements",                                                             \
      "position map needs <B> elements (the frame length), got <count>")                                          \
    X(mapValue, "a MAP element not above 0 and below B+1",                                                        \
      "position map element <q> is <value>; it must lie above 0 and below B+1 = <B+1>")

namespace unweave {
// One enum for both plug-ins (the map's rows come last, so unweave's table
// lines up with it); a table for each.
enum class Error { UNWEAVE_MAPPED_ERRORS(PLUGIN_ERROR_ENUMERATOR) };
// Ends at sharedStorage, index 11, so mapLength and mapValue must not be used as indexes into this
// table.
inline constexpr ::plugin::ErrorInfo kErrors[] = {UNWEAVE_ERRORS(PLUGIN_ERROR_ROW)};
// Holds a row for every enumerator, in enum order, because both expand the same list.
inline constexpr ::plugin::ErrorInfo kMappedErrors[] = {UNWEAVE_MAPPED_ERRORS(PLUGIN_ERROR_ROW)};
// Indexes the longer table for both plug-ins, which works because its leading rows are those of
// kErrors. The cast has no range check and relies on enumerators counting up from 0 in row order.
constexpr const char* mnemonic(Error e) { return kMappedErrors[static_cast<size_t>(e)].mnemonic; }
}  // namespace unweave

// recordingPass's errors, in the order the gateway checks them (see
// common/errors.h). The help text's list in recordingPass.m matches this one.
#pragma once

#include "common/errors.h"

#define RECORDING_PASS_ERRORS(X)                                                                                  \
    X(inputCount, "fewer than eleven inputs, or a missing one", "needs 11 inputs, got <count>")                   \
    X(inputClass, "an input after FILE that is not a real full double array",                                     \
      "input <k> (<name>) must be a real full double array")                                                      \
    X(path, "FILE not a non-empty character row (of fewer than 4096 characters)",                                 \
      "file name (input 1) must be a character row of 1 to 4095 characters, got a <class> array of <m>-by-<n>")    \
    X(inputSize, "an input with 2^31 rows or columns or more",                                                    \
      "input <k> (<name>) is <m>-by-<n>; each count must be below 2^31")                                          \
    X(recording, "RECORDING not [HEADER RECORDBYTES RECORDS] with whole HEADER >= 0, RECORDBYTES >= 1 and "       \
      "RECORDS >= 1",                                                                                             \
      "recording (input 2) must be [headerBytes recordBytes records] ..., got <values>")                           \
    X(channels, "CHANNELS not a K-by-7 table of rows [BYTE STRIDE COUNT TYPE ORDER GAIN OFFSET] with every sample " \
      "inside its record",                                                                                        \
      "channels (input 3) row <h> [<values>]: <field> must be ...")                                                \
    X(scale, "a GAIN or OFFSET in CHANNELS that is not finite",                                                   \
      "channels (input 3) row <h>: gain (column 6) must be finite, got <value>")                                   \
    X(frames, "FRAMES not [FIRST COUNT R] with whole FIRST >= 1, COUNT >= 0, R >= 1 and the frames within "        \
      "RECORDS*F",                                                                                                \
      "frames (input 4) must be [first count blockFrames] ..., got <values>")                                     \
    X(filter, "B and A not both empty, or not of one length of at least 2 with A(1) ~= 0",                        \
      "numerator and denominator (inputs 5 and 6) ..., got <count> and <count> elements")                          \
    X(segments, "SEG not 4K rows by at least 1 column",                                                           \
      "segment buffer (input 7) must be <4K>-by-W with W >= 1, got <m>-by-<n>")                                    \
    X(history, "YHIST or XHIST holding fewer than N*K elements while filtering",                                  \
      "<name> (input <k>) needs <N*K> elements (N*K = <N>*<K>), got <count>")                                      \
    X(threads, "THREADS not a whole number from 1 to 1024",                                                       \
      "threads (input 11) must be a whole number from 1 to 1024, got <value>")                                     \
    X(workSize, "WORK not empty and holding fewer elements than the call needs",                                  \
      "work buffer (input 10) needs <count> elements for blocks of <R> frames ..., got <count>")                   \
    X(sharedStorage, "SEG, YHIST, XHIST or WORK sharing storage with another input",                              \
      "input <k> (<name>) shares storage with input <k> (<name>)")                                                \
    X(missing, "FILE does not exist", "recording \"<file>\" does not exist")                                      \
    X(directory, "FILE is a directory", "recording \"<file>\" is a directory, not a file")                         \
    X(permission, "FILE cannot be read with this user's permissions",                                             \
      "recording \"<file>\" cannot be read: permission denied")                                                   \
    X(open, "FILE cannot be opened for another reason", "recording \"<file>\" cannot be opened: <reason>")         \
    X(truncated, "FILE ends before the last byte the call reads (also when cut short during the call)",           \
      "recording \"<file>\" holds <count> bytes, expected at least <count> ...")                                   \
    X(read, "reading FILE failed", "reading recording \"<file>\" at byte <offset> failed: <reason>")

namespace recordingPass {
PLUGIN_DEFINE_ERRORS(RECORDING_PASS_ERRORS)
}  // namespace recordingPass

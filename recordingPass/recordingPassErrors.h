// recordingPass's errors, in the order the gateway checks them (see
// common/errors.h). The help text's list in recordingPass.m matches this one.
#pragma once

#include "common/errors.h"

#define RECORDING_PASS_ERRORS(X)                                                                                  \
    X(inputCount, "fewer than twelve inputs, or a missing one", "needs 12 inputs, got <count>")                   \
    X(inputClass, "an input after FILE that is not a real full double array",                                     \
      "input <k> (<name>) must be a real full double array")                                                      \
    X(path, "FILE not a non-empty character row (of fewer than 4096 characters)",                                 \
      "file name (input 1) must be a character row of 1 to 4095 characters, got a <class> array of <m>-by-<n>")    \
    X(inputSize, "an input with 2^31 rows or columns or more",                                                    \
      "input <k> (<name>) is <m>-by-<n>; each count must be below 2^31")                                          \
    X(recording, "RECORDING not [C BYTES T] with whole C >= 1, BYTES 2, 4 or 8 and whole T >= 1",                 \
      "recording (input 2) must be [channels bytesPerSample frames] ..., got <values>")                            \
    X(scale, "SCALE neither 1 nor C finite values", "scale (input 3) needs 1 or <C> finite values, got <count>")   \
    X(channels, "CHANNELS not [FIRST LAST] with whole 1 <= FIRST <= LAST <= C",                                   \
      "channels (input 4) must be [first last] within 1..<C>, got <values>")                                      \
    X(frames, "FRAMES not [FIRST COUNT R] with whole FIRST >= 1, COUNT >= 0, R >= 1 and the frames within T",      \
      "frames (input 5) must be [first count blockFrames] ..., got <values>")                                     \
    X(filter, "B and A not both empty, or not of one length of at least 2 with A(1) ~= 0",                        \
      "numerator and denominator (inputs 6 and 7) ..., got <count> and <count> elements")                          \
    X(segments, "SEG not 4K rows (K = LAST-FIRST+1) by at least 1 column",                                        \
      "segment buffer (input 8) must be <4K>-by-W with W >= 1, got <m>-by-<n>")                                    \
    X(history, "YHIST or XHIST holding fewer than N*K elements while filtering",                                  \
      "<name> (input <k>) needs <N*K> elements (N*K = <N>*<K>), got <count>")                                      \
    X(threads, "THREADS not a whole number from 1 to 1024", "threads (input 12) must be a whole number from 1 to 1024, got <value>") \
    X(workSize, "WORK holding fewer elements than the block needs",                                               \
      "work buffer (input 11) needs <count> elements for blocks of <R> frames, got <count>")                       \
    X(sharedStorage, "SEG, YHIST, XHIST or WORK sharing storage with another input",                              \
      "input <k> (<name>) shares storage with input <k> (<name>)")                                                \
    X(missing, "FILE does not exist", "recording \"<file>\" does not exist")                                      \
    X(directory, "FILE is a directory", "recording \"<file>\" is a directory, not a file")                         \
    X(permission, "FILE cannot be read with this user's permissions",                                             \
      "recording \"<file>\" cannot be read: permission denied")                                                   \
    X(open, "FILE cannot be opened for another reason", "recording \"<file>\" cannot be opened: <reason>")         \
    X(truncated, "FILE ends before the last frame the call reads (also when cut short during the call)",          \
      "recording \"<file>\" holds <count> bytes, expected at least <count> ...")                                   \
    X(read, "reading FILE failed", "reading recording \"<file>\" at byte <offset> failed: <reason>")

namespace recordingPass {
PLUGIN_DEFINE_ERRORS(RECORDING_PASS_ERRORS)
}  // namespace recordingPass

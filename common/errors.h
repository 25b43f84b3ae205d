// The shape of a plug-in's error table.
//
// Each plug-in lists the ways a call can be refused once, in
// <name>/<name>Errors.h, as X(mnemonic, cause, message shape) rows. From that
// list come the Error enum the gateway rejects with and the kErrors table that
// the tests hold the help text's error list, the Octave help check and the
// fuzz targets' known identifiers against, so those lists cannot drift.
//
// The same cause has the same mnemonic in every plug-in:
//   inputCount       fewer inputs than the plug-in reads, or a missing (null) one
//   inputClass       an input that is not a real full double array
//   inputSize        a dimension of 2^31 or more, which a 32-bit count cannot hold
//   parameterLength  a scalar or short vector parameter with too few elements
//   listLength       a list holding fewer elements than its column count says
//   sharedStorage    an input read in storage that the call writes
//
// Host-free: nothing here reaches the host's declarations.
#pragma once

#include <cstddef>

namespace plugin {

// One way to refuse a call: the identifier is "<plug-in>:<mnemonic>"; cause
// is the help text's wording; shape is the message with <...> for the parts
// that depend on the call.
struct ErrorInfo {
    const char* mnemonic;
    const char* cause;
    const char* shape;
};

}  // namespace plugin

#define PLUGIN_ERROR_ENUMERATOR(mnemonic, cause, shape) mnemonic,
#define PLUGIN_ERROR_ROW(mnemonic, cause, shape) ::plugin::ErrorInfo{#mnemonic, cause, shape},

// In a plug-in's namespace: enum class Error, the table kErrors in the same
// order, and mnemonic(Error) for the gateway's rejections.
#define PLUGIN_DEFINE_ERRORS(LIST)                                                       \
    enum class Error { LIST(PLUGIN_ERROR_ENUMERATOR) };                                  \
    inline constexpr ::plugin::ErrorInfo kErrors[] = {LIST(PLUGIN_ERROR_ROW)};           \
    constexpr const char* mnemonic(Error e) { return kErrors[static_cast<size_t>(e)].mnemonic; }

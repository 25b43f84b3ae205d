// Fuzz target: out = unweave(data, markers, B, W, levels) through the
// embedded host, checked against the demultiplexer written out literally in
// unweaveOracle.h (see fuzzSupport.h for the properties).
#include "unweaveOracle.h"

namespace {

const fuzzing::PluginInfo kInfo = {"unweave",
                                   5,
                                   {"inputCount", "inputClass", "emptyInput", "frameLength", "rowCount",
                                    "markerLength", "dataColumns", "levelValue", "outputSize", "sharedStorage"},
                                   true};

fuzzing::Outcome oracle(fuzzing::Model& m) { return fuzzing::unweaveLiteral(m, false); }

}  // namespace

PLUGIN_FUZZ_TARGET(kInfo, oracle)

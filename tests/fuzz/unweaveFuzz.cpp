// Fuzz target: out = unweave(data, markers, B, W, levels) through the
// embedded host, checked against the demultiplexer written out literally in
// unweaveOracle.h (see fuzzSupport.h for the properties).
#include "unweaveOracle.h"
#include "unweave/unweaveErrors.h"

namespace {

const fuzzing::PluginInfo kInfo = {"unweave",
                                   5,
                                   fuzzing::mnemonicsOf(unweave::kErrors),
                                   true};

fuzzing::Outcome oracle(fuzzing::Model& m) { return fuzzing::unweaveLiteral(m, false); }

}  // namespace

PLUGIN_FUZZ_TARGET(kInfo, oracle)

// Fuzz target: out = unweaveMapped(data, markers, B, W, levels, map) through
// the embedded host, checked against the demultiplexer written out literally
// in unweaveOracle.h (see fuzzSupport.h for the properties).
#include "unweaveOracle.h"
#include "unweave/unweaveErrors.h"

namespace {

const fuzzing::PluginInfo kInfo = {"unweaveMapped",
                                   6,
                                   fuzzing::mnemonicsOf(unweave::kMappedErrors),
                                   true};

fuzzing::Outcome oracle(fuzzing::Model& m) { return fuzzing::unweaveLiteral(m, true); }

}  // namespace

PLUGIN_FUZZ_TARGET(kInfo, oracle)

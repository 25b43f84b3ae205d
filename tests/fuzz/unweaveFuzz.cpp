// Fuzz target over both demultiplexers: each input is one call of
// out = unweave(data, markers, B, W, levels) and, with the inputs that follow
// read as the position map, of unweaveMapped(data, markers, B, W, levels, map),
// both through the embedded host and checked against the demultiplexer
// written out literally in unweaveOracle.h (see fuzzSupport.h for the
// properties). The seeds in corpus/unweave carry a map, which unweave ignores.
// fuzz plugins: unweave unweaveMapped
#include "unweaveOracle.h"
#include "unweave/unweaveErrors.h"

namespace {

const fuzzing::PluginInfo kUnweave = {"unweave", 5, fuzzing::mnemonicsOf(unweave::kErrors), true};
const fuzzing::PluginInfo kMapped = {"unweaveMapped", 6, fuzzing::mnemonicsOf(unweave::kMappedErrors), true};

fuzzing::Outcome plain(fuzzing::Model& m) { return fuzzing::unweaveLiteral(m, false); }
fuzzing::Outcome mapped(fuzzing::Model& m) { return fuzzing::unweaveLiteral(m, true); }

const fuzzing::Target kTargets[] = {{kUnweave, plain}, {kMapped, mapped}};

}  // namespace

PLUGIN_FUZZ_TARGETS(kTargets)

// Fuzz target: number = bufferLocation(array) through the embedded host: the
// number is the low 32 bits of the input's data location read as signed,
// whatever the input's class, shape or contents (see fuzzSupport.h).
#include "fuzzSupport.h"
#include "bufferLocation/bufferLocationErrors.h"

namespace {

const fuzzing::PluginInfo kInfo = {"bufferLocation", 1, fuzzing::mnemonicsOf(bufferLocation::kErrors), true};

fuzzing::Outcome oracle(fuzzing::Model& m) {
    fuzzing::Outcome o;
    if (m.in.empty() || !m.in[0].present) throw fuzzing::OutsideArray{"no input 1"};
    o.meetsPreconditions = true;
    o.hasOutput = true;
    o.outRows = o.outCols = 1;
    const uint64_t address = m.in[0].address;
    const uint32_t low = static_cast<uint32_t>(address % 4294967296u);
    const double number = low >= 2147483648u ? static_cast<double>(low) - 4294967296.0 : static_cast<double>(low);
    o.out = {number};
    return o;
}

}  // namespace

PLUGIN_FUZZ_TARGET(kInfo, oracle)

// Fuzz target: [back, set] = heapReuse(thresholds, giveBack) through the
// embedded host (see fuzzSupport.h). A call is accepted exactly when each
// input given is a real double array, THRESHOLDS holds 2 whole numbers from
// 0 to 2^31-1 and GIVEBACK 1 element; inputs are never written; output 1 is
// what the process's environment says to put back. (Under the sanitizers
// the allocator is theirs, so the thresholds set here change nothing.)
#include <cmath>
#include <cstdlib>

#include "fuzzSupport.h"
#include "heapReuse/heapReuseErrors.h"
#include "heapReuse/heapReuseKernel.h"

namespace {

const fuzzing::PluginInfo kInfo = {"heapReuse", 2, fuzzing::mnemonicsOf(heapReuse::kErrors), true};

fuzzing::Outcome oracle(fuzzing::Model& m) {
    fuzzing::Outcome o;
    const size_t given = m.in.size() < 2 ? m.in.size() : 2;
    for (size_t k = 0; k < given; ++k) {
        if (!m.in[k].present || !m.in[k].realDouble) return o;
    }
    if (given >= 1) {
        if (m.in[0].numel() != 2) return o;
        for (size_t i = 0; i < 2; ++i) {
            const double v = m.in[0].p[i];
            if (!(v >= 0 && v <= heapReuse::kMostBytes && v == std::floor(v))) return o;
        }
    }
    if (given == 2 && m.in[1].numel() != 1) return o;
    o.meetsPreconditions = true;
    o.hasOutput = true;
    o.outRows = 1;
    o.outCols = 2;
    const char* alias[heapReuse::SETTINGS] = {std::getenv("MALLOC_TRIM_THRESHOLD_"), std::getenv("MALLOC_MMAP_THRESHOLD_"),
                                              std::getenv("MALLOC_TOP_PAD_"), std::getenv("MALLOC_MMAP_MAX_")};
    const heapReuse::Start start =
        heapReuse::startThresholds(heapReuse::givenSettings(std::getenv("GLIBC_TUNABLES"), alias));
    double back[2];
    heapReuse::backThresholds(start, heapReuse::adaptiveMapCeiling(8 * static_cast<int>(sizeof(void*)), sizeof(long)),
                              back);
    o.out = {back[0], back[1]};
    return o;
}

}  // namespace

PLUGIN_FUZZ_TARGET(kInfo, oracle)

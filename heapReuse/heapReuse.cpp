// [back, set] = heapReuse(thresholds, giveBack)
//
// Gateway: checks the inputs, creates the outputs, reads the thresholds the
// process started with from its environment (heapReuseKernel.h), then sets
// the C library allocator's trim and map thresholds to THRESHOLDS (each at
// least a value the process fixed itself) and, when GIVEBACK is nonzero,
// gives the free memory of its heap back to the system. Holds nothing between
// calls: the allocator holds the thresholds, the caller holds BACK.
//
// Only the GNU C library has these settings (mallopt's M_TRIM_THRESHOLD and
// M_MMAP_THRESHOLD, malloc_trim). Built against any other C library (MinGW's
// for Windows, macOS's), the call checks its inputs, returns the same BACK
// and SET = 0, and changes nothing.
#include <cmath>
#include <cstdlib>  // brings in the C library's <features.h>, which defines __GLIBC__ in glibc builds

#if defined(__GLIBC__) && !defined(__UCLIBC__)
#include <malloc.h>
#if defined(M_TRIM_THRESHOLD) && defined(M_MMAP_THRESHOLD)
#define HEAP_REUSE_THRESHOLDS 1
#endif
#endif

#include "common/gateway.h"
#include "heapReuse/heapReuseErrors.h"
#include "heapReuse/heapReuseKernel.h"

namespace {
constexpr const char* kName = "heapReuse";
using heapReuse::Error;
using heapReuse::mnemonic;

// Input positions, counted from 0; both are optional.
enum Input { IN_THRESHOLDS, IN_GIVE_BACK, IN_COUNT };
constexpr const char* kInputNames[IN_COUNT] = {"thresholds", "give back"};

#if defined(HEAP_REUSE_THRESHOLDS)
constexpr bool kHasThresholds = true;
#else
constexpr bool kHasThresholds = false;
#endif

// The thresholds the process started with, as its environment gives them.
heapReuse::Start startThresholds() {
#if defined(HEAP_REUSE_THRESHOLDS)
    const char* const alias[heapReuse::SETTINGS] = {std::getenv("MALLOC_TRIM_THRESHOLD_"),
                                                     std::getenv("MALLOC_MMAP_THRESHOLD_"),
                                                     std::getenv("MALLOC_TOP_PAD_"), std::getenv("MALLOC_MMAP_MAX_")};
    return heapReuse::startThresholds(heapReuse::givenSettings(std::getenv("GLIBC_TUNABLES"), alias));
#else
    return heapReuse::startThresholds(heapReuse::Given{});
#endif
}

// Sets both thresholds; true when the library took both.
bool setThresholds(const double bytes[2]) {
#if defined(HEAP_REUSE_THRESHOLDS)
    const int trimTaken = mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes[0]));
    const int mapTaken = mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes[1]));
    return trimTaken == 1 && mapTaken == 1;
#else
    (void)bytes;
    return false;
#endif
}

// The free memory at the top of the heap, and the free whole pages inside it,
// back to the system.
void giveMemoryBack() {
#if defined(HEAP_REUSE_THRESHOLDS)
    malloc_trim(0);
#endif
}

bool wholeBytes(double v) {
    return plugin::isFinite(v) && v == std::floor(v) && v >= 0.0 && v <= heapReuse::kMostBytes;
}
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const int inputs = nrhs < 0 ? 0 : (nrhs > IN_COUNT ? IN_COUNT : nrhs);
    for (int k = 0; k < inputs; ++k) plugin::requireRealDouble(kName, prhs, k, kInputNames[k]);
    // An empty input's storage may be null: whether an input was given is
    // its position, not its pointer.
    const bool hasThresholds = inputs > IN_THRESHOLDS, hasGiveBack = inputs > IN_GIVE_BACK;
    const double* thresholds = hasThresholds ? mxGetPr(prhs[IN_THRESHOLDS]) : nullptr;
    const double* giveBack = hasGiveBack ? mxGetPr(prhs[IN_GIVE_BACK]) : nullptr;
    size_t numel[IN_COUNT] = {0, 0};
    plugin::elementCounts(prhs, inputs, numel);

    if (hasThresholds && numel[IN_THRESHOLDS] != 2)
        plugin::reject(kName, mnemonic(Error::parameterLength), "thresholds (input 1) needs 2 elements, got %zu",
                       numel[IN_THRESHOLDS]);
    if (hasGiveBack && numel[IN_GIVE_BACK] != 1)
        plugin::reject(kName, mnemonic(Error::parameterLength), "give back (input 2) needs 1 element, got %zu",
                       numel[IN_GIVE_BACK]);
    for (int i = 0; hasThresholds && i < 2; ++i) {
        if (!wholeBytes(thresholds[i]))
            plugin::reject(kName, mnemonic(Error::threshold),
                           "threshold %d is %.17g; a threshold is a whole number of bytes from 0 to 2147483647",
                           i + 1, thresholds[i]);
    }

    mxArray* backArray = plugin::createMatrix(1, 2);
    plhs[0] = backArray;
    mxArray* setArray = nullptr;
    if (nlhs > 1) {
        setArray = plugin::createMatrix(1, 1);
        plhs[1] = setArray;
    }
    double* back = mxGetPr(backArray);
    double* set = setArray != nullptr ? mxGetPr(setArray) : nullptr;

    const heapReuse::Start start = startThresholds();
    double backValues[2];
    heapReuse::backThresholds(start, heapReuse::adaptiveMapCeiling(8 * static_cast<int>(sizeof(void*)), sizeof(long)),
                              backValues);
    bool taken = false;
    if (hasThresholds) {
        double kept[2];
        heapReuse::keptThresholds(start, thresholds, kept);
        taken = kHasThresholds && setThresholds(kept);
        if (hasGiveBack && giveBack[0] != 0.0) giveMemoryBack();
    }
    // A host that fails a creation never returns here; the guards keep a
    // host that does from being written through a null pointer.
    if (back != nullptr) {
        back[0] = backValues[0];
        back[1] = backValues[1];
    }
    if (set != nullptr) set[0] = taken ? 1.0 : 0.0;
}

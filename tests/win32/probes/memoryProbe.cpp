// A plug-in for the PE loader's tests that asks KERNEL32's VirtualQuery how
// its own memory is protected, as code running in the image sees it.
//   output 1: [protection of its code, protection of its data, image base]
//   output 2: 3 x R, one column per region of its image from the image base
//             on: [offset from the image base; size; protection]
// (protections as PAGE_* values).
// A loader that maps code writable, or data executable, shows here.
#include <windows.h>

#include <cstdint>

#include "common/hostApi.h"

// Written below, so the compiler keeps it in the writable data section.
volatile double probeData = 1.5;

extern "C" __declspec(dllexport) void mexFunction(int, mxArray* plhs[], int, const mxArray*[]) {
    MEMORY_BASIC_INFORMATION code{}, data{};
    VirtualQuery(reinterpret_cast<const void*>(&mexFunction), &code, sizeof code);
    VirtualQuery(const_cast<const double*>(&probeData), &data, sizeof data);
    probeData = probeData + 1.0;
    const char* base = static_cast<const char*>(code.AllocationBase);
    plhs[0] = mxCreateDoubleMatrix_700(1, 3, 0);
    mxGetPr(plhs[0])[0] = code.Protect;
    mxGetPr(plhs[0])[1] = data.Protect;
    mxGetPr(plhs[0])[2] = static_cast<double>(reinterpret_cast<uintptr_t>(base));

    // Regions in turn from the image base, until VirtualQuery knows no more.
    constexpr int kMaxRegions = 32;
    double found[3 * kMaxRegions];
    int regions = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = base; regions < kMaxRegions && VirtualQuery(at, &region, sizeof region) != 0;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        found[3 * regions] = static_cast<double>(static_cast<const char*>(region.BaseAddress) - base);
        found[3 * regions + 1] = region.RegionSize;
        found[3 * regions + 2] = region.Protect;
        ++regions;
    }
    plhs[1] = mxCreateDoubleMatrix_700(3, regions, 0);
    for (int k = 0; k < 3 * regions; ++k) mxGetPr(plhs[1])[k] = found[k];
}

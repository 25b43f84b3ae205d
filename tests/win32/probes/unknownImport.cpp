// A plug-in for the PE loader's tests: it imports a KERNEL32 function the
// loader does not provide, and its DllMain aborts, so a test that survives
// loading it shows that nothing in it ran.
#include <windows.h>

#include <cstdlib>

#include "common/hostApi.h"

extern "C" __declspec(dllexport) void mexFunction(int, mxArray* plhs[], int, const mxArray*[]) {
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, 0);
    mxGetPr(plhs[0])[0] = GetTickCount();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { std::abort(); }

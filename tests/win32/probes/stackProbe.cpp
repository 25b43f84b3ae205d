// A plug-in for the PE loader's tests: its entry, exported only as
// _mexFunction, returns ESP mod 16 as it was on entry (before any prologue
// could realign it); with inputs it rejects the call. Its TLS callback and
// DllMain report attach and detach on stderr.
#include <windows.h>

#include <cstdio>

#include "common/hostApi.h"

extern "C" {
unsigned entryOffset;  // written by probeEntry
void probeBody(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}

asm(".text\n"
    ".globl _probeEntry\n"
    "_probeEntry:\n"
    "  movl %esp, %eax\n"
    "  andl $15, %eax\n"
    "  movl %eax, _entryOffset\n"
    "  jmp _probeBody\n");

extern "C" void probeBody(int, mxArray* plhs[], int nrhs, const mxArray*[]) {
    if (nrhs != 0) mexErrMsgIdAndTxt("stackProbe:inputCount", "takes no inputs, got %d", nrhs);
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, 0);
    mxGetPr(plhs[0])[0] = entryOffset;
}

static void report(const char* what, DWORD reason) {
    const char* text = reason == DLL_PROCESS_ATTACH ? " attach\n" : reason == DLL_PROCESS_DETACH ? " detach\n" : nullptr;
    if (text == nullptr) return;
    std::fwrite(what, 1, 3, stderr);
    std::fwrite(text, 1, 8, stderr);
}

static void NTAPI tlsCallback(PVOID, DWORD reason, PVOID) { report("tls", reason); }
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK probeTlsCallback = tlsCallback;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    report("dll", reason);
    return TRUE;
}

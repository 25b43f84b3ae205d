// A plug-in for the PE loader's tests whose exported mexFunction is data in
// a writable, non-executable section, not code. Its DllMain aborts, so a test
// that survives loading it shows the loader refused the file before running
// anything in it.
#include <windows.h>

#include <cstdlib>

// A RET instruction followed by padding: callable if the loader let it be.
extern "C" {
__declspec(dllexport) unsigned char mexFunction[16] = {0xc3};
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { std::abort(); }

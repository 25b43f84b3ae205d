// The embedded host's loader for 32-bit Windows plug-ins (.mexw32) in the
// 32-bit x86 Linux build (run under qemu-i386): it maps the DLL, applies its
// base relocations, binds libmx.dll and libmex.dll to the host's functions
// and KERNEL32.dll and msvcrt.dll to the shims in peShims.cpp, runs the TLS
// callbacks and DllMain, and hands out the plug-in's entry.
//
// Every call into the plug-in (TLS callbacks, DllMain, the entry) is made
// with the stack pointer off the 16-byte alignment the Linux ABI keeps,
// rotating through the three other 4-byte positions, as a 32-bit Windows
// host may call it. MEXHOST_PE_ALIGNED_STACK=1 in the environment makes the
// calls 16-byte aligned instead (to show that a fault is the stack's).
#pragma once

#include <string>

namespace pe {

// True for the paths this loader opens: files named *.mexw32.
bool isPlugin(const std::string& path);

// Loads the plug-in file. Throws std::runtime_error naming the path and the
// reason when the file is malformed, imports a function the loader does not
// provide, exports no mexFunction / _mexFunction, or DllMain fails; nothing in
// the file has run when it throws for the first three.
void* load(const std::string& path);

// The entry (mexFunction, else _mexFunction) as a function the host calls
// like a native one: void (int nlhs, mxArray** plhs, int nrhs, const mxArray** prhs).
void* entry(void* module);

// DllMain and the TLS callbacks with process detach, then unmaps the module.
void unload(void* module);

}  // namespace pe

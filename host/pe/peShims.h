// What the PE loader binds a plug-in's imports to (peShims.cpp), and the
// loader services the shims need (peLoader.cpp).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace pe {

// The address an import binds to: the host's own function for libmx.dll and
// libmex.dll, a shim for KERNEL32.dll and msvcrt.dll (for a data import such
// as msvcrt's _iob, the address of the data); nullptr for anything else.
void* shimFor(const std::string& dll, const std::string& function);

// Calls plug-in code the way every call into a plug-in is made: with the
// stack off the 16-byte alignment (see peLoader.h). Returns EAX.
uint32_t callPlugin(uint32_t function, std::initializer_list<uint32_t> args);

// Memory of a loaded module, for KERNEL32's VirtualQuery and VirtualProtect.
struct Region {
    uint32_t base = 0, size = 0;  // the section (or headers) holding the address
    uint32_t allocationBase = 0;  // the module
    int protection = 0;           // PROT_* bits now in force
};
bool findRegion(uint32_t address, Region& region);
// Changes the protection of whole pages inside one region; false when the
// range is not inside a loaded module's region.
bool protectRange(uint32_t address, uint32_t size, int protection, int& old);

}  // namespace pe

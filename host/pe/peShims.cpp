// The imports of the 32-bit Windows plug-ins, as the i386 Linux host binds
// them. The plug-ins link the MinGW C and C++ runtimes statically; what those
// import from KERNEL32.dll and msvcrt.dll is listed here and nothing more, so
// a plug-in that needs anything else is refused when it is loaded.
//
// KERNEL32 functions are stdcall (the callee pops its arguments), msvcrt
// functions cdecl. Plug-ins call them with a stack aligned to 4 bytes only;
// this library is built to realign where it needs to (-mincoming-stack-boundary=2),
// so every shim is a function of its own here even where it only forwards to
// the C library. The process's C locale is never changed: the plug-in sees
// the "C" locale with single-byte characters.
#include "peShims.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

namespace {

using BOOL = int;
using DWORD = uint32_t;
using WCHAR = uint16_t;  // Windows wchar_t
#define WINAPI __attribute__((stdcall))

// ---- KERNEL32.dll -------------------------------------------------------

thread_local DWORD lastError = 0;
constexpr DWORD kErrorInvalidParameter = 87, kErrorModNotFound = 126, kErrorProcNotFound = 127;

// A CRITICAL_SECTION is 24 bytes on 32-bit Windows; a recursive pthread
// mutex lives in it.
static_assert(sizeof(pthread_mutex_t) <= 24, "a pthread mutex must fit a CRITICAL_SECTION");

void WINAPI InitializeCriticalSection(pthread_mutex_t* section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(section, &attr);
    pthread_mutexattr_destroy(&attr);
}
void WINAPI DeleteCriticalSection(pthread_mutex_t* section) { pthread_mutex_destroy(section); }
void WINAPI EnterCriticalSection(pthread_mutex_t* section) { pthread_mutex_lock(section); }
void WINAPI LeaveCriticalSection(pthread_mutex_t* section) { pthread_mutex_unlock(section); }

DWORD WINAPI GetLastError() { return lastError; }

// No other DLL can be loaded or found: the runtime then falls back to what it
// has linked in (libgcc looks for its DLL to register unwind tables).
void* WINAPI LoadLibraryA(const char*) {
    lastError = kErrorModNotFound;
    return nullptr;
}
void* WINAPI GetModuleHandleA(const char*) {
    lastError = kErrorModNotFound;
    return nullptr;
}
void* WINAPI GetModuleHandleW(const WCHAR*) {
    lastError = kErrorModNotFound;
    return nullptr;
}
void* WINAPI GetProcAddress(void*, const char*) {
    lastError = kErrorProcNotFound;
    return nullptr;
}
BOOL WINAPI FreeLibrary(void*) {
    lastError = kErrorInvalidParameter;  // no handle from LoadLibraryA exists
    return 0;
}

// TlsAlloc and TlsSetValue are not imported, so no slot holds a value.
void* WINAPI TlsGetValue(DWORD) {
    lastError = 0;
    return nullptr;
}

void WINAPI Sleep(DWORD milliseconds) {
    timespec t{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Single-byte code pages only (msvcrt's __mb_cur_max is 1 here): bytes are
// characters 0..255 and back.
BOOL WINAPI IsDBCSLeadByteEx(DWORD, unsigned char) { return 0; }

int WINAPI MultiByteToWideChar(DWORD, DWORD, const char* text, int count, WCHAR* out, int room) {
    if (text == nullptr || room < 0 || (room > 0 && out == nullptr)) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    const int n = count < 0 ? static_cast<int>(std::strlen(text)) + 1 : count;
    if (room == 0) return n;
    if (n > room) {
        lastError = 122;  // ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
    return n;
}

int WINAPI WideCharToMultiByte(DWORD, DWORD, const WCHAR* text, int count, char* out, int room,
                               const char* defaultChar, BOOL* usedDefault) {
    if (text == nullptr || room < 0 || (room > 0 && out == nullptr)) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    int n = count;
    if (n < 0)
        for (n = 0; text[n] != 0;) ++n;
    if (count < 0) ++n;
    if (usedDefault != nullptr) *usedDefault = 0;
    if (room == 0) return n;
    if (n > room) {
        lastError = 122;
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        if (text[i] <= 0xff) {
            out[i] = static_cast<char>(text[i]);
        } else {
            out[i] = defaultChar != nullptr ? *defaultChar : '?';
            if (usedDefault != nullptr) *usedDefault = 1;
        }
    }
    return n;
}

// MEMORY_BASIC_INFORMATION (32-bit) and the PAGE_* values.
struct MemoryInfo {
    uint32_t base, allocationBase, allocationProtect, regionSize, state, protect, type;
};
constexpr DWORD kPageNoAccess = 0x01, kPageReadOnly = 0x02, kPageReadWrite = 0x04, kPageExecute = 0x10,
                kPageExecuteRead = 0x20, kPageExecuteReadWrite = 0x40, kPageExecuteWriteCopy = 0x80;

DWORD toPage(int prot) {
    const bool r = prot & PROT_READ, w = prot & PROT_WRITE, x = prot & PROT_EXEC;
    if (x) return w ? kPageExecuteReadWrite : r ? kPageExecuteRead : kPageExecute;
    return w ? kPageReadWrite : r ? kPageReadOnly : kPageNoAccess;
}

bool fromPage(DWORD page, int& prot) {
    switch (page) {
        case kPageNoAccess: prot = PROT_NONE; return true;
        case kPageReadOnly: prot = PROT_READ; return true;
        case kPageReadWrite: prot = PROT_READ | PROT_WRITE; return true;
        case kPageExecute: prot = PROT_EXEC; return true;
        case kPageExecuteRead: prot = PROT_READ | PROT_EXEC; return true;
        case kPageExecuteReadWrite: prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
        default: return false;
    }
}

// Only the loaded modules' own memory is known (the runtime asks about its
// sections when it patches them).
uint32_t WINAPI VirtualQuery(const void* address, MemoryInfo* info, uint32_t length) {
    pe::Region region;
    if (info == nullptr || length < sizeof(MemoryInfo) ||
        !pe::findRegion(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)), region)) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    *info = MemoryInfo{region.base, region.allocationBase, kPageExecuteWriteCopy, region.size,
                       0x1000 /* MEM_COMMIT */, toPage(region.protection), 0x1000000 /* MEM_IMAGE */};
    return sizeof(MemoryInfo);
}

BOOL WINAPI VirtualProtect(void* address, uint32_t size, DWORD page, DWORD* oldPage) {
    int prot = 0, old = 0;
    if (oldPage == nullptr || !fromPage(page, prot) ||
        !pe::protectRange(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)), size, prot, old)) {
        lastError = kErrorInvalidParameter;
        return 0;
    }
    *oldPage = toPage(old);
    return 1;
}

// ---- msvcrt.dll ----------------------------------------------------------

int mbCurMax = 1;  // __mb_cur_max (data): single-byte characters

// _iob (data): msvcrt's FILE is 32 bytes on 32-bit Windows; only _file
// (descriptor 0, 1, 2) is filled in. Stream functions map these three to
// stdin, stdout and stderr.
struct MsvcrtFile {
    char* ptr;
    int count;
    char* base;
    int flag;
    int file;
    int charbuf;
    int bufsiz;
    char* tmpname;
};
static_assert(sizeof(MsvcrtFile) == 32, "msvcrt's FILE is 32 bytes");
MsvcrtFile iob[3] = {{nullptr, 0, nullptr, 0, 0, 0, 0, nullptr},
                     {nullptr, 0, nullptr, 0, 1, 0, 0, nullptr},
                     {nullptr, 0, nullptr, 0, 2, 0, 0, nullptr}};

FILE* stream(MsvcrtFile* f) {
    if (f == &iob[0]) return stdin;
    if (f == &iob[1]) return stdout;
    if (f == &iob[2]) return stderr;
    return nullptr;
}

int fputcShim(int c, MsvcrtFile* f) {
    FILE* s = stream(f);
    if (s == nullptr) return EOF;
    return std::fputc(c, s);
}
size_t fwriteShim(const void* data, size_t size, size_t count, MsvcrtFile* f) {
    FILE* s = stream(f);
    if (s == nullptr) return 0;
    return std::fwrite(data, size, count, s);
}
int vfprintfShim(MsvcrtFile* f, const char* format, va_list args) {
    FILE* s = stream(f);
    if (s == nullptr) return -1;
    return std::vfprintf(s, format, args);
}

// msvcrt's _amsg_exit: a runtime error; the host stops rather than exit.
void amsgExit(int code) {
    std::fprintf(stderr, "plug-in runtime error R60%02d\n", code);
    std::abort();
}

int* errnoShim() { return &errno; }

// Runs the function pointers in [begin, end), skipping null ones.
void initterm(uint32_t* begin, uint32_t* end) {
    for (uint32_t* p = begin; p < end; ++p)
        if (*p != 0) pe::callPlugin(*p, {});
}

// msvcrt's numbered runtime locks (_lock(n) / _unlock(n)).
std::recursive_mutex runtimeLocks[36];
void lockShim(int n) {
    if (n < 0 || n >= 36) amsgExit(17);  // R6017: unexpected multithread lock error
    runtimeLocks[n].lock();
}
void unlockShim(int n) {
    if (n < 0 || n >= 36) amsgExit(17);
    runtimeLocks[n].unlock();
}

// msvcrt's struct lconv for the "C" locale.
struct MsvcrtLconv {
    const char *decimalPoint, *thousandsSep, *grouping, *intCurrSymbol, *currencySymbol, *monDecimalPoint,
        *monThousandsSep, *monGrouping, *positiveSign, *negativeSign;
    char intFracDigits, fracDigits, pCsPrecedes, pSepBySpace, nCsPrecedes, nSepBySpace, pSignPosn, nSignPosn;
};
const MsvcrtLconv cLconv = {".", "", "", "", "", "", "", "", "", "",
                            CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX};
const MsvcrtLconv* localeconvShim() { return &cLconv; }

// The "C" locale can be asked for and set (by "C" or ""), nothing else.
const char* setlocaleShim(int category, const char* name) {
    if (category < 0 || category > 5) return nullptr;  // LC_ALL..LC_TIME
    if (name == nullptr || name[0] == 0 || std::strcmp(name, "C") == 0) return "C";
    return nullptr;
}

void abortShim() { std::abort(); }
int atoiShim(const char* s) { return std::atoi(s); }
void* callocShim(size_t n, size_t size) { return std::calloc(n, size); }
void freeShim(void* p) { std::free(p); }
void* mallocShim(size_t n) { return std::malloc(n); }
void* reallocShim(void* p, size_t n) { return std::realloc(p, n); }
void* memcpyShim(void* d, const void* s, size_t n) { return std::memcpy(d, s, n); }
void* memmoveShim(void* d, const void* s, size_t n) { return std::memmove(d, s, n); }
void* memsetShim(void* d, int c, size_t n) { return std::memset(d, c, n); }
const char* strchrShim(const char* s, int c) { return std::strchr(s, c); }
char* strerrorShim(int e) { return std::strerror(e); }
size_t strlenShim(const char* s) { return std::strlen(s); }
int strncmpShim(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
size_t wcslenShim(const WCHAR* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

struct Shim {
    const char* dll;
    const char* name;
    void* address;
};

#define SHIM(dll, name, function) {dll, name, reinterpret_cast<void*>(function)}
const Shim shims[] = {
    SHIM("KERNEL32.dll", "DeleteCriticalSection", DeleteCriticalSection),
    SHIM("KERNEL32.dll", "EnterCriticalSection", EnterCriticalSection),
    SHIM("KERNEL32.dll", "FreeLibrary", FreeLibrary),
    SHIM("KERNEL32.dll", "GetLastError", GetLastError),
    SHIM("KERNEL32.dll", "GetModuleHandleA", GetModuleHandleA),
    SHIM("KERNEL32.dll", "GetModuleHandleW", GetModuleHandleW),
    SHIM("KERNEL32.dll", "GetProcAddress", GetProcAddress),
    SHIM("KERNEL32.dll", "InitializeCriticalSection", InitializeCriticalSection),
    SHIM("KERNEL32.dll", "IsDBCSLeadByteEx", IsDBCSLeadByteEx),
    SHIM("KERNEL32.dll", "LeaveCriticalSection", LeaveCriticalSection),
    SHIM("KERNEL32.dll", "LoadLibraryA", LoadLibraryA),
    SHIM("KERNEL32.dll", "MultiByteToWideChar", MultiByteToWideChar),
    SHIM("KERNEL32.dll", "Sleep", Sleep),
    SHIM("KERNEL32.dll", "TlsGetValue", TlsGetValue),
    SHIM("KERNEL32.dll", "VirtualProtect", VirtualProtect),
    SHIM("KERNEL32.dll", "VirtualQuery", VirtualQuery),
    SHIM("KERNEL32.dll", "WideCharToMultiByte", WideCharToMultiByte),
    SHIM("msvcrt.dll", "__mb_cur_max", &mbCurMax),
    SHIM("msvcrt.dll", "_iob", iob),
    SHIM("msvcrt.dll", "_amsg_exit", amsgExit),
    SHIM("msvcrt.dll", "_errno", errnoShim),
    SHIM("msvcrt.dll", "_initterm", initterm),
    SHIM("msvcrt.dll", "_lock", lockShim),
    SHIM("msvcrt.dll", "_unlock", unlockShim),
    SHIM("msvcrt.dll", "abort", abortShim),
    SHIM("msvcrt.dll", "atoi", atoiShim),
    SHIM("msvcrt.dll", "calloc", callocShim),
    SHIM("msvcrt.dll", "fputc", fputcShim),
    SHIM("msvcrt.dll", "free", freeShim),
    SHIM("msvcrt.dll", "fwrite", fwriteShim),
    SHIM("msvcrt.dll", "localeconv", localeconvShim),
    SHIM("msvcrt.dll", "malloc", mallocShim),
    SHIM("msvcrt.dll", "memcpy", memcpyShim),
    SHIM("msvcrt.dll", "memmove", memmoveShim),
    SHIM("msvcrt.dll", "memset", memsetShim),
    SHIM("msvcrt.dll", "realloc", reallocShim),
    SHIM("msvcrt.dll", "setlocale", setlocaleShim),
    SHIM("msvcrt.dll", "strchr", strchrShim),
    SHIM("msvcrt.dll", "strerror", strerrorShim),
    SHIM("msvcrt.dll", "strlen", strlenShim),
    SHIM("msvcrt.dll", "strncmp", strncmpShim),
    SHIM("msvcrt.dll", "vfprintf", vfprintfShim),
    SHIM("msvcrt.dll", "wcslen", wcslenShim),
};
#undef SHIM

// libmx.dll and libmex.dll are the host's libmx.so (this library) and
// libmex.so beside it: a name binds to a function that very library defines.
void* hostFunction(const char* library, const std::string& name) {
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&pe::shimFor), &self) == 0 || self.dli_fname == nullptr) return nullptr;
    std::string path = self.dli_fname;
    path = path.substr(0, path.find_last_of('/') + 1) + library;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept open: the host stays loaded
    if (handle == nullptr) return nullptr;
    void* symbol = dlsym(handle, name.c_str());
    Dl_info where;
    link_map* map = nullptr;
    if (symbol == nullptr || dladdr(symbol, &where) == 0 || where.dli_fname == nullptr ||
        dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return nullptr;
    return std::strcmp(where.dli_fname, map->l_name) == 0 ? symbol : nullptr;
}

}  // namespace

namespace pe {

void* shimFor(const std::string& dll, const std::string& function) {
    if (strcasecmp(dll.c_str(), "libmx.dll") == 0) return hostFunction("libmx.so", function);
    if (strcasecmp(dll.c_str(), "libmex.dll") == 0) return hostFunction("libmex.so", function);
    for (const Shim& s : shims)
        if (strcasecmp(dll.c_str(), s.dll) == 0 && function == s.name) return s.address;
    return nullptr;
}

}  // namespace pe

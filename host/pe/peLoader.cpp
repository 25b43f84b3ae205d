// The PE loader of the 32-bit x86 Linux host (see peLoader.h).
#include "peLoader.h"

#include <asm/ldt.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "peImage.h"
#include "peShims.h"

static_assert(sizeof(void*) == 4, "the PE loader runs 32-bit x86 code in its own address space");

// peCallShifted(function, args, count, offset): pushes count 32-bit arguments
// (args[0] last, so it is the first argument) and calls function with the
// stack pointer at offset mod 16 on entry. Works for stdcall and cdecl
// callees alike: the stack is restored from the frame pointer afterwards.
// Returns EAX.
//
// peEntryStub: the common tail of each module's entry thunk, which loads the
// plug-in's mexFunction address into EAX and jumps here with the host's
// cdecl call (nlhs, plhs, nrhs, prhs) on the stack.
asm(R"(
    .text
    .p2align 4
    .type peCallShifted, @function
peCallShifted:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %ebx
    movl 8(%ebp), %eax
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    /* Before the arguments are pushed ESP must be offset + 4 + 4*count mod 16. */
    movl 20(%ebp), %edx
    leal 4(%edx,%ecx,4), %edx
    andl $15, %edx
    movl %esp, %ebx
    andl $-16, %ebx
    subl $16, %ebx
    addl %edx, %ebx
    movl %ebx, %esp
    testl %ecx, %ecx
    jz 2f
1:  pushl -4(%esi,%ecx,4)
    decl %ecx
    jnz 1b
2:  call *%eax
    leal -8(%ebp), %esp
    popl %ebx
    popl %esi
    popl %ebp
    ret
    .size peCallShifted, .-peCallShifted

    .p2align 4
    .type peEntryStub, @function
peEntryStub:
    leal 4(%esp), %ecx
    pushl %ebp
    movl %esp, %ebp
    andl $-16, %esp
    subl $8, %esp
    pushl %ecx
    pushl %eax
    call peCallEntry
    leave
    ret
    .size peEntryStub, .-peEntryStub
)");

extern "C" {
uint32_t peCallShifted(uint32_t function, const uint32_t* args, uint32_t count, uint32_t offset);
void peEntryStub();
__attribute__((visibility("hidden"), used)) void peCallEntry(uint32_t function, const uint32_t* args);
}

namespace {

// ESP mod 16 at a plug-in's entry: 12 is the 16-byte alignment a Linux
// caller keeps; the others are what a 32-bit Windows caller may give.
uint32_t nextStackOffset() {
    static const bool aligned = [] {
        const char* v = std::getenv("MEXHOST_PE_ALIGNED_STACK");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    static std::atomic<uint32_t> turn{0};
    if (aligned) return 12;
    return 4 * (turn.fetch_add(1, std::memory_order_relaxed) % 3);  // 0, 4, 8
}

// The Windows thread environment block as far as the MinGW runtime reads it
// (through %fs): NtCurrentTeb() at 0x18, and the stack bounds at 4 and 8,
// which its DLL startup uses to tell threads apart.
struct alignas(16) Teb {
    uint32_t field[64] = {};
};
thread_local Teb teb;
thread_local bool tebLoaded = false;

// Points %fs of this thread at its TEB (the Linux i386 ABI leaves %fs unused).
void loadTeb() {
    if (tebLoaded) return;
    pthread_attr_t attr;
    void* stack = nullptr;
    size_t stackSize = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &stack, &stackSize);
        pthread_attr_destroy(&attr);
    }
    const uint32_t self = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&teb));
    teb.field[0] = 0xffffffffu;  // no SEH frame
    teb.field[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack) + stackSize);
    teb.field[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
    teb.field[6] = self;
    teb.field[9] = static_cast<uint32_t>(getpid());
    teb.field[10] = static_cast<uint32_t>(syscall(SYS_gettid));
    // One descriptor slot serves every thread: each loads %fs right after
    // pointing the slot at its own TEB, under the lock.
    static std::mutex slotMutex;
    static unsigned slot = ~0u;
    std::lock_guard<std::mutex> lock(slotMutex);
    user_desc d{};
    d.entry_number = slot;
    d.base_addr = self;
    d.limit = sizeof(Teb) - 1;
    d.seg_32bit = 1;
    d.useable = 1;
    if (syscall(SYS_set_thread_area, &d) != 0) throw std::runtime_error("cannot set up a Windows thread block (%fs)");
    slot = d.entry_number;
    const uint16_t selector = static_cast<uint16_t>(slot * 8 + 3);
    asm volatile("movw %0, %%fs" : : "r"(selector));
    tebLoaded = true;
}

uint32_t callShifted(uint32_t function, std::initializer_list<uint32_t> args) {
    loadTeb();
    return peCallShifted(function, args.begin(), static_cast<uint32_t>(args.size()), nextStackOffset());
}

constexpr uint32_t kProcessDetach = 0, kProcessAttach = 1;

struct Module {
    std::string path;
    uint8_t* base = nullptr;
    size_t size = 0;
    pe::Image image;
    std::vector<int> protections;  // PROT_* in force per section
    uint8_t* thunk = nullptr;      // the entry thunk's page
    bool attached = false;

    ~Module() {
        if (thunk != nullptr) munmap(thunk, pe::kPageSize);
        if (base != nullptr) munmap(base, size);
    }

    uint32_t address(uint32_t rva) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base)) + rva; }

    // TLS callbacks, then DllMain; false when DllMain returns FALSE.
    bool notify(uint32_t reason) const {
        const uint32_t module = address(0);
        for (uint32_t rva : image.tlsCallbacks) callShifted(address(rva), {module, reason, 0});
        if (image.entryRva == 0) return true;
        return callShifted(address(image.entryRva), {module, reason, 0}) != 0;
    }
};

// The loaded modules, for the shims' VirtualQuery and VirtualProtect.
std::mutex registryMutex;
std::vector<Module*> registry;

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw std::runtime_error("cannot load plug-in " + path + ": " + reason);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot open the file");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int protection(const pe::Section& s) {
    return (s.read ? PROT_READ : 0) | (s.write ? PROT_WRITE : 0) | (s.execute ? PROT_EXEC : 0);
}

}  // namespace

extern "C" void peCallEntry(uint32_t function, const uint32_t* args) {
    loadTeb();
    peCallShifted(function, args, 4, nextStackOffset());
}

namespace pe {

uint32_t callPlugin(uint32_t function, std::initializer_list<uint32_t> args) { return callShifted(function, args); }

bool findRegion(uint32_t address, Region& region) {
    std::lock_guard<std::mutex> lock(registryMutex);
    for (const Module* m : registry) {
        const uint32_t base = m->address(0);
        if (address < base || address - base >= m->size) continue;
        const uint32_t rva = address - base;
        region = Region{base, m->image.headerSize, base, PROT_READ};
        for (size_t k = 0; k < m->image.sections.size(); ++k) {
            const Section& s = m->image.sections[k];
            if (rva >= s.rva && rva - s.rva < s.size) region = Region{base + s.rva, s.size, base, m->protections[k]};
        }
        return rva < m->image.headerSize || region.base != base;
    }
    return false;
}

bool protectRange(uint32_t address, uint32_t size, int protection, int& old) {
    Region region;
    if (size == 0 || !findRegion(address, region) || region.base == region.allocationBase ||
        size > region.size - (address - region.base))
        return false;
    const uint32_t first = address & ~(kPageSize - 1);
    const uint32_t last = address + size;
    if (mprotect(reinterpret_cast<void*>(first), last - first, protection) != 0) return false;
    old = region.protection;
    std::lock_guard<std::mutex> lock(registryMutex);
    for (Module* m : registry)
        for (size_t k = 0; k < m->image.sections.size(); ++k)
            if (m->address(m->image.sections[k].rva) == region.base) m->protections[k] = protection;
    return true;
}

bool isPlugin(const std::string& path) {
    const std::string suffix = ".mexw32";
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

// The address each import binds to, in the order of image.imports; an import
// the loader does not provide is refused before anything in the file runs.
std::vector<uint32_t> bindImports(const std::string& path, const Image& image) {
    std::vector<uint32_t> bound;
    for (const Import& imp : image.imports) {
        if (imp.function.empty())
            fail(path, "it imports ordinal " + std::to_string(imp.ordinal) + " from " + imp.dll +
                           ", and this loader binds imports by name only");
        void* target = shimFor(imp.dll, imp.function);
        if (target == nullptr)
            fail(path, "it imports " + imp.dll + "!" + imp.function + ", which this loader does not provide");
        bound.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target)));
    }
    return bound;
}

// The RVA of mexFunction (else _mexFunction), which must be code: an export
// of that name in a non-executable section is refused, naming the section.
uint32_t findEntry(const std::string& path, const Image& image) {
    uint32_t rva = image.exportRva("mexFunction");
    const char* name = "mexFunction";
    if (rva == 0) {
        rva = image.exportRva("_mexFunction");
        name = "_mexFunction";
    }
    if (rva == 0) fail(path, "it exports no mexFunction or _mexFunction");
    const Section* section = image.sectionAt(rva);
    if (section == nullptr) fail(path, std::string("its ") + name + " lies in the headers, not in an executable section");
    if (!section->execute)
        fail(path, std::string("its ") + name + " lies in section " + section->name +
                       ", which is not executable: it is not code");
    return rva;
}

// Maps the image, relocates it to where the mapping landed, fills the import
// slots and the TLS index, then gives every section its own protection: code
// read and execute, data read and write, never both write and execute.
void mapImage(Module& module, const std::vector<uint32_t>& bound) {
    Image& image = module.image;
    module.size = image.memory.size();
    void* at = mmap(nullptr, module.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) fail(module.path, "cannot map " + std::to_string(module.size) + " bytes");
    module.base = static_cast<uint8_t*>(at);
    std::memcpy(module.base, image.memory.data(), module.size);
    const uint32_t delta = module.address(0) - image.preferredBase;
    for (uint32_t rva : image.relocations) {
        uint32_t value;
        std::memcpy(&value, module.base + rva, 4);
        value += delta;
        std::memcpy(module.base + rva, &value, 4);
    }
    for (size_t k = 0; k < image.imports.size(); ++k)
        std::memcpy(module.base + image.imports[k].slotRva, &bound[k], 4);
    if (image.hasTls) {
        const uint32_t index = 0;  // the module's TLS slot (no implicit TLS data is set up)
        std::memcpy(module.base + image.tlsIndexRva, &index, 4);
    }
    image.memory.clear();
    image.memory.shrink_to_fit();
    mprotect(module.base, module.size, PROT_NONE);
    mprotect(module.base, image.headerSize, PROT_READ);
    for (const Section& s : image.sections) {
        module.protections.push_back(protection(s));
        if (mprotect(module.base + s.rva, s.size, module.protections.back()) != 0)
            fail(module.path, "cannot protect section " + s.name);
    }
}

// The entry thunk the host calls: mov $entry, %eax; jmp peEntryStub.
void makeThunk(Module& module, uint32_t entryRva) {
    void* page = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) fail(module.path, "cannot map the entry thunk");
    module.thunk = static_cast<uint8_t*>(page);
    const uint32_t entryAddress = module.address(entryRva);
    const uint32_t jumpFrom = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module.thunk)) + 10;
    const uint32_t jump = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&peEntryStub)) - jumpFrom;
    module.thunk[0] = 0xb8;
    std::memcpy(module.thunk + 1, &entryAddress, 4);
    module.thunk[5] = 0xe9;
    std::memcpy(module.thunk + 6, &jump, 4);
    mprotect(module.thunk, kPageSize, PROT_READ | PROT_EXEC);
}

}  // namespace

void* load(const std::string& path) {
    const std::vector<uint8_t> file = readFile(path);
    auto module = std::make_unique<Module>();
    module->path = path;
    try {
        module->image = parse(file.data(), file.size());
    } catch (const FormatError& e) {
        fail(path, e.what());
    }
    const std::vector<uint32_t> bound = bindImports(path, module->image);
    const uint32_t entryRva = findEntry(path, module->image);
    mapImage(*module, bound);
    makeThunk(*module, entryRva);
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry.push_back(module.get());
    }
    module->attached = module->notify(kProcessAttach);
    if (!module->attached) {
        unload(module.release());
        fail(path, "its DllMain failed process attach");
    }
    return module.release();
}

void* entry(void* module) { return static_cast<Module*>(module)->thunk; }

void unload(void* handle) {
    auto* module = static_cast<Module*>(handle);
    if (module == nullptr) return;
    if (module->attached) module->notify(kProcessDetach);
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry.erase(std::find(registry.begin(), registry.end(), module));
    }
    delete module;
}

}  // namespace pe

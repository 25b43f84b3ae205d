// Reading a 32-bit x86 PE DLL (a .mexw32 plug-in) into its mapped form: the
// headers and sections laid out at their relative addresses, and the tables a
// loader needs (imports, exports, base relocations, TLS callbacks, entry).
// Plain portable C++ with no system calls, so it builds and is fuzzed as
// 64-bit code too; the loader (peLoader.h) maps and runs the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

// A file the parser refuses; what() gives the reason.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Section {
    std::string name;
    uint32_t rva = 0;
    uint32_t size = 0;  // bytes it occupies in the image (aligned up)
    bool read = false, write = false, execute = false;
};

struct Import {
    std::string dll;       // as the file spells it, e.g. "KERNEL32.dll"
    std::string function;  // the imported name (empty for an import by ordinal)
    uint32_t ordinal = 0;  // for an import by ordinal
    uint32_t slotRva = 0;  // the import address table slot that receives the address
};

struct Export {
    std::string name;
    uint32_t rva = 0;
};

struct Image {
    uint32_t preferredBase = 0;
    uint32_t entryRva = 0;  // DllMain (0: none)
    std::vector<uint8_t> memory;  // the image as mapped, SizeOfImage bytes, not yet relocated
    uint32_t headerSize = 0;      // bytes of headers at the start of memory (page-rounded)
    std::vector<Section> sections;
    std::vector<Import> imports;
    std::vector<Export> exports;
    std::vector<uint32_t> relocations;  // RVAs of 32-bit absolute addresses to shift by (base - preferredBase)
    bool hasTls = false;
    uint32_t tlsIndexRva = 0;           // where the loader stores the module's TLS index
    std::vector<uint32_t> tlsCallbacks; // RVAs, in call order

    // The exported name's RVA, or 0 when it is not exported.
    uint32_t exportRva(const std::string& name) const;
    // The section holding the RVA, or nullptr (headers, or no section).
    const Section* sectionAt(uint32_t rva) const;
};

// Largest SizeOfImage accepted: far above any plug-in, and small enough that
// a forged header cannot ask for gigabytes.
constexpr uint32_t kMaxImageSize = 64u << 20;
constexpr uint32_t kPageSize = 4096;

// Parses a whole file; throws FormatError with the reason when it is not a
// well-formed 32-bit x86 DLL this loader can map.
Image parse(const uint8_t* data, size_t size);

}  // namespace pe

// The PE reader: every field is checked before it is used, so a truncated or
// forged file is refused with a reason instead of being read out of bounds.
#include "peImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pe {

namespace {

constexpr uint16_t kMachineI386 = 0x14c;
constexpr uint16_t kFileExecutable = 0x0002;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint16_t kOptionalPe32 = 0x10b;
constexpr uint32_t kSectionCode = 0x20, kSectionData = 0x40, kSectionBss = 0x80;
constexpr uint32_t kSectionExecute = 0x20000000, kSectionRead = 0x40000000, kSectionWrite = 0x80000000;
constexpr int kDirExport = 0, kDirImport = 1, kDirReloc = 5, kDirTls = 9;
constexpr uint16_t kRelocAbsolute = 0, kRelocHighLow = 3;

// Throws out of whichever reader is running, so parse returns no partly filled Image. The noreturn
// mark also lets a value-returning function such as Bytes::name end in a refusal without a return
// statement.
[[noreturn]] void refuse(const std::string& reason) { throw FormatError(reason); }

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// Little-endian reads from a byte range, bounds-checked.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size, const char* what) : data_(data), size_(size), what_(what) {}
    // Compares by subtraction because offset + count could wrap for large values taken from the
    // file. With 100 bytes, offset 98 and count 4, the first test passes and 4 <= 2 fails. An
    // offset equal to the size is accepted with a count of zero.
    bool has(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
    // The readers below go through this check. Offsets are 64-bit so that sums of 32-bit file
    // values arrive here unwrapped; the narrowing cast affects just the text of the message.
    void need(uint64_t offset, uint64_t count, const std::string& field) const {
        if (!has(offset, count))
            refuse(field + " lies outside the " + what_ + " (offset " + hex(static_cast<uint32_t>(offset)) +
                   ", " + std::to_string(count) + " bytes)");
    }
    uint16_t u16(uint64_t offset, const std::string& field) const {
        need(offset, 2, field);
        return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
    }
    uint32_t u32(uint64_t offset, const std::string& field) const {
        need(offset, 4, field);
        // Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted
        // left by 24 would not fit a signed int.
        return static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
               static_cast<uint32_t>(data_[offset + 2]) << 16 | static_cast<uint32_t>(data_[offset + 3]) << 24;
    }
    // A NUL-terminated name of at most 255 characters.
    std::string name(uint64_t offset, const std::string& field) const {
        need(offset, 1, field);
        std::string s;
        for (uint64_t i = offset; i < size_; ++i) {
            // The terminator is tested before the length, so a name of exactly 255 characters
            // followed by NUL is accepted and a 256th character is refused.
            if (data_[i] == 0) return s;
            if (s.size() == 255) refuse(field + " is longer than 255 characters");
            s.push_back(static_cast<char>(data_[i]));
        }
        refuse(field + " has no terminating NUL");
    }

private:
    // Borrowed, not copied: the buffer and the description must outlive this object, and the
    // buffer must not be reallocated while it is in use.
    const uint8_t* data_;
    size_t size_;
    const char* what_;
};

// A power of two has a single bit set, and v & (v - 1) clears the lowest one: 0x1000 & 0xfff is 0,
// while 0x1800 & 0x17ff leaves 0x1000. Zero needs its own test because it would pass the second
// one.
bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Rounds v up to a multiple of a, which must not be zero: 0x1234 with 0x1000 gives 0x2233 / 0x1000
// = 2, so 0x2000. The sum is 64-bit so that it cannot wrap near the top of the range, but the
// result must still fit 32 bits.
uint32_t alignUp(uint32_t v, uint32_t a) { return static_cast<uint32_t>((uint64_t{v} + a - 1) / a * a); }

// One data directory entry. An rva of zero means the table is absent, and the table readers then
// return without adding anything; slots beyond the file's directory count keep these zeros.
struct Directory {
    uint32_t rva = 0, size = 0;
};

// Walks the 20-byte descriptors, one per DLL, up to an all-zero one, and adds an Import for each
// entry of a DLL's list. The directory's size is not used: without a terminator the walk ends when
// a read passes the end of the image.
void readImports(const Bytes& mem, Directory dir, Image& image) {
    if (dir.rva == 0) return;
    for (uint32_t d = dir.rva;; d += 20) {
        const std::string field = "import descriptor at " + hex(d);
        const uint32_t lookup = mem.u32(d, field);
        const uint32_t nameRva = mem.u32(d + 12, field);
        const uint32_t slots = mem.u32(d + 16, field);
        if (lookup == 0 && nameRva == 0 && slots == 0) break;
        if (image.imports.size() > 4096) refuse("more than 4096 imports");
        const std::string dll = mem.name(nameRva, "imported DLL name of " + field);
        if (dll.empty()) refuse("empty imported DLL name in " + field);
        if (slots == 0) refuse("import descriptor for " + dll + " has no address table");
        // Before binding, the lookup table and the address table hold the same entries, so the
        // address table can supply the names when there is no lookup table.
        const uint32_t names = lookup != 0 ? lookup : slots;
        for (uint32_t k = 0;; ++k) {
            if (k > 4096) refuse("import list of " + dll + " has no end");
            const uint64_t at = names + uint64_t{4} * k;
            const uint32_t entry = mem.u32(at, "import lookup entry of " + dll);
            if (entry == 0) break;
            Import imp;
            imp.dll = dll;
            // Entry k of the name list belongs to slot k of the address table: with slots at
            // 0x3000, k = 2 gives 0x3008. The slot is checked here because the entry may have been
            // read from the separate lookup table.
            imp.slotRva = static_cast<uint32_t>(slots + uint64_t{4} * k);
            mem.need(imp.slotRva, 4, "import address slot of " + dll);
            // The top bit marks an import by ordinal, held in the low 16 bits: 0x80000011 is
            // ordinal 17. Otherwise the entry is the RVA of a two-byte hint followed by the name,
            // hence the + 2.
            if (entry & 0x80000000u) {
                imp.ordinal = entry & 0xffff;
            } else {
                imp.function = mem.name(uint64_t{entry} + 2, "imported function name from " + dll);
                if (imp.function.empty()) refuse("empty imported function name from " + dll);
            }
            image.imports.push_back(imp);
        }
    }
}

// Resolves each exported name through three tables: name k gives the text, ordinal k gives an
// index, and that index selects the address. If name 2 has index 5, its address is read at
// functions + 20. Functions exported without a name are not recorded.
void readExports(const Bytes& mem, Directory dir, Image& image) {
    if (dir.rva == 0) return;
    const uint32_t base = dir.rva;
    const uint32_t functionCount = mem.u32(base + 20, "export directory");
    const uint32_t nameCount = mem.u32(base + 24, "export directory");
    const uint32_t functions = mem.u32(base + 28, "export directory");
    const uint32_t names = mem.u32(base + 32, "export directory");
    const uint32_t ordinals = mem.u32(base + 36, "export directory");
    if (nameCount > 65536 || functionCount > 65536) refuse("export directory lists more than 65536 entries");
    for (uint32_t k = 0; k < nameCount; ++k) {
        Export e;
        e.name = mem.name(mem.u32(names + uint64_t{4} * k, "export name table"), "exported name");
        const uint16_t index = mem.u16(ordinals + uint64_t{2} * k, "export ordinal table");
        // The ordinal table holds zero-based indexes into the address table, so they are compared
        // with functionCount directly, without the directory's ordinal base.
        if (index >= functionCount) refuse("export " + e.name + " has an ordinal outside the address table");
        e.rva = mem.u32(functions + uint64_t{4} * index, "export address table");
        // An address inside the export directory itself points to the text of a forwarder, not to
        // code, so it cannot be recorded as an entry point.
        if (e.rva >= dir.rva && e.rva - dir.rva < dir.size) refuse("export " + e.name + " is forwarded to another DLL");
        // Refusing zero here is what lets Image::exportRva use 0 to mean "not exported".
        if (e.rva == 0 || e.rva >= image.memory.size()) refuse("export " + e.name + " lies outside the image");
        image.exports.push_back(e);
    }
}

// Flattens the per-page blocks into a plain list of RVAs. Nothing is patched here: the addresses
// in memory stay relative to the preferred base, which readTls relies on when it runs afterwards.
void readRelocations(const Bytes& mem, Directory dir, Image& image) {
    if (dir.rva == 0) return;
    mem.need(dir.rva, dir.size, "base relocation table");
    for (uint64_t block = dir.rva; block < uint64_t{dir.rva} + dir.size;) {
        const uint32_t page = mem.u32(block, "base relocation block");
        const uint32_t blockSize = mem.u32(block + 4, "base relocation block");
        // A block includes its own 8-byte header, so the minimum of 8 also guarantees that the
        // loop advances. An even size makes the two-byte entries end exactly at the block's end: a
        // size of 12 holds two entries.
        if (blockSize < 8 || blockSize % 2 != 0 || block + blockSize > uint64_t{dir.rva} + dir.size)
            refuse("base relocation block at " + hex(static_cast<uint32_t>(block)) + " has a bad size (" +
                   std::to_string(blockSize) + ")");
        for (uint64_t e = block + 8; e < block + blockSize; e += 2) {
            const uint16_t entry = mem.u16(e, "base relocation entry");
            // The top four bits are the type and the low twelve the offset within the page: entry
            // 0x3124 in page 0x2000 is type 3 at RVA 0x2124.
            const uint16_t type = entry >> 12;
            // Absolute entries are padding that fills out a block and relocate nothing.
            if (type == kRelocAbsolute) continue;
            if (type != kRelocHighLow)
                refuse("base relocation of type " + std::to_string(type) + " (only 32-bit absolute ones are known)");
            const uint64_t at = uint64_t{page} + (entry & 0xfff);
            mem.need(at, 4, "relocated address");
            image.relocations.push_back(static_cast<uint32_t>(at));
        }
        block += blockSize;
    }
}

// A virtual address stored in the file, as an RVA within the image.
uint32_t toRva(const Image& image, uint32_t va, uint32_t bytes, const std::string& field) {
    // The subtraction wraps when va is below the base, so rva means nothing until the next test
    // has passed. With base 0x10000000, va 0x10003010 becomes 0x3010. The bytes argument makes the
    // whole object fit, not just its first byte.
    const uint32_t rva = va - image.preferredBase;
    if (va < image.preferredBase || uint64_t{rva} + bytes > image.memory.size())
        refuse(field + " (" + hex(va) + ") lies outside the image");
    return rva;
}

// Unlike the other tables, the TLS directory stores virtual addresses rather than RVAs, so the
// index, the callback list and each callback go through toRva. A directory without callbacks still
// sets hasTls and the index location.
void readTls(const Bytes& mem, Directory dir, Image& image) {
    if (dir.rva == 0) return;
    image.hasTls = true;
    const uint32_t indexVa = mem.u32(dir.rva + 8, "TLS directory");
    const uint32_t callbacksVa = mem.u32(dir.rva + 12, "TLS directory");
    image.tlsIndexRva = toRva(image, indexVa, 4, "TLS index");
    if (callbacksVa == 0) return;
    for (uint32_t at = toRva(image, callbacksVa, 4, "TLS callback list");; at += 4) {
        const uint32_t va = mem.u32(at, "TLS callback list");
        if (va == 0) break;
        // Tested after the terminator, so 64 callbacks are accepted and a 65th is refused.
        if (image.tlsCallbacks.size() == 64) refuse("TLS callback list has no end");
        image.tlsCallbacks.push_back(toRva(image, va, 1, "TLS callback"));
    }
}

}  // namespace

// Linear search in which the first match wins if a name is listed twice. The comparison is
// case-sensitive.
uint32_t Image::exportRva(const std::string& name) const {
    for (const Export& e : exports)
        if (e.name == name) return e.rva;
    return 0;
}

// Sizes are rounded up to the section alignment, so an RVA in the padding after a section's data
// still belongs to it. The pointer refers into sections and is invalid once that vector is
// reallocated or destroyed.
const Section* Image::sectionAt(uint32_t rva) const {
    for (const Section& s : sections)
        if (rva >= s.rva && rva - s.rva < s.size) return &s;
    return nullptr;
}

namespace {

// The file header and optional header fields the rest of the reading needs.
struct Headers {
    uint64_t sectionTable = 0;  // file offset of the section table
    uint16_t sectionCount = 0;
    uint32_t sectionAlignment = 0, fileAlignment = 0, imageSize = 0, headersSize = 0;
    Directory dirs[16];
};

// Checks the headers in dependency order: each length is validated before the fields it covers are
// read. It writes entryRva and preferredBase to the image and returns the rest. The later steps
// rely on the limits set here, such as nonzero alignments, a bounded image size and a section
// table inside the headers.
Headers readHeaders(const Bytes& file, const uint8_t* data, size_t size, Image& image) {
    // The size test comes first so that data is not touched when the file is too short. It also
    // covers the header offset read at 0x3c.
    if (size < 64 || data[0] != 'M' || data[1] != 'Z') refuse("not a PE file (no MZ header)");
    const uint32_t pe = file.u32(0x3c, "PE header offset");
    file.need(pe, 24, "PE header");
    if (std::memcmp(data + pe, "PE\0\0", 4) != 0) refuse("not a PE file (no PE signature)");
    const uint16_t machine = file.u16(pe + 4, "machine");
    if (machine != kMachineI386) refuse("not a 32-bit x86 image (machine " + hex(machine) + ")");
    Headers h;
    h.sectionCount = file.u16(pe + 6, "section count");
    const uint16_t optionalSize = file.u16(pe + 20, "optional header size");
    const uint16_t characteristics = file.u16(pe + 22, "characteristics");
    if (!(characteristics & kFileExecutable) || !(characteristics & kFileDll)) refuse("not an executable DLL");

    // Widened to 64 bits so that adding to a huge header offset cannot wrap back into the file.
    const uint64_t opt = uint64_t{pe} + 24;
    if (optionalSize < 96) refuse("optional header too small (" + std::to_string(optionalSize) + " bytes)");
    file.need(opt, optionalSize, "optional header");
    if (file.u16(opt, "optional header") != kOptionalPe32) refuse("not a PE32 (32-bit) optional header");
    image.entryRva = file.u32(opt + 16, "entry point");
    image.preferredBase = file.u32(opt + 28, "image base");
    h.sectionAlignment = file.u32(opt + 32, "section alignment");
    h.fileAlignment = file.u32(opt + 36, "file alignment");
    h.imageSize = file.u32(opt + 56, "image size");
    h.headersSize = file.u32(opt + 60, "headers size");
    const uint32_t directoryCount = file.u32(opt + 92, "data directory count");
    // At least a page, so that two sections do not share one and each can be given its own
    // protection.
    if (!powerOfTwo(h.sectionAlignment) || h.sectionAlignment < kPageSize)
        refuse("section alignment " + hex(h.sectionAlignment) + " is not a power of two of at least one page");
    if (!powerOfTwo(h.fileAlignment) || h.fileAlignment > h.sectionAlignment)
        refuse("file alignment " + hex(h.fileAlignment) + " is not a power of two up to the section alignment");
    if (image.preferredBase % 65536 != 0) refuse("image base " + hex(image.preferredBase) + " is not 64 KiB aligned");
    // The size limit is checked before placeSections allocates this many bytes. Being a multiple
    // of the section alignment means that rounding a section's end up cannot pass the end of the
    // image.
    if (h.imageSize == 0 || h.imageSize > kMaxImageSize || h.imageSize % h.sectionAlignment != 0)
        refuse("image size " + hex(h.imageSize) + " is zero, above 64 MiB or not section aligned");
    if (h.headersSize == 0 || h.headersSize > size || h.headersSize > h.imageSize)
        refuse("headers size " + hex(h.headersSize) + " is outside the file or the image");
    // The fixed fields take 96 bytes and each directory 8, so all 16 need an optional header of at
    // least 224 bytes. The limit of 16 also keeps the loop below within dirs.
    if (directoryCount > 16 || 96 + uint64_t{8} * directoryCount > optionalSize)
        refuse("data directory count " + std::to_string(directoryCount) + " does not fit the optional header");
    for (uint32_t k = 0; k < directoryCount; ++k) {
        Directory& d = h.dirs[k];
        d.rva = file.u32(opt + 96 + 8 * k, "data directory");
        d.size = file.u32(opt + 100 + 8 * k, "data directory");
        // The RVA is compared first so that the subtraction cannot wrap. An absent directory is
        // let through whatever its size says.
        if (d.rva != 0 && (d.rva >= h.imageSize || d.size > h.imageSize - d.rva))
            refuse("data directory " + std::to_string(k) + " lies outside the image");
    }
    // Found from the declared size of the optional header, not from the number of directories,
    // because the header may be longer than its directories need.
    h.sectionTable = opt + optionalSize;
    if (h.sectionCount == 0 || h.sectionCount > 96)
        refuse("section count " + std::to_string(h.sectionCount) + " is not 1..96");
    file.need(h.sectionTable, uint64_t{40} * h.sectionCount, "section table");
    if (h.sectionTable + uint64_t{40} * h.sectionCount > h.headersSize) refuse("section table extends past the headers");
    return h;
}

// The headers, then each section at its RVA. A section must lie wholly inside
// the image; only its first min(raw size, size in memory) bytes come from the
// file, and the rest of its pages stay zero.
void placeSections(const Bytes& file, const uint8_t* data, const Headers& h, Image& image) {
    // Zeroing the whole image first supplies the contents of uninitialised data and of the gaps
    // between sections.
    image.memory.assign(h.imageSize, 0);
    std::memcpy(image.memory.data(), data, h.headersSize);
    // Cannot exceed the image: the headers fit in it, and its size is a multiple of an alignment
    // of at least one page.
    image.headerSize = alignUp(h.headersSize, kPageSize);
    // Lowest RVA the next section may use. Sections must therefore appear in ascending order; gaps
    // between them are allowed.
    uint32_t next = image.headerSize;
    for (uint16_t k = 0; k < h.sectionCount; ++k) {
        const uint64_t s = h.sectionTable + uint64_t{40} * k;
        Section section;
        // A name that fills all eight bytes has no terminating NUL, so the length is limited
        // explicitly.
        section.name.assign(reinterpret_cast<const char*>(data + s), strnlen(reinterpret_cast<const char*>(data + s), 8));
        const uint32_t virtualSize = file.u32(s + 8, "section header");
        section.rva = file.u32(s + 12, "section header");
        const uint32_t rawSize = file.u32(s + 16, "section header");
        const uint32_t rawOffset = file.u32(s + 20, "section header");
        const uint32_t flags = file.u32(s + 36, "section header");
        const std::string what = "section " + std::to_string(k + 1) + " (" + section.name + ")";
        // A virtual size of zero means that the raw size is used. For a virtual size of 0x1800 and
        // a raw size of 0x2000, 0x1800 bytes are copied and, with 0x1000 alignment, the section
        // occupies 0x2000.
        const uint32_t inMemory = virtualSize != 0 ? virtualSize : rawSize;
        if (section.rva % h.sectionAlignment != 0) refuse(what + " is not section aligned");
        if (section.rva < next) refuse(what + " overlaps the headers or the section before it");
        if (section.rva >= h.imageSize || inMemory == 0 || inMemory > h.imageSize - section.rva)
            refuse(what + " lies outside the image (RVA " + hex(section.rva) + ", " + hex(inMemory) +
                   " bytes; image size " + hex(h.imageSize) + ")");
        section.size = alignUp(inMemory, h.sectionAlignment);  // fits: the image size is section aligned
        next = section.rva + section.size;
        const uint32_t copy = std::min(rawSize, inMemory);
        if (copy != 0) {
            if (rawOffset % h.fileAlignment != 0) refuse(what + " has unaligned raw data");
            file.need(rawOffset, copy, what + " raw data");
            std::memcpy(image.memory.data() + section.rva, data + rawOffset, copy);
        }
        // A section flagged as neither code nor data of either kind keeps all three permissions
        // false, so parse refuses an entry point inside it.
        if (flags & (kSectionCode | kSectionData | kSectionBss)) {
            section.read = (flags & kSectionRead) != 0;
            section.write = (flags & kSectionWrite) != 0;
            section.execute = (flags & kSectionExecute) != 0;
        }
        image.sections.push_back(section);
    }
}

}  // namespace

// Runs in a fixed order: readHeaders validates the layout, placeSections builds the mapped memory,
// and the table readers then work on that memory. The input is copied, so the returned Image does
// not refer to data.
Image parse(const uint8_t* data, size_t size) {
    const Bytes file(data, size, "file");
    Image image;
    const Headers headers = readHeaders(file, data, size, image);
    placeSections(file, data, headers, image);
    // Zero means that there is no entry point. The check needs the section list, so it has to
    // follow placeSections.
    if (image.entryRva != 0) {
        const Section* code = image.sectionAt(image.entryRva);
        if (code == nullptr || !code->execute)
            refuse("entry point " + hex(image.entryRva) + " is not in an executable section");
    }
    // Created after placeSections because it keeps a pointer into image.memory, which must not be
    // resized while the readers run. RVAs index this range directly, with no translation to file
    // offsets.
    const Bytes mem(image.memory.data(), image.memory.size(), "image");
    readImports(mem, headers.dirs[kDirImport], image);
    readExports(mem, headers.dirs[kDirExport], image);
    readRelocations(mem, headers.dirs[kDirReloc], image);
    readTls(mem, headers.dirs[kDirTls], image);
    return image;
}

}  // namespace pe

// libFuzzer target over the host's PE reader (host/pe/peImage.cpp), which
// the 32-bit host uses to load .mexw32 files. Any byte string is a file: it
// is either refused with a reason or read into an image whose every table
// entry lies inside the image. Seeds in tests/fuzz/corpus/peImage/ are our
// own .mexw32 files, stripped (tests/fuzz/makePeCorpus.sh).
//
// fuzz max_len: 65536
#include <cstdio>
#include <cstdlib>

#include "peImage.h"

namespace {

[[noreturn]] void broken(const char* what, unsigned long value) {
    std::fprintf(stderr, "fuzz property failed: %s (0x%lx)\n", what, value);
    std::abort();
}

void check(bool ok, const char* what, unsigned long value) {
    if (!ok) broken(what, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pe::Image image;
    try {
        image = pe::parse(data, size);
    } catch (const pe::FormatError& e) {
        check(e.what()[0] != 0, "refused without a reason", size);
        return 0;
    }
    const size_t n = image.memory.size();
    check(n != 0 && n <= pe::kMaxImageSize && n % pe::kPageSize == 0, "image size", n);
    check(image.headerSize <= n, "headers past the image", image.headerSize);
    uint64_t end = image.headerSize;
    for (const pe::Section& s : image.sections) {
        check(s.rva >= end && s.rva % pe::kPageSize == 0, "section overlaps or is unaligned", s.rva);
        end = uint64_t{s.rva} + s.size;
        check(end <= n, "section past the image", s.rva);
    }
    for (uint32_t rva : image.relocations) check(uint64_t{rva} + 4 <= n, "relocation past the image", rva);
    for (const pe::Import& imp : image.imports) {
        check(uint64_t{imp.slotRva} + 4 <= n, "import slot past the image", imp.slotRva);
        check(!imp.dll.empty(), "import without a DLL", imp.slotRva);
    }
    for (const pe::Export& e : image.exports) check(e.rva != 0 && e.rva < n, "export past the image", e.rva);
    for (uint32_t rva : image.tlsCallbacks) check(rva < n, "TLS callback past the image", rva);
    if (image.hasTls) check(uint64_t{image.tlsIndexRva} + 4 <= n, "TLS index past the image", image.tlsIndexRva);
    check(image.entryRva < n, "entry past the image", image.entryRva);
    return 0;
}

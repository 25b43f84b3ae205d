// The embedded host's PE loader (32-bit x86 Linux host, under qemu-i386):
// misaligned calls into a plug-in, TLS callbacks and DllMain, the
// _mexFunction fallback, a rejection crossing back from the plug-in, and
// files it must refuse before running anything in them.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "pe/peImage.h"
#include "pluginTest.h"

using namespace testing_support;

namespace {

std::string probePath(const std::string& name) {
    const char* dir = std::getenv("PE_PROBE_DIR");
    return std::string(dir ? dir : ".") + "/" + name + ".mexw32";
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message Plugin's constructor throws for a file, or "" when it loads.
std::string loadError(const std::string& path) {
    try {
        Plugin plugin(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

uint32_t get32(const std::vector<uint8_t>& f, size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets of a PE file's fields, read the plain way.
struct Layout {
    explicit Layout(const std::vector<uint8_t>& f) {
        pe = get32(f, 0x3c);
        opt = pe + 24;
        sections = opt + (f[pe + 20] | f[pe + 21] << 8);
        sectionCount = f[pe + 6] | f[pe + 7] << 8;
    }
    size_t directory(int k) const { return opt + 96 + 8 * k; }
    size_t section(size_t k) const { return sections + 40 * k; }
    // File offset of the header of the section named name (8 bytes, NUL padded).
    size_t sectionNamed(const std::vector<uint8_t>& f, const std::string& name) const {
        for (size_t k = 0; k < sectionCount; ++k)
            if (std::string(reinterpret_cast<const char*>(&f[section(k)]), strnlen(reinterpret_cast<const char*>(&f[section(k)]), 8)) == name)
                return section(k);
        ADD_FAILURE() << "no section " << name;
        return section(0);
    }
    // File offset of an RVA in a section's raw data.
    size_t offsetOf(const std::vector<uint8_t>& f, uint32_t rva) const {
        for (size_t k = 0; k < sectionCount; ++k) {
            const size_t s = sections + 40 * k;
            const uint32_t va = get32(f, s + 12), raw = get32(f, s + 16), at = get32(f, s + 20);
            if (rva >= va && rva - va < raw) return at + (rva - va);
        }
        ADD_FAILURE() << "rva " << rva << " is in no section's raw data";
        return 0;
    }
    size_t pe, opt, sections, sectionCount;
};

}  // namespace

TEST(PeLoader, EveryCallIntoThePlugInIsOffSixteenByteAlignment) {
    // The probe exports only _mexFunction, so this also finds the entry by
    // its second name.
    Plugin probe(probePath("stackProbe"));
    std::set<double> offsets;
    for (int k = 0; k < 9; ++k) {
        CallResult r = probe.call(1, {});
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        ASSERT_EQ(r.outputs.size(), 1u);
        offsets.insert(r.outputs[0].data()[0]);
    }
    // ESP mod 16 on entry: 12 is what a 16-byte-aligned caller gives.
    EXPECT_EQ(offsets, (std::set<double>{0, 4, 8}));
}

// A plug-in that keeps aligned vectors on its stack runs at every offset.
// The win32 suite also runs this test against a build of the probe that
// assumes an aligned incoming stack, where it must fail.
TEST(PeLoader, AlignedLocalsRunAtEveryStackOffset) {
    Plugin probe(probePath("alignedLocals"));
    Array input = Array::row({1, 2, 3, 4, 5, 6, 7, 8});
    for (int k = 0; k < 3; ++k) {  // at each stack offset
        CallResult r = probe.call(1, {&input});
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        ASSERT_EQ(r.outputs.size(), 1u);
        EXPECT_EQ(r.outputs[0].data()[0], 36.0);
    }
}

TEST(PeLoader, TlsCallbacksRunBeforeDllMainOnAttachAndDetach) {
    ::testing::internal::CaptureStderr();
    { Plugin probe(probePath("stackProbe")); }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tls attach\ndll attach\ntls detach\ndll detach\n");
}

TEST(PeLoader, ARejectionReturnsToTheHostAcrossThePlugInsFrames) {
    Plugin probe(probePath("stackProbe"));
    Array input = Array::scalar(1.0);
    for (int k = 0; k < 3; ++k) {  // at each stack offset
        CallResult r = probe.call(1, {&input, &input});
        EXPECT_TRUE(r.rejected);
        EXPECT_EQ(r.id, "stackProbe:inputCount");
        EXPECT_EQ(r.message, "takes no inputs, got 2");
    }
    EXPECT_FALSE(probe.call(1, {}).rejected);
}

TEST(PeLoader, AnUnknownImportIsNamedBeforeAnythingRuns) {
    // The probe's DllMain aborts: getting past the load shows it never ran.
    const std::string path = probePath("unknownImport");
    const std::string error = loadError(path);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("KERNEL32.dll!GetTickCount"), std::string::npos) << error;
}

TEST(PeLoader, EveryPlugInFileHasItsEntryAndOnlyKnownImports) {
    for (const char* name : {"traceEnvelope", "unweave", "unweaveMapped", "recurStream", "strokeGlyphs", "bufferLocation"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = readFile(pluginPath(name));
        const pe::Image image = pe::parse(file.data(), file.size());
        EXPECT_NE(image.exportRva("mexFunction"), 0u);
        if (std::string(name) == "recurStream") {
            EXPECT_EQ(image.exportRva("_mexFunction"), image.exportRva("mexFunction"));
        }
        EXPECT_FALSE(image.relocations.empty());
        EXPECT_TRUE(image.hasTls);
        std::set<std::string> dlls;
        for (const pe::Import& imp : image.imports) dlls.insert(imp.dll);
        EXPECT_EQ(dlls, (std::set<std::string>{"KERNEL32.dll", "libmex.dll", "libmx.dll", "msvcrt.dll"}));
        EXPECT_EQ(loadError(pluginPath(name)), "");
    }
}

// The byte offset, within the raw data of the section at header offset
// header, of its last non-zero byte (0 when there is none past the first).
size_t lastNonZero(const std::vector<uint8_t>& f, size_t header) {
    const uint32_t raw = get32(f, header + 16), at = get32(f, header + 20);
    size_t last = 0;
    for (size_t i = 1; i < raw; ++i)
        if (f[at + i] != 0) last = i;
    return last;
}

// Each row changes one field of a good file. A row with a reason must be
// refused by the parser and by the loader with that reason, before anything
// in the file runs; a row without one must parse, and its check must hold on
// the mapped image (the bounds the parser keeps for a file it accepts).
TEST(PeLoader, MalformedFilesAreRefusedWithAReason) {
    const std::vector<uint8_t> good = readFile(pluginPath("unweave"));
    ASSERT_GT(good.size(), 4096u);
    const Layout at(good);
    using Change = void (*)(std::vector<uint8_t>&, const Layout&);
    using Check = void (*)(const pe::Image&, const std::vector<uint8_t>&, const Layout&);
    struct Case {
        const char* what;
        Change change;
        const char* reason;     // nullptr: the file is accepted and check holds
        Check check = nullptr;
    };
    const Case cases[] = {
        {"empty file", [](std::vector<uint8_t>& f, const Layout&) { f.clear(); }, "not a PE file (no MZ header)"},
        {"cut inside the optional header", [](std::vector<uint8_t>& f, const Layout& l) { f.resize(l.opt + 40); },
         "optional header lies outside the file"},
        {"no PE signature", [](std::vector<uint8_t>& f, const Layout& l) { f[l.pe] = 'X'; }, "no PE signature"},
        {"64-bit machine", [](std::vector<uint8_t>& f, const Layout& l) { f[l.pe + 4] = 0x64; f[l.pe + 5] = 0x86; },
         "not a 32-bit x86 image (machine 0x8664)"},
        {"not a DLL", [](std::vector<uint8_t>& f, const Layout& l) { f[l.pe + 23] &= ~0x20; }, "not an executable DLL"},
        {"image size of 2 GiB", [](std::vector<uint8_t>& f, const Layout& l) { put32(f, l.opt + 56, 0x80000000u); },
         "above 64 MiB"},
        {"cut inside the sections", [](std::vector<uint8_t>& f, const Layout&) { f.resize(f.size() / 2); },
         "raw data lies outside the file"},
        {"section overlapping the one before",
         [](std::vector<uint8_t>& f, const Layout& l) { put32(f, l.sections + 40 + 12, get32(f, l.sections + 12)); },
         "overlaps the headers or the section before it"},
        {"last section one byte longer than the image has room for",
         [](std::vector<uint8_t>& f, const Layout& l) {
             const size_t last = l.section(l.sectionCount - 1);
             put32(f, last + 8, get32(f, l.opt + 56) - get32(f, last + 12) + 1);
         },
         "lies outside the image"},
        {"relocation block whose page is the image's last, with an address crossing its end",
         [](std::vector<uint8_t>& f, const Layout& l) {
             const size_t block = l.offsetOf(f, get32(f, l.directory(5)));
             put32(f, block, get32(f, l.opt + 56) - 4096);
             f[block + 8] = 0xfe;  // the first entry: 32-bit absolute at offset 0xffe
             f[block + 9] = 0x3f;
         },
         "relocated address lies outside the image"},
        {"relocation of an unknown type",
         [](std::vector<uint8_t>& f, const Layout& l) {
             const size_t block = l.offsetOf(f, get32(f, l.directory(5)));
             f[block + 9] = static_cast<uint8_t>((f[block + 9] & 0x0f) | 0xa0);
         },
         "base relocation of type 10"},
        {"TLS callback 1 GiB past the image",
         [](std::vector<uint8_t>& f, const Layout& l) {
             const uint32_t base = get32(f, l.opt + 28);
             const size_t tls = l.offsetOf(f, get32(f, l.directory(9)));
             const size_t first = l.offsetOf(f, get32(f, tls + 12) - base);
             ASSERT_NE(get32(f, first), 0u) << "the file has no TLS callback to move";
             put32(f, first, base + 0x40000000u);
         },
         "TLS callback (0x"},
        {"imported DLL name outside the image",
         [](std::vector<uint8_t>& f, const Layout& l) {
             put32(f, l.offsetOf(f, get32(f, l.directory(1))) + 12, 0x7ffffff0u);
         },
         "imported DLL name"},
        {"export forwarded",
         [](std::vector<uint8_t>& f, const Layout& l) {
             const size_t dir = l.offsetOf(f, get32(f, l.directory(0)));
             put32(f, l.offsetOf(f, get32(f, dir + 28)), get32(f, l.directory(0)));
         },
         "is forwarded to another DLL"},
        {"data section whose size in memory ends before its last non-zero raw byte",
         [](std::vector<uint8_t>& f, const Layout& l) {
             const size_t data = l.sectionNamed(f, ".data");
             const size_t last = lastNonZero(f, data);
             ASSERT_GT(last, 0u) << ".data has no non-zero byte past its first";
             put32(f, data + 8, static_cast<uint32_t>(last));
         },
         nullptr,
         [](const pe::Image& image, const std::vector<uint8_t>& f, const Layout& l) {
             // The raw bytes past the size in memory are not copied: the rest
             // of the section's pages read zero.
             const size_t data = l.sectionNamed(f, ".data");
             const uint32_t rva = get32(f, data + 12), kept = get32(f, data + 8);
             const pe::Section* section = image.sectionAt(rva);
             ASSERT_NE(section, nullptr);
             size_t nonZero = 0;
             for (uint32_t i = kept; i < section->size; ++i) nonZero += image.memory[rva + i] != 0;
             EXPECT_EQ(nonZero, 0u) << "of " << section->size - kept << " bytes past the size in memory";
         }},
    };
    const std::string path = ::testing::TempDir() + "malformed.mexw32";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        c.change(bad, at);
        if (c.reason == nullptr) {
            const pe::Image image = pe::parse(bad.data(), bad.size());
            c.check(image, bad, at);
            continue;
        }
        try {
            pe::parse(bad.data(), bad.size());
            ADD_FAILURE() << "parsed";
            continue;  // the loader would run a file known to be broken
        } catch (const pe::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), bad.size());
        const std::string error = loadError(path);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::remove(path.c_str());
}

TEST(PeLoader, AMexFunctionThatIsNotCodeIsRefusedBeforeAnythingRuns) {
    // The probe exports a byte array named mexFunction from its writable data
    // section, and its DllMain aborts.
    const std::string path = probePath("dataEntry");
    const std::string error = loadError(path);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("its mexFunction lies in section .data, which is not executable"), std::string::npos)
        << error;
}

// The protection of each page of [begin, end) as the process's memory map
// gives it ("r-xp", ...), one entry per map line overlapping the range.
std::vector<std::string> mappedProtections(uint32_t begin, uint32_t end) {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3) continue;
        if (from < end && to > begin) found.push_back(perms);
    }
    return found;
}

TEST(PeLoader, CodeIsExecuteReadAndDataReadWriteAndNoPageIsBoth) {
    constexpr double kPageReadOnly = 0x02, kPageReadWrite = 0x04, kPageExecuteRead = 0x20;
    Plugin probe(probePath("memoryProbe"));
    CallResult r = probe.call(2, {});
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    ASSERT_EQ(r.outputs.size(), 2u);
    // What the plug-in's own VirtualQuery says about its code and its data.
    EXPECT_EQ(r.outputs[0].data()[0], kPageExecuteRead);
    EXPECT_EQ(r.outputs[0].data()[1], kPageReadWrite);
    // Every region of its image (headers, then one per section) as it says,
    // and as the process's memory map has it: none writable and executable.
    const uint32_t base = static_cast<uint32_t>(r.outputs[0].data()[2]);
    const Array& regions = r.outputs[1];
    ASSERT_GE(regions.cols(), 3u) << "headers, code and data at least";
    for (size_t k = 0; k < regions.cols(); ++k) {
        const double* region = regions.data() + 3 * k;
        const uint32_t begin = base + static_cast<uint32_t>(region[0]);
        SCOPED_TRACE("region at image offset " + std::to_string(static_cast<uint32_t>(region[0])));
        EXPECT_TRUE(region[2] == kPageReadOnly || region[2] == kPageReadWrite || region[2] == kPageExecuteRead)
            << "protection " << region[2];
        const std::vector<std::string> mapped = mappedProtections(begin, begin + static_cast<uint32_t>(region[1]));
        EXPECT_FALSE(mapped.empty()) << "not in the memory map";
        // qemu-i386 lists read-only pages as executable too (the emulated
        // processor, without NX, runs what it can read), so only code must
        // show x; writable must match exactly.
        for (const std::string& perms : mapped) {
            EXPECT_FALSE(perms[1] == 'w' && perms[2] == 'x') << perms;
            EXPECT_EQ(perms[1] == 'w', region[2] == kPageReadWrite) << perms;
            if (region[2] == kPageExecuteRead) {
                EXPECT_EQ(perms[2], 'x') << perms;
            }
        }
    }
}

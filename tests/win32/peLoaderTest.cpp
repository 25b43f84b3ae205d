// The embedded host's PE loader (32-bit x86 Linux host, under qemu-i386):
// misaligned calls into a plug-in, TLS callbacks and DllMain, the
// _mexFunction fallback, a rejection crossing back from the plug-in, and
// files it must refuse before running anything in them.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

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

TEST(PeLoader, MalformedFilesAreRefusedWithAReason) {
    const std::vector<uint8_t> good = readFile(pluginPath("unweave"));
    ASSERT_GT(good.size(), 4096u);
    const Layout at(good);
    struct Case {
        const char* what;
        void (*change)(std::vector<uint8_t>&, const Layout&);
        const char* reason;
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
        {"relocation of an unknown type",
         [](std::vector<uint8_t>& f, const Layout& l) {
             const size_t block = l.offsetOf(f, get32(f, l.directory(5)));
             f[block + 9] = static_cast<uint8_t>((f[block + 9] & 0x0f) | 0xa0);
         },
         "base relocation of type 10"},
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
    };
    const std::string path = ::testing::TempDir() + "malformed.mexw32";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        c.change(bad, at);
        try {
            pe::parse(bad.data(), bad.size());
            ADD_FAILURE() << "parsed";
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

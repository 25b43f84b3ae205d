// heapReuse: how the thresholds the process started with are read from its
// environment (the C library's own number rule, GLIBC_TUNABLES before the
// MALLOC_..._ names), what is put back and what is kept, and the plug-in
// through the embedded host: its outputs, rejections and host calls. What
// the thresholds do to the allocator is checked in Octave
// (tests/octave/testHeapReuse.m), where the arrays are the host's.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "heapReuse/heapReuseErrors.h"
#include "heapReuse/heapReuseKernel.h"
#include "pluginTest.h"

using namespace testing_support;

namespace {

const Plugin& reusePlugin() { return loadPlugin("heapReuse"); }

constexpr double kMiB = 1048576.0;

// Value texts and the numbers the library reads from them (checked against
// glibc 2.36: a process started with GLIBC_TUNABLES=glibc.malloc.
// mmap_threshold=<text> maps exactly the requests from that many bytes on).
struct Number {
    const char* text;
    uint64_t value;
};
const Number kNumbers[] = {
    {"131072", 131072},
    {"0x20000", 131072},          // hexadecimal after 0x
    {"0X1f", 31},
    {"0400000", 131072},          // octal after a leading 0: 4 * 8^5
    {"08", 0},                    // 8 is no octal digit: the number ends at once
    {"0", 0},
    {"", 0},                      // no digits: 0
    {"abc", 0},
    {"0x", 0},
    {"0x1G", 1},                  // up to the first character that is no digit
    {"12ab", 12},
    {"7000000:glibc.malloc.top_pad=1", 7000000},  // inside a list: up to the ':'
    {" \t7", 7},                  // blanks before it
    {"+5", 5},
    {"-1", UINT64_MAX},           // negated modulo 2^64
    {"-0x10", UINT64_MAX - 15},
    {"18446744073709551615", UINT64_MAX},
    {"99999999999999999999999", UINT64_MAX},  // too large: the largest
};

// The environment of a case: GLIBC_TUNABLES and the four MALLOC_..._ values
// (trim, mmap, top pad, mmap max), null when unset.
struct Environment {
    const char* tunables;
    const char* alias[heapReuse::SETTINGS];
};

heapReuse::Start startOf(const Environment& e) {
    return heapReuse::startThresholds(heapReuse::givenSettings(e.tunables, e.alias));
}

struct StartCase {
    const char* what;
    Environment environment;
    bool fixed;
    double trim, mmap;
};
const StartCase kStarts[] = {
    {"nothing set: adaptive", {nullptr, {}}, false, 131072, 131072},
    {"other tunables only", {"glibc.malloc.tcache_count=0:glibc.malloc.arena_max=2", {}}, false, 131072, 131072},
    {"trim from GLIBC_TUNABLES", {"glibc.malloc.trim_threshold=0x100000", {}}, true, kMiB, 131072},
    {"map from GLIBC_TUNABLES, octal", {"glibc.malloc.mmap_threshold=040000000", {}}, true, 131072, 8 * kMiB},
    {"both, among others", {"glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=3000000:glibc.malloc.trim_threshold=5000000", {}},
     true, 5000000, 3000000},
    {"the last item naming one wins", {"glibc.malloc.mmap_threshold=30000000:glibc.malloc.mmap_threshold=100", {}}, true,
     131072, 100},
    {"GLIBC_TUNABLES before MALLOC_MMAP_THRESHOLD_", {"glibc.malloc.mmap_threshold=30000000", {nullptr, "100"}}, true,
     131072, 30000000},
    {"MALLOC_ names alone", {nullptr, {"2000000", "1000000"}}, true, 2000000, 1000000},
    {"MALLOC_TRIM_THRESHOLD_ beside a GLIBC_TUNABLES map threshold", {"glibc.malloc.mmap_threshold=4096", {"8192"}}, true,
     8192, 4096},
    {"top pad alone fixes both at 128 KiB", {"glibc.malloc.top_pad=0", {}}, true, 131072, 131072},
    {"MALLOC_MMAP_MAX_ alone fixes both", {nullptr, {nullptr, nullptr, nullptr, "65536"}}, true, 131072, 131072},
    {"MALLOC_TOP_PAD_ alone fixes both", {nullptr, {nullptr, nullptr, "0"}}, true, 131072, 131072},
    {"an empty value is 0", {"glibc.malloc.mmap_threshold=", {}}, true, 131072, 0},
    {"a value that is no number is 0", {nullptr, {nullptr, "abc"}}, true, 131072, 0},
    {"above 2^31-1: the most mallopt takes", {"glibc.malloc.trim_threshold=5000000000", {nullptr, "-1"}}, true,
     2147483647, 2147483647},
    {"an item without '=' names nothing", {"glibc.malloc.trim_threshold", {}}, false, 131072, 131072},
    {"a longer name is another tunable", {"glibc.malloc.trim_threshold_x=5:xglibc.malloc.mmap_threshold=5", {}}, false,
     131072, 131072},
};

// The values the plug-in returns in output slots 1 and 2.
std::vector<double> outputsOf(const CallResult& r) {
    EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
    std::vector<double> v;
    for (const Array& out : r.outputs) {
        if (!out) continue;
        const std::vector<double> values = out.values();
        v.insert(v.end(), values.begin(), values.end());
    }
    return v;
}

// What this build's plug-in says SET is after setting both thresholds:
// 1 where it is built for the GNU C library, 0 for other C libraries (the
// Windows files this suite also runs). A sanitizer's allocator may refuse
// mallopt (ASan answers 0), so there either is right.
std::string pluginSuffix() {
    const char* suffix = std::getenv("PLUGIN_SUFFIX");
    return suffix != nullptr ? suffix : PLUGIN_SUFFIX;
}
bool pluginIsForWindows() { return pluginSuffix() == ".mexw64" || pluginSuffix() == ".mexw32"; }
bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
bool builtForGlibc() {
#if defined(__GLIBC__)
    const bool glibc = true;
#else
    const bool glibc = false;
#endif
    return glibc && !pluginIsForWindows();
}

// BACK in a process with the test program's environment and word size.
std::vector<double> expectedBack() {
    const char* alias[heapReuse::SETTINGS] = {std::getenv("MALLOC_TRIM_THRESHOLD_"), std::getenv("MALLOC_MMAP_THRESHOLD_"),
                                              std::getenv("MALLOC_TOP_PAD_"), std::getenv("MALLOC_MMAP_MAX_")};
    heapReuse::Start start = builtForGlibc()
                                 ? heapReuse::startThresholds(heapReuse::givenSettings(std::getenv("GLIBC_TUNABLES"), alias))
                                 : heapReuse::startThresholds(heapReuse::Given{});
    double back[2];
    // The plug-in's word size: a .mexw32 file runs beside a 32-bit test program.
    const int wordBits = pluginSuffix() == ".mexw32" ? 32 : 8 * static_cast<int>(sizeof(void*));
    heapReuse::backThresholds(start, heapReuse::adaptiveMapCeiling(wordBits, wordBits == 32 ? 4 : sizeof(long)), back);
    return {back[0], back[1]};
}

}  // namespace

TEST(HeapReuse, ReadsNumbersAsTheLibraryDoes) {
    for (const Number& n : kNumbers) EXPECT_EQ(heapReuse::readNumber(n.text), n.value) << "\"" << n.text << "\"";
}

TEST(HeapReuse, StartThresholdsFromTheEnvironment) {
    for (const StartCase& c : kStarts) {
        const heapReuse::Start s = startOf(c.environment);
        EXPECT_EQ(s.fixed, c.fixed) << c.what;
        EXPECT_EQ(s.trim, c.trim) << c.what;
        EXPECT_EQ(s.mmap, c.mmap) << c.what;
    }
}

TEST(HeapReuse, WhereTheAdaptationEnds) {
    // glibc's DEFAULT_MMAP_THRESHOLD_MAX: 4 MiB * sizeof(long) = 32 MiB with
    // 64-bit longs, 512 KiB with 32-bit words (i386, x32).
    EXPECT_EQ(heapReuse::adaptiveMapCeiling(64, 8), 32 * kMiB);
    EXPECT_EQ(heapReuse::adaptiveMapCeiling(32, 4), 0.5 * kMiB);
    EXPECT_EQ(heapReuse::adaptiveMapCeiling(64, 4), 16 * kMiB);  // 64-bit Windows: 32-bit longs
}

TEST(HeapReuse, WhatIsPutBack) {
    double back[2];
    // Fixed by the environment: its values, exactly.
    heapReuse::backThresholds(heapReuse::Start{true, 5000000, 3000000}, 32 * kMiB, back);
    EXPECT_EQ(back[0], 5000000);
    EXPECT_EQ(back[1], 3000000);
    // Adaptive: where the adaptation ends, the trim threshold twice the map one.
    heapReuse::backThresholds(heapReuse::Start{false, 131072, 131072}, 32 * kMiB, back);
    EXPECT_EQ(back[0], 64 * kMiB);
    EXPECT_EQ(back[1], 32 * kMiB);
    heapReuse::backThresholds(heapReuse::Start{false, 131072, 131072}, 0.5 * kMiB, back);
    EXPECT_EQ(back[0], 1 * kMiB);
    EXPECT_EQ(back[1], 0.5 * kMiB);
}

TEST(HeapReuse, WhatIsKept) {
    const double wanted[2] = {1024 * kMiB, 1024 * kMiB};
    double set[2];
    // Adaptive: the wanted thresholds, even lower ones.
    heapReuse::keptThresholds(heapReuse::Start{false, 131072, 131072}, wanted, set);
    EXPECT_EQ(set[0], 1024 * kMiB);
    EXPECT_EQ(set[1], 1024 * kMiB);
    const double low[2] = {4096, 0};
    heapReuse::keptThresholds(heapReuse::Start{false, 131072, 131072}, low, set);
    EXPECT_EQ(set[0], 4096);
    EXPECT_EQ(set[1], 0);
    // Fixed: never below what the process fixed, each on its own.
    heapReuse::keptThresholds(heapReuse::Start{true, 2047 * kMiB, 131072}, wanted, set);
    EXPECT_EQ(set[0], 2047 * kMiB);
    EXPECT_EQ(set[1], 1024 * kMiB);
    heapReuse::keptThresholds(heapReuse::Start{true, 131072, 131072}, low, set);
    EXPECT_EQ(set[0], 131072);
    EXPECT_EQ(set[1], 131072);
}

TEST(HeapReuse, BackAndSetThroughTheHost) {
    const std::vector<double> back = expectedBack();
    // No input: BACK only; SET 0, nothing was set.
    EXPECT_EQ(outputsOf(reusePlugin().call(2, {})), (std::vector<double>{back[0], back[1], 0}));
    EXPECT_EQ(outputsOf(reusePlugin().call(1, {})), back);
    EXPECT_EQ(outputsOf(reusePlugin().call(0, {})), back) << "output slot 1 is filled whatever is requested";
    // Thresholds (a row or a column), then BACK set again with the memory given back.
    Array keep = Array::column({1024 * kMiB, 1024 * kMiB});
    CallResult kept = reusePlugin().call(2, {&keep});
    Array backArray = Array::row(back);
    Array giveBack = Array::scalar(1);
    CallResult restored = reusePlugin().call(2, {&backArray, &giveBack});
    for (const CallResult* r : {&kept, &restored}) {
        const std::vector<double> got = outputsOf(*r);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], back[0]);
        EXPECT_EQ(got[1], back[1]);
        if (builtForGlibc() && !underSanitizer()) {
            EXPECT_EQ(got[2], 1) << "the GNU C library takes both thresholds";
        } else if (!builtForGlibc()) {
            EXPECT_EQ(got[2], 0) << "no such thresholds in this C library: nothing is set";
        }
        ASSERT_EQ(r->outputs.size(), 2u);
        EXPECT_EQ(r->outputs[0].rows(), 1u);
        EXPECT_EQ(r->outputs[0].cols(), 2u);
        EXPECT_EQ(r->outputs[1].rows(), 1u);
        EXPECT_EQ(r->outputs[1].cols(), 1u);
    }
    // The inputs are only read.
    EXPECT_TRUE(sameBits(keep.values(), {1024 * kMiB, 1024 * kMiB}));
    // The extremes of the range are taken; a third input is not looked at.
    Array extremes = Array::row({0, 2147483647});
    Array zero = Array::scalar(0);
    Array ignored = Array::text("x");
    EXPECT_FALSE(reusePlugin().call(1, {&extremes, &zero, &ignored}).rejected);
    EXPECT_FALSE(reusePlugin().call(1, {&backArray, &giveBack}).rejected);
}

TEST(HeapReuse, RejectionsInTheTablesOrder) {
    const std::vector<double> two = {131072, 131072};
    // A missing (null) input, then one that is not a real full double array.
    CallResult r = reusePlugin().call(1, {nullptr});
    EXPECT_TRUE(r.rejected);
    EXPECT_EQ(r.id, "heapReuse:inputCount");
    EXPECT_EQ(r.message, "input 1 (thresholds) is missing");
    Array t = Array::row(two);
    r = reusePlugin().call(1, {&t, nullptr});
    EXPECT_EQ(r.id, "heapReuse:inputCount");
    EXPECT_EQ(r.message, "input 2 (give back) is missing");
    using mexhost::ArrayClass;
    expectRejected(reusePlugin(), 1, {Array::ofClass(ArrayClass::Single, 1, 2)}, "heapReuse:inputClass", "single");
    expectRejected(reusePlugin(), 1, {Array::complexMatrix(1, 2)}, "heapReuse:inputClass", "complex");
    expectRejected(reusePlugin(), 1, {Array::sparseMatrix(1, 2)}, "heapReuse:inputClass", "sparse");
    expectRejected(reusePlugin(), 1, {Array::row(two), Array::ofClass(ArrayClass::Logical, 1, 1)}, "heapReuse:inputClass",
                   "logical give back");
    // A class fault is found before a length fault, a length fault before a value fault.
    expectRejected(reusePlugin(), 1, {Array::row({1, 2, 3}), Array::ofClass(ArrayClass::Int32, 1, 1)},
                   "heapReuse:inputClass", "class before length");
    expectRejected(reusePlugin(), 1, {Array::row({-1, 2, 3})}, "heapReuse:parameterLength", "length before value");
    // Lengths: THRESHOLDS 2 elements, GIVEBACK 1.
    for (size_t n : {0, 1, 3, 4}) {
        Array thresholds = Array::row(std::vector<double>(n, 4096));
        CallResult bad = reusePlugin().call(1, {&thresholds});
        EXPECT_EQ(bad.id, "heapReuse:parameterLength") << n << " thresholds";
        EXPECT_EQ(bad.message, "thresholds (input 1) needs 2 elements, got " + std::to_string(n));
    }
    Array none = Array::zeros(0, 0);
    r = reusePlugin().call(1, {&t, &none});
    EXPECT_EQ(r.id, "heapReuse:parameterLength");
    EXPECT_EQ(r.message, "give back (input 2) needs 1 element, got 0");
    expectRejected(reusePlugin(), 1, {Array::row(two), Array::row({1, 1})}, "heapReuse:parameterLength", "two give backs");
    // Values: whole numbers of bytes from 0 to 2^31-1, each threshold.
    const double bad[] = {-1, -1e-300, 0.5, 2147483647.5, 2147483648.0, 1e300, std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (double v : bad) {
        for (int i = 0; i < 2; ++i) {
            std::vector<double> values = two;
            values[static_cast<size_t>(i)] = v;
            Array a = Array::row(values);
            CallResult b = reusePlugin().call(1, {&a});
            EXPECT_EQ(b.id, "heapReuse:threshold") << v << " as threshold " << i + 1;
            EXPECT_EQ(b.message.rfind("threshold " + std::to_string(i + 1) + " is ", 0), 0u) << b.message;
        }
    }
    // The messages leave the plug-in's name to the host.
    EXPECT_NE(r.message.rfind("heapReuse", 0), 0u) << r.message;
}

TEST(HeapReuse, HostOperationsInOrder) {
    // Class checks of each input, its storage, its element count, then the
    // outputs: nothing after them but filling them.
    Array t = Array::row({1024 * kMiB, 1024 * kMiB});
    Array g = Array::scalar(0);
    CallResult r = reusePlugin().call(2, {&t, &g}, true);
    ASSERT_FALSE(r.rejected) << r.message;
    const std::vector<std::string> expected =
        joinLog({inputChecks(2), onEachInput({"mxGetPr"}, 2), onEachInput({"mxGetNumberOfElements"}, 2),
                 {"mxCreateDoubleMatrix_700(1,2,0)", "mxCreateDoubleMatrix_700(1,1,0)", "mxGetPr(new1)",
                  "mxGetPr(new2)"}});
    EXPECT_EQ(r.log, expected);
    // No input: only the output.
    r = reusePlugin().call(1, {}, true);
    ASSERT_FALSE(r.rejected) << r.message;
    EXPECT_EQ(r.log, (std::vector<std::string>{"mxCreateDoubleMatrix_700(1,2,0)", "mxGetPr(new1)"}));
}

TEST(HeapReuse, NothingIsSetWhenTheOutputCannotBeCreated) {
    // The outputs are made before the thresholds are touched, so a host that
    // fails the creation stops the call before anything changes.
    std::vector<Array> in = {Array::row({4096, 4096}), Array::scalar(1)};
    expectNothingWrittenWhenCreationFails(reusePlugin(), 2, in, "thresholds and give back");
}

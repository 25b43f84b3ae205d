// Each plug-in's error table (<name>/<name>Errors.h) against the error list
// in its help text (<name>/<name>.m): the same mnemonics, in the same order,
// with the same causes. The fuzz targets take their identifiers from the
// tables and tests/octave/testHelp.m reads them too, so no list can drift.
//
// And each table against its gateway: the table's order is the order in which
// the gateway rejects. A call that breaks row k and every later row it can
// (with every earlier row met) is rejected by row k, for every k.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "pluginTest.h"
#include "recordingPassLiteral.h"

#include "bufferLocation/bufferLocationErrors.h"
#include "heapReuse/heapReuseErrors.h"
#include "recordingPass/recordingPassErrors.h"
#include "recordingPass/recordingPassKernel.h"
#include "recurStream/recurStreamErrors.h"
#include "strokeGlyphs/strokeGlyphsErrors.h"
#include "traceEnvelope/traceEnvelopeErrors.h"
#include "unweave/unweaveErrors.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // mnemonic, cause

std::string squeezed(const std::string& text) {
    std::istringstream words(text);
    std::string word, out;
    while (words >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

template <size_t N>
Entries fromTable(const plugin::ErrorInfo (&table)[N]) {
    Entries entries;
    for (const plugin::ErrorInfo& e : table) entries.emplace_back(e.mnemonic, squeezed(e.cause));
    return entries;
}

// The "Errors" block of a help file: lines "%   <name>:<mnemonic>  <cause>",
// a cause running on over indented lines, up to the first blank comment line.
bool fromHelp(const std::string& dir, const std::string& name, Entries& entries) {
    std::ifstream file(std::string(SOURCE_DIR) + "/" + dir + "/" + name + ".m");
    if (!file) return false;
    std::string line;
    bool inBlock = false;
    const std::string prefix = name + ":";
    while (std::getline(file, line)) {
        const std::string text = squeezed(line.substr(line.find_first_not_of('%') == std::string::npos
                                                          ? line.size()
                                                          : line.find_first_not_of('%')));
        if (!inBlock) {
            inBlock = text.rfind("Errors (", 0) == 0;
            continue;
        }
        if (text.empty()) break;
        if (text.rfind(prefix, 0) == 0) {
            const size_t space = text.find(' ');
            entries.emplace_back(text.substr(prefix.size(), space - prefix.size()),
                                 space == std::string::npos ? "" : text.substr(space + 1));
        } else if (!entries.empty()) {
            entries.back().second += " " + text;
        }
    }
    return true;
}

template <size_t N>
void expectHelpMatches(const std::string& dir, const std::string& name, const plugin::ErrorInfo (&table)[N]) {
    SCOPED_TRACE(name);
    Entries help;
    if (!fromHelp(dir, name, help)) GTEST_SKIP() << "no source tree at " << SOURCE_DIR;
    EXPECT_EQ(help, fromTable(table));
}

template <size_t N>
void expectDistinctAndShared(const plugin::ErrorInfo (&table)[N]) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j) EXPECT_STRNE(table[i].mnemonic, table[j].mnemonic);
    // The shared checks in common/gateway.h reject with these two.
    EXPECT_STREQ(table[0].mnemonic, "inputCount");
    if (N > 1) {
        EXPECT_STREQ(table[1].mnemonic, "inputClass");
    }
}

TEST(ErrorTable, HelpTextsListTheTables) {
    expectHelpMatches("traceEnvelope", "traceEnvelope", traceEnvelope::kErrors);
    expectHelpMatches("unweave", "unweave", unweave::kErrors);
    expectHelpMatches("unweaveMapped", "unweaveMapped", unweave::kMappedErrors);
    expectHelpMatches("recurStream", "recurStream", recurStream::kErrors);
    expectHelpMatches("strokeGlyphs", "strokeGlyphs", strokeGlyphs::kErrors);
    expectHelpMatches("bufferLocation", "bufferLocation", bufferLocation::kErrors);
    expectHelpMatches("recordingPass", "recordingPass", recordingPass::kErrors);
    expectHelpMatches("heapReuse", "heapReuse", heapReuse::kErrors);
}

TEST(ErrorTable, MnemonicsAreDistinctAndStartWithTheSharedChecks) {
    expectDistinctAndShared(traceEnvelope::kErrors);
    expectDistinctAndShared(unweave::kMappedErrors);
    expectDistinctAndShared(recurStream::kErrors);
    expectDistinctAndShared(strokeGlyphs::kErrors);
    expectDistinctAndShared(bufferLocation::kErrors);
    expectDistinctAndShared(recordingPass::kErrors);
    expectDistinctAndShared(heapReuse::kErrors);
}

// ---- Rejection order --------------------------------------------------------

using mexhost::Array;
using mexhost::ArrayClass;

// A call's inputs; a fault that replaces an input keeps the old one alive in
// retired, so a view made of it by a fault applied before stays valid.
struct Call {
    explicit Call(std::vector<Array> inputs) : in(std::move(inputs)) {}
    std::vector<Array> in;
    std::vector<Array> retired;
    void replace(size_t k, Array a) {
        retired.push_back(std::move(in[k]));
        in[k] = std::move(a);
    }
    void dropLast() {
        retired.push_back(std::move(in.back()));
        in.pop_back();
    }
};
using Fault = std::function<void(Call&)>;

constexpr uintptr_t kProbe = 4096;  // the data location of arrays that are never read
constexpr size_t kTwoTo31 = size_t{1} << 31;

Array numbered(size_t rows, size_t cols) {
    std::vector<double> v(rows * cols);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i + 1);
    return Array::matrix(rows, cols, v);
}

// faults[k] breaks row k of table alone. Checks that, and that the good call
// with faults k, k+1, ... applied (last first, so each fault sees the inputs
// the later ones left) is rejected by row k: a gateway that checked a later
// row first would name that row instead. An empty fault stands for a row this
// platform gives the test no way to break; it is left out of both checks.
template <size_t N>
void expectRejectionOrder(const char* name, int nlhs, const std::function<Call()>& good,
                          const std::vector<Fault>& faults, const plugin::ErrorInfo (&table)[N]) {
    SCOPED_TRACE(name);
    ASSERT_EQ(faults.size(), N) << "one fault per row of the error table";
    const mexhost::Plugin& plugin = testing_support::loadPlugin(name);
    Call base = good();
    const mexhost::CallResult ok = plugin.call(nlhs, testing_support::pointers(base.in));
    ASSERT_FALSE(ok.rejected) << "the good call was rejected: " << ok.id << ": " << ok.message;
    for (size_t k = 0; k < N; ++k) {
        if (!faults[k]) continue;
        const std::string id = std::string(name) + ":" + table[k].mnemonic;
        Call alone = good();
        faults[k](alone);
        testing_support::expectRejected(plugin, nlhs, alone.in, id, "row " + std::to_string(k + 1) + " alone");
        Call fromHere = good();
        for (size_t j = N; j-- > k;)
            if (faults[j]) faults[j](fromHere);
        testing_support::expectRejected(plugin, nlhs, fromHere.in, id,
                                        "rows " + std::to_string(k + 1) + " to " + std::to_string(N));
    }
}

TEST(ErrorTable, TraceEnvelopeRejectsInTableOrder) {
    enum { SEG, COLS, SAMPLES, CHANNEL, GAIN, OFFSET };
    auto good = [] {
        return Call{{Array::zeros(8, 5), Array::row({1, 2, 3}), Array::row({1, 2, 3}), Array::scalar(1),
                     Array::scalar(1), Array::scalar(0)}};
    };
    const std::vector<Fault> faults = {
        [](Call& c) { c.dropLast(); },                                               // inputCount
        [](Call& c) { c.replace(CHANNEL, Array::ofClass(ArrayClass::Char, 1, 1)); },  // inputClass
        [](Call& c) { c.replace(SEG, Array::zeros(3, 5)); },                         // bufferShape
        [](Call& c) { c.replace(GAIN, Array::zeros(1, 0)); },                        // parameterLength
        [](Call& c) { c.replace(CHANNEL, Array::scalar(99)); },                      // channel
        [](Call& c) { c.replace(OFFSET, Array::view(c.in[SEG], 0, 1, 1)); },         // sharedStorage
        [](Call& c) { c.replace(SAMPLES, Array::row({1, 2})); },                     // listLength
        [](Call& c) { c.replace(COLS, Array::row({1, 99, 3})); },                    // columnValue
    };
    expectRejectionOrder("traceEnvelope", 0, good, faults, traceEnvelope::kErrors);
}

TEST(ErrorTable, RecurStreamRejectsInTableOrder) {
    enum { B, A, X, YH, XH };
    auto good = [] {
        return Call{{Array::row({1, 0.5}), Array::row({1, 0.25}), Array::zeros(4, 2), Array::zeros(1, 2),
                     Array::zeros(1, 2)}};
    };
    const std::vector<Fault> faults = {
        [](Call& c) { c.dropLast(); },                                              // inputCount
        [](Call& c) { c.replace(B, Array::ofClass(ArrayClass::Single, 1, 2)); },     // inputClass
        [](Call& c) { c.replace(YH, Array::zeros(0, 2)); },                         // order
        [](Call& c) { c.replace(X, Array::atAddress(kProbe, 1, kTwoTo31)); },       // inputSize
        [](Call& c) { c.replace(B, Array::row({1})); },                             // coefficientLength
        [](Call& c) { c.replace(YH, Array::zeros(1, 1)); },                         // historyShape
        [](Call& c) { c.replace(XH, Array::zeros(1, 1)); },                         // historyLength
    };
    expectRejectionOrder("recurStream", 1, good, faults, recurStream::kErrors);
}

TEST(ErrorTable, StrokeGlyphsRejectsInTableOrder) {
    enum { SEG, COL, CTR, TABLE, LIST, SCALE, OFFSET, POS, COLOUR };
    auto good = [] {
        return Call{{Array::zeros(4, 4), Array::zeros(6, 4), Array::scalar(0), numbered(4, 2), Array::row({1, 2}),
                     Array::row({1, 1}), Array::row({0, 0}), Array::scalar(0), Array::row({1, 0, 0})}};
    };
    const std::vector<Fault> faults = {
        [](Call& c) { c.dropLast(); },                                              // inputCount
        [](Call& c) { c.replace(CTR, Array::ofClass(ArrayClass::Char, 1, 1)); },     // inputClass
        [](Call& c) { c.replace(CTR, Array::zeros(0, 0)); },                        // parameterLength
        [](Call& c) { c.replace(LIST, Array::atAddress(kProbe, 1, kTwoTo31)); },    // inputSize
        [](Call& c) { c.replace(LIST, Array::zeros(0, 2)); },                       // listLength
        [](Call& c) { c.replace(SCALE, Array::view(c.in[SEG], 0, 1, 2)); },         // sharedStorage
        [](Call& c) { c.replace(LIST, Array::row({1, 9})); },                       // strokeNumber
        [](Call& c) { c.replace(CTR, Array::scalar(10)); },                         // recordIndex
    };
    expectRejectionOrder("strokeGlyphs", 0, good, faults, strokeGlyphs::kErrors);
}

TEST(ErrorTable, BufferLocationRejectsInTableOrder) {
    auto good = [] { return Call{{Array::scalar(1)}}; };
    const std::vector<Fault> faults = {
        [](Call& c) { c.dropLast(); },  // inputCount
    };
    expectRejectionOrder("bufferLocation", 1, good, faults, bufferLocation::kErrors);
}

TEST(ErrorTable, HeapReuseRejectsInTableOrder) {
    enum { THRESHOLDS, GIVE_BACK };
    // The thresholds a process without fixed ones is put back to (64 and 32
    // MiB), the memory not given back.
    auto good = [] { return Call{{Array::row({67108864, 33554432}), Array::scalar(0)}}; };
    const std::vector<Fault> faults = {
        {},                                                                               // inputCount: a null input
        [](Call& c) { c.replace(GIVE_BACK, Array::ofClass(ArrayClass::Int32, 1, 1)); },  // inputClass
        [](Call& c) { c.replace(GIVE_BACK, Array::zeros(0, 0)); },                       // parameterLength
        [](Call& c) { c.replace(THRESHOLDS, Array::row({-1, 4096})); },                  // threshold
    };
    expectRejectionOrder("heapReuse", 1, good, faults, heapReuse::kErrors);
}

// unweave's faults; unweaveMapped's are these and the map's two.
enum { DATA, MARKERS, FRAME, WEIGHT, LEVELS, MAP };
std::vector<Fault> unweaveFaults() {
    return {
        [](Call& c) { c.dropLast(); },                                                 // inputCount
        [](Call& c) { c.replace(FRAME, Array::ofClass(ArrayClass::Single, 1, 1)); },   // inputClass
        [](Call& c) { c.replace(WEIGHT, Array::zeros(1, 0)); },                       // parameterLength
        [](Call& c) { c.replace(FRAME, Array::scalar(2.5)); },                        // frameLength
        [](Call& c) { c.replace(DATA, Array::atAddress(kProbe, kTwoTo31, 1)); },      // inputSize
        [](Call& c) { c.replace(FRAME, Array::scalar(1073741824.0)); },               // outputSize
        [](Call& c) { c.replace(LEVELS, Array::zeros(0, 2)); },                       // listLength
        [](Call& c) { c.replace(LEVELS, Array::row({1, 2147483648.0})); },            // levelValue
        [](Call& c) { c.replace(DATA, numbered(7, 2)); },                             // rowCount
        [](Call& c) { c.replace(MARKERS, Array::row({0, 2, 0, 3, 0})); },             // markerLength
        [](Call& c) { c.replace(DATA, numbered(6, 1)); },                             // dataColumns
        [](Call& c) { c.replace(WEIGHT, Array::view(c.in[MARKERS], 5, 1, 1)); },      // sharedStorage
    };
}

Call unweaveCall() {
    return Call{{numbered(6, 2), Array::row({0, 2, 0, 3, 0, 0}), Array::scalar(3), Array::scalar(4),
                 Array::row({1, 2})}};
}

TEST(ErrorTable, UnweaveRejectsInTableOrder) {
    expectRejectionOrder("unweave", 1, unweaveCall, unweaveFaults(), unweave::kErrors);
}

TEST(ErrorTable, UnweaveMappedRejectsInTableOrder) {
    auto good = [] {
        Call c = unweaveCall();
        c.in.push_back(Array::row({3, 1, 2}));
        return c;
    };
    std::vector<Fault> faults = unweaveFaults();
    faults.push_back([](Call& c) { c.replace(MAP, Array::row({1, 2})); });     // mapLength
    faults.push_back([](Call& c) { c.replace(MAP, Array::row({1, 2, 4})); });  // mapValue
    expectRejectionOrder("unweaveMapped", 1, good, faults, unweave::kMappedErrors);
}

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end of the test.
struct ScratchFolder {
    ScratchFolder() {
        namespace fs = std::filesystem;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            const fs::path p =
                fs::temp_directory_path() / ("errorTableTest." + std::to_string(stamp) + "." + std::to_string(attempt));
            std::error_code error;
            if (fs::create_directory(p, error)) path = p.string();
        }
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    std::string path;
};

#if !defined(_WIN32)
// Runs body as an ordinary user: root opens every file whatever its
// permissions, so as root body runs in a child process that has become user
// 65534; its failures are printed there and counted here.
void asOrdinaryUser(const std::function<void()>& body) {
    if (geteuid() != 0) {
        body();
        return;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become an ordinary user; 1: a check failed (printed above)";
}
#endif

// recordingPass's last rows are the file's own, met only once every input has
// passed: a name that does not exist, a folder, a file the caller may not
// read, a name the system cannot open (a component longer than a file name
// may be), a file shorter than the frames the call reads. A read that fails
// once the file is open and long enough has no file the test can make, so
// that row is left out; so are the permission and open rows on Windows, whose
// access rules are not file modes and whose name limits differ.
TEST(ErrorTable, RecordingPassRejectsInTableOrder) {
    const char* suffix = std::getenv("PLUGIN_SUFFIX");
    if (suffix != nullptr && std::string(suffix) == ".mexw32") GTEST_SKIP() << "no recordingPass for 32-bit Windows";
    enum { FILE_NAME, RECORDING, CHANNELS, FRAMES, B, A, SEG, YH, XH, WORK, THREADS };
    const ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const int C = 4, T = 100, R = 16, K = 2, P = 2;
    const std::string good = folder.path + "/good.raw", shortFile = folder.path + "/short.raw",
                      unreadable = folder.path + "/unreadable.raw";
    recordingPass_literal::writeRecording(good, recordingPass_literal::signal(C, T, 1), 2);
    recordingPass_literal::writeRecording(shortFile, recordingPass_literal::signal(C, T / 2, 1), 2);
    recordingPass_literal::writeRecording(unreadable, recordingPass_literal::signal(C, T, 1), 2);
    const recordingPass_literal::Layout layout = recordingPass_literal::rawLayout(C, 2, T, {1.0});
    const std::vector<double> table = recordingPass_literal::channelTable(layout, {0, 1});
    std::vector<double> nanGain = table;
    nanGain[5 * K] = NAN;
    recordingPass::Job job{};
    job.recordBytes = 2 * C;
    job.records = T;
    job.table = table.data();
    job.groupChannels = K;
    job.recordFrames = 1;
    job.blockFrames = R;
    job.order = 1;
    job.columns = 10;
    job.threads = P;
    const size_t work = recordingPass::workElements(job);
    auto goodCall = [&] {
        return Call{{Array::text(good), Array::row({0, 2 * C, T}), Array::matrix(K, 7, table), Array::row({1, T, R}),
                     Array::row({0.5, 0.5}), Array::row({1, 0}), Array::zeros(4 * K, 10), Array::zeros(1, K),
                     Array::zeros(1, K), Array::zeros(work, 1), Array::scalar(P)}};
    };
    auto file = [](const std::string& path) { return [path](Call& c) { c.replace(FILE_NAME, Array::text(path)); }; };
    Fault permission, open;
#if !defined(_WIN32)
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    permission = file(unreadable);
    open = file(folder.path + "/" + std::string(300, 'x'));
#endif
    const std::vector<Fault> faults = {
        [](Call& c) { c.dropLast(); },                                                  // inputCount
        [](Call& c) { c.replace(B, Array::ofClass(ArrayClass::Single, 1, 2)); },        // inputClass
        [](Call& c) { c.replace(FILE_NAME, Array::row({47, 116})); },                  // path
        [](Call& c) { c.replace(WORK, Array::atAddress(kProbe, kTwoTo31, 1)); },        // inputSize
        [](Call& c) { c.replace(RECORDING, Array::row({0, 0, T})); },                  // recording
        [](Call& c) { c.replace(CHANNELS, Array::zeros(K, 6)); },                      // channels
        [nanGain](Call& c) { c.replace(CHANNELS, Array::matrix(K, 7, nanGain)); },     // scale
        [](Call& c) { c.replace(FRAMES, Array::row({50, 52, R})); },                   // frames
        [](Call& c) { c.replace(B, Array::row({1, 0, 0})); },                          // filter
        [](Call& c) { c.replace(SEG, Array::zeros(4, 10)); },                          // segments
        [](Call& c) { c.replace(XH, Array::zeros(1, 1)); },                            // history
        [](Call& c) { c.replace(THREADS, Array::scalar(0)); },                         // threads
        [work](Call& c) { c.replace(WORK, Array::zeros(work - 1, 1)); },               // workSize
        [](Call& c) { c.replace(YH, Array::view(c.in[SEG], 0, 1, K)); },               // sharedStorage
        file(folder.path + "/none.raw"),                                               // missing
        file(folder.path),                                                             // directory
        permission,                                                                    // permission
        open,                                                                          // open
        file(shortFile),                                                               // truncated
        Fault(),                                                                       // read
    };
#if defined(_WIN32)
    expectRejectionOrder("recordingPass", 0, goodCall, faults, recordingPass::kErrors);
#else
    asOrdinaryUser([&] { expectRejectionOrder("recordingPass", 0, goodCall, faults, recordingPass::kErrors); });
#endif
}

}  // namespace

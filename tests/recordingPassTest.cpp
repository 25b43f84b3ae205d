// recordingPass through the embedded host: a raw recording written here,
// read, filtered and reduced in calls over stretches of frames, against the
// plain loops over the whole recording at once (one literal direct form I
// filter and one literal envelope call per channel); every format, a
// per-channel scale, block sizes, thread counts and stretch splits; and
// every way a call is refused, with nothing written.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pluginTest.h"
#include "recordingPass/recordingPassKernel.h"
#include "recordingPassLiteral.h"

namespace {

using mexhost::Array;
using testing_support::expectRejected;
using testing_support::loadPlugin;
using testing_support::sameBits;

// A recording file in a folder of its own, removed with the fixture.
class RecordingPass : public ::testing::Test {
protected:
    // A new folder under the system's temporary folder (Linux, and Windows
    // under Wine), named by the clock and tried again while the name is taken.
    void SetUp() override {
        namespace fs = std::filesystem;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) {
            const fs::path p = fs::temp_directory_path() /
                               ("recordingPassTest." + std::to_string(stamp) + "." + std::to_string(attempt));
            std::error_code error;
            if (fs::create_directory(p, error)) folder = p.string();
        }
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override {
        for (const std::string& f : files) std::remove(f.c_str());
        std::error_code error;
        std::filesystem::remove(folder, error);
    }
    // Writes C-by-T values (frame after frame) in the format of bps bytes.
    std::string write(const std::vector<double>& v, int bps, const std::string& name = "rec.raw") {
        const std::string path = folder + "/" + name;
        recordingPass_literal::writeRecording(path, v, bps);
        files.push_back(path);
        return path;
    }
    std::string folder;
    std::vector<std::string> files;
};

struct Call {
    std::string path;
    int C, bps, T, c0, K, W, R, P;
    std::vector<double> scale, b, a;
};

size_t workSize(const Call& c) {
    return recordingPass::workElements(c.R, c.C, c.bps, c.K, c.P < c.K ? c.P : c.K);
}

// The inputs of one call over frames first..first+count-1 (from 1), with
// the state arrays given.
// Arrays are moved in: a copy of a host array is deep, and the state arrays
// given as views must stay views of the caller's storage.
std::vector<Array> inputs(const Call& c, double first, double count, Array seg, Array yh, Array xh, Array work) {
    std::vector<Array> in;
    in.push_back(Array::text(c.path));
    for (Array& a : std::vector<Array>{Array::row({double(c.C), double(c.bps), double(c.T)}), Array::row(c.scale),
                    Array::row({double(c.c0 + 1), double(c.c0 + c.K)}), Array::row({first, count, double(c.R)}),
                    Array::row(c.b), Array::row(c.a)})
        in.push_back(std::move(a));
    in.push_back(std::move(seg));
    in.push_back(std::move(yh));
    in.push_back(std::move(xh));
    in.push_back(std::move(work));
    in.push_back(Array::scalar(c.P));
    return in;
}

// Runs the pass over the whole recording in stretches cut at the given
// frames; returns the segment buffer.
std::vector<double> runPass(const Call& c, const std::vector<int>& cuts) {
    const mexhost::Plugin& plugin = loadPlugin("recordingPass");
    std::vector<double> init(static_cast<size_t>(4) * c.K * c.W, 0.0);
    for (size_t i = 1; i < init.size(); i += 2) init[i] = NAN;
    const int N = static_cast<int>(c.b.size()) - 1;
    // The state lives in these arrays from call to call; the inputs are views.
    Array seg = Array::matrix(4 * c.K, c.W, init);
    Array yh = Array::zeros(N > 0 ? N : 0, c.K), xh = Array::zeros(N > 0 ? N : 0, c.K);
    Array work = Array::zeros(workSize(c), 1);
    int first = 1;
    auto share = [](const Array& a) { return a.size() == 0 ? Array::zeros(a.rows(), a.cols()) : Array::view(a, 0, a.rows(), a.cols()); };
    std::vector<int> ends = cuts;
    ends.push_back(c.T);
    for (int end : ends) {
        std::vector<Array> in = inputs(c, first, end - first + 1, share(seg), share(yh), share(xh), share(work));
        mexhost::CallResult r = plugin.call(1, testing_support::pointers(in));
        EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
        first = end + 1;
    }
    return seg.values();
}

TEST_F(RecordingPass, EqualsThePlainLoopsForEveryFormatBlockThreadCountAndSplit) {
    const int C = 7, T = 613;
    const std::vector<std::vector<std::vector<double>>> filters{{{}, {}}, {{0.25, 0.5, -0.25}, {1.25, -0.5, 0.125}}};
    for (int bps : {2, 4, 8}) {
        const std::vector<double> v = recordingPass_literal::signal(C, T, bps);
        const std::string path = write(v, bps, "rec" + std::to_string(bps) + ".raw");
        for (const auto& flt : filters)
            for (const std::vector<double>& scale :
                 {std::vector<double>{1.0}, std::vector<double>{0.5}, std::vector<double>{1, 0.5, -2, 0.1, 1, 3, 0.25}})
                for (int W : {1, 40, 1000}) {
                    const std::vector<double> want = recordingPass_literal::plainLoops(v, bps, C, T, T, 1, 5, scale, flt[0], flt[1], W);
                    for (int R : {1, 17, 613}) {
                        // Nine threads (five channels: five threads) not with
                        // blocks of one frame: two barriers a frame on five
                        // threads took minutes under Wine.
                        for (int P : {1, 2, 9}) {
                            if (P == 9 && R == 1) continue;
                            SCOPED_TRACE("bytes " + std::to_string(bps) + ", W " + std::to_string(W) + ", R " +
                                         std::to_string(R) + ", threads " + std::to_string(P) + ", filter order " +
                                         std::to_string(flt[0].size()));
                            const Call call{path, C, bps, T, 1, 5, W, R, P, scale, flt[0], flt[1]};
                            EXPECT_TRUE(sameBits(runPass(call, {}), want));
                            if (P == 2) {
                                EXPECT_TRUE(sameBits(runPass(call, {1, 300, 301}), want));
                            }
                        }
                    }
                }
    }
}

// Many channels on a thread and long blocks: each block is converted,
// filtered and reduced in several steps of frames (recordingPassKernel.h's
// stepFrames: 520 frames for 66 channels on one thread and for 33 on each
// of two), the column shared by two steps carried as between blocks; a
// block of 1100 frames then ends with one of 400 frames in one step.
TEST_F(RecordingPass, BlocksInStepsGiveThePlainLoopsBits) {
    const int C = 70, T = 1500;
    const std::vector<double> v = recordingPass_literal::signal(C, T, 5);
    const std::string path = write(v, 2);
    const std::vector<double> scale{0.5};
    // The biquad, and no filter: then each run of frames in one column is
    // reduced from its raw samples (seven columns: runs of 214 frames).
    using Filter = std::pair<std::vector<double>, std::vector<double>>;
    for (const auto& [b, a] : {Filter{{0.25, 0.5, -0.25}, {1.25, -0.5, 0.125}}, Filter{{}, {}}}) {
        for (int W : {7, 1500}) {
            const std::vector<double> want = recordingPass_literal::plainLoops(v, 2, C, T, T, 2, 66, scale, b, a, W);
            for (int R : {1100, 1500}) {
                for (int P : {1, 2}) {
                    SCOPED_TRACE("W " + std::to_string(W) + ", R " + std::to_string(R) + ", threads " + std::to_string(P) +
                                 ", filter coefficients " + std::to_string(b.size()));
                    ASSERT_LT(2 * recordingPass::stepFrames(R, 66 / P), R);
                    const Call call{path, C, 2, T, 2, 66, W, R, P, scale, b, a};
                    EXPECT_TRUE(sameBits(runPass(call, {}), want));
                    EXPECT_TRUE(sameBits(runPass(call, {333}), want));
                }
            }
        }
    }
}

// The kernel called directly with each way its threads get their frames
// (each reading every frame, the reading shared, and the choice between
// the two made by timing slices of the call), over thread counts, blocks
// whose slots hold one frame or whole steps, and splits into calls: every
// one gives the plain loops' bits.
struct KernelCall {
    int C, T, c0, K, W, R, P;
    recordingPass::Sharing way;
};

std::vector<double> runKernel(const std::string& path, const KernelCall& c, const std::vector<double>& b,
                              const std::vector<double>& a, const std::vector<int>& cuts,
                              recordingPass::FileStatus& status) {
    recordingPass::RecordingFile file;
    status = file.open(path.c_str());
    std::vector<double> seg(static_cast<size_t>(4) * c.K * c.W, 0.0);
    for (size_t i = 1; i < seg.size(); i += 2) seg[i] = NAN;
    if (status != recordingPass::FileStatus::Ok) return seg;
    const int N = static_cast<int>(b.size()) - 1;
    std::vector<double> yh(static_cast<size_t>(N) * c.K, 0.0), xh(yh);
    std::vector<double> work(recordingPass::workElements(c.R, c.C, 2, c.K, c.P));
    const double scale = 0.5;
    int first = 0;
    std::vector<int> ends = cuts;
    ends.push_back(c.T);
    for (int end : ends) {
        recordingPass::Job job{c.C,      2,        c.T,         c.c0,      c.K,       first,     end - first,
                               c.R,      &scale,   false,       b.data(),  a.data(),  N,         seg.data(),
                               seg.size(), c.W,    yh.data(),   xh.data(), work.data(), c.P,     c.way};
        status = recordingPass::run(job, file).status;
        if (status != recordingPass::FileStatus::Ok) break;
        first = end;
    }
    return seg;
}

TEST_F(RecordingPass, EveryWayOfSharingTheReadingGivesThePlainLoopsBits) {
    const int C = 70, T = 3000;
    const std::vector<double> v = recordingPass_literal::signal(C, T, 9);
    const std::string path = write(v, 2);
    const std::vector<double> b{0.25, 0.5, -0.25}, a{1.25, -0.5, 0.125};
    using recordingPass::Sharing;
    for (int W : {7, 3000}) {
        const std::vector<double> want = recordingPass_literal::plainLoops(v, 2, C, T, T, 2, 66, {0.5}, b, a, W);
        // R = 7 on 5 threads: 5 slots of one frame, read as they are worked
        // on; R = 20: 2 slots a thread, read ahead; R = 4400 on 2 threads:
        // 4 slots of 1100 frames, each worked on in steps of 520.
        for (const auto& [R, P] : std::vector<std::pair<int, int>>{{7, 5}, {20, 2}, {20, 3}, {4400, 2}, {4400, 1}}) {
            for (Sharing way : {Sharing::OwnReads, Sharing::SharedReads, Sharing::Choose}) {
                SCOPED_TRACE("W " + std::to_string(W) + ", R " + std::to_string(R) + ", threads " +
                             std::to_string(P) + ", way " + std::to_string(static_cast<int>(way)));
                recordingPass::FileStatus status;
                EXPECT_TRUE(sameBits(runKernel(path, {C, T, 2, 66, W, R, P, way}, b, a, {}, status), want));
                EXPECT_EQ(status, recordingPass::FileStatus::Ok);
                EXPECT_TRUE(sameBits(runKernel(path, {C, T, 2, 66, W, R, P, way}, b, a, {333, 2001}, status), want));
            }
        }
    }
    ASSERT_GT(2 * recordingPass::stepFrames(1100, 33), 0);
    ASSERT_LT(2 * recordingPass::stepFrames(1100, 33), 1100);
}

// A file cut short after it was opened: every thread stops at the failed
// read (the threads that wait for the failed block too) and the call
// reports it, however the reading is shared.
TEST_F(RecordingPass, ReadFailingInsideACallStopsEveryThread) {
    const int C = 70, T = 3000;
    const std::string path = write(recordingPass_literal::signal(C, T, 3), 2);
    const std::vector<double> b{0.5, -0.5}, a{1, -0.75};
    using recordingPass::Sharing;
    for (Sharing way : {Sharing::OwnReads, Sharing::SharedReads, Sharing::Choose}) {
        for (int P : {1, 2, 3}) {
            SCOPED_TRACE("threads " + std::to_string(P) + ", way " + std::to_string(static_cast<int>(way)));
            recordingPass::RecordingFile file;
            ASSERT_EQ(file.open(path.c_str()), recordingPass::FileStatus::Ok);
            std::filesystem::resize_file(path, static_cast<uintmax_t>(C) * 2 * 1234);
            const int K = 66, R = 20;
            std::vector<double> seg(static_cast<size_t>(4) * K * 5, 0.0), yh(K, 0.0), xh(K, 0.0);
            std::vector<double> work(recordingPass::workElements(R, C, 2, K, P));
            const double scale = 1;
            recordingPass::Job job{C, 2, T, 2, K, 0, T, R, &scale, false, b.data(), a.data(), 1, seg.data(),
                                   seg.size(), 5, yh.data(), xh.data(), work.data(), P, way};
            const recordingPass::Outcome o = recordingPass::run(job, file);
            EXPECT_EQ(o.status, recordingPass::FileStatus::Truncated);
            // The failed read is one that reaches past the end: a block's
            // (at channel 2 of a frame, at most 20 frames before it; with
            // the reading shared, a thread reading ahead may fail first).
            const uint64_t frame = (o.offset / 2 - 2) / C;
            EXPECT_EQ(o.offset, (frame * C + 2) * 2);
            EXPECT_GT(frame + 20, 1234u);
            write(recordingPass_literal::signal(C, T, 3), 2);
        }
    }
}

TEST_F(RecordingPass, GroupSplitsGiveTheWholeGroupsBits) {
    const int C = 9, T = 400;
    const std::vector<double> v = recordingPass_literal::signal(C, T, 11);
    const std::string path = write(v, 2);
    const std::vector<double> b{0.5, -0.5}, a{1, -0.75}, scale{0.25};
    const Call whole{path, C, 2, T, 0, 9, 50, 64, 3, scale, b, a};
    const std::vector<double> all = runPass(whole, {});
    // Channels 4..6 alone: rows 4*3 .. 4*6-1 of every column of the whole.
    const Call part{path, C, 2, T, 3, 3, 50, 33, 2, scale, b, a};
    const std::vector<double> got = runPass(part, {200});
    std::vector<double> rows;
    for (int col = 0; col < 50; ++col)
        for (int r = 12; r < 24; ++r) rows.push_back(all[static_cast<size_t>(col) * 36 + r]);
    EXPECT_TRUE(sameBits(got, rows));
}

// The raw block taken apart by every instruction set this processor runs
// against the plain loops written here: int16 channel columns times a
// scale (one for all, or each channel's own, negative and fractional
// among them), and each channel's smallest and largest sample. Channel
// counts around the vector widths (8 and 16 channels, groups of 64) and
// frame counts around the 8-frame blocks and 64-frame tiles; samples of
// the whole int16 range, its two ends included.
TEST(SampleBlocks, EveryInstructionSetGivesThePlainLoopsBits) {
    const int C = 150, rowsMax = 200;
    std::vector<int16_t> raw(static_cast<size_t>(C) * rowsMax);
    uint32_t state = 12345;
    for (int16_t& v : raw) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int16_t>(state >> 16);
    }
    raw[7] = -32768;
    raw[C + 9] = 32767;
    // Channels 1 .. k of each frame (k <= C - 1); each channel's own
    // scale from the second element on.
    std::vector<double> scales(C);
    for (int h = 0; h < C; ++h) scales[h] = (h % 3 == 0 ? -1.0 : 1.0) * (0.1 + h * 0.37);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    for (plugin::InstructionSet set : plugin::kInstructionSets) {
        if (!plugin::processorHas(set)) continue;
        for (int k : {1, 5, 8, 16, 37, 64, 80, 130, 149})
            for (int rows : {1, 7, 8, 65, 200})
                for (bool perChannel : {false, true}) {
                    SCOPED_TRACE(std::string(plugin::instructionSetName(set)) + ", " + std::to_string(k) +
                                 " channels, " + std::to_string(rows) + " frames");
                    const double* scale = perChannel ? scales.data() + 1 : scales.data();
                    std::vector<double> got(static_cast<size_t>(k) * rows, -1.0), want(got.size());
                    for (int h = 0; h < k; ++h)
                        for (int r = 0; r < rows; ++r)
                            want[static_cast<size_t>(h) * rows + r] =
                                static_cast<double>(raw[static_cast<size_t>(r) * C + 1 + h]) * scale[perChannel ? h : 0];
                    recordingPass::convertWith(set, 2, bytes + 2, C, rows, k, scale, perChannel, got.data());
                    EXPECT_TRUE(sameBits(got, want));
                    if (perChannel) continue;
                    std::vector<int16_t> lo(k, 0), hi(k, 0), wantLo(k, 32767), wantHi(k, -32768);
                    for (int h = 0; h < k; ++h)
                        for (int r = 0; r < rows; ++r) {
                            const int16_t v = raw[static_cast<size_t>(r) * C + 1 + h];
                            wantLo[h] = std::min(wantLo[h], v);
                            wantHi[h] = std::max(wantHi[h], v);
                        }
                    recordingPass::extremesWith(set, bytes + 2, C, rows, k, lo.data(), hi.data());
                    EXPECT_EQ(lo, wantLo);
                    EXPECT_EQ(hi, wantHi);
                }
    }
}

TEST_F(RecordingPass, RefusedCallsWriteNothing) {
    const int C = 4, T = 100;
    const std::string path = write(recordingPass_literal::signal(C, T, 3), 2);
    const Call c{path, C, 2, T, 0, 2, 10, 16, 2, {1.0}, {0.5, 0.5}, {1, 0}};
    const mexhost::Plugin& plugin = loadPlugin("recordingPass");
    const Array seg = Array::zeros(8, 10), yh = Array::zeros(1, 2), xh = Array::zeros(1, 2),
                work = Array::zeros(workSize(c), 1);
    auto with = [&](int k, Array replacement) {
        std::vector<Array> in = inputs(c, 1, T, seg, yh, xh, work);
        in[static_cast<size_t>(k)] = std::move(replacement);
        return in;
    };
    expectRejected(plugin, 0, {Array::text(path)}, "recordingPass:inputCount");
    expectRejected(plugin, 0, with(2, Array::ofClass(mexhost::ArrayClass::Single, 1, 1)), "recordingPass:inputClass");
    expectRejected(plugin, 0, with(0, Array::row({47, 116})), "recordingPass:path");
    expectRejected(plugin, 0, with(1, Array::row({4, 3, 100})), "recordingPass:recording");
    expectRejected(plugin, 0, with(2, Array::row({1, 2})), "recordingPass:scale");
    expectRejected(plugin, 0, with(2, Array::scalar(NAN)), "recordingPass:scale");
    expectRejected(plugin, 0, with(3, Array::row({3, 5})), "recordingPass:channels");
    expectRejected(plugin, 0, with(4, Array::row({50, 52, 16})), "recordingPass:frames");
    expectRejected(plugin, 0, with(4, Array::row({1, 10, 0})), "recordingPass:frames");
    expectRejected(plugin, 0, with(6, Array::row({1, 0, 0})), "recordingPass:filter");
    expectRejected(plugin, 0, with(6, Array::row({0, 1})), "recordingPass:filter");
    expectRejected(plugin, 0, with(7, Array::zeros(4, 10)), "recordingPass:segments");
    expectRejected(plugin, 0, with(9, Array::zeros(1, 1)), "recordingPass:history");
    expectRejected(plugin, 0, with(11, Array::scalar(0)), "recordingPass:threads");
    expectRejected(plugin, 0, with(10, Array::zeros(workSize(c) - 1, 1)), "recordingPass:workSize");
    {
        std::vector<Array> in = inputs(c, 1, T, seg, yh, xh, work);
        in[8] = Array::view(in[7], 0, 1, 2);  // the output history inside the segment buffer
        expectRejected(plugin, 0, in, "recordingPass:sharedStorage");
    }
    expectRejected(plugin, 0, with(0, Array::text(path + ".missing")), "recordingPass:missing");
    expectRejected(plugin, 0, with(0, Array::text(folder)), "recordingPass:directory");
    // Described as longer than the file: refused before anything is written.
    {
        std::vector<Array> in = with(1, Array::row({4, 2, 101}));
        in[4] = Array::row({1, 101, 16});
        expectRejected(plugin, 0, in, "recordingPass:truncated");
    }
}

#if !defined(_WIN32)
// A file the caller may not read. Root reads every file, so as root the
// call runs in a child process that has become an ordinary user. (Not on
// Windows: its access rules are not file modes, and Wine gives its programs
// the Linux user's rights.)
TEST_F(RecordingPass, UnreadableFileIsRefused) {
    const std::string path = write(recordingPass_literal::signal(2, 10, 1), 2);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const Call c{path, 2, 2, 10, 0, 1, 4, 4, 1, {1.0}, {}, {}};
    auto attempt = [&]() {
        const Array seg = Array::zeros(4, 4), none = Array::zeros(0, 0), work = Array::zeros(workSize(c), 1);
        mexhost::CallResult r =
            loadPlugin("recordingPass").call(0, testing_support::pointers(inputs(c, 1, 10, seg, none, none, work)));
        return r.rejected && r.id == "recordingPass:permission" && r.message.find("permission denied") != std::string::npos;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(attempt());
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(attempt() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become an ordinary user; 1: not refused as permission";
}
#endif

}  // namespace

// recordingPass through the embedded host: recordings written here byte by
// byte through a layout (raw interleaved frames; records holding several
// samples of each channel at different rates, as EDF and BDF store them;
// channels stored one after another, as a vectorized file does; every
// sample type in both byte orders, a header, gains and offsets), read,
// filtered and reduced in calls over stretches of frames, against the plain
// loops over the whole recording at once (tests/recordingPassLiteral.h: one
// literal direct form I filter and one literal envelope call per channel);
// block sizes, thread counts and stretch splits; the work size the pass
// answers; and every way a call is refused, with nothing written.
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
using recordingPass_literal::ChannelSpec;
using recordingPass_literal::Layout;
using testing_support::expectRejected;
using testing_support::loadPlugin;
using testing_support::sameBits;

// Recording files in a folder of their own, removed with the fixture.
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
    std::string writeBytes(const std::vector<unsigned char>& bytes, const std::string& name) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(recordingPass_literal::writeFile(path, bytes));
        files.push_back(path);
        return path;
    }
    std::string folder;
    std::vector<std::string> files;
};

// One channel group of a layout, and how the pass goes over it.
struct Call {
    std::string path;
    Layout layout;
    std::vector<int> group;  // indices into layout.channels
    int W, R, P;
    std::vector<double> b, a;
};

int64_t framesOf(const Call& c) {
    int64_t F = 0;
    for (int g : c.group) F = std::max(F, c.layout.channels[static_cast<size_t>(g)].count);
    return c.layout.records * F;
}

// The inputs of one call over frames first..first+count-1 (from 1), with
// the state arrays given. Arrays are moved in: a copy of a host array is
// deep, and the state arrays given as views must stay views of the
// caller's storage.
std::vector<Array> inputs(const Call& c, double first, double count, Array seg, Array yh, Array xh, Array work) {
    const Layout& L = c.layout;
    std::vector<Array> in;
    in.push_back(Array::text(c.path));
    in.push_back(Array::row({double(L.header), double(L.recordBytes), double(L.records)}));
    in.push_back(Array::matrix(c.group.size(), 7, recordingPass_literal::channelTable(L, c.group)));
    in.push_back(Array::row({first, count, double(c.R)}));
    in.push_back(Array::row(c.b));
    in.push_back(Array::row(c.a));
    in.push_back(std::move(seg));
    in.push_back(std::move(yh));
    in.push_back(std::move(xh));
    in.push_back(std::move(work));
    in.push_back(Array::scalar(c.P));
    return in;
}

// The work size the pass answers to a call with an empty work array.
size_t askWork(const Call& c) {
    const int K = static_cast<int>(c.group.size()), N = static_cast<int>(c.b.size()) - 1;
    const Array seg = Array::zeros(4 * K, c.W), yh = Array::zeros(N > 0 ? N : 0, K), xh = yh;
    mexhost::CallResult r = loadPlugin("recordingPass")
                                .call(1, testing_support::pointers(inputs(c, 1, 0, seg, yh, xh, Array::zeros(0, 0))));
    EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
    if (r.rejected || r.outputs.empty() || r.outputs[0].size() != 1) return 0;
    return static_cast<size_t>(r.outputs[0].values()[0]);
}

// Runs the pass over the whole recording in stretches cut at the given
// frames; returns the segment buffer.
std::vector<double> runPass(const Call& c, const std::vector<int64_t>& cuts) {
    const mexhost::Plugin& plugin = loadPlugin("recordingPass");
    const int K = static_cast<int>(c.group.size());
    std::vector<double> init(static_cast<size_t>(4) * K * c.W, 0.0);
    for (size_t i = 1; i < init.size(); i += 2) init[i] = NAN;
    const int N = static_cast<int>(c.b.size()) - 1;
    // The state lives in these arrays from call to call; the inputs are views.
    Array seg = Array::matrix(4 * K, c.W, init);
    Array yh = Array::zeros(N > 0 ? N : 0, K), xh = Array::zeros(N > 0 ? N : 0, K);
    Array work = Array::zeros(askWork(c), 1);
    auto share = [](const Array& a) {
        return a.size() == 0 ? Array::zeros(a.rows(), a.cols()) : Array::view(a, 0, a.rows(), a.cols());
    };
    int64_t first = 1;
    std::vector<int64_t> ends = cuts;
    ends.push_back(framesOf(c));
    for (int64_t end : ends) {
        std::vector<Array> in = inputs(c, double(first), double(end - first + 1), share(seg), share(yh), share(xh),
                                       share(work));
        mexhost::CallResult r = plugin.call(1, testing_support::pointers(in));
        EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
        first = end + 1;
    }
    return seg.values();
}

std::vector<int> range(int from, int count) {
    std::vector<int> g;
    for (int h = 0; h < count; ++h) g.push_back(from + h);
    return g;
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
                    const std::vector<double> want =
                        recordingPass_literal::plainLoops(v, bps, C, T, T, 1, 5, scale, flt[0], flt[1], W);
                    for (int R : {1, 17, 613}) {
                        // Nine threads (five channels: five threads) not with
                        // blocks of one frame: two barriers a frame on five
                        // threads took minutes under Wine.
                        for (int P : {1, 2, 9}) {
                            if (P == 9 && R == 1) continue;
                            SCOPED_TRACE("bytes " + std::to_string(bps) + ", W " + std::to_string(W) + ", R " +
                                         std::to_string(R) + ", threads " + std::to_string(P) + ", filter order " +
                                         std::to_string(flt[0].size()));
                            const Call call{path, recordingPass_literal::rawLayout(C, bps, T, scale), range(1, 5), W, R,
                                            P, flt[0], flt[1]};
                            EXPECT_TRUE(sameBits(runPass(call, {}), want));
                            if (P == 2) {
                                EXPECT_TRUE(sameBits(runPass(call, {1, 300, 301}), want));
                            }
                        }
                    }
                }
    }
}

// Layouts other than raw frames, each against the plain loop over its
// bytes, for blocks within a record and of several records, 1 to 3
// threads, calls split anywhere, the biquad and no filter, and few and
// many columns (a sample a column, and many samples a column, where
// integer samples with no filter take the extremes of each run).
struct LayoutCase {
    const char* name;
    Layout layout;
    std::vector<int> group;
};

std::vector<LayoutCase> layoutCases() {
    std::vector<LayoutCase> cases;
    // EDF: 30 records of three signals of 8, 4 and 2 samples (a 10-byte
    // annotation-like signal after them that no channel reads), int16
    // little endian, after a 256-byte header; gains and offsets as a
    // physical range gives them, one gain negative, one offset 0.
    {
        Layout L{256, 2 * (8 + 4 + 2) + 10, 30, {}};
        L.channels = {ChannelSpec{0, 2, 8, 1, false, 0.125, 12.5},    //
                      ChannelSpec{16, 2, 4, 1, false, -2.0, 0.0},     //
                      ChannelSpec{24, 2, 2, 1, false, 0.3, -1.25}};
        cases.push_back({"EDF, three rates", L, {2, 0, 1}});
    }
    // BDF: int24 little endian, 20 records of 6 and 3 samples.
    {
        Layout L{768, 3 * (6 + 3), 20, {}};
        L.channels = {ChannelSpec{0, 3, 6, 2, false, 0.03125, 0.0}, ChannelSpec{18, 3, 3, 2, false, 1e-3, 7.0}};
        cases.push_back({"BDF, int24 little endian", L, {0, 1}});
    }
    // The same shape big endian (int24), with int32, float32 and float64
    // big-endian channels beside them and a header of an odd size.
    {
        Layout L{1, 3 * 5 + 4 * 5 + 4 * 5 + 8 * 5, 12, {}};
        L.channels = {ChannelSpec{0, 3, 5, 2, true, 0.5, 0.0}, ChannelSpec{15, 4, 5, 3, true, 1.0 / 1024, -3.0},
                      ChannelSpec{35, 4, 5, 4, true, -1.5, 0.0}, ChannelSpec{55, 8, 5, 5, true, 1.0, 0.25}};
        cases.push_back({"every type big endian", L, {3, 1, 0, 2}});
    }
    // The little-endian types interleaved in frames of 1 sample each, with
    // the stride of a frame.
    {
        Layout L{6, 2 + 3 + 4 + 4 + 8, 200, {}};
        L.channels = {ChannelSpec{0, 0, 1, 1, false, 1.0, 0.0}, ChannelSpec{2, 0, 1, 2, false, 0.5, 1.0},
                      ChannelSpec{5, 0, 1, 3, false, 2.0, 0.0}, ChannelSpec{9, 0, 1, 4, false, 1.0, 0.0},
                      ChannelSpec{13, 0, 1, 5, false, 3.0, -2.0}};
        cases.push_back({"frames of every type", L, {4, 3, 2, 1, 0}});
    }
    // Vectorized: one record, each channel's 240 samples after the other's,
    // int16 big endian.
    {
        Layout L{0, 3 * 240 * 2, 1, {}};
        for (int c = 0; c < 3; ++c)
            L.channels.push_back(ChannelSpec{int64_t{c} * 480, 2, 240, 1, true, 0.1 * (c + 1), c == 1 ? 100.0 : 0.0});
        cases.push_back({"vectorized", L, {1, 2}});
    }
    // Records larger than a block (recordingPassKernel.h's kLeastReadFrames,
    // 32768 frames): 2 records of 40000 samples of each of 3 channels in
    // turn, int16 little endian; a block holds part of a record, and each
    // channel's samples in it are read apart (the span of channels 1 and
    // 3 holds channel 2's too).
    {
        Layout L{0, 3 * 40000 * 2, 2, {}};
        for (int c = 0; c < 3; ++c)
            L.channels.push_back(ChannelSpec{int64_t{c} * 80000, 2, 40000, 1, false, 0.5, 0.0});
        cases.push_back({"records larger than a block", L, {2, 0}});
    }
    // Raw int16 frames of 9 channels, picked in any order, one twice.
    {
        Layout L{0, 18, 300, {}};
        for (int c = 0; c < 9; ++c) L.channels.push_back(ChannelSpec{2 * c, 0, 1, 1, false, 0.5, 0.0});
        cases.push_back({"raw channels in any order", L, {7, 2, 3, 4, 2, 0}});
    }
    return cases;
}

TEST_F(RecordingPass, EveryLayoutEqualsThePlainLoop) {
    const std::vector<std::vector<std::vector<double>>> filters{{{}, {}}, {{0.25, 0.5, -0.25}, {1.25, -0.5, 0.125}}};
    int fileNumber = 0;
    for (const LayoutCase& lc : layoutCases()) {
        const Layout& L = lc.layout;
        std::vector<std::vector<double>> numbers;
        for (size_t h = 0; h < L.channels.size(); ++h)
            numbers.push_back(recordingPass_literal::numbersFor(L.channels[h].type, L.records * L.channels[h].count,
                                                                static_cast<int>(h) + 3));
        const std::vector<unsigned char> bytes = recordingPass_literal::image(L, numbers);
        const std::string path = writeBytes(bytes, "layout" + std::to_string(fileNumber++) + ".dat");
        Call call{path, L, lc.group, 0, 0, 0, {}, {}};
        const int64_t T = framesOf(call);
        for (const auto& flt : filters)
            for (int W : {3, 700}) {
                const std::vector<double> want = recordingPass_literal::plainLoops(bytes, L, lc.group, flt[0], flt[1], W);
                for (int R : {1, 5, 64, 4000})
                    for (int P : {1, 2, 3}) {
                        if (P > R) continue;
                        SCOPED_TRACE(std::string(lc.name) + ", W " + std::to_string(W) + ", R " + std::to_string(R) +
                                     ", threads " + std::to_string(P) + ", filter order " +
                                     std::to_string(flt[0].size()));
                        call.W = W;
                        call.R = R;
                        call.P = P;
                        call.b = flt[0];
                        call.a = flt[1];
                        EXPECT_TRUE(sameBits(runPass(call, {}), want));
                        EXPECT_TRUE(sameBits(runPass(call, {T / 3, T / 3 + 1, T - 2}), want));
                    }
            }
    }
}

// Many channels on a thread and long blocks: each block is converted,
// filtered and reduced in several steps of samples (recordingPassKernel.h's
// stepSamples: 520 samples for 66 channels on one thread and for 33 on each
// of two), the column shared by two steps carried as between blocks; a slot
// of 1100 frames then ends with a block of 400 frames in one step.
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
            for (int slot : {1100, 1500}) {
                for (int P : {1, 2}) {
                    const int R = P == 1 ? slot : slot * 2 * P;
                    SCOPED_TRACE("W " + std::to_string(W) + ", R " + std::to_string(R) + ", threads " + std::to_string(P) +
                                 ", filter coefficients " + std::to_string(b.size()));
                    ASSERT_LT(2 * recordingPass::stepSamples(slot, 66 / P), slot);
                    const Call call{path, recordingPass_literal::rawLayout(C, 2, T, scale), range(2, 66), W, R, P, b, a};
                    EXPECT_TRUE(sameBits(runPass(call, {}), want));
                    EXPECT_TRUE(sameBits(runPass(call, {333}), want));
                }
            }
        }
    }
}

// The kernel called directly: thread counts whose blocks hold one frame, a
// few frames (read ahead of the chunks that work on them) or several steps,
// and splits into calls: every one gives the plain loops' bits.
struct KernelCall {
    int C, T, c0, K, W, R, P;
};

recordingPass::Job kernelJob(const KernelCall& c, const std::vector<double>& table, const std::vector<double>& b,
                             const std::vector<double>& a, std::vector<double>& seg, std::vector<double>& yh,
                             std::vector<double>& xh) {
    recordingPass::Job job{};
    job.headerBytes = 0;
    job.recordBytes = 2 * c.C;
    job.records = c.T;
    job.table = table.data();
    job.groupChannels = c.K;
    job.recordFrames = 1;
    job.blockFrames = c.R;
    job.b = b.data();
    job.a = a.data();
    job.order = static_cast<int32_t>(b.size()) - 1;
    job.segments = seg.data();
    job.segmentElements = seg.size();
    job.columns = c.W;
    job.yHistory = yh.data();
    job.xHistory = xh.data();
    job.threads = c.P;
    return job;
}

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
    const std::vector<double> table = recordingPass_literal::channelTable(
        recordingPass_literal::rawLayout(c.C, 2, c.T, {0.5}), range(c.c0, c.K));
    recordingPass::Job job = kernelJob(c, table, b, a, seg, yh, xh);
    std::vector<double> work(recordingPass::workElements(job));
    job.work = work.data();
    int first = 0;
    std::vector<int> ends = cuts;
    ends.push_back(c.T);
    for (int end : ends) {
        job.firstFrame = first;
        job.frameCount = end - first;
        status = recordingPass::run(job, file).status;
        if (status != recordingPass::FileStatus::Ok) break;
        first = end;
    }
    return seg;
}

TEST_F(RecordingPass, EveryThreadCountAndSlotSizeGivesThePlainLoopsBits) {
    const int C = 70, T = 3000;
    const std::vector<double> v = recordingPass_literal::signal(C, T, 9);
    const std::string path = write(v, 2);
    const std::vector<double> b{0.25, 0.5, -0.25}, a{1.25, -0.5, 0.125};
    for (int W : {7, 3000}) {
        const std::vector<double> want = recordingPass_literal::plainLoops(v, 2, C, T, T, 2, 66, {0.5}, b, a, W);
        // R = 7 on 5 threads: blocks of one frame, 5 chunks of channels;
        // R = 20 on 2 and 3 threads: blocks of 5 and 3 frames, read ahead
        // of the chunks; R = 4400 on 2 threads: blocks of 1100 frames, 4
        // chunks; on 1 thread: blocks of 3000 frames in steps of 520.
        for (const auto& [R, P] : std::vector<std::pair<int, int>>{{7, 5}, {20, 2}, {20, 3}, {4400, 2}, {4400, 1}}) {
            SCOPED_TRACE("W " + std::to_string(W) + ", R " + std::to_string(R) + ", threads " + std::to_string(P));
            recordingPass::FileStatus status;
            EXPECT_TRUE(sameBits(runKernel(path, {C, T, 2, 66, W, R, P}, b, a, {}, status), want));
            EXPECT_EQ(status, recordingPass::FileStatus::Ok);
            EXPECT_TRUE(sameBits(runKernel(path, {C, T, 2, 66, W, R, P}, b, a, {333, 2001}, status), want));
        }
    }
}

// A file cut short after it was opened: every thread stops at the failed
// read (the threads that wait for the failed block too) and the call
// reports it.
TEST_F(RecordingPass, ReadFailingInsideACallStopsEveryThread) {
    const int C = 70, T = 3000;
    const std::string path = write(recordingPass_literal::signal(C, T, 3), 2);
    const std::vector<double> b{0.5, -0.5}, a{1, -0.75};
    for (int P : {1, 2, 3}) {
        SCOPED_TRACE("threads " + std::to_string(P));
        recordingPass::RecordingFile file;
        ASSERT_EQ(file.open(path.c_str()), recordingPass::FileStatus::Ok);
        std::filesystem::resize_file(path, static_cast<uintmax_t>(C) * 2 * 1234);
        const int K = 66, R = 20;
        std::vector<double> seg(static_cast<size_t>(4) * K * 5, 0.0), yh(K, 0.0), xh(K, 0.0);
        const std::vector<double> table = recordingPass_literal::channelTable(
            recordingPass_literal::rawLayout(C, 2, T, {1.0}), range(2, K));
        recordingPass::Job job = kernelJob({C, T, 2, K, 5, R, P}, table, b, a, seg, yh, xh);
        std::vector<double> work(recordingPass::workElements(job));
        job.work = work.data();
        job.firstFrame = 0;
        job.frameCount = T;
        const recordingPass::Outcome o = recordingPass::run(job, file);
        EXPECT_EQ(o.status, recordingPass::FileStatus::Truncated);
        // The failed read is one that reaches past the end: a block's (at
        // channel 2 of a frame, at most 20 frames before it; with several
        // threads, one reading ahead may fail first).
        const uint64_t frame = (o.offset / 2 - 2) / C;
        EXPECT_EQ(o.offset, (frame * C + 2) * 2);
        EXPECT_GT(frame + 20, 1234u);
        write(recordingPass_literal::signal(C, T, 3), 2);
    }
}

TEST_F(RecordingPass, GroupSplitsGiveTheWholeGroupsBits) {
    const int C = 9, T = 400;
    const std::vector<double> v = recordingPass_literal::signal(C, T, 11);
    const std::string path = write(v, 2);
    const std::vector<double> b{0.5, -0.5}, a{1, -0.75};
    const Layout L = recordingPass_literal::rawLayout(C, 2, T, {0.25});
    const std::vector<double> all = runPass(Call{path, L, range(0, 9), 50, 64, 3, b, a}, {});
    // Channels 4..6 alone: rows 4*3 .. 4*6-1 of every column of the whole.
    const std::vector<double> got = runPass(Call{path, L, range(3, 3), 50, 33, 2, b, a}, {200});
    std::vector<double> rows;
    for (int col = 0; col < 50; ++col)
        for (int r = 12; r < 24; ++r) rows.push_back(all[static_cast<size_t>(col) * 36 + r]);
    EXPECT_TRUE(sameBits(got, rows));
}

// The work size: the query call answers the kernel's workElements, writes
// nothing, and the call with that many elements runs while one fewer is
// refused.
TEST_F(RecordingPass, AnEmptyWorkArrayAsksForTheSize) {
    const int C = 4, T = 100;
    const std::string path = write(recordingPass_literal::signal(C, T, 3), 2);
    const Call c{path, recordingPass_literal::rawLayout(C, 2, T, {1.0}), {1, 3}, 10, 16, 2, {0.5, 0.5}, {1, 0}};
    const mexhost::Plugin& plugin = loadPlugin("recordingPass");
    const Array seg = Array::zeros(8, 10), yh = Array::zeros(1, 2), xh = Array::zeros(1, 2);
    std::vector<Array> in = inputs(c, 1, T, seg, yh, xh, Array::zeros(0, 1));
    std::vector<Array> before = in;
    mexhost::CallResult r = plugin.call(0, testing_support::pointers(in));
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    const std::vector<double> table = recordingPass_literal::channelTable(c.layout, c.group);
    std::vector<double> s(80), h(2), x(2);
    recordingPass::Job job = kernelJob({C, T, 1, 2, 10, 16, 2}, table, c.b, c.a, s, h, x);
    EXPECT_EQ(r.outputs[0].values(), std::vector<double>{double(recordingPass::workElements(job))});
    for (size_t k = 0; k < in.size(); ++k) EXPECT_TRUE(sameBits(in[k].values(), before[k].values())) << k;
    const size_t work = askWork(c);
    EXPECT_GT(work, 0u);
    expectRejected(plugin, 0, inputs(c, 1, T, seg, yh, xh, Array::zeros(work - 1, 1)), "recordingPass:workSize");
    r = plugin.call(0, testing_support::pointers(inputs(c, 1, T, seg, yh, xh, Array::zeros(work, 1))));
    EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
}

// The raw block taken apart by every instruction set this processor runs
// against the plain loops written here: interleaved int16 channels as
// columns times a scale (one for all, or each channel's own, negative and
// fractional among them), and each channel's smallest and largest sample;
// contiguous int16 runs times a scale. Channel counts around the vector
// widths (8 and 16 channels, groups of 64) and frame counts around the
// 8-frame blocks and 64-frame tiles; samples of the whole int16 range, its
// two ends included.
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
    std::vector<double> scales(C);
    for (int h = 0; h < C; ++h) scales[h] = (h % 3 == 0 ? -1.0 : 1.0) * (0.1 + h * 0.37);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    for (plugin::InstructionSet set : plugin::kInstructionSets) {
        if (!plugin::processorHas(set)) continue;
        const recordingPass::SampleBlockRow& row = recordingPass::sampleBlockRow(set);
        if (row.set != set) continue;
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
                    row.interleaved(bytes + 2, C, rows, k, scale, perChannel, got.data());
                    EXPECT_TRUE(sameBits(got, want));
                    // Channel 1 + k's samples of consecutive frames as one
                    // contiguous run (the bytes from frame 0 on).
                    std::vector<double> run(static_cast<size_t>(rows)), runWant(run.size());
                    for (int r = 0; r < rows; ++r) runWant[static_cast<size_t>(r)] = static_cast<double>(raw[static_cast<size_t>(k) + r]) * scale[0];
                    row.contiguous(bytes + 2 * k, rows, scale[0], run.data());
                    EXPECT_TRUE(sameBits(run, runWant));
                    // The same run's extremes, folded into a start of 0
                    // and 0 (k*rows samples: around the 64-sample rounds).
                    int16_t runLo = 0, runHi = 0, wantRunLo = 0, wantRunHi = 0;
                    for (int r = 0; r < k * rows / 8 + 1; ++r) {
                        wantRunLo = std::min(wantRunLo, raw[static_cast<size_t>(k) + r]);
                        wantRunHi = std::max(wantRunHi, raw[static_cast<size_t>(k) + r]);
                    }
                    row.contiguousExtremes(bytes + 2 * k, k * rows / 8 + 1, runLo, runHi);
                    EXPECT_EQ(runLo, wantRunLo);
                    EXPECT_EQ(runHi, wantRunHi);
                    if (perChannel) continue;
                    std::vector<int16_t> lo(k, 0), hi(k, 0), wantLo(k, 32767), wantHi(k, -32768);
                    for (int h = 0; h < k; ++h)
                        for (int r = 0; r < rows; ++r) {
                            const int16_t v = raw[static_cast<size_t>(r) * C + 1 + h];
                            wantLo[h] = std::min(wantLo[h], v);
                            wantHi[h] = std::max(wantHi[h], v);
                        }
                    row.interleavedExtremes(bytes + 2, C, rows, k, lo.data(), hi.data());
                    EXPECT_EQ(lo, wantLo);
                    EXPECT_EQ(hi, wantHi);
                }
    }
}

TEST_F(RecordingPass, RefusedCallsWriteNothing) {
    const int C = 4, T = 100;
    const std::string path = write(recordingPass_literal::signal(C, T, 3), 2);
    const Call c{path, recordingPass_literal::rawLayout(C, 2, T, {1.0}), {0, 1}, 10, 16, 2, {0.5, 0.5}, {1, 0}};
    const mexhost::Plugin& plugin = loadPlugin("recordingPass");
    const Array seg = Array::zeros(8, 10), yh = Array::zeros(1, 2), xh = Array::zeros(1, 2),
                work = Array::zeros(askWork(c), 1);
    auto with = [&](int k, Array replacement) {
        std::vector<Array> in = inputs(c, 1, T, seg, yh, xh, work);
        in[static_cast<size_t>(k)] = std::move(replacement);
        return in;
    };
    // The channel table with one field of one row changed.
    auto table = [&](int row, int field, double value) {
        std::vector<double> t = recordingPass_literal::channelTable(c.layout, c.group);
        t[static_cast<size_t>(field) * 2 + row] = value;
        return Array::matrix(2, 7, t);
    };
    expectRejected(plugin, 0, {Array::text(path)}, "recordingPass:inputCount");
    expectRejected(plugin, 0, with(2, Array::ofClass(mexhost::ArrayClass::Single, 2, 7)), "recordingPass:inputClass");
    expectRejected(plugin, 0, with(0, Array::row({47, 116})), "recordingPass:path");
    expectRejected(plugin, 0, with(1, Array::row({0, 8})), "recordingPass:recording");
    expectRejected(plugin, 0, with(1, Array::row({-1, 8, 100})), "recordingPass:recording");
    expectRejected(plugin, 0, with(1, Array::row({0, 0, 100})), "recordingPass:recording");
    expectRejected(plugin, 0, with(2, Array::zeros(2, 6)), "recordingPass:channels");
    expectRejected(plugin, 0, with(2, table(1, 0, 7)), "recordingPass:channels", "a sample past its record");
    expectRejected(plugin, 0, with(2, table(0, 0, 0.5)), "recordingPass:channels", "a fractional byte");
    expectRejected(plugin, 0, with(2, table(0, 2, 0)), "recordingPass:channels", "no samples a record");
    expectRejected(plugin, 0, with(2, table(0, 3, 6)), "recordingPass:channels", "an unknown type");
    expectRejected(plugin, 0, with(2, table(1, 3, 5)), "recordingPass:channels", "float64 past the record");
    expectRejected(plugin, 0, with(2, table(1, 4, 2)), "recordingPass:channels", "an unknown byte order");
    expectRejected(plugin, 0, with(2, table(1, 5, NAN)), "recordingPass:scale", "a gain not a number");
    expectRejected(plugin, 0, with(2, table(0, 6, INFINITY)), "recordingPass:scale", "an infinite offset");
    expectRejected(plugin, 0, with(3, Array::row({50, 52, 16})), "recordingPass:frames");
    expectRejected(plugin, 0, with(3, Array::row({1, 10, 0})), "recordingPass:frames");
    expectRejected(plugin, 0, with(5, Array::row({1, 0, 0})), "recordingPass:filter");
    expectRejected(plugin, 0, with(5, Array::row({0, 1})), "recordingPass:filter");
    expectRejected(plugin, 0, with(6, Array::zeros(4, 10)), "recordingPass:segments");
    expectRejected(plugin, 0, with(8, Array::zeros(1, 1)), "recordingPass:history");
    expectRejected(plugin, 0, with(10, Array::scalar(0)), "recordingPass:threads");
    expectRejected(plugin, 0, with(10, Array::scalar(1025)), "recordingPass:threads");
    expectRejected(plugin, 0, with(9, Array::zeros(work.size() - 1, 1)), "recordingPass:workSize");
    {
        std::vector<Array> in = inputs(c, 1, T, seg, yh, xh, work);
        in[7] = Array::view(in[6], 0, 1, 2);  // the output history inside the segment buffer
        expectRejected(plugin, 0, in, "recordingPass:sharedStorage");
    }
    expectRejected(plugin, 0, with(0, Array::text(path + ".missing")), "recordingPass:missing");
    expectRejected(plugin, 0, with(0, Array::text(folder)), "recordingPass:directory");
    // Described as longer than the file: refused before anything is written.
    {
        std::vector<Array> in = with(1, Array::row({0, 8, 101}));
        in[3] = Array::row({1, 101, 16});
        expectRejected(plugin, 0, in, "recordingPass:truncated");
    }
    // The same with a header: the last byte read is past the end.
    {
        std::vector<Array> in = with(1, Array::row({10, 8, 100}));
        expectRejected(plugin, 0, in, "recordingPass:truncated", "a header pushing the records past the end");
    }
}

#if !defined(_WIN32)
// A file the caller may not read. Root reads every file, so as root the
// call runs in a child process that has become an ordinary user. (Not on
// Windows: its access rules are not file modes, and Wine gives its programs
// the Linux user's rights.)
TEST_F(RecordingPass, UnreadableFileIsRefused) {
    const std::string path = write(recordingPass_literal::signal(2, 10, 1), 2);
    const Call c{path, recordingPass_literal::rawLayout(2, 2, 10, {1.0}), {0}, 4, 4, 1, {}, {}};
    const size_t workSize = askWork(c);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    auto attempt = [&]() {
        const Array seg = Array::zeros(4, 4), none = Array::zeros(0, 0), work = Array::zeros(workSize, 1);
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

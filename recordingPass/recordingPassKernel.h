// One compiled pass over a channel group of a recording file: the loop
// behind recordingPass, over plain pointers.
//
// The file is a layout, not a format: HEADER bytes, then RECORDS records of
// RECORDBYTES bytes each. Channel h of the group (any channels of the file,
// in any order) holds n_h samples a record, the first BYTE_h bytes into the
// record, STRIDE_h bytes apart, each a stored number of its type (int16,
// int24, int32, float32, float64, either byte order) whose value is
// d*gain_h, plus offset_h where offset_h is not 0. So sample s (from 0) of
// channel h lies at byte HEADER + floor(s/n_h)*RECORDBYTES + BYTE_h +
// mod(s, n_h)*STRIDE_h, and the channel holds N_h = RECORDS*n_h samples.
//
// The call's time runs in frames of the group's fastest channel: a record
// is F = max n_h frames, and frames [f0, f1) hold sample s of channel h when
// ceil(f0*n_h/F) <= s < ceil(f1*n_h/F). For each block of frames: read the
// block's bytes once (one positioned read of the span the group's samples
// cover, or one per channel when that reads less, as for channels stored
// one after another); then, for each channel, convert its samples to
// values, filter them with recurStream's kernel (its histories carried in
// the caller's arrays) and reduce them to the minimum and maximum of every
// screen column with traceEnvelope's kernel (gain 1, offset 0): sample s of
// channel h falls in column 1 + floor(s*W/N_h), each operation rounded on
// its own, so channels of different rates each keep their own time. The
// column a block shares with the one before (or with the call before) is
// carried as its minimum and maximum so far: the channel's traceEnvelope
// call starts with that column twice, with the carried values as its first
// two samples. So the result is that of one recurStream call and one
// traceEnvelope call per channel over all its samples, whatever the block
// size and the split into calls.
//
// Channels holding the same samples a record are converted, filtered and
// reduced together (a class), a step of samples at a time (stepSamples: so
// that a thread's input and output columns stay in the second-level
// cache). With no filter and integer samples (at least 4 samples a
// column), each run of samples in one column is reduced to its smallest
// and largest stored number instead, and only those two values go to the
// envelope: the same records (see extremesClass).
//
// Threads: every byte of a block is read once, into a slot of the work
// array, and worked on from there, with no timing trial: the threads share
// the blocks and split the channels. The group's channels are cut into G
// chunks (contiguous, of about equal samples, P to 4P of them), and a chunk
// works on the blocks in order. Any thread takes the next step there is:
// reading the next block once its slot is free (every chunk is done with
// the block before it there), else working on a chunk that no thread holds
// and whose next block is read; so a thread that is held up (this machine
// is shared) leaves the others work, and the reading runs ahead of the
// chunk furthest behind by up to M - 1 blocks. One thread reads a block and
// then works on it. When not every thread can be started, the calling
// thread runs the same schedule alone.
//
// With no filter and integer samples in every channel (at least 4 a column)
// no channel carries more than its column so far, and the frames are split
// instead: thread t reads and works on its own run of blocks, every byte
// still read once, and no thread waits for another; the columns the runs
// share are folded afterwards (partBody, foldEdges).
//
// Memory: the caller's work array (workElements), partitioned below;
// nothing is allocated here but the threads themselves (the runtime's
// thread records and stacks).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "recordingPass/recordingFile.h"
#include "recordingPass/sampleBlocks.h"
#include "recordingPass/threads.h"
#include "recurStream/recurStreamKernel.h"
#include "traceEnvelope/traceEnvelopeKernel.h"

// Every product and every sum is rounded on its own.
#include "common/exactArithmeticBegin.h"

namespace recordingPass {

// The most threads a call runs on.
constexpr int32_t kMaxThreads = 1024;

// The columns of the channel table (K-by-kChannelFields, column-major): a
// row per channel of the group.
enum ChannelField : int32_t { kByte, kStride, kCount, kType, kOrder, kGain, kOffset, kChannelFields };

struct Channel {
    int64_t byte, stride, count;
    SampleType type;
    bool big;
    double gain, offset;
};

// What one call does; the gateway has checked every field.
struct Job {
    int64_t headerBytes;
    int64_t recordBytes;
    int64_t records;
    const double* table;     // K-by-kChannelFields
    int32_t groupChannels;   // K
    int64_t recordFrames;    // F: the largest count, frames a record
    int64_t firstFrame;      // counted from 0, in frames of records*F
    int64_t frameCount;
    int32_t blockFrames;     // R
    const double* b;         // N+1 coefficients each; N = 0: no filter
    const double* a;
    int32_t order;           // N
    double* segments;        // 4K-by-W
    size_t segmentElements;
    int32_t columns;         // W
    double* yHistory;        // N-by-K
    double* xHistory;
    double* work;            // workElements() doubles
    int32_t threads;         // asked for: 1 .. kMaxThreads

    double field(int32_t h, ChannelField f) const { return table[static_cast<int64_t>(f) * groupChannels + h]; }
    int64_t count(int32_t h) const { return static_cast<int64_t>(field(h, kCount)); }
    Channel channel(int32_t h) const {
        return Channel{static_cast<int64_t>(field(h, kByte)),
                       static_cast<int64_t>(field(h, kStride)),
                       count(h),
                       static_cast<SampleType>(static_cast<int32_t>(field(h, kType))),
                       field(h, kOrder) != 0.0,
                       field(h, kGain),
                       field(h, kOffset)};
    }
    int64_t frames() const { return records * recordFrames; }
};

// The largest count of the table's K rows: frames a record.
inline int64_t largestCount(const double* table, int32_t K) {
    double n = 0;
    for (int32_t h = 0; h < K; ++h) n = table[kCount * K + h] > n ? table[kCount * K + h] : n;
    return static_cast<int64_t>(n);
}

// Seconds spent in each stage, summed over threads.
struct StageSeconds {
    double read = 0, convert = 0, filter = 0, envelope = 0;
};

struct Outcome {
    FileStatus status = FileStatus::Ok;
    int systemError = 0;
    uint64_t offset = 0;  // where a failed read started
    StageSeconds seconds;
};

// Samples of a channel of n a record before frame f: ceil(f*n/F).
inline int64_t samplesBefore(int64_t f, int64_t n, int64_t F) {
    return f / F * n + (f % F * n + F - 1) / F;
}

// The file byte of sample s of channel c, and one past its last byte.
inline int64_t byteOf(const Job& job, const Channel& c, int64_t s) {
    return job.headerBytes + s / c.count * job.recordBytes + c.byte + s % c.count * c.stride;
}
inline int64_t endOf(const Job& job, const Channel& c, int64_t s) { return byteOf(job, c, s) + bytesOf(c.type); }

// One past the last byte the call reads (0: no frames).
inline uint64_t lastByteOf(const Job& job) {
    int64_t last = 0;
    const int64_t F = job.recordFrames, f1 = job.firstFrame + job.frameCount;
    for (int32_t h = 0; h < job.groupChannels && job.frameCount > 0; ++h) {
        const Channel c = job.channel(h);
        const int64_t s0 = samplesBefore(job.firstFrame, c.count, F), s1 = samplesBefore(f1, c.count, F);
        if (s1 > s0) last = std::max(last, endOf(job, c, s1 - 1));
    }
    return static_cast<uint64_t>(last);
}

// Column of sample s (from 0) of a channel of N samples on W columns:
// 1 + floor(s*W/N).
inline double columnOf(int64_t s, int32_t W, int64_t N) {
    const double p = static_cast<double>(s) * static_cast<double>(W);
    const double q = p / static_cast<double>(N);
    return std::floor(q) + 1.0;
}

// The first sample after g, and before end, whose column is not that of
// sample g (end when there is none). Columns never decrease with the
// sample (rounding and the floor keep order), so it is found by halving.
inline int64_t columnEnd(int64_t g, int64_t end, int32_t W, int64_t N) {
    const double c = columnOf(g, W, N);
    int64_t inside = g, beyond = end;
    while (beyond - inside > 1) {
        const int64_t mid = inside + (beyond - inside) / 2;
        (columnOf(mid, W, N) == c ? inside : beyond) = mid;
    }
    return beyond;
}

// The columns of samples s .. s+rows-1 into out. With 4 samples or more a
// column, run by run: one division a run in place of one a sample.
inline void fillColumns(int64_t s, int64_t rows, int32_t W, int64_t N, double* out) {
    if (N < 4 * static_cast<int64_t>(W)) {
        for (int64_t r = 0; r < rows; ++r) out[r] = columnOf(s + r, W, N);
        return;
    }
    for (int64_t g = s; g < s + rows;) {
        const double c = columnOf(g, W, N);
        const int64_t e = columnEnd(g, s + rows, W, N);
        for (int64_t r = g; r < e; ++r) out[r - s] = c;
        g = e;
    }
}

// Samples a step of a class of q channels: its input and output columns
// (16 bytes per sample and channel) stay in the second-level cache (about
// 256 KiB) from one stage to the next instead of going out to memory and
// back. A column height of a multiple of 64 doubles puts the same row of
// every column at the same low 12 address bits, which makes loads wait on
// stores to other addresses (4K aliasing): the heights are 8 more. At least
// 520 samples a step, whatever the channel count: each step costs every
// channel a filter call and an envelope call, whose fixed costs over fewer
// samples outweighed the cache (384 channels on one thread: steps of 72
// frames ran the filter at 0.75 ns and the envelope at 0.76 ns per sample x
// channel, steps of 520 at 0.47 and 0.21). A block's m samples of the class
// go in one step when m is at most twice the target.
constexpr int64_t kMinStepSamples = 520;
inline int64_t stepTarget(int64_t q) {
    const int64_t s = (int64_t{16384} / (q > 0 ? q : 1)) / 64 * 64 + 8;
    return s < kMinStepSamples ? kMinStepSamples : s;
}
inline int64_t stepSamples(int64_t m, int64_t q) {
    const int64_t s = stepTarget(q);
    return 2 * s >= m ? m : s;
}

// ---- The plan of a call: blocks, slots, chunks, the work array -------------

// The blocks of frames: with S frames a block, blocks of whole records
// (unit = S rounded down to whole records, one block a unit) when S holds a
// record, else each record cut into blocks of S frames (unit = one record,
// per blocks a unit). Block a (counted from frame 0) covers frames
// [u*unit + i*sub, min(u*unit + (i+1)*sub, (u+1)*unit)), u = a / per,
// i = a mod per; a call's blocks are those, cut to its frames.
struct Geometry {
    int64_t unit, sub, per;
};

inline Geometry geometryOf(int64_t S, int64_t F) {
    if (S >= F) return Geometry{S - S % F, S - S % F, 1};
    return Geometry{F, S, (F + S - 1) / S};
}
inline int64_t blockIndexOf(const Geometry& g, int64_t f) { return f / g.unit * g.per + f % g.unit / g.sub; }

// At most this many slots and chunks.
constexpr int32_t kMaxSlots = 4 * kMaxThreads;
constexpr int32_t kMaxChunks = 4 * kMaxThreads;

// Where a block lies inside a record, each channel's samples are read
// apart, so a block holds at least this many frames (or the whole record):
// a positioned read from the page cache costs a few microseconds whatever
// its size (on the 2-processor test machine: reads of 1952 bytes moved
// 0.86 GB/s, of 7.8 KB 2.3 GB/s, of 64 KiB 5.7 GB/s, of 500 KB 6.9 GB/s).
constexpr int64_t kLeastReadFrames = 32768;

// The slots of several threads hold at most about this many bytes, when
// blocks are that large (but always one slot more than the threads).
constexpr int64_t kSlotsBytes = int64_t{8} << 20;

// The whole call's plan, and the work array's parts (offsets in doubles
// from its first 64-byte boundary): the board (the threads' shared
// counters), each slot's K read offsets, the M slots' bytes, the channels
// in class order and their histories in that order, each thread's column
// list (cap + 2) and input and output columns (capX + 2 each), and in the
// frames-split pass each thread's edges (6K). A slot's bytes and each
// thread's input columns start on a 64-byte boundary (a frame's samples
// then take the fewest cache lines), and its output columns 2 KiB past a
// 4 KiB boundary from them: loads from the one and stores to the other at
// the same low 12 address bits make the loads wait (4K aliasing).
struct Plan {
    int32_t threads;        // P: at most K and kMaxThreads
    bool split;             // the frames-split pass (partBody)
    int32_t chunks;         // G
    int32_t slots;          // M
    Geometry geometry;
    int64_t firstBlock;     // absolute index of the call's first block
    int64_t blocks;         // blocks of the call
    int64_t slotBytes;      // the most bytes a block reads
    int64_t slotElements;   // doubles of a slot's bytes
    int64_t boardAt, offsetsAt, slotsAt, orderAt, yHistoryAt, xHistoryAt, scratchAt, edgesAt;
    int64_t cap, capX, xAt, yAt, scratchElements;  // xAt, yAt: from a thread's scratch
    int64_t elements;       // doubles of the whole work array
    int32_t chunkStart[kMaxChunks + 1];  // chunk c: channels [chunkStart[c], chunkStart[c+1])
};

// The most bytes one block reads: the smaller of the span the group covers
// in the records a block touches and the sum of each channel's own span.
inline int64_t slotBytesOf(const Job& job, const Geometry& g) {
    const int64_t F = job.recordFrames, RB = job.recordBytes;
    const int64_t touched = g.per == 1 ? g.unit / F : 1;
    const int64_t frames = g.per == 1 ? g.unit : g.sub;
    int64_t low = INT64_MAX, high = 0, each = 0;
    for (int32_t h = 0; h < job.groupChannels; ++h) {
        const Channel c = job.channel(h);
        const int64_t last = c.byte + (c.count - 1) * c.stride + bytesOf(c.type);
        low = std::min(low, c.byte);
        high = std::max(high, last);
        if (touched > 1) {
            each += (touched - 1) * RB + last - c.byte;
        } else {
            const int64_t m = std::min(c.count, samplesBefore(frames, c.count, F) + 1);
            each += (m - 1) * c.stride + bytesOf(c.type);
        }
    }
    return std::min((touched - 1) * RB + high - low, each);
}

// The threads a call runs on: as asked, but at most K (each has a channel).
inline int32_t threadsOf(const Job& job) {
    const int32_t P = job.threads < job.groupChannels ? job.threads : job.groupChannels;
    return P < 1 ? 1 : (P < kMaxThreads ? P : kMaxThreads);
}

// Cuts the group's K channels into G <= K contiguous chunks of at least one
// channel each: chunk c ends where the samples a record before its end
// would pass (c+1)/G of the group's.
inline void splitChannels(const Job& job, int32_t G, int32_t* start) {
    const int32_t K = job.groupChannels;
    int64_t total = 0;
    for (int32_t h = 0; h < K; ++h) total += job.count(h);
    int64_t before = 0;
    int32_t h = 0;
    for (int32_t c = 0; c < G; ++c) {
        start[c] = h;
        // total <= K * 2^31 < 2^62 and c < 2^12: no overflow.
        const int64_t upTo = total * (c + 1) / G;
        before += job.count(h++);
        while (h < K - (G - 1 - c) && (c == G - 1 || before + job.count(h) <= upTo)) before += job.count(h++);
    }
    start[G] = K;
}

// Whether every channel of the group may take the frames-split pass: no
// filter, integer samples, at least 4 samples a column (see extremesClass).
inline bool extremesEverywhere(const Job& job) {
    if (job.order != 0) return false;
    for (int32_t h = 0; h < job.groupChannels; ++h) {
        const Channel c = job.channel(h);
        if (!isInteger(c.type) || job.records * c.count < 4 * static_cast<int64_t>(job.columns)) return false;
    }
    return true;
}

// The plan of a call (also for the work size alone, with no frames); split
// false: never the frames-split pass.
//   One thread: one slot of R frames, read, then worked on.
//   P threads, frames split (extremesEverywhere, and room for a run in
//   every step): all channels one chunk, P slots of R/P frames, one a
//   thread (see partBody).
//   P threads, channels shared: the channels cut into G chunks (of at
//   least 16 channels where there are enough: the filter runs channels
//   side by side in vector lanes, several vectors at once; P to 4P chunks,
//   so that a thread that is held up leaves the others work), blocks of
//   R/4 frames in M = 4P slots (at least 8; fewer for large blocks, see
//   kSlotsBytes): the reading runs up to M - 1 blocks ahead of the chunk
//   furthest behind.
// A block inside a record holds at least kLeastReadFrames frames.
inline void planCall(const Job& job, Plan& plan, bool split = true) {
    const int32_t P = threadsOf(job), K = job.groupChannels;
    const int64_t N = job.order;
    plan.threads = P;
    plan.split = split && P > 1 && extremesEverywhere(job);
    int64_t S;  // frames a block
    if (P == 1 || plan.split) {
        plan.chunks = 1;
        plan.slots = P;
        S = std::max<int64_t>(1, job.blockFrames / P);
    } else {
        plan.chunks = std::min(K, std::min(4 * P, std::max(P, K / 16)));
        plan.slots = std::min(kMaxSlots, std::max(4 * P, 8));
        // Blocks of R/4 frames whatever the thread count: blocks cut smaller
        // for more threads (R/(2P)) left each thread a few microseconds of
        // work between hand-overs, and 15 threads on a busy machine ran
        // slower than 2.
        S = std::max<int64_t>(1, job.blockFrames / 4);
    }
    // Blocks inside a record read each channel's samples apart: at least
    // kLeastReadFrames of them, or the whole record.
    if (S < job.recordFrames) S = std::min(job.recordFrames, std::max(S, kLeastReadFrames));
    plan.geometry = geometryOf(S, job.recordFrames);
    const Geometry& g = plan.geometry;
    if (job.frameCount > 0) {
        plan.firstBlock = blockIndexOf(g, job.firstFrame);
        plan.blocks = blockIndexOf(g, job.firstFrame + job.frameCount - 1) - plan.firstBlock + 1;
    } else {
        plan.firstBlock = plan.blocks = 0;
    }
    splitChannels(job, plan.chunks, plan.chunkStart);
    int64_t widest = 0;
    for (int32_t c = 0; c < plan.chunks; ++c)
        widest = std::max<int64_t>(widest, plan.chunkStart[c + 1] - plan.chunkStart[c]);
    // The most samples of one channel in a block, and a thread's room for
    // a step of any class of a chunk.
    const int64_t blockSamples = g.per == 1 ? g.unit : g.sub;
    plan.cap = 0;
    plan.capX = 0;
    for (int64_t q = 1; q <= widest; ++q) {
        const int64_t s = std::min(blockSamples, 2 * stepTarget(q));
        plan.cap = std::max(plan.cap, s);
        plan.capX = std::max(plan.capX, s * q);
    }
    // Whole 64-byte lines (8 doubles), and 4 KiB pages (512 doubles).
    auto lines = [](int64_t n) { return (n + 7) / 8 * 8; };
    auto pages = [](int64_t n) { return (n + 511) / 512 * 512; };
    plan.xAt = lines(plan.cap + 2) + 6;
    plan.yAt = plan.xAt + pages(plan.capX + 2) + 256;
    plan.scratchElements = lines(plan.yAt + plan.capX + 2);
    plan.slotBytes = slotBytesOf(job, g);
    plan.slotElements = lines((plan.slotBytes + 7) / 8);
    // Large blocks (whole records of many samples): fewer slots, at most
    // kSlotsBytes of them, but one more than the threads.
    if (!plan.split && P > 1)
        plan.slots = static_cast<int32_t>(
            std::max<int64_t>(P + 1, std::min<int64_t>(plan.slots, kSlotsBytes / std::max<int64_t>(1, plan.slotBytes))));
    plan.boardAt = 0;
    plan.offsetsAt = lines(plan.boardAt + 2 * int64_t{plan.slots} + 2 * int64_t{plan.chunks} + 3);
    plan.slotsAt = lines(plan.offsetsAt + int64_t{plan.slots} * K);
    plan.orderAt = plan.slotsAt + plan.slots * plan.slotElements;
    plan.yHistoryAt = plan.orderAt + K;
    plan.xHistoryAt = plan.yHistoryAt + N * K;
    plan.scratchAt = lines(plan.xHistoryAt + N * K);
    plan.edgesAt = plan.scratchAt + P * plan.scratchElements;
    // 8 more: the call starts the parts at the array's first 64-byte boundary.
    plan.elements = plan.edgesAt + (plan.split ? int64_t{P} * 6 * K : 0) + 8;
    // Every step of the frames-split pass holds a run or more.
    if (plan.split && std::min(plan.cap / 2, plan.capX / (2 * int64_t{K})) < 1) planCall(job, plan, false);
}

// The doubles of the work array a call needs. The one place the size is
// worked out; recordingPass answers it to a call with an empty work array.
inline uint64_t workElements(const Job& job) {
    Plan plan;
    planCall(job, plan);
    return static_cast<uint64_t>(plan.elements);
}

// ---- Reading a block --------------------------------------------------------

// The frames of block j of the call.
inline void framesOf(const Job& job, const Plan& plan, int64_t j, int64_t& f0, int64_t& f1) {
    const Geometry& g = plan.geometry;
    const int64_t a = plan.firstBlock + j, u = a / g.per, i = a % g.per;
    f0 = u * g.unit + i * g.sub;
    f1 = std::min(f0 + g.sub, (u + 1) * g.unit);
    f0 = std::max(f0, job.firstFrame);
    f1 = std::min(f1, job.firstFrame + job.frameCount);
}

// A slot's K read offsets (where file byte x lies in its bytes: x +
// offset), and its bytes.
inline int64_t* slotOffsets(const Job& job, const Plan& plan, int32_t s) {
    return reinterpret_cast<int64_t*>(job.work + plan.offsetsAt + int64_t{s} * job.groupChannels);
}
inline unsigned char* slotBytes(const Job& job, const Plan& plan, int32_t s) {
    return reinterpret_cast<unsigned char*>(job.work + plan.slotsAt + s * plan.slotElements);
}

// Reads the bytes of frames [f0, f1) into slot s: one read of the span from
// the first byte any channel needs to the last, or, when the channels' own
// spans add up to less, one read per channel. Ok, or the failed read's
// status, error and offset.
inline FileStatus readFrames(const Job& job, const Plan& plan, const RecordingFile& file, int32_t s, int64_t f0,
                             int64_t f1, int& error, uint64_t& at) {
    int64_t* offsets = slotOffsets(job, plan, s);
    unsigned char* bytes = slotBytes(job, plan, s);
    const int64_t F = job.recordFrames;
    int64_t low = INT64_MAX, high = 0, each = 0;
    for (int32_t h = 0; h < job.groupChannels; ++h) {
        const Channel c = job.channel(h);
        const int64_t s0 = samplesBefore(f0, c.count, F), s1 = samplesBefore(f1, c.count, F);
        if (s1 == s0) continue;
        const int64_t first = byteOf(job, c, s0), end = endOf(job, c, s1 - 1);
        low = std::min(low, first);
        high = std::max(high, end);
        each += end - first;
    }
    if (high == 0) return FileStatus::Ok;
    if (high - low <= each) {
        for (int32_t h = 0; h < job.groupChannels; ++h) offsets[h] = -low;
        at = static_cast<uint64_t>(low);
        return file.readAt(bytes, static_cast<uint64_t>(high - low), at, error);
    }
    int64_t into = 0;
    for (int32_t h = 0; h < job.groupChannels; ++h) {
        const Channel c = job.channel(h);
        const int64_t s0 = samplesBefore(f0, c.count, F), s1 = samplesBefore(f1, c.count, F);
        if (s1 == s0) continue;
        const int64_t first = byteOf(job, c, s0), end = endOf(job, c, s1 - 1);
        offsets[h] = into - first;
        at = static_cast<uint64_t>(first);
        const FileStatus status = file.readAt(bytes + into, static_cast<uint64_t>(end - first), at, error);
        if (status != FileStatus::Ok) return status;
        into += end - first;
    }
    return FileStatus::Ok;
}

// ---- Working on a block -----------------------------------------------------

inline double secondsSince(Moment& t) {
    const Moment now = Moment::now();
    const double s = now.secondsSince(t);
    t = now;
    return s;
}

// In the frames-split pass: a thread's frames [f0, f1), and for each channel
// h the two columns its part may share with the parts beside it, the first
// and the last column of its samples there: at 6h, [first column, least,
// greatest, last column (0: the same as the first), least, greatest].
struct Edges {
    int64_t f0, f1;
    double* at;
};

// What a thread works with: the call, its own column list and columns,
// the sample bodies of this processor, its edges (frames-split pass only),
// its stage times.
struct Worker {
    const Job* job;
    const Plan* plan;
    double* cols;
    double* x;
    double* y;
    const SampleBlockRow* row;
    Edges* edges;
    StageSeconds seconds;
    Moment clock;
    // With one thread on the only chunk, and one class in it, the runs of
    // the extremes are kept from block to block (keepRuns): runs of them,
    // the first from sample `from` on (see extremesClass, flushRuns).
    bool keepRuns;
    int64_t runs, from;
};

// The channel at place i of the class order.
inline int32_t memberOf(const Job& job, const Plan& plan, int64_t i) {
    return static_cast<int32_t>(job.work[plan.orderAt + i]);
}

// Puts each chunk's channels in class order (by count, then by index: a
// class, the channels of one count, lies together) and gathers their
// histories into that order.
inline void gatherHistories(const Job& job, const Plan& plan) {
    double* order = job.work + plan.orderAt;
    const int64_t N = job.order;
    for (int32_t c = 0; c < plan.chunks; ++c) {
        const int32_t h0 = plan.chunkStart[c], h1 = plan.chunkStart[c + 1];
        // By insertion (no allocation; one pass when the counts are in order).
        for (int32_t h = h0; h < h1; ++h) {
            int32_t i = h;
            for (; i > h0 && job.count(static_cast<int32_t>(order[i - 1])) > job.count(h); --i) order[i] = order[i - 1];
            order[i] = static_cast<double>(h);
        }
    }
    for (int64_t i = 0; i < job.groupChannels && N > 0; ++i) {
        const int64_t h = memberOf(job, plan, i);
        std::memcpy(job.work + plan.yHistoryAt + N * i, job.yHistory + N * h, sizeof(double) * N);
        std::memcpy(job.work + plan.xHistoryAt + N * i, job.xHistory + N * h, sizeof(double) * N);
    }
}

// Puts the histories back into the caller's arrays.
inline void scatterHistories(const Job& job, const Plan& plan) {
    const int64_t N = job.order;
    for (int64_t i = 0; i < job.groupChannels && N > 0; ++i) {
        const int64_t h = memberOf(job, plan, i);
        std::memcpy(job.yHistory + N * h, job.work + plan.yHistoryAt + N * i, sizeof(double) * N);
        std::memcpy(job.xHistory + N * h, job.work + plan.xHistoryAt + N * i, sizeof(double) * N);
    }
}

// Where channel c's samples from s0 on lie in a slot.
inline Walk walkOf(const Job& job, const Channel& c, const unsigned char* bytes, int64_t offset, int64_t s0) {
    const unsigned char* p = bytes + (byteOf(job, c, s0) + offset);
    if (c.count == 1) return Walk{p, job.recordBytes, 0, INT64_MAX, 0};
    return Walk{p, c.stride, job.recordBytes, c.count, s0 % c.count};
}

// How many members from place i on (before i1) are interleaved int16
// frames of adjacent channels: one sample a record, this machine's byte
// order, each the next channel of the group and 2 bytes after the one
// before, in one read, with an even record size. The vector rows take
// those together.
inline int64_t interleavedRun(const Job& job, const Plan& plan, const int64_t* offsets, int64_t i, int64_t i1) {
    const int32_t h = memberOf(job, plan, i);
    const Channel c = job.channel(h);
    if (c.count != 1 || c.type != SampleType::Int16 || c.big == kLittleEndianMachine || job.recordBytes % 2 != 0)
        return 0;
    int64_t n = 1;
    for (; i + n < i1; ++n) {
        const int32_t g = memberOf(job, plan, i + n);
        const Channel d = job.channel(g);
        if (g != h + n || d.count != 1 || d.type != SampleType::Int16 || d.big != c.big || d.byte != c.byte + 2 * n ||
            offsets[g] != offsets[h])
            break;
    }
    return n;
}

// Reduces the values of the q members from place i0, n each (member i's
// at values + 2 + i*n), to their columns (cols + 2). Each member's call
// reads the two elements before its values, which hold the end of the
// member before's (already reduced) or the leading two: when the values
// do not start at the channel's first sample (carry), the carried minimum
// and maximum of the column before, cols[0], go there.
inline void reduceMembers(const Job& job, const Plan& plan, int64_t i0, int64_t q, const double* cols, double* values,
                          int64_t n, bool carry) {
    const int32_t K = job.groupChannels;
    for (int64_t i = 0; i < q; ++i) {
        const int32_t h = memberOf(job, plan, i0 + i);
        double* samples = values + i * n;
        if (carry) {
            const int64_t c = static_cast<int64_t>(cols[0]);
            const double* record = job.segments + 4 * ((c - 1) * K + h);
            samples[0] = record[1];
            samples[1] = record[3];
            traceEnvelope::run(job.segments, job.segmentElements, K, h, cols, samples, static_cast<int32_t>(n + 2),
                               1.0, 0.0);
        } else {
            traceEnvelope::run(job.segments, job.segmentElements, K, h, cols + 2, samples + 2,
                               static_cast<int32_t>(n), 1.0, 0.0);
        }
    }
}

// Samples [s0, s0 + m) of the q members of a class from place i0 (n
// samples a record), a step at a time: their values as columns after two
// leading elements, filtered, reduced.
inline void convertClass(Worker& w, const unsigned char* bytes, const int64_t* offsets, int64_t i0, int64_t q,
                         int64_t n, int64_t s0, int64_t m) {
    const Job& job = *w.job;
    const Plan& plan = *w.plan;
    const int64_t N = job.order, total = job.records * n;
    double* cols = w.cols;
    double* x = w.x;
    double* y = w.y;
    const int64_t S = stepSamples(m, q);
    for (int64_t r0 = 0; r0 < m; r0 += S) {
        const int64_t len = m - r0 < S ? m - r0 : S, s = s0 + r0;
        // 1. The values, as columns.
        for (int64_t i = 0; i < q;) {
            const int32_t h = memberOf(job, plan, i0 + i);
            const Channel c = job.channel(h);
            const Walk walk = walkOf(job, c, bytes, offsets[h], s0);
            const int64_t adjacent = interleavedRun(job, plan, offsets, i0 + i, i0 + q);
            if (adjacent > 0) {
                const unsigned char* p = walk.p + r0 * job.recordBytes;
                w.row->interleaved(p, job.recordBytes / 2, static_cast<int32_t>(len), static_cast<int32_t>(adjacent),
                                   job.table + static_cast<int64_t>(kGain) * job.groupChannels + h, true,
                                   x + 2 + i * len);
                for (int64_t e = 0; e < adjacent; ++e) {
                    const double o = job.field(h + static_cast<int32_t>(e), kOffset);
                    double* column = x + 2 + (i + e) * len;
                    if (o != 0.0)
                        for (int64_t r = 0; r < len; ++r) column[r] = column[r] + o;
                }
                i += adjacent;
                continue;
            }
            convertAny(*w.row, c.type, c.big, walk, r0, len, Scaling{c.gain, c.offset}, x + 2 + i * len);
            ++i;
        }
        w.seconds.convert += secondsSince(w.clock);
        // 2. The filter, its histories carried in class order.
        double* values = x;
        if (N > 0) {
            recurStream::run(job.b, job.a, x + 2, y + 2, job.work + plan.yHistoryAt + N * i0,
                             job.work + plan.xHistoryAt + N * i0, static_cast<int32_t>(N), static_cast<int32_t>(len),
                             static_cast<int32_t>(q));
            values = y;
            w.seconds.filter += secondsSince(w.clock);
        }
        // 3. Each channel's screen columns.
        fillColumns(s, len, job.columns, total, cols + 2);
        cols[0] = cols[1] = s > 0 ? columnOf(s - 1, job.columns, total) : 0.0;
        reduceMembers(job, plan, i0, q, cols, values, len, s > 0);
        w.seconds.envelope += secondsSince(w.clock);
    }
}

// Runs of samples in one column hold at most this many adjacent int16
// channels' extremes at once (on the stack).
constexpr int32_t kExtremesChannels = 2048;

// With no filter and integer samples, a column's values need not be made
// one by one: each run of samples in one column is reduced to its smallest
// and largest stored number per channel, and only those two, as values, go
// to the envelope as the run's two samples. The records come out the
// same: the envelope's values are value x 1 + 0, which makes every zero +0,
// so no two of a run's values differ but in size; rounding keeps order (a
// larger number gives a product no smaller for a positive gain, no larger
// for a negative one, all zero for a zero one, and adding the offset keeps
// that), so a run's least and greatest values are the values of its
// extreme numbers; and the envelope keeps only each run's least and
// greatest value. Runs are gathered until the lists are full (member i's
// two values a run at x + 2 + i*2*most), then each member's go to one
// envelope call.
//
// In the frames-split pass, the runs in a channel's first and last column
// of the thread's part are folded into its edges instead (the parts beside
// may hold samples of those columns too), and the others go to the
// envelope as they come: with at least 4 samples a column no column is
// skipped, so no record depends on another column's, and each of those
// columns is this thread's alone. A list then carries the column before it
// only when it goes on in that column.
//
// The lists go to the envelope when full, and at the block's end unless the
// worker keeps them from block to block (keepRuns: then flushRuns sends
// them at the end of the call).
inline void flushRuns(Worker& w, int64_t i0, int64_t q, int64_t total, int64_t most, int64_t runs, int64_t from) {
    const Job& job = *w.job;
    double* cols = w.cols;
    double* values = w.x;
    // The members' lists closed up, 2*runs each, member after member.
    const int64_t len = 2 * runs;
    for (int64_t i = 1; i < q && len < 2 * most; ++i)
        std::memmove(values + 2 + i * len, values + 2 + i * 2 * most, sizeof(double) * len);
    const double before = from > 0 ? columnOf(from - 1, job.columns, total) : 0.0;
    const bool carry = from > 0 && (w.edges == nullptr || before == cols[2]);
    cols[0] = cols[1] = before;
    reduceMembers(job, *w.plan, i0, q, cols, values, len, carry);
}

inline int64_t mostRuns(const Plan& plan, int64_t q) { return std::min(plan.cap / 2, plan.capX / (2 * q)); }

inline void extremesClass(Worker& w, const unsigned char* bytes, const int64_t* offsets, int64_t i0, int64_t q,
                          int64_t n, int64_t s0, int64_t m) {
    const Job& job = *w.job;
    const Plan& plan = *w.plan;
    const int64_t total = job.records * n;
    double* cols = w.cols;
    double* values = w.x;
    const int64_t most = mostRuns(plan, q);
    int64_t runs = w.keepRuns ? w.runs : 0, from = w.keepRuns ? w.from : s0;
    double firstColumn = -1, lastColumn = -1;
    if (w.edges != nullptr) {
        firstColumn = columnOf(samplesBefore(w.edges->f0, n, job.recordFrames), job.columns, total);
        lastColumn = columnOf(samplesBefore(w.edges->f1, n, job.recordFrames) - 1, job.columns, total);
    }
    int16_t lo16[kExtremesChannels], hi16[kExtremesChannels];
    for (int64_t g = s0; g < s0 + m;) {
        const double c = columnOf(g, job.columns, total);
        const int64_t e = columnEnd(g, s0 + m, job.columns, total);
        const bool edge = c == firstColumn || c == lastColumn;
        if (!edge) {
            if (runs == 0) from = g;
            cols[2 + 2 * runs] = cols[3 + 2 * runs] = c;
        }
        for (int64_t i = 0; i < q;) {
            const int32_t h = memberOf(job, plan, i0 + i);
            const Channel ch = job.channel(h);
            const Walk walk = walkOf(job, ch, bytes, offsets[h], s0);
            const int64_t adjacent =
                std::min<int64_t>(interleavedRun(job, plan, offsets, i0 + i, i0 + q), kExtremesChannels);
            if (adjacent > 0)
                w.row->interleavedExtremes(walk.p + (g - s0) * job.recordBytes, job.recordBytes / 2,
                                           static_cast<int32_t>(e - g), static_cast<int32_t>(adjacent), lo16, hi16);
            const int64_t members = adjacent > 0 ? adjacent : 1;
            for (int64_t a = 0; a < members; ++a) {
                int32_t lo, hi;
                if (adjacent > 0) {
                    lo = lo16[a];
                    hi = hi16[a];
                } else {
                    extremesAny(*w.row, ch.type, ch.big, walk, g - s0, e - g, lo, hi);
                }
                const double gain = job.field(h + static_cast<int32_t>(a), kGain);
                const double offset = job.field(h + static_cast<int32_t>(a), kOffset);
                double least = static_cast<double>(lo) * gain, greatest = static_cast<double>(hi) * gain;
                if (offset != 0.0) {
                    least = least + offset;
                    greatest = greatest + offset;
                }
                if (gain < 0) std::swap(least, greatest);
                if (edge) {
                    double* fold = w.edges->at + 6 * (h + static_cast<int64_t>(a)) + (c == firstColumn ? 0 : 3);
                    fold[1] = least < fold[1] ? least : fold[1];
                    fold[2] = greatest > fold[2] ? greatest : fold[2];
                } else {
                    double* v = values + 2 + (i + a) * 2 * most + 2 * runs;
                    v[0] = least;
                    v[1] = greatest;
                }
            }
            i += members;
        }
        if (!edge) ++runs;
        g = e;
        if (runs > 0 && (runs == most || (g == s0 + m && !w.keepRuns))) {
            flushRuns(w, i0, q, total, most, runs, from);
            runs = 0;
        }
    }
    w.runs = runs;
    w.from = from;
    w.seconds.envelope += secondsSince(w.clock);
}

// Whether a worker may keep the extremes' runs from block to block: its
// only chunk holds one class. keepRunsOf sets it; flushKept sends what is
// kept at the end.
inline void keepRunsOf(Worker& w) {
    const Job& job = *w.job;
    const Plan& plan = *w.plan;
    const int64_t k = plan.chunkStart[1];
    w.keepRuns = plan.chunks == 1 && job.count(memberOf(job, plan, 0)) == job.count(memberOf(job, plan, k - 1));
    w.runs = 0;
}
inline void flushKept(Worker& w) {
    if (!w.keepRuns || w.runs == 0) return;
    const Job& job = *w.job;
    const int64_t q = w.plan->chunkStart[1];
    flushRuns(w, 0, q, job.records * job.count(memberOf(job, *w.plan, 0)), mostRuns(*w.plan, q), w.runs, w.from);
    w.runs = 0;
    w.seconds.envelope += secondsSince(w.clock);
}

// Whether a class takes the extremes: no filter, integer samples, at least
// 4 samples a column, room for a run.
inline bool extremesFit(const Job& job, const Plan& plan, int64_t i0, int64_t q, int64_t n) {
    if (job.order != 0 || job.records * n < 4 * static_cast<int64_t>(job.columns)) return false;
    if (mostRuns(plan, q) < 1) return false;
    for (int64_t i = i0; i < i0 + q; ++i)
        if (!isInteger(job.channel(memberOf(job, plan, i)).type)) return false;
    return true;
}

// Chunk c of frames [f0, f1), whose bytes are in slot s: class by class.
inline void workOnBlock(Worker& w, int32_t c, int32_t s, int64_t f0, int64_t f1) {
    const Job& job = *w.job;
    const Plan& plan = *w.plan;
    const unsigned char* bytes = slotBytes(job, plan, s);
    const int64_t* offsets = slotOffsets(job, plan, s);
    const int64_t end = plan.chunkStart[c + 1];
    for (int64_t i0 = plan.chunkStart[c]; i0 < end;) {
        const int64_t n = job.count(memberOf(job, plan, i0));
        int64_t i1 = i0 + 1;
        while (i1 < end && job.count(memberOf(job, plan, i1)) == n) ++i1;
        const int64_t s0 = samplesBefore(f0, n, job.recordFrames), s1 = samplesBefore(f1, n, job.recordFrames);
        if (s1 > s0) {
            if (extremesFit(job, plan, i0, i1 - i0, n))
                extremesClass(w, bytes, offsets, i0, i1 - i0, n, s0, s1 - s0);
            else
                convertClass(w, bytes, offsets, i0, i1 - i0, n, s0, s1 - s0);
        }
        i0 = i1;
    }
}

// ---- The threads ------------------------------------------------------------

// Reads block j into slot s; false when the read failed (recorded).
struct Failure;
inline bool readInto(const Job& job, const Plan& plan, const RecordingFile& file, int64_t j, int32_t s,
                     Failure& failure);

// The first failed read of a call, shared by its threads: the others stop
// at their next step.
struct Failure {
    std::atomic<bool> failed{false};
    Lock mutex;
    Outcome* outcome;
    explicit Failure(Outcome* o) : outcome(o) {}
    void record(FileStatus s, int error, uint64_t offset) {
        Held lock(mutex);
        if (failed.load()) return;
        outcome->status = s;
        outcome->systemError = error;
        outcome->offset = offset;
        failed.store(true);
    }
    bool any() const { return failed.load(); }
};

// What the threads share, counters in the work array: for each slot, the
// block last read into it (plus one) and how many chunks have finished
// with it (G a use); for each chunk, the next block it works on and
// whether a thread holds it; the next block to read; the chunks done; and
// a count of changes. A thread with nothing to do spins a little, then
// sleeps until the count of changes moves (tell(); the seq_cst order of
// the count's change, of sleepers and of the waiter's check makes every
// change seen).
static_assert(sizeof(std::atomic<int64_t>) == sizeof(double), "counters live in the work array");
struct Board {
    std::atomic<int64_t>* cell;
    int32_t M, G;
    std::atomic<int32_t> sleepers{0};
    Lock mutex;
    Wakeup changed;
    Board(double* at, int32_t slots, int32_t chunks) : M(slots), G(chunks) {
        cell = reinterpret_cast<std::atomic<int64_t>*>(at);
        for (int64_t i = 0; i < 2 * int64_t{M} + 2 * int64_t{G} + 3; ++i) new (at + i) std::atomic<int64_t>(0);
    }
    std::atomic<int64_t>& read(int64_t s) { return cell[s]; }
    std::atomic<int64_t>& finished(int64_t s) { return cell[M + s]; }
    std::atomic<int64_t>& next(int64_t c) { return cell[2 * M + c]; }
    std::atomic<int64_t>& held(int64_t c) { return cell[2 * M + G + c]; }
    std::atomic<int64_t>& nextRead() { return cell[2 * M + 2 * G]; }
    std::atomic<int64_t>& done() { return cell[2 * M + 2 * G + 1]; }
    std::atomic<int64_t>& changes() { return cell[2 * M + 2 * G + 2]; }
    void tell() {
        changes().fetch_add(1);
        if (sleepers.load() == 0) return;
        Held lock(mutex);
        changed.wakeAll();
    }
    // Spins until the count of changes moves past seen (true) or a while
    // has passed (false).
    bool spinPast(int64_t seen, const Failure& failure) {
        for (int i = 0; i < 4096; ++i) {
            if (changes().load() != seen || failure.any()) return true;
#if PLUGIN_X86
            _mm_pause();
#endif
        }
        return false;
    }
    // Sleeps until the count of changes moves past seen.
    void sleepPast(int64_t seen, const Failure& failure) {
        Held lock(mutex);
        sleepers.fetch_add(1);
        while (changes().load() == seen && !failure.any()) changed.wait(mutex);
        sleepers.fetch_sub(1);
    }
    void waitPast(int64_t seen, const Failure& failure) {
        if (!spinPast(seen, failure)) sleepPast(seen, failure);
    }
};

inline bool readInto(const Job& job, const Plan& plan, const RecordingFile& file, int64_t j, int32_t s,
                     Failure& failure) {
    int64_t f0, f1;
    framesOf(job, plan, j, f0, f1);
    int error = 0;
    uint64_t at = 0;
    const FileStatus status = readFrames(job, plan, file, s, f0, f1, error, at);
    if (status != FileStatus::Ok) failure.record(status, error, at);
    return status == FileStatus::Ok;
}

// Reads block j into its slot.
inline bool readBlock(const Job& job, const Plan& plan, const RecordingFile& file, int64_t j, Failure& failure) {
    return readInto(job, plan, file, j, static_cast<int32_t>(j % plan.slots), failure);
}

// Claims chunk c for block j when block j is its next, read, and no
// thread holds the chunk; works on it and lets it go. True when it worked.
inline bool tryChunk(Worker& w, Board& board, int32_t c, int64_t j) {
    const Plan& plan = *w.plan;
    const int32_t M = plan.slots;
    if (board.held(c).load() != 0 || board.next(c).load() != j || board.read(j % M).load() != j + 1) return false;
    int64_t free = 0;
    if (!board.held(c).compare_exchange_strong(free, 1)) return false;
    const bool still = board.next(c).load() == j;
    if (still) {
        int64_t f0, f1;
        framesOf(*w.job, plan, j, f0, f1);
        w.seconds.read += secondsSince(w.clock);
        workOnBlock(w, c, static_cast<int32_t>(j % M), f0, f1);
        board.next(c).store(j + 1);
        board.finished(j % M).fetch_add(1);
        if (j + 1 == plan.blocks) board.done().fetch_add(1);
    }
    board.held(c).store(0);
    board.tell();
    return still;
}

// Blocks a thread may hold read and unfinished at once.
constexpr int32_t kOwnBlocks = 4;

// Thread t: it reads a block and works on its chunks in order, each once
// the block before is done there (by the thread that read that one), so a
// block's bytes stay in the cache of the processor that read them and only
// the chunks' state (histories, the column so far) moves between threads:
// the threads follow each other a chunk apart. Once this thread has read
// no block, or its oldest block is done, it reads the next one (once its
// slot is free). When no other thread has changed anything for a while
// (its spin before sleeping: tens of microseconds, a few chunks' work), one
// is held up (this machine is shared): then this thread works on whatever
// chunk is furthest behind and reads ahead, until a change shows the others
// moving again.
inline void threadBody(Worker& w, const RecordingFile& file, Board& board, Failure& failure) {
    const Job& job = *w.job;
    const Plan& plan = *w.plan;
    const int32_t M = plan.slots, G = plan.chunks;
    int64_t own[kOwnBlocks];
    int32_t owned = 0;
    bool patient = true;
    w.clock = Moment::now();
    for (;;) {
        // The count of changes first: the last chunk's change comes after
        // it is counted done, so a thread that misses it sees it done.
        const int64_t seen = board.changes().load();
        if (failure.any() || board.done().load() >= G) break;
        int32_t kept = 0;
        for (int32_t i = 0; i < owned; ++i)
            if (board.finished(own[i] % M).load() < G * (own[i] / M + 1)) own[kept++] = own[i];
        owned = kept;
        bool worked = false;
        // 1. The oldest own block's chunks, in order.
        if (owned > 0) {
            for (int32_t c = 0; c < G && !worked; ++c) {
                const int64_t n = board.next(c).load();
                if (n > own[0]) continue;
                if (n == own[0]) worked = tryChunk(w, board, c, own[0]);
                if (!worked && patient) break;
            }
        }
        // 2. Held up: the chunk furthest behind whose next block is read.
        if (!worked && !patient) {
            int32_t behind = -1;
            int64_t least = plan.blocks;
            for (int32_t c = 0; c < G; ++c) {
                const int64_t n = board.next(c).load();
                if (n < least && board.held(c).load() == 0 && board.read(n % M).load() == n + 1) {
                    behind = c;
                    least = n;
                }
            }
            if (behind >= 0) worked = tryChunk(w, board, behind, least);
        }
        if (worked) continue;
        // 3. The next block, once its slot is free.
        if ((owned == 0 || !patient) && owned < kOwnBlocks) {
            int64_t r = board.nextRead().load();
            if (r < plan.blocks && board.finished(r % M).load() == G * (r / M) &&
                board.nextRead().compare_exchange_strong(r, r + 1)) {
                if (readBlock(job, plan, file, r, failure)) {
                    board.read(r % M).store(r + 1);
                    own[owned++] = r;
                }
                board.tell();
                w.seconds.read += secondsSince(w.clock);
                continue;
            }
        }
        // 4. Wait for a change (the time waited counts as reading).
        if (board.spinPast(seen, failure)) {
            patient = true;
        } else {
            if (!patient) board.sleepPast(seen, failure);
            patient = false;
        }
        w.seconds.read += secondsSince(w.clock);
    }
}

// The same schedule on the calling thread alone: each block read, then
// every chunk of it.
inline void runInOrder(Worker& w, const RecordingFile& file, Failure& failure) {
    const Job& job = *w.job;
    const Plan& plan = *w.plan;
    keepRunsOf(w);
    w.clock = Moment::now();
    for (int64_t j = 0; j < plan.blocks; ++j) {
        if (!readBlock(job, plan, file, j, failure)) return;
        w.seconds.read += secondsSince(w.clock);
        int64_t f0, f1;
        framesOf(job, plan, j, f0, f1);
        for (int32_t c = 0; c < plan.chunks; ++c) workOnBlock(w, c, static_cast<int32_t>(j % plan.slots), f0, f1);
    }
    flushKept(w);
}

// ---- The frames-split pass --------------------------------------------------

// With no filter, integer samples and at least 4 samples a column in every
// channel (each channel's runs reduced to their extremes, see
// extremesClass), no channel carries anything from block to block but its
// column so far. Then the frames, not the channels, are split among the
// threads: thread t takes blocks [B*t/P, B*(t+1)/P) of the call's B, reads
// each into a slot of its own and works on every channel of it. No thread
// waits for another; every byte is still read once. Each thread writes the
// records of the columns inside its part; the columns at the ends of the
// parts are folded from the threads' edges afterwards, in order. The plan
// chooses it (planCall: plan.split).

// Thread t's part: its edges made empty (each channel's first and last
// column there, no values), then its blocks read and worked on.
inline void partBody(Worker& w, int32_t t, const RecordingFile& file, Failure& failure) {
    const Job& job = *w.job;
    const Plan& plan = *w.plan;
    const int64_t j0 = plan.blocks * t / plan.threads, j1 = plan.blocks * (t + 1) / plan.threads;
    int64_t unused;
    w.edges->f0 = w.edges->f1 = 0;
    if (j1 > j0) {
        framesOf(job, plan, j0, w.edges->f0, unused);
        framesOf(job, plan, j1 - 1, unused, w.edges->f1);
    }
    for (int32_t h = 0; h < job.groupChannels; ++h) {
        const int64_t n = job.count(h), total = job.records * n;
        const int64_t s0 = samplesBefore(w.edges->f0, n, job.recordFrames);
        const int64_t s1 = samplesBefore(w.edges->f1, n, job.recordFrames);
        double* e = w.edges->at + 6 * int64_t{h};
        e[0] = s1 > s0 ? columnOf(s0, job.columns, total) : 0.0;
        e[3] = s1 > s0 ? columnOf(s1 - 1, job.columns, total) : 0.0;
        if (e[3] == e[0]) e[3] = 0.0;
        e[1] = e[4] = INFINITY;
        e[2] = e[5] = -INFINITY;
    }
    keepRunsOf(w);
    w.clock = Moment::now();
    for (int64_t j = j0; j < j1; ++j) {
        if (failure.any() || !readInto(job, plan, file, j, t, failure)) return;
        w.seconds.read += secondsSince(w.clock);
        int64_t f0, f1;
        framesOf(job, plan, j, f0, f1);
        for (int32_t c = 0; c < plan.chunks; ++c) workOnBlock(w, c, t, f0, f1);
    }
    flushKept(w);
}

// The records of the parts' edge columns: for each channel, the threads'
// edges in order, those of one column folded into one record, which goes
// to the envelope with the record the call before left in that column
// when the call goes on in it.
inline void foldEdges(const Job& job, const Plan& plan) {
    const int32_t K = job.groupChannels;
    for (int32_t h = 0; h < K; ++h) {
        const int64_t n = job.count(h), total = job.records * n;
        const int64_t s0 = samplesBefore(job.firstFrame, n, job.recordFrames);
        const double before = s0 > 0 ? columnOf(s0 - 1, job.columns, total) : 0.0;
        double column = 0, least = INFINITY, greatest = -INFINITY;
        auto close = [&]() {
            if (column == 0) return;
            double cols[4] = {column, column, column, column}, values[4];
            const bool carry = before == column;
            if (carry) {
                const double* record = job.segments + 4 * ((static_cast<int64_t>(column) - 1) * K + h);
                values[0] = record[1];
                values[1] = record[3];
            }
            values[carry ? 2 : 0] = least;
            values[carry ? 3 : 1] = greatest;
            traceEnvelope::run(job.segments, job.segmentElements, K, h, cols, values, carry ? 4 : 2, 1.0, 0.0);
        };
        for (int32_t t = 0; t < plan.threads; ++t)
            for (int side = 0; side < 2; ++side) {
                const double* e = job.work + plan.edgesAt + int64_t{t} * 6 * K + 6 * int64_t{h} + 3 * side;
                if (e[0] == 0 || !(e[1] <= e[2])) continue;
                if (e[0] != column) {
                    close();
                    column = e[0];
                    least = e[1];
                    greatest = e[2];
                } else {
                    least = e[1] < least ? e[1] : least;
                    greatest = e[2] > greatest ? e[2] : greatest;
                }
            }
        close();
    }
}

// The frames-split pass on P threads; a thread that cannot be started has
// its part run on the calling thread afterwards (no part waits for
// another). The edges are folded once every read has succeeded.
inline void runSplit(Worker* workers, Edges* edges, const RecordingFile& file, Failure& failure) {
    const Job& job = *workers[0].job;
    const Plan& plan = *workers[0].plan;
    const int32_t P = plan.threads;
    for (int32_t t = 0; t < P; ++t) {
        edges[t].at = job.work + plan.edgesAt + int64_t{t} * 6 * job.groupChannels;
        workers[t].edges = &edges[t];
    }
    auto part = [&](int32_t t) { partBody(workers[t], t, file, failure); };
    Thread helpers[kMaxThreads - 1];
    int32_t started = 1;
    while (started < P && helpers[started - 1].start(part, started)) ++started;
    partBody(workers[0], 0, file, failure);
    for (int32_t t = started; t < P; ++t) partBody(workers[t], t, file, failure);
    for (int32_t t = 1; t < started; ++t) helpers[t - 1].join();
    if (failure.any()) return;
    Moment clock = Moment::now();
    foldEdges(job, plan);
    workers[0].seconds.envelope += secondsSince(clock);
}

// The whole call over an opened file, on the plan's threads. When a thread
// cannot be started, the others are held at a gate and return, and the
// calling thread runs the schedule alone.
inline Outcome runPlan(const Job& given, const Plan& plan, const RecordingFile& file) {
    Outcome outcome;
    // The work array's parts from its first 64-byte boundary on.
    Job job = given;
    job.work = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(given.work) + 63) / 64 * 64);
    const int32_t P = plan.threads;
    Failure failure(&outcome);
    Worker workers[kMaxThreads];
    const SampleBlockRow& row = sampleBlockRow();
    for (int32_t t = 0; t < P; ++t) {
        double* scratch = job.work + plan.scratchAt + t * plan.scratchElements;
        workers[t] = Worker{&job, &plan, scratch, scratch + plan.xAt, scratch + plan.yAt, &row, nullptr, {}, {},
                            false, 0, 0};
    }
    gatherHistories(job, plan);
    if (plan.split) {
        Edges edges[kMaxThreads];
        runSplit(workers, edges, file, failure);
    } else if (P == 1) {
        runInOrder(workers[0], file, failure);
    } else {
        Board board(job.work + plan.boardAt, plan.slots, plan.chunks);
        std::atomic<int32_t> gate{0};  // 1: all started, 2: one could not be
        Thread helpers[kMaxThreads - 1];
        auto body = [&](int32_t t) {
            if (t > 0)
                while (gate.load() == 0) board.waitPast(0, failure);
            if (gate.load() == 1) threadBody(workers[t], file, board, failure);
        };
        int32_t started = 1;
        while (started < P && helpers[started - 1].start(body, started)) ++started;
        gate.store(started == P ? 1 : 2);
        board.tell();
        body(0);
        for (int32_t t = 1; t < started; ++t) helpers[t - 1].join();
        if (started < P) runInOrder(workers[0], file, failure);
    }
    scatterHistories(job, plan);
    for (int32_t t = 0; t < P; ++t) {
        outcome.seconds.read += workers[t].seconds.read;
        outcome.seconds.convert += workers[t].seconds.convert;
        outcome.seconds.filter += workers[t].seconds.filter;
        outcome.seconds.envelope += workers[t].seconds.envelope;
    }
    return outcome;
}

// The whole call over an opened file.
inline Outcome run(const Job& job, const RecordingFile& file) {
    if (job.frameCount <= 0) return Outcome{};
    Plan plan;
    planCall(job, plan);
    return runPlan(job, plan, file);
}

}  // namespace recordingPass

#include "common/exactArithmeticEnd.h"

// One compiled pass over a channel group of a raw recording: the loop behind
// recordingPass, over plain pointers.
//
// For each block of R frames (the last one shorter): read the bytes of the
// group's channels in those frames with positioned reads into one buffer;
// then, a step of frames at a time (stepFrames: the whole block, or fewer
// frames so that a thread's columns stay in the second-level cache),
// convert each channel to doubles times its scale into a channel column,
// filter the columns with recurStream's kernel (its histories carried in the
// caller's arrays), and reduce each column to the minimum and maximum of
// every screen column with traceEnvelope's kernel (gain 1, offset 0). Frame
// f (counted from 0) of T falls in column 1 + floor(f*W/T), each operation
// rounded on its own. The column that a block shares with the one before
// (or with the call before: the frame before FIRST) is carried as its
// minimum and maximum so far: the block's traceEnvelope call starts with
// that column twice, with the carried values as its first two samples. So
// the result is that of one recurStream call and one traceEnvelope call per
// channel over all frames, whatever R and the split into calls.
//
// Threads: the group's K channels are split into P contiguous parts, one
// per thread, and every thread converts, filters and reduces its channels
// of every frame, block after block. The frames reach the threads one of
// two ways (Sharing), with the same bits, since channels are independent:
//   own reads     each thread reads the group's whole frames itself, in
//                 blocks of R/P frames into a part of the raw buffer of its
//                 own: every byte is read P times, but no thread ever
//                 waits for another;
//   shared reads  the raw buffer is M slots of R/M frames; thread t reads
//                 blocks t, t+P, ... a few blocks ahead into their slots,
//                 and each thread works on block j once it is read; a slot
//                 is read into again once every thread is done with it.
//                 Every byte is read once, but each block comes to the
//                 other threads from the reader's cache.
// Which is faster depends on how the host lays the threads on its cores;
// a long call measures both on slices of its frames (runGeneral).
//
// With no filter and int16 samples the call takes a shorter path (see
// ExtremesPlan below): the frames, not the channels, are split among the
// threads, and each run of frames in one screen column is reduced to its
// extreme raw samples before any conversion, with the same records.
//
// Memory: the caller's work array, partitioned below; nothing is allocated
// here but the threads themselves (the runtime's thread records and stacks).
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "recordingPass/recordingFile.h"
#include "recordingPass/sampleBlocks.h"
#include "recurStream/recurStreamKernel.h"
#include "traceEnvelope/traceEnvelopeKernel.h"

// Every product and every sum is rounded on its own.
#include "common/exactArithmeticBegin.h"

namespace recordingPass {

// How the threads of the general path get their frames (see the top of
// the file); every way gives the same bits. Choose: each call measures
// both on a slice of its frames and runs the rest the faster way.
enum class Sharing { Choose, OwnReads, SharedReads };

// What one call does; the gateway has checked every field.
struct Job {
    int32_t channels;        // C: samples per frame in the file
    int32_t bytesPerSample;  // 2 (int16), 4 (single) or 8 (double)
    int64_t frames;          // T: frames of the recording (the sweep of the W columns)
    int32_t firstChannel;    // c0, counted from 0
    int32_t groupChannels;   // K
    int64_t firstFrame;      // counted from 0
    int64_t frameCount;
    int32_t blockFrames;     // R
    const double* scale;     // 1 value, or K: the group's channels' own
    bool perChannelScale;
    const double* b;         // N+1 coefficients each; N = 0: no filter
    const double* a;
    int32_t order;           // N
    double* segments;        // 4K-by-W
    size_t segmentElements;
    int32_t columns;         // W
    double* yHistory;        // N-by-K
    double* xHistory;
    double* work;            // workElements() doubles
    int32_t threads;         // P, 1..K
    Sharing sharing = Sharing::Choose;
};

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

// Doubles of the raw buffer: the bytes of R whole frames.
inline uint64_t rawElements(int64_t R, int64_t C, int64_t bytesPerSample) {
    return (static_cast<uint64_t>(R) * static_cast<uint64_t>(C) * static_cast<uint64_t>(bytesPerSample) + 7) / 8;
}

// The work array: the raw buffer, the block's column list (R + 2), and for
// each of P threads its channels' input and output columns, each with two
// leading elements (R*k + 2 twice): raw + R + 2 + 2*R*K + 4*P doubles.
inline uint64_t workElements(int64_t R, int64_t C, int64_t bytesPerSample, int64_t K, int64_t P) {
    return rawElements(R, C, bytesPerSample) + static_cast<uint64_t>(R) + 2 +
           2 * static_cast<uint64_t>(R) * static_cast<uint64_t>(K) + 4 * static_cast<uint64_t>(P);
}

// Column of frame f (from 0) of T on W columns: 1 + floor(f*W/T).
inline double columnOf(int64_t f, int32_t W, int64_t T) {
    const double p = static_cast<double>(f) * static_cast<double>(W);
    const double q = p / static_cast<double>(T);
    return std::floor(q) + 1.0;
}

// The first frame after g, and before end, whose column is not that of
// frame g (end when there is none). Columns never decrease with the frame
// (rounding and the floor keep order), so it is found by halving.
inline int64_t columnEnd(int64_t g, int64_t end, int32_t W, int64_t T) {
    const double c = columnOf(g, W, T);
    int64_t inside = g, beyond = end;
    while (beyond - inside > 1) {
        const int64_t mid = inside + (beyond - inside) / 2;
        (columnOf(mid, W, T) == c ? inside : beyond) = mid;
    }
    return beyond;
}

// The columns of frames f .. f+rows-1 into out. With 4 frames or more a
// column, run by run: one division a run in place of one a frame.
inline void fillColumns(int64_t f, int32_t rows, int32_t W, int64_t T, double* out) {
    if (T < 4 * static_cast<int64_t>(W)) {
        for (int32_t r = 0; r < rows; ++r) out[r] = columnOf(f + r, W, T);
        return;
    }
    for (int64_t g = f; g < f + rows;) {
        const double c = columnOf(g, W, T);
        const int64_t e = columnEnd(g, f + rows, W, T);
        for (int64_t r = g; r < e; ++r) out[r - f] = c;
        g = e;
    }
}

// The first failed read of a call, shared by its threads: the others stop
// at their next read.
struct Failure {
    std::atomic<bool> failed{false};
    std::mutex mutex;
    Outcome* outcome;
    explicit Failure(Outcome* o) : outcome(o) {}
    void record(FileStatus s, int error, uint64_t offset) {
        std::lock_guard<std::mutex> lock(mutex);
        if (failed.load()) return;
        outcome->status = s;
        outcome->systemError = error;
        outcome->offset = offset;
        failed.store(true);
    }
    bool any() const { return failed.load(); }
};

inline double secondsSince(std::chrono::steady_clock::time_point& t) {
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - t).count();
    t = now;
    return s;
}

// Frames per step of a thread: a block's frames are converted, filtered
// and reduced this many at a time, so that a thread's input and output
// columns (16 bytes per sample and channel) stay in the second-level cache
// from one stage to the next (about 256 KiB) instead of going out to memory
// and back. A column height of a multiple of 64 doubles puts the same row
// of every column at the same low 12 address bits, which makes loads wait
// on stores to other addresses (4K aliasing): the heights are 8 more.
// At least 520 frames a step, whatever the channel count: each step costs
// every channel a filter call and an envelope call, whose fixed costs over
// fewer frames outweighed the cache (384 channels on one thread: steps of
// 72 frames ran the filter at 0.75 ns and the envelope at 0.76 ns per
// sample x channel, steps of 520 at 0.47 and 0.21). Blocks of at most twice
// the step run in one step.
constexpr int64_t kMinStepFrames = 520;
inline int32_t stepFrames(int32_t R, int32_t k) {
    int64_t s = (int64_t{16384} / (k > 0 ? k : 1)) / 64 * 64 + 8;
    if (s < kMinStepFrames) s = kMinStepFrames;
    if (2 * s >= R) return R;
    return static_cast<int32_t>(s);
}

// Reduces each of this thread's k channels (from h0 of K) to its screen
// columns: channel h's n values lie at values + 2 + h*n, their columns in
// cols + 2 (each list after two leading elements). Channel h's call reads
// the two elements before its values, which hold the end of channel h-1's
// (already reduced) or the leading two: when the first frame is not the
// recording's first (carry), the carried minimum and maximum of the column
// of the frame before, cols[0], go there.
inline void reduceColumns(const Job& job, const double* cols, double* values, int32_t n, int32_t h0, int32_t k,
                          bool carry) {
    const int32_t K = job.groupChannels;
    for (int32_t h = 0; h < k; ++h) {
        const int32_t channel = h0 + h;
        double* samples = values + static_cast<int64_t>(h) * n;
        if (carry) {
            const int64_t c = static_cast<int64_t>(cols[0]);
            const double* record = job.segments + 4 * ((c - 1) * K + channel);
            samples[0] = record[1];
            samples[1] = record[3];
            traceEnvelope::run(job.segments, job.segmentElements, K, channel, cols, samples, n + 2, 1.0, 0.0);
        } else {
            traceEnvelope::run(job.segments, job.segmentElements, K, channel, cols + 2, samples + 2, n, 1.0, 0.0);
        }
    }
}

// Converts, filters and reduces frames f .. f+rows-1 of this thread's k
// channels (from h0 of K): the raw bytes start at this thread's first
// channel of frame f; cols holds the frames' columns after two leading
// elements, the column of frame f-1 (0 when f is 0, the start of the
// recording); x and y are columns of rows elements, each after two
// leading elements.
inline void step(const Job& job, const unsigned char* raw, int64_t f, int32_t rows, int32_t h0, int32_t k,
                 double* cols, double* x, double* y, StageSeconds& seconds, std::chrono::steady_clock::time_point& clock) {
    const int32_t N = job.order;
    // 1. The channels as columns of doubles, times their scale.
    convert(job.bytesPerSample, raw, job.channels, rows, k, job.scale + (job.perChannelScale ? h0 : 0),
            job.perChannelScale, x + 2);
    seconds.convert += secondsSince(clock);
    // 2. The filter, its histories carried in the caller's arrays.
    double* values = x;
    if (N > 0) {
        recurStream::run(job.b, job.a, x + 2, y + 2, job.yHistory + static_cast<int64_t>(N) * h0,
                         job.xHistory + static_cast<int64_t>(N) * h0, N, rows, k);
        values = y;
        seconds.filter += secondsSince(clock);
    }
    // 3. Each channel's screen columns.
    reduceColumns(job, cols, values, rows, h0, k, f > 0);
    seconds.envelope += secondsSince(clock);
}

// The bytes of frames f .. f+rows-1 that a block reads: from channel c0 of
// the first to the group's last of the last.
inline uint64_t blockStart(const Job& job, int64_t f) {
    return (static_cast<uint64_t>(f) * job.channels + job.firstChannel) * job.bytesPerSample;
}
inline uint64_t blockSpan(const Job& job, int64_t rows) {
    return (static_cast<uint64_t>(rows - 1) * job.channels + job.groupChannels) * job.bytesPerSample;
}

// Frames of the block that starts `done` frames into the call: B, or what
// is left.
inline int32_t blockRows(const Job& job, int64_t done, int32_t B) {
    return static_cast<int32_t>(job.frameCount - done < B ? job.frameCount - done : B);
}

// Thread t of P, working in blocks of B frames: its channels [h0, h0 + k)
// of the group, h0 = K*t/P, and its part of the work array. Its column
// list (B + 2) and its x and y columns of S rows for its k channels (each
// 2 + S*k, S <= B) lie after the raw buffer, at t*(B + 6) + 2*B*h0 after
// those of the threads before it. All P fit in the R + 2 + 2*R*K + 4*P
// elements after the raw buffer when B <= R/P: P*B <= R, and
// 2*B*K <= 2*R*K - 2*(P - 1) as R*K >= P.
struct ThreadPart {
    int32_t h0, k, S;
    double *cols, *x, *y;
};
inline ThreadPart threadPart(const Job& job, int32_t B, int32_t t) {
    const int64_t K = job.groupChannels, P = job.threads;
    ThreadPart part;
    part.h0 = static_cast<int32_t>(K * t / P);
    part.k = static_cast<int32_t>(K * (t + 1) / P) - part.h0;
    part.S = stepFrames(B, part.k);
    part.cols = job.work + rawElements(job.blockFrames, job.channels, job.bytesPerSample) +
                static_cast<int64_t>(t) * (B + 6) + 2 * static_cast<int64_t>(B) * part.h0;
    part.x = part.cols + B + 2;
    part.y = part.x + 2 + static_cast<int64_t>(part.S) * part.k;
    return part;
}

// The columns of a block's frames f .. f+rows-1 into the part's list,
// after the two leading elements, which hold the column of frame f-1 (0
// when f is the recording's first).
inline void blockColumns(const Job& job, int64_t f, int32_t rows, double* cols) {
    fillColumns(f, rows, job.columns, job.frames, cols + 2);
    cols[0] = cols[1] = f > 0 ? columnOf(f - 1, job.columns, job.frames) : 0.0;
}

// A block's frames f .. f+rows-1 (raw: its bytes, cols: their columns
// after the two leading elements) for this thread's k channels from h0, a
// step of S frames at a time. A step's column list is the block's from its
// first frame on, after the two elements before it, which are set to the
// column of the frame before the step (the earlier step no longer needs
// them).
inline void steps(const Job& job, const unsigned char* raw, int64_t f, int32_t rows, const ThreadPart& part,
                  StageSeconds& seconds, std::chrono::steady_clock::time_point& clock) {
    const int64_t C = job.channels, bps = job.bytesPerSample;
    const int32_t S = part.S;
    for (int32_t r0 = 0; r0 < rows; r0 += S) {
        const int32_t n = rows - r0 < S ? rows - r0 : S;
        if (r0 > 0) part.cols[r0] = part.cols[r0 + 1];
        step(job, raw + (part.h0 + r0 * C) * bps, f + r0, n, part.h0, part.k, part.cols + r0, part.x, part.y,
             seconds, clock);
    }
}

// Thread t of P, reading for itself: its channels are [K*t/P, K*(t+1)/P)
// of the group, over every frame of the call, in blocks of B = R/P frames
// read into its own part of the raw buffer.
inline void ownReadsBody(const Job& job, const RecordingFile& file, int32_t t, Failure& failure,
                         StageSeconds& seconds) {
    const int32_t B = job.blockFrames / job.threads;
    const ThreadPart part = threadPart(job, B, t);
    if (part.k == 0) return;
    unsigned char* raw = reinterpret_cast<unsigned char*>(job.work) +
                         static_cast<uint64_t>(t) * B * job.channels * job.bytesPerSample;
    auto clock = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < job.frameCount && !failure.any(); done += B) {
        const int64_t f = job.firstFrame + done;
        const int32_t rows = blockRows(job, done, B);
        int error = 0;
        const uint64_t start = blockStart(job, f);
        const FileStatus status = file.readAt(raw, blockSpan(job, rows), start, error);
        if (status != FileStatus::Ok) {
            failure.record(status, error, start);
            return;
        }
        blockColumns(job, f, rows, part.cols);
        seconds.read += secondsSince(clock);
        steps(job, raw, f, rows, part, seconds, clock);
    }
}

// The raw buffer's slots: M slots of B = R/M frames each. With one thread a
// slot of the whole block, read and then worked on. With P > 1, M = 2P slots
// (fewer when R is short: never fewer than P), and a thread reads its
// blocks up to L = M - P blocks ahead of the block it works on. L < M keeps
// every wait finite: the thread furthest behind, at block j, waits for
// no one who waits. Every thread is at j or later and reads its blocks up
// to j + L before working on its block; the slot of any block up to j + L
// held a block before j + L - M + 1 <= j, which every thread has finished,
// so those reads wait on nothing, and block j is read or being read.
struct Slots {
    int32_t count;        // M
    int32_t blockFrames;  // B
    int32_t lookahead;    // L
};
inline Slots slotsOf(int32_t R, int32_t P) {
    const int32_t M = P == 1 ? 1 : (R / 2 >= P ? 2 * P : P);
    return Slots{M, R / M, M - P};
}

// What the threads of a call wait on, per slot: the block last read into it
// (plus one), and how many times a thread has finished with a block in it.
// A waiting thread spins a little, then sleeps until a count moves or a
// read fails (tell() wakes it; the seq_cst order of a count's store, of
// sleepers and of the waiter's checks makes every change seen).
struct Handover {
    static constexpr int32_t kMaxSlots = 2048;
    std::atomic<int64_t> read[kMaxSlots];
    std::atomic<int64_t> finished[kMaxSlots];
    std::atomic<int32_t> sleepers{0};
    std::mutex mutex;
    std::condition_variable changed;
    explicit Handover(int32_t M) {
        for (int32_t s = 0; s < M; ++s) {
            read[s].store(0);
            finished[s].store(0);
        }
    }
    void tell() {
        if (sleepers.load() == 0) return;
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    }
    template <class Done>
    void wait(Done done) {
        for (int i = 0; i < 4096; ++i) {
            if (done()) return;
#if PLUGIN_X86
            _mm_pause();
#endif
        }
        std::unique_lock<std::mutex> lock(mutex);
        sleepers.fetch_add(1);
        while (!done()) changed.wait(lock);
        sleepers.fetch_sub(1);
    }
};

// Reads block j (frames first + j*B on, at most B of them) into its slot,
// once every thread has finished with the slot's block before it. False
// when a read fails (recorded) or another thread's has.
inline bool readBlock(const Job& job, const RecordingFile& file, int64_t j, const Slots& slots, Handover& board,
                      Failure& failure) {
    const int32_t s = static_cast<int32_t>(j % slots.count);
    const int64_t uses = j / slots.count, P = job.threads, B = slots.blockFrames;
    board.wait([&] { return board.finished[s].load() == P * uses || failure.any(); });
    if (failure.any()) return false;
    const int32_t rows = blockRows(job, j * B, static_cast<int32_t>(B));
    unsigned char* raw = reinterpret_cast<unsigned char*>(job.work) +
                         static_cast<uint64_t>(s) * B * job.channels * job.bytesPerSample;
    const uint64_t start = blockStart(job, job.firstFrame + j * B);
    int error = 0;
    const FileStatus status = file.readAt(raw, blockSpan(job, rows), start, error);
    if (status != FileStatus::Ok) {
        failure.record(status, error, start);
        board.tell();
        return false;
    }
    board.read[s].store(j + 1);
    board.tell();
    return true;
}

// Thread t of P, sharing the reading: its channels are [K*t/P, K*(t+1)/P)
// of the group, over every block of the call in order; it reads blocks
// t, t+P, t+2P, ... (a thread with no channels only reads).
inline void sharedReadsBody(const Job& job, const RecordingFile& file, int32_t t, const Slots& slots,
                            Handover& board, Failure& failure, StageSeconds& seconds) {
    const int32_t P = job.threads, B = slots.blockFrames, M = slots.count;
    const ThreadPart part = threadPart(job, B, t);
    const int64_t blocks = (job.frameCount + B - 1) / B;
    int64_t nextRead = t;
    auto clock = std::chrono::steady_clock::now();
    for (int64_t j = 0; j < blocks; ++j) {
        // 1. This thread's blocks up to L ahead; then block j, once read
        //    (the time waited for it counts as reading).
        for (; nextRead < blocks && nextRead <= j + slots.lookahead; nextRead += P)
            if (!readBlock(job, file, nextRead, slots, board, failure)) return;
        const int32_t s = static_cast<int32_t>(j % M);
        board.wait([&] { return board.read[s].load() == j + 1 || failure.any(); });
        if (failure.any()) return;
        const int64_t f = job.firstFrame + j * B;
        const int32_t rows = blockRows(job, j * B, B);
        const unsigned char* raw = reinterpret_cast<const unsigned char*>(job.work) +
                                   static_cast<uint64_t>(s) * B * job.channels * job.bytesPerSample;
        blockColumns(job, f, rows, part.cols);
        seconds.read += secondsSince(clock);
        // 2. This thread's channels of it.
        if (part.k > 0) steps(job, raw, f, rows, part, seconds, clock);
        board.finished[s].fetch_add(1);
        board.tell();
    }
}

// Adds each thread's stage times to outcome.
inline void addSeconds(Outcome& outcome, const StageSeconds* perThread, int32_t P) {
    for (int32_t t = 0; t < P; ++t) {
        outcome.seconds.read += perThread[t].read;
        outcome.seconds.convert += perThread[t].convert;
        outcome.seconds.filter += perThread[t].filter;
        outcome.seconds.envelope += perThread[t].envelope;
    }
}

// Runs body(t, seconds of t) for t = 0 .. P-1: t = 0 on the calling thread,
// the others on threads of their own; a thread that cannot be started has
// its part run on the calling thread afterwards (every part is independent,
// so the bits are the same). Adds the stage times of all to outcome.
template <class Body>
inline void onThreads(int32_t P, Outcome& outcome, Body body) {
    StageSeconds perThread[1024];
    std::thread helpers[1023];
    int32_t started = 1;
    try {
        for (; started < P; ++started)
            helpers[started - 1] = std::thread(body, started, std::ref(perThread[started]));
    } catch (...) {
    }
    body(0, std::ref(perThread[0]));
    for (int32_t t = started; t < P; ++t) body(t, std::ref(perThread[t]));
    for (int32_t t = 1; t < started; ++t) helpers[t - 1].join();
    addSeconds(outcome, perThread, P);
}

// The general path, each thread reading for itself.
inline void runOwnReads(const Job& job, const RecordingFile& file, Outcome& outcome) {
    Failure failure(&outcome);
    onThreads(job.threads, outcome, [&](int32_t t, StageSeconds& seconds) {
        ownReadsBody(job, file, t, failure, seconds);
    });
}

// The general path, the threads sharing the reading. They wait on each
// other, so all P must run at once: the others are held at a gate until
// every one has started; when one cannot be, the started ones return at
// the gate and the call reads the other way.
inline void runSharedReads(const Job& job, const RecordingFile& file, Outcome& outcome) {
    const int32_t P = job.threads;
    const Slots slots = slotsOf(job.blockFrames, P);
    Handover board(slots.count);
    Failure failure(&outcome);
    std::atomic<int32_t> gate{0};  // 1: all started, 2: one could not be
    StageSeconds perThread[1024];
    std::thread helpers[1023];
    auto body = [&](int32_t t) {
        if (t > 0) board.wait([&] { return gate.load() != 0; });
        if (gate.load() == 1) sharedReadsBody(job, file, t, slots, board, failure, perThread[t]);
    };
    int32_t started = 1;
    try {
        for (; started < P; ++started) helpers[started - 1] = std::thread(body, started);
    } catch (...) {
    }
    gate.store(started == P ? 1 : 2);
    board.tell();
    body(0);
    for (int32_t t = 1; t < started; ++t) helpers[t - 1].join();
    if (started < P) return runOwnReads(job, file, outcome);
    addSeconds(outcome, perThread, P);
}

// Frames f .. f+n-1 of the call, the given way; false when a read failed.
inline bool runSlice(const Job& job, int64_t f, int64_t n, Sharing way, const RecordingFile& file,
                     Outcome& outcome) {
    Job slice = job;
    slice.firstFrame = f;
    slice.frameCount = n;
    if (way == Sharing::SharedReads)
        runSharedReads(slice, file, outcome);
    else
        runOwnReads(slice, file, outcome);
    return outcome.status == FileStatus::Ok;
}

// Which way is faster depends on where the host puts the threads: sharing
// halves the reading, but each block a thread did not read comes to it
// from the other's cache, which costs more than reading it again when the
// two processors share no cache (2 threads, 64 channels with the biquad:
// 1.8x of one thread against 1.55x reading for themselves on one layout of
// this 2-processor host, 1.25x against 1.42x on another, in the same
// hour). So a call of at least 64 blocks times both, a slice of 1/16 of
// its frames each, and runs the rest the faster way; a shorter call reads
// for itself. Calls compose (see above), so the slices give the same bits.
inline void runGeneral(const Job& job, const RecordingFile& file, Outcome& outcome) {
    Sharing way = job.sharing;
    const int64_t slice = job.frameCount / 16;
    int64_t f = job.firstFrame, n = job.frameCount;
    if (way == Sharing::Choose && job.threads > 1 && job.frameCount >= 64 * static_cast<int64_t>(job.blockFrames)) {
        double took[2];
        const Sharing ways[2] = {Sharing::OwnReads, Sharing::SharedReads};
        for (int i = 0; i < 2; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!runSlice(job, f, slice, ways[i], file, outcome)) return;
            took[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            f += slice;
            n -= slice;
        }
        way = took[1] < took[0] ? Sharing::SharedReads : Sharing::OwnReads;
    }
    runSlice(job, f, n, way == Sharing::SharedReads && job.threads > 1 ? way : Sharing::OwnReads, file, outcome);
}

// With no filter and int16 samples, a column's values need not be made
// one by one: each run of frames in one column is reduced to its smallest
// and largest raw sample per channel, and only those two, times the scale,
// go to the envelope as the run's two samples. The records come out the
// same: the envelope's values are sample x scale x 1 + 0, which makes
// every zero +0, so no two of a run's values differ but in size; rounding
// keeps order (a larger sample gives a product no smaller for a positive
// scale, no larger for a negative one, all zero for a zero one), so a
// run's least and greatest values are the products of its extreme
// samples; and the envelope keeps only each run's least and greatest
// value. A scale that is not finite (0 x infinity is NaN) takes the
// general path, as do recordings of fewer than 4 frames a column.
//
// The call's frames are split into P contiguous parts, one per thread; each
// thread reads its part in pieces that stay in its cache and folds each
// piece into the int16 extremes of its columns, in a table of its own.
// After all have finished, the tables are joined in order (a column that
// two parts share is folded once more) and each channel's two values a
// column go to one envelope call, the carried column first as between
// blocks. Nothing is written to the caller's arrays before every read
// has succeeded.
struct ExtremesPlan {
    int64_t firstColumn;     // column of the call's first frame
    int64_t columns;         // U: columns from it to that of the last frame
    int64_t pieceFrames;     // frames a thread reads at once
    uint64_t pieceBytes;     // bytes of a thread's piece buffer
    int64_t tableOffset;     // doubles from work: thread 0's table
    int64_t tableDoubles;    // doubles of one thread's table (U rows, lo and hi of K)
    int64_t listOffset;      // doubles from work: the envelope's column list and values
};

// Frames a thread's cache holds at once: pieces of at most 256 KiB.
constexpr uint64_t kPieceBytes = 256 * 1024;

inline int64_t columnIndex(const Job& job, int64_t f) {
    return static_cast<int64_t>(columnOf(f, job.columns, job.frames));
}

// Whether the call takes the extremes path, and its layout of the work
// array: P piece buffers, P tables of U rows, then the column list (2U + 2)
// and K value lists (2U each, after two leading elements).
inline bool planExtremes(const Job& job, ExtremesPlan& plan) {
    if (job.bytesPerSample != 2 || job.order != 0 || job.frameCount <= 0) return false;
    if (job.frames < 4 * static_cast<int64_t>(job.columns)) return false;
    for (int32_t h = 0; h < (job.perChannelScale ? job.groupChannels : 1); ++h)
        if (!std::isfinite(job.scale[h])) return false;
    const int64_t P = job.threads, K = job.groupChannels, C = job.channels;
    const uint64_t frameBytes = static_cast<uint64_t>(C) * 2;
    const uint64_t raw = rawElements(job.blockFrames, C, 2) * 8;
    uint64_t piece = raw / static_cast<uint64_t>(P) / 8 * 8;
    if (piece > kPieceBytes) piece = kPieceBytes / 8 * 8;
    plan.pieceFrames = static_cast<int64_t>(piece / frameBytes);
    if (plan.pieceFrames < 1) return false;
    plan.pieceBytes = piece;
    plan.firstColumn = columnIndex(job, job.firstFrame);
    plan.columns = columnIndex(job, job.firstFrame + job.frameCount - 1) - plan.firstColumn + 1;
    plan.tableOffset = static_cast<int64_t>(piece / 8) * P;
    plan.tableDoubles = (plan.columns * 2 * K * 2 + 7) / 8;
    plan.listOffset = plan.tableOffset + plan.tableDoubles * P;
    // Runs: one per column and part with frames in it, at most U + P - 1.
    const uint64_t n = 2 * static_cast<uint64_t>(plan.columns + P - 1);
    const uint64_t need = static_cast<uint64_t>(plan.listOffset) + 4 + n * static_cast<uint64_t>(K + 1);
    return need <= workElements(job.blockFrames, C, 2, K, P);
}

// Thread t's part: frames [first + n*t/P, first + n*(t+1)/P), read a piece
// at a time into its buffer and folded into its table, whose row u holds
// the extremes of column firstColumn + u (lo[K] then hi[K]; rows no frame
// of the part falls in keep lo > hi).
inline void extremesPart(const Job& job, const ExtremesPlan& plan, const RecordingFile& file, int32_t t,
                         Failure& failure, StageSeconds& seconds) {
    auto clock = std::chrono::steady_clock::now();
    const int64_t K = job.groupChannels, C = job.channels, P = job.threads, n = job.frameCount;
    unsigned char* buffer = reinterpret_cast<unsigned char*>(job.work) + plan.pieceBytes * static_cast<uint64_t>(t);
    int16_t* table = reinterpret_cast<int16_t*>(job.work + plan.tableOffset + plan.tableDoubles * t);
    for (int64_t u = 0; u < plan.columns; ++u)
        for (int64_t h = 0; h < K; ++h) {
            table[2 * K * u + h] = INT16_MAX;
            table[2 * K * u + K + h] = INT16_MIN;
        }
    const auto extremes = plugin::choose(kSampleBlockRows, plugin::InstructionSet::Avx512).extremesInt16;
    const int64_t end = job.firstFrame + n * (t + 1) / P;
    for (int64_t f = job.firstFrame + n * t / P; f < end && !failure.any();) {
        const int64_t m = end - f < plan.pieceFrames ? end - f : plan.pieceFrames;
        const uint64_t start = blockStart(job, f);
        int error = 0;
        const FileStatus s = file.readAt(buffer, blockSpan(job, m), start, error);
        seconds.read += secondsSince(clock);
        if (s != FileStatus::Ok) {
            failure.record(s, error, start);
            return;
        }
        // The piece's runs of frames in one column.
        for (int64_t g = f; g < f + m;) {
            const int64_t c = columnIndex(job, g);
            const int64_t beyond = columnEnd(g, f + m, job.columns, job.frames);
            int16_t* row = table + 2 * K * (c - plan.firstColumn);
            int16_t runLo[2048], runHi[2048];
            for (int64_t h0 = 0; h0 < K; h0 += 2048) {
                const int32_t k = static_cast<int32_t>(K - h0 < 2048 ? K - h0 : 2048);
                extremes(buffer + (g - f) * C * 2 + h0 * 2, C, static_cast<int32_t>(beyond - g), k, runLo, runHi);
                for (int32_t h = 0; h < k; ++h) {
                    row[h0 + h] = runLo[h] < row[h0 + h] ? runLo[h] : row[h0 + h];
                    row[K + h0 + h] = runHi[h] > row[K + h0 + h] ? runHi[h] : row[K + h0 + h];
                }
            }
            g = beyond;
        }
        seconds.envelope += secondsSince(clock);
        f += m;
    }
}

// The tables joined in order into the envelope's lists: for each column,
// the part of each thread that has frames in it gives one run of two
// values (a column two parts share thus gives two runs in a row, which
// the envelope folds into one, as it does any samples of one column).
// Then one envelope call per channel.
inline void extremesEnvelope(const Job& job, const ExtremesPlan& plan) {
    const int64_t K = job.groupChannels, P = job.threads;
    auto rowOf = [&](int64_t t, int64_t u) {
        return reinterpret_cast<const int16_t*>(job.work + plan.tableOffset + plan.tableDoubles * t) + 2 * K * u;
    };
    int64_t runs = 0;
    for (int64_t u = 0; u < plan.columns; ++u)
        for (int64_t t = 0; t < P; ++t) runs += rowOf(t, u)[0] <= rowOf(t, u)[K] ? 1 : 0;
    const int64_t n = 2 * runs;
    double* runCols = job.work + plan.listOffset;
    double* values = runCols + 2 + n;
    const bool carry = job.firstFrame > 0;
    runCols[0] = runCols[1] = carry ? columnOf(job.firstFrame - 1, job.columns, job.frames) : 0.0;
    int64_t j = 0;
    for (int64_t u = 0; u < plan.columns; ++u) {
        for (int64_t t = 0; t < P; ++t) {
            const int16_t* row = rowOf(t, u);
            if (row[0] > row[K]) continue;
            for (int64_t h = 0; h < K; ++h) {
                const double s = job.scale[job.perChannelScale ? h : 0];
                const double least = static_cast<double>(row[h]) * s, greatest = static_cast<double>(row[K + h]) * s;
                double* v = values + 2 + h * n + 2 * j;
                v[0] = s < 0 ? greatest : least;
                v[1] = s < 0 ? least : greatest;
            }
            runCols[2 + 2 * j] = runCols[3 + 2 * j] = static_cast<double>(plan.firstColumn + u);
            ++j;
        }
    }
    reduceColumns(job, runCols, values, static_cast<int32_t>(n), 0, static_cast<int32_t>(K), carry);
}

// The whole call on the extremes path: the parts on P threads (a thread
// that cannot be started has its part run on the calling thread), then the
// envelope, only when every read succeeded.
inline Outcome runExtremes(const Job& job, const ExtremesPlan& plan, const RecordingFile& file) {
    Outcome outcome;
    Failure failure(&outcome);
    onThreads(job.threads, outcome, [&](int32_t t, StageSeconds& seconds) {
        extremesPart(job, plan, file, t, failure, seconds);
    });
    if (failure.any()) return outcome;
    auto clock = std::chrono::steady_clock::now();
    extremesEnvelope(job, plan);
    outcome.seconds.envelope += secondsSince(clock);
    return outcome;
}

// The whole call over an opened file. P is at most R (a thread reads
// blocks of R/P frames).
inline Outcome run(const Job& jobIn, const RecordingFile& file) {
    Job job = jobIn;
    Outcome outcome;
    if (job.frameCount <= 0) return outcome;
    if (job.threads > job.blockFrames) job.threads = job.blockFrames;
    ExtremesPlan plan;
    if (planExtremes(job, plan)) return runExtremes(job, plan, file);
    runGeneral(job, file, outcome);
    return outcome;
}

}  // namespace recordingPass

#include "common/exactArithmeticEnd.h"

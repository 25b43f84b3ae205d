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
// per thread. Each block, every thread reads its share of the block's bytes
// (the reads run side by side), all wait for each other, then each converts,
// filters and reduces its own channels, and all wait again before the next
// block overwrites the buffer. Channels are independent, so every P gives
// the same bits.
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
#include "recurStream/recurStreamKernel.h"
#include "traceEnvelope/traceEnvelopeKernel.h"

// Every product and every sum is rounded on its own.
#include "common/exactArithmeticBegin.h"

namespace recordingPass {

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

// Frames per conversion tile: a tile's raw frames stay in the first-level
// cache while each channel's samples are taken from them, so the frames are
// read from memory once, not once per channel (at 64 channels x 64 frames
// of int16, 8 KiB).
constexpr int32_t kConvertRows = 64;

// Converts k channels of rows frames: element (r, h) of out (stride
// rows) is sample h of frame r in raw (frames of `stride`
// samples) times its scale, one rounded product each. A tile of frames at a
// time, four channels at once: each frame's four samples are one short
// read, written to four columns. Multiply is false only for one scale of
// exactly 1, which is left out (x * 1 is x).
template <class Sample, bool Multiply>
inline void convertColumns(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k, const double* scale,
                           bool perChannel, double* out) {
    const int64_t height = rows;
    const int64_t step = stride * static_cast<int64_t>(sizeof(Sample));
    auto sample = [](const unsigned char* p) {
        Sample v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<double>(v);
    };
    for (int32_t r0 = 0; r0 < rows; r0 += kConvertRows) {
        const int32_t n = rows - r0 < kConvertRows ? rows - r0 : kConvertRows;
        const unsigned char* tile = raw + r0 * step;
        int32_t h = 0;
        for (; h + 4 <= k; h += 4) {
            const double s0 = perChannel ? scale[h] : scale[0], s1 = perChannel ? scale[h + 1] : scale[0];
            const double s2 = perChannel ? scale[h + 2] : scale[0], s3 = perChannel ? scale[h + 3] : scale[0];
            const unsigned char* src = tile + static_cast<int64_t>(h) * static_cast<int64_t>(sizeof(Sample));
            double* d0 = out + static_cast<int64_t>(h) * height + r0;
            double* d1 = d0 + height;
            double* d2 = d1 + height;
            double* d3 = d2 + height;
            for (int32_t r = 0; r < n; ++r) {
                const unsigned char* p = src + r * step;
                double v0 = sample(p), v1 = sample(p + sizeof(Sample)), v2 = sample(p + 2 * sizeof(Sample)),
                       v3 = sample(p + 3 * sizeof(Sample));
                if (Multiply) {
                    v0 = v0 * s0;
                    v1 = v1 * s1;
                    v2 = v2 * s2;
                    v3 = v3 * s3;
                }
                d0[r] = v0;
                d1[r] = v1;
                d2[r] = v2;
                d3[r] = v3;
            }
        }
        for (; h < k; ++h) {
            const double s0 = perChannel ? scale[h] : scale[0];
            const unsigned char* src = tile + static_cast<int64_t>(h) * static_cast<int64_t>(sizeof(Sample));
            double* d0 = out + static_cast<int64_t>(h) * height + r0;
            for (int32_t r = 0; r < n; ++r) {
                double v0 = sample(src + r * step);
                if (Multiply) v0 = v0 * s0;
                d0[r] = v0;
            }
        }
    }
}

template <class Sample>
inline void convertFormat(const unsigned char* raw, int64_t stride, int32_t rows, int32_t k, const double* scale,
                          bool perChannel, double* out) {
    if (perChannel || scale[0] != 1.0)
        convertColumns<Sample, true>(raw, stride, rows, k, scale, perChannel, out);
    else
        convertColumns<Sample, false>(raw, stride, rows, k, scale, perChannel, out);
}

inline void convert(int32_t bytesPerSample, const unsigned char* raw, int64_t stride, int32_t rows, int32_t k,
                    const double* scale, bool perChannel, double* out) {
    switch (bytesPerSample) {
        case 2: convertFormat<int16_t>(raw, stride, rows, k, scale, perChannel, out); break;
        case 4: convertFormat<float>(raw, stride, rows, k, scale, perChannel, out); break;
        default: convertFormat<double>(raw, stride, rows, k, scale, perChannel, out); break;
    }
}

// All P threads wait here until every one has arrived.
class Barrier {
public:
    explicit Barrier(int32_t count) : count_(count) {}
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t generation = generation_;
        if (++arrived_ == count_) {
            arrived_ = 0;
            ++generation_;
            lock.unlock();
            done_.notify_all();
            return;
        }
        done_.wait(lock, [&] { return generation_ != generation; });
    }

    // Fewer threads take part from now on (before any has arrived).
    void drop(int32_t missing) {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ -= missing;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int32_t count_;
    int32_t arrived_ = 0;
    uint64_t generation_ = 0;
};

// What every thread shares during a call.
struct Shared {
    const Job* job;
    const RecordingFile* file;
    unsigned char* raw;
    double* cols;  // R + 2: two for the carried column, then the block's columns
    Barrier barrier;
    std::atomic<bool> failed{false};
    std::mutex failure;  // guards the first failure's record
    Outcome* outcome;
    explicit Shared(int32_t P) : barrier(P) {}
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

// Converts, filters and reduces frames f .. f+rows-1 of this thread's k
// channels (from h0 of K): the raw bytes start at this thread's first
// channel of frame f; cols holds the frames' columns after two leading
// elements, the column of frame f-1 (0 when f is 0, the start of the
// recording); x and y are columns of rows elements, each after two
// leading elements.
inline void step(const Job& job, const unsigned char* raw, int64_t f, int32_t rows, int32_t h0, int32_t k,
                 double* cols, double* x, double* y, StageSeconds& seconds, std::chrono::steady_clock::time_point& clock) {
    const int32_t N = job.order, K = job.groupChannels;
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
    // 3. Each channel's screen columns. Channel h's call reads the two
    //    elements before its column, which hold the end of channel h-1's
    //    (already reduced) or the leading two: the carried minimum and
    //    maximum of the column of frame f-1 go there.
    const bool carry = f > 0;
    for (int32_t h = 0; h < k; ++h) {
        const int32_t channel = h0 + h;
        double* samples = values + static_cast<int64_t>(h) * rows;
        if (carry) {
            const int64_t c = static_cast<int64_t>(cols[0]);
            const double* record = job.segments + 4 * ((c - 1) * K + channel);
            samples[0] = record[1];
            samples[1] = record[3];
            traceEnvelope::run(job.segments, job.segmentElements, K, channel, cols, samples, rows + 2, 1.0, 0.0);
        } else {
            traceEnvelope::run(job.segments, job.segmentElements, K, channel, cols + 2, samples + 2, rows, 1.0, 0.0);
        }
    }
    seconds.envelope += secondsSince(clock);
}

// Thread t of P: its channels are [K*t/P, K*(t+1)/P) of the group.
inline void threadBody(Shared& sh, int32_t t, StageSeconds& seconds) {
    const Job& job = *sh.job;
    const int32_t P = job.threads, K = job.groupChannels, R = job.blockFrames;
    const int32_t h0 = static_cast<int32_t>(static_cast<int64_t>(K) * t / P);
    const int32_t h1 = static_cast<int32_t>(static_cast<int64_t>(K) * (t + 1) / P);
    const int32_t k = h1 - h0;
    const int64_t C = job.channels, bps = job.bytesPerSample;
    // This thread's share of the work array: 2 * (2 + R*k) elements after
    // those of the threads before it. Blocks of one step use it as x and y
    // columns of R rows (and the block's column list); blocks of several
    // steps as x and y of S rows and a column list of its own (S + 2):
    // 2*(2 + S*k) + S + 2 <= 2*(2 + R*k), as S <= R/2 and R >= 4.
    const int32_t S = stepFrames(R, k);
    double* x = sh.cols + R + 2 + 2 * (static_cast<int64_t>(R) * h0 + 2 * t);
    double* y = x + 2 + static_cast<int64_t>(S) * k;
    double* stepCols = y + 2 + static_cast<int64_t>(S) * k;
    auto clock = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < job.frameCount; done += R) {
        const int64_t f = job.firstFrame + done;
        const int32_t rows = static_cast<int32_t>(job.frameCount - done < R ? job.frameCount - done : R);
        // 1. This thread's share of the block's bytes: frames f .. f+rows-1,
        //    from channel c0 of the first to the group's last of the last.
        const uint64_t start = (static_cast<uint64_t>(f) * C + job.firstChannel) * bps;
        const uint64_t span = (static_cast<uint64_t>(rows - 1) * C + K) * bps;
        const uint64_t from = span * t / P, to = span * (t + 1) / P;
        if (to > from && !sh.failed.load(std::memory_order_relaxed)) {
            int error = 0;
            const FileStatus s = sh.file->readAt(sh.raw + from, to - from, start + from, error);
            if (s != FileStatus::Ok) {
                std::lock_guard<std::mutex> lock(sh.failure);
                if (!sh.failed.load()) {
                    sh.outcome->status = s;
                    sh.outcome->systemError = error;
                    sh.outcome->offset = start + from;
                    sh.failed.store(true);
                }
            }
        }
        if (t == 0) {
            for (int32_t r = 0; r < rows; ++r) sh.cols[2 + r] = columnOf(f + r, job.columns, job.frames);
            sh.cols[0] = sh.cols[1] = f > 0 ? columnOf(f - 1, job.columns, job.frames) : 0.0;
        }
        seconds.read += secondsSince(clock);
        sh.barrier.wait();
        if (sh.failed.load()) break;
        clock = std::chrono::steady_clock::now();
        // 2. This thread's channels, a step of frames at a time.
        if (k > 0) {
            const unsigned char* raw = sh.raw + h0 * bps;
            if (S >= rows) {
                step(job, raw, f, rows, h0, k, sh.cols, x, y, seconds, clock);
            } else {
                for (int32_t r0 = 0; r0 < rows; r0 += S) {
                    const int32_t n = rows - r0 < S ? rows - r0 : S;
                    std::memcpy(stepCols + 2, sh.cols + 2 + r0, sizeof(double) * static_cast<size_t>(n));
                    stepCols[0] = stepCols[1] = r0 > 0 ? sh.cols[2 + r0 - 1] : sh.cols[0];
                    step(job, raw + r0 * C * bps, f + r0, n, h0, k, stepCols, x, y,
                         seconds, clock);
                }
            }
        }
        // The next block's reads overwrite the buffer and the column list.
        sh.barrier.wait();
        clock = std::chrono::steady_clock::now();
    }
}

// The whole call over an opened file. Threads that cannot be started are
// left out: their channels then run on the threads that did start, which
// gives the same bits.
inline Outcome run(const Job& jobIn, const RecordingFile& file) {
    Job job = jobIn;
    Outcome outcome;
    if (job.frameCount <= 0) return outcome;
    double* work = job.work;
    const uint64_t raw = rawElements(job.blockFrames, job.channels, job.bytesPerSample);
    StageSeconds perThread[1024];
    for (;;) {
        Shared sh(job.threads);
        sh.job = &job;
        sh.file = &file;
        sh.raw = reinterpret_cast<unsigned char*>(work);
        sh.cols = work + raw;
        sh.outcome = &outcome;
        std::thread helpers[1023];
        int32_t started = 1;
        try {
            for (; started < job.threads; ++started)
                helpers[started - 1] = std::thread(threadBody, std::ref(sh), started, std::ref(perThread[started]));
        } catch (...) {
            // Too few threads: the ones started have not passed the first
            // barrier (it waits for all P); nothing has been written.
        }
        if (started < job.threads) {
            // The started threads wait at the first barrier for P arrivals:
            // the missing ones are taken off its count, the call is marked
            // failed so that they stop after it, and the call runs again
            // on as many threads as started.
            sh.failed.store(true);
            sh.barrier.drop(job.threads - started);
            sh.barrier.wait();
            for (int32_t t = 1; t < started; ++t) helpers[t - 1].join();
            job.threads = started;
            outcome = Outcome();
            for (StageSeconds& s : perThread) s = StageSeconds();
            continue;
        }
        threadBody(sh, 0, perThread[0]);
        for (int32_t t = 1; t < job.threads; ++t) helpers[t - 1].join();
        break;
    }
    for (int32_t t = 0; t < job.threads; ++t) {
        outcome.seconds.read += perThread[t].read;
        outcome.seconds.convert += perThread[t].convert;
        outcome.seconds.filter += perThread[t].filter;
        outcome.seconds.envelope += perThread[t].envelope;
    }
    return outcome;
}

}  // namespace recordingPass

#include "common/exactArithmeticEnd.h"

// Column envelope writer: the loop behind traceEnvelope, over plain pointers.
//
// For one channel, each run of samples that stay in one column becomes that
// column's record: y1 = smallest value, y2 = largest. Columns skipped between
// two runs get y1 and y2 on the straight line between their neighbours.
// One pass: the runs are folded and their columns checked as they are met,
// and the closed runs are held in a local table; the records are written only
// once every column value has passed, so a call that names a column outside
// the buffer writes nothing. The vector loops (the fold in rounds of 4, 8 or
// 16 samples that run through the samples and find the runs' ends as they
// go, and the column check) are compiled once per instruction set and
// chosen at run time from one table, as recurStream's are
// (common/dispatch.h); a call whose first samples hold runs of a few samples
// each is walked one run at a time instead. Every variant gives each run the
// extremes the plain loop gives it, bit for bit, so only the speed differs.
// No host calls, no allocation; the gateway has checked everything else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/dispatch.h"
#include "common/numeric.h"

// Every product and every sum is rounded on its own.
#include "common/exactArithmeticBegin.h"

#define TRACEENVELOPE_INLINE inline __attribute__((always_inline))

namespace traceEnvelope {

// Channel count: the row count times 0.25, truncated.
inline int32_t channelCount(int32_t rows) {
    return plugin::trunc32(static_cast<double>(rows) * 0.25);
}

// The columns a call may name for channel h: a column value c passes when
// 1 <= c < lastColumn + 1, so that c truncated toward zero names a record
// inside a buffer of bufferElements doubles (0 <= k(c), 4 k(c) + 4 <= the
// element count). lastColumn is 0 when no column fits. NaN fails both
// comparisons, and so do the infinities and every value outside int32.
inline int32_t lastColumn(size_t bufferElements, int32_t K, int32_t h) {
    const int64_t room = static_cast<int64_t>(bufferElements / 4) - 1 - h;  // records from k(1) on
    if (room < 0) return 0;
    const int64_t last = room / K + 1;
    return last > INT32_MAX ? INT32_MAX : static_cast<int32_t>(last);
}

inline double columnLimit(size_t bufferElements, int32_t K, int32_t h) {
    return static_cast<double>(lastColumn(bufferElements, K, h)) + 1.0;
}

inline bool columnPasses(double col, double limit) {
    return col >= 1.0 && col < limit;
}

// What run() returns when every column value passed and the records are written.
constexpr int32_t kAllPassed = -1;

// Record index of column c for channel index h with K channels.
inline int64_t recordOf(int32_t c, int32_t K, int32_t h) {
    return (static_cast<int64_t>(c) - 1) * K + h;
}

// Writes one closed run into record k(cur) and interpolates the columns
// strictly between prev and cur when cur lies to the right of prev + 1.
inline void closeRun(double* buffer, int32_t K, int32_t h, int32_t cur, int32_t prev, double lo, double hi) {
    double* rc = buffer + 4 * recordOf(cur, K, h);
    rc[1] = lo;
    rc[3] = hi;
    if (static_cast<int64_t>(prev) + 1 < cur) {
        const double* rp = buffer + 4 * recordOf(prev, K, h);
        const double span = static_cast<double>(cur) - static_cast<double>(prev);
        for (int32_t j = prev + 1; j < cur; ++j) {
            const double t = (static_cast<double>(j) - static_cast<double>(prev)) / span;
            const double w = 1.0 - t;
            double* rj = buffer + 4 * recordOf(j, K, h);
            const double w1 = w * rp[1];
            const double t1 = t * rc[1];
            rj[1] = w1 + t1;
            const double w2 = w * rp[3];
            const double t2 = t * rc[3];
            rj[3] = w2 + t2;
        }
    }
}

// The extremes of one run. The vector loops keep them in four lanes (eight
// with AVX-512), so that several compare chains run side by side instead of
// one. Lane l folds its share of the samples, in order, with the same updates
// as the single-chain loop:
//   if (lo > v) lo = v;  if (v > hi) hi = v;
// (the processor's minimum min(v, lo) is v < lo ? v : lo, the same update).
// Each lane therefore holds the first value, in its own order, that reaches
// the lane's extreme. Combined, the extreme value is the same as the single
// chain's; only its sign can differ, when the extreme is zero and the run
// holds both +0 and -0 (the single chain keeps the first zero it meets).
// Such a run is marked ambiguous and folded again in plain order. A run that
// opens with NaN keeps NaN in every lane, as the single chain does.
struct RunExtremes {
    double lo;
    double hi;
    bool ambiguous;
};

inline double valueOf(double s, double gain, double offset) {
    double v = s * gain;
    return v + offset;
}

// The extremes of samples first..last (inclusive) folded in plain order.
inline void foldInOrder(const double* samples, int32_t first, int32_t last, double gain, double offset, double& lo,
                        double& hi) {
    lo = hi = valueOf(samples[first], gain, offset);
    for (int32_t i = first + 1; i <= last; ++i) {
        const double v = valueOf(samples[i], gain, offset);
        if (lo > v) lo = v;
        if (v > hi) hi = v;
    }
}

// Folds the samples from i on while their column value equals curD, in
// plain order, into lo and hi (which hold the run's first value); returns
// where the run ends.
inline int32_t foldWhileInColumn(const double* cols, const double* samples, int32_t i, int32_t n, double curD,
                                 double gain, double offset, double& lo, double& hi) {
    for (; i < n && cols[i] == curD; ++i) {
        const double v = valueOf(samples[i], gain, offset);
        if (lo > v) lo = v;
        if (v > hi) hi = v;
    }
    return i;
}

// The first column value from `from` on that fails, or kAllPassed.
// Lanes::check passes over whole blocks that hold no failing value and
// stops at the first block that does (or at the tail).
template <class Lanes>
TRACEENVELOPE_INLINE int32_t firstFailingBody(const double* cols, int32_t from, int32_t n, double limit) {
    for (int32_t i = Lanes::check(cols, from, n, limit); i < n; ++i)
        if (!columnPasses(cols[i], limit)) return i;
    return kAllPassed;
}

// How a walk over the runs ended: stop is n, or the first sample of the run
// that the sink refused; bad is the index of the first column value that
// failed (the walk stops there), or kAllPassed.
struct WalkEnd {
    int32_t stop;
    int32_t bad;
};

// Walks the runs from sample `start` (which opens the first of them), hands
// each closed run to sink(cur, lo, hi) in order, and checks every run's first
// column value before using it. The other values of a run equal cur exactly,
// so they pass too. One run at a time, each folded in plain order.
template <class Sink>
TRACEENVELOPE_INLINE WalkEnd walkRuns(const double* cols, const double* samples, int32_t start, int32_t n,
                                      double gain, double offset, double limit, Sink&& sink) {
    int32_t i = start;
    while (i < n) {
        const double col = cols[i];
        if (!columnPasses(col, limit)) return WalkEnd{i, i};
        const int32_t cur = static_cast<int32_t>(col);
        const int32_t runStart = i;
        double lo = valueOf(samples[i], gain, offset), hi = lo;
        i = foldWhileInColumn(cols, samples, i + 1, n, static_cast<double>(cur), gain, offset, lo, hi);
        if (!sink(cur, lo, hi)) return WalkEnd{runStart, kAllPassed};
    }
    return WalkEnd{n, kAllPassed};
}

// Plain code in the build's own instruction set: one chain, in order.
struct ScalarLanes {
    static constexpr bool kStreamRounds = false;
    static TRACEENVELOPE_INLINE int32_t check(const double*, int32_t i, int32_t, double) { return i; }
};

// W column values side by side (GCC's vector extensions): the operations
// below compile to the vectors of whichever instruction set the function
// that inlines them is compiled for.
template <int W>
struct ColumnVec {
    typedef double type __attribute__((vector_size(8 * W)));
    typedef int64_t mask __attribute__((vector_size(8 * W)));
};

// The column check of one vector width: four vectors of W values a round;
// passes over blocks of 4W values that all pass (1 <= c < limit, false for
// NaN) and returns where it stopped: at the first block holding a value
// that fails, or where fewer than 4W values are left.
template <int W>
TRACEENVELOPE_INLINE int32_t checkLanes(const double* cols, int32_t i, int32_t n, double limit) {
    typedef typename ColumnVec<W>::type V;
    typedef typename ColumnVec<W>::mask M;
    const V one = V{} + 1.0, lim = V{} + limit;
    for (; i + 4 * W <= n; i += 4 * W) {
        V a, b, c, d;
        __builtin_memcpy(&a, cols + i, sizeof a);
        __builtin_memcpy(&b, cols + i + W, sizeof b);
        __builtin_memcpy(&c, cols + i + 2 * W, sizeof c);
        __builtin_memcpy(&d, cols + i + 3 * W, sizeof d);
        const M pass = (a >= one) & (a < lim) & (b >= one) & (b < lim) & (c >= one) & (c < lim) & (d >= one) &
                       (d < lim);
        int64_t all = -1;
        for (int k = 0; k < W; ++k) all &= pass[k];
        if (all == 0) break;
    }
    return i;
}

// Whether the zero extreme of the lanes has both signs among the lanes that
// hold it (zeroLanes and signLanes: one bit per lane).
inline bool mixedZeroSigns(double extreme, int zeroLanes, int signLanes) {
    return extreme == 0.0 && (zeroLanes & signLanes) != 0 && (zeroLanes & ~signLanes) != 0;
}

// The last samples of a call for the stream walk below: the column before
// them and their own, then columns that equal no column (NaN); the samples,
// padded with zeros.
template <int R>
struct StreamTail {
    double cols[R + 1];
    double samples[R];

    StreamTail(const double* c, const double* s, int32_t left) {
        cols[0] = c[-1];
        for (int k = 0; k < R; ++k) {
            cols[k + 1] = k < left ? c[k] : __builtin_nan("");
            samples[k] = k < left ? s[k] : 0.0;
        }
    }
};

// How a round of the stream walk ended: the walk goes on into the next
// round, the walk is over (StreamWalk::end says how), or a run opens with a
// column value that is not a whole number and needs a walk of its own.
enum class RoundEnd { GoOn, Ended, OwnWalk };

// The stream walk's state from round to round (walkStream): the lanes of
// the open run, its column and first sample, and how the walk ended.
template <class Lanes, class Sink>
struct StreamWalk {
    typedef typename Lanes::Stream Stream;
    static constexpr int R = Stream::kRound;
    Stream run;
    const double* samples;
    double gain, offset, limit;
    Sink& sink;
    int32_t cur = 0;       // the open run's column
    int32_t runStart = 0;  // and its first sample
    WalkEnd end{0, kAllPassed};

    TRACEENVELOPE_INLINE StreamWalk(const double* s, double g, double o, double lim, Sink& k)
        : run(g, o), samples(s), gain(g), offset(o), limit(lim), sink(k) {}

    // Closes the open run before sample `at` (its end); false when the sink
    // refuses it.
    TRACEENVELOPE_INLINE bool close(int32_t at) {
        RunExtremes e;
        run.finish(e);
        double lo = e.lo, hi = e.hi;
        if (e.ambiguous) foldInOrder(samples, runStart, at - 1, gain, offset, lo, hi);
        return sink(cur, lo, hi);
    }

    // One round from sample j: live samples (R but in the last round), their
    // columns from c[1] on (c[0]: the column before). With OwnWalk, `next` is
    // the sample where the run that needs a walk of its own opens.
    TRACEENVELOPE_INLINE RoundEnd round(int32_t j, const double* c, const double* s, int live, int32_t& next) {
        unsigned ends = run.load(c, s);
        if (live < R) ends &= (1u << live) - 1;
        if (ends == 0) {
            run.foldAll(live);
            return RoundEnd::GoOn;
        }
        // The open run ends at the first end: its lanes take the samples
        // before it.
        const int b = __builtin_ctz(ends);
        run.foldRange(0, b);
        if (!close(j + b)) {
            end = WalkEnd{runStart, kAllPassed};
            return RoundEnd::Ended;
        }
        return openRuns(j, c, s, live, ends, b, next);
    }

    // The runs that open in the round from sample j at its ends (one bit per
    // end in `ends`, the lowest b, where the open run has just closed): each
    // checked, those that also end in the round handed to the sink, and the
    // last one opened in the lanes to go on into the next round.
    TRACEENVELOPE_INLINE RoundEnd openRuns(int32_t j, const double* c, const double* s, int live, unsigned ends, int b,
                                           int32_t& next) {
        for (;;) {
            // A run opens at sample b of the round.
            const double col = c[b + 1];
            if (!columnPasses(col, limit)) {
                end = WalkEnd{j + b, j + b};
                return RoundEnd::Ended;
            }
            cur = static_cast<int32_t>(col);
            runStart = j + b;
            if (static_cast<double>(cur) != col) {
                next = j + b;
                return RoundEnd::OwnWalk;
            }
            ends &= ends - 1;
            if (ends == 0) break;
            // It also ends in this round: folded in order, one sample at a
            // time, as short runs are cheapest.
            const int e = __builtin_ctz(ends);
            double lo, hi;
            foldInOrder(s, b, e - 1, gain, offset, lo, hi);
            if (!sink(cur, lo, hi)) {
                end = WalkEnd{runStart, kAllPassed};
                return RoundEnd::Ended;
            }
            b = e;
        }
        // The last run opened goes on into the next round.
        run.open(valueOf(s[b], gain, offset));
        run.foldRange(b, live);
        return RoundEnd::GoOn;
    }
};

// Walks the runs as walkRuns does, in vector rounds that follow one another
// through the samples whatever the runs are (Lanes::Stream, kRound samples a
// round), so that no load waits on where the last run ended. A run whose
// first column value is a whole number holds exactly the samples up to the
// next column value that differs from the one before it (a value equal to
// the previous one equals the run's column too), so one compare of each
// round with the same round shifted by one sample finds every run's end. A
// round with no run end folds all its samples; a round with ends closes and
// opens runs at each of them (StreamWalk::round). A run that opens with a
// column value that is not a whole number is folded on its own, in plain
// order (its samples are those equal to the truncated value), and the rounds
// go on after it.
template <class Lanes, class Sink>
TRACEENVELOPE_INLINE WalkEnd walkStream(const double* cols, const double* samples, int32_t start, int32_t n,
                                        double gain, double offset, double limit, Sink&& sink) {
    constexpr int R = Lanes::Stream::kRound;
    StreamWalk<Lanes, Sink> walk(samples, gain, offset, limit, sink);
    int32_t i = start;
    while (i < n) {
        // A run opens at sample i.
        const double col = cols[i];
        if (!columnPasses(col, limit)) return WalkEnd{i, i};
        walk.cur = static_cast<int32_t>(col);
        walk.runStart = i;
        if (static_cast<double>(walk.cur) != col) {
            double lo = valueOf(samples[i], gain, offset), hi = lo;
            i = foldWhileInColumn(cols, samples, i + 1, n, static_cast<double>(walk.cur), gain, offset, lo, hi);
            if (!sink(walk.cur, lo, hi)) return WalkEnd{walk.runStart, kAllPassed};
            continue;
        }
        walk.run.open(valueOf(samples[i], gain, offset));
        int32_t j = i + 1;
        RoundEnd status = RoundEnd::GoOn;
        for (; status == RoundEnd::GoOn && j + R <= n; j += R) status = walk.round(j, cols + j - 1, samples + j, R, i);
        if (status == RoundEnd::GoOn && j < n) {
            const StreamTail<R> tail(cols + j, samples + j, n - j);
            status = walk.round(j, tail.cols, tail.samples, n - j, i);
        }
        if (status == RoundEnd::Ended) return walk.end;
        if (status == RoundEnd::OwnWalk) continue;
        // The last run of the call.
        if (!walk.close(n)) return WalkEnd{walk.runStart, kAllPassed};
        return WalkEnd{n, kAllPassed};
    }
    return WalkEnd{n, kAllPassed};
}

// Whether the runs from sample `start` on look a few samples long: more
// than one column change in five among the first 32 samples (a live scope
// block puts one or two samples in each screen column). Such runs are
// walked one at a time, which costs less per run than a vector round with
// many ends; either walk gives the same runs.
inline bool shortRuns(const double* cols, int32_t start, int32_t n) {
    const int32_t window = n - start < 32 ? n - start : 32;
    int changes = 0;
    for (int32_t i = start + 1; i < start + window; ++i) changes += cols[i] != cols[i - 1];
    return changes * 5 > window;
}

// walkRuns for the vector variants' calls with short runs, compiled apart
// so that the stream walk's registers are laid out as if it were alone.
template <class Sink>
__attribute__((noinline)) WalkEnd walkShortRuns(const double* cols, const double* samples, int32_t start, int32_t n,
                                                double gain, double offset, double limit, Sink& sink) {
    return walkRuns(cols, samples, start, n, gain, offset, limit, sink);
}

// The walk each instruction set uses: the stream walk where the lanes offer
// it and the runs are not short, else one run at a time.
template <class Lanes, class Sink>
TRACEENVELOPE_INLINE WalkEnd walkAll(const double* cols, const double* samples, int32_t start, int32_t n,
                                     double gain, double offset, double limit, Sink&& sink) {
    if constexpr (Lanes::kStreamRounds) {
        if (shortRuns(cols, start, n)) return walkShortRuns(cols, samples, start, n, gain, offset, limit, sink);
        return walkStream<Lanes>(cols, samples, start, n, gain, offset, limit, sink);
    } else {
        return walkRuns(cols, samples, start, n, gain, offset, limit, sink);
    }
}

// Closed runs held back until every column value has passed: a call with up
// to this many runs (a display block has one per screen column) reads its
// inputs once. A call with more runs checks the rest of the column list
// first, writes the held runs, and then walks the rest again, writing as it
// goes. 20 KB of the stack.
constexpr int32_t kHeldRuns = 1024;

struct HeldRuns {
    int32_t count;
    int32_t col[kHeldRuns];
    double lo[kHeldRuns];
    double hi[kHeldRuns];
};

// The whole call with vectors of one instruction set: n samples (n >= 1),
// values s * gain + offset, the columns checked against limit
// (columnLimit()). Returns kAllPassed after writing the records, or the index
// of the first column value that failed, with nothing written.
template <class Lanes>
TRACEENVELOPE_INLINE int32_t runBody(double* buffer, int32_t K, int32_t h, double limit, const double* cols,
                                     const double* samples, int32_t n, double gain, double offset) {
    HeldRuns held;
    held.count = 0;
    auto hold = [&](int32_t cur, double lo, double hi) {
        if (held.count == kHeldRuns) return false;
        held.col[held.count] = cur;
        held.lo[held.count] = lo;
        held.hi[held.count] = hi;
        ++held.count;
        return true;
    };
    const WalkEnd end = walkAll<Lanes>(cols, samples, 0, n, gain, offset, limit, hold);
    if (end.bad != kAllPassed) return end.bad;
    if (end.stop < n) {
        const int32_t bad = firstFailingBody<Lanes>(cols, end.stop, n, limit);
        if (bad != kAllPassed) return bad;
    }
    // Every column value has passed: the writes start here.
    int32_t prev = held.col[0];
    for (int32_t r = 0; r < held.count; ++r) {
        closeRun(buffer, K, h, held.col[r], prev, held.lo[r], held.hi[r]);
        prev = held.col[r];
    }
    if (end.stop < n)
        walkAll<Lanes>(cols, samples, end.stop, n, gain, offset, limit, [&](int32_t cur, double lo, double hi) {
            closeRun(buffer, K, h, cur, prev, lo, hi);
            prev = cur;
            return true;
        });
    return kAllPassed;
}

#if PLUGIN_X86
// The vector code of each instruction set is in functions compiled for that
// set. They are inlined only into the dispatch entries below, which are
// compiled for the same set and flattened, so the whole walk over the runs
// runs in one function per set with no call per run.

// Two lanes per register: lanes 0-1 and 2-3 of the extremes, four samples
// a round.
struct Sse2Lanes {
    static constexpr bool kStreamRounds = true;
    __attribute__((target("sse2"))) static int32_t check(const double* cols, int32_t i, int32_t n, double limit) {
        return checkLanes<2>(cols, i, n, limit);
    }

    // v where the lane's bits of `in` are set, else keep.
    __attribute__((target("sse2"))) static __m128d pick(__m128d in, __m128d v, __m128d keep) {
        return _mm_or_pd(_mm_and_pd(in, v), _mm_andnot_pd(in, keep));
    }

    // The extremes of lanes 0-1 and 2-3 combined.
    __attribute__((target("sse2"))) static void extremes(__m128d lo01, __m128d lo23, __m128d hi01, __m128d hi23,
                                                         RunExtremes& e) {
        const __m128d lo = _mm_min_pd(lo23, lo01), hi = _mm_max_pd(hi23, hi01);
        e.lo = _mm_cvtsd_f64(_mm_min_pd(_mm_unpackhi_pd(lo, lo), lo));
        e.hi = _mm_cvtsd_f64(_mm_max_pd(_mm_unpackhi_pd(hi, hi), hi));
        const __m128d zero = _mm_setzero_pd();
        const int loZero =
            _mm_movemask_pd(_mm_cmpeq_pd(lo01, zero)) | _mm_movemask_pd(_mm_cmpeq_pd(lo23, zero)) << 2;
        const int hiZero =
            _mm_movemask_pd(_mm_cmpeq_pd(hi01, zero)) | _mm_movemask_pd(_mm_cmpeq_pd(hi23, zero)) << 2;
        e.ambiguous = mixedZeroSigns(e.lo, loZero, _mm_movemask_pd(lo01) | _mm_movemask_pd(lo23) << 2) ||
                      mixedZeroSigns(e.hi, hiZero, _mm_movemask_pd(hi01) | _mm_movemask_pd(hi23) << 2);
    }

    // The stream walk's rounds (walkStream): four samples, lanes 0-1
    // taking samples 0-1 and lanes 2-3 samples 2-3 of each round.
    struct Stream {
        static constexpr int kRound = 4;
        __m128d g, o, v01, v23, lo01, lo23, hi01, hi23;

        __attribute__((target("sse2"))) Stream(double gain, double offset)
            : g(_mm_set1_pd(gain)), o(_mm_set1_pd(offset)) {}

        __attribute__((target("sse2"))) void open(double first) { lo01 = lo23 = hi01 = hi23 = _mm_set1_pd(first); }

        // Loads the round's values; returns one bit per sample whose column
        // value differs from the one before it (cols[0] is the column before
        // the round; NaN differs from everything).
        __attribute__((target("sse2"))) unsigned load(const double* cols, const double* samples) {
            const __m128d d01 = _mm_cmpneq_pd(_mm_loadu_pd(cols + 1), _mm_loadu_pd(cols));
            const __m128d d23 = _mm_cmpneq_pd(_mm_loadu_pd(cols + 3), _mm_loadu_pd(cols + 2));
            v01 = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(samples), g), o);
            v23 = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(samples + 2), g), o);
            return static_cast<unsigned>(_mm_movemask_pd(d01) | _mm_movemask_pd(d23) << 2);
        }

        __attribute__((target("sse2"))) void foldAll(int live) {
            if (live == kRound) {
                lo01 = _mm_min_pd(v01, lo01);
                lo23 = _mm_min_pd(v23, lo23);
                hi01 = _mm_max_pd(v01, hi01);
                hi23 = _mm_max_pd(v23, hi23);
            } else {
                foldRange(0, live);
            }
        }

        // Folds samples from .. to-1 of the round; a lane that does not take
        // part folds its own extreme, which leaves it as it was (32-bit
        // compares on both halves of each lane).
        __attribute__((target("sse2"))) void foldRange(int from, int to) {
            const __m128i f = _mm_set1_epi32(from - 1), t = _mm_set1_epi32(to);
            const __m128i lane01 = _mm_set_epi32(1, 1, 0, 0), lane23 = _mm_set_epi32(3, 3, 2, 2);
            // from <= lane < to
            const __m128d in01 =
                _mm_castsi128_pd(_mm_and_si128(_mm_cmpgt_epi32(lane01, f), _mm_cmpgt_epi32(t, lane01)));
            const __m128d in23 =
                _mm_castsi128_pd(_mm_and_si128(_mm_cmpgt_epi32(lane23, f), _mm_cmpgt_epi32(t, lane23)));
            lo01 = _mm_min_pd(pick(in01, v01, lo01), lo01);
            lo23 = _mm_min_pd(pick(in23, v23, lo23), lo23);
            hi01 = _mm_max_pd(pick(in01, v01, hi01), hi01);
            hi23 = _mm_max_pd(pick(in23, v23, hi23), hi23);
        }

        __attribute__((target("sse2"))) void finish(RunExtremes& e) const { extremes(lo01, lo23, hi01, hi23, e); }
    };
};

// All four lanes in one register, eight samples a round: lanes 0-3 take
// samples i .. i+3 and then i+4 .. i+7, in order.
struct Avx2Lanes {
    static constexpr bool kStreamRounds = true;
    __attribute__((target("avx2"))) static int32_t check(const double* cols, int32_t i, int32_t n, double limit) {
        return checkLanes<4>(cols, i, n, limit);
    }

    // The extremes of four lanes combined.
    __attribute__((target("avx2"))) static void extremes(__m256d lo, __m256d hi, RunExtremes& e) {
        const __m256d l = _mm256_min_pd(_mm256_permute2f128_pd(lo, lo, 1), lo);
        const __m256d h = _mm256_max_pd(_mm256_permute2f128_pd(hi, hi, 1), hi);
        e.lo = _mm256_cvtsd_f64(_mm256_min_pd(_mm256_permute_pd(l, 5), l));
        e.hi = _mm256_cvtsd_f64(_mm256_max_pd(_mm256_permute_pd(h, 5), h));
        const __m256d zero = _mm256_setzero_pd();
        e.ambiguous =
            mixedZeroSigns(e.lo, _mm256_movemask_pd(_mm256_cmp_pd(lo, zero, _CMP_EQ_OQ)), _mm256_movemask_pd(lo)) ||
            mixedZeroSigns(e.hi, _mm256_movemask_pd(_mm256_cmp_pd(hi, zero, _CMP_EQ_OQ)), _mm256_movemask_pd(hi));
    }

    // The stream walk's rounds (walkStream): eight samples, lanes 0-3 taking
    // samples 0-3 and then 4-7 of each round.
    struct Stream {
        static constexpr int kRound = 8;
        __m256d g, o, v0, v1, lo, hi;

        __attribute__((target("avx2"))) Stream(double gain, double offset)
            : g(_mm256_set1_pd(gain)), o(_mm256_set1_pd(offset)) {}

        __attribute__((target("avx2"))) void open(double first) { lo = hi = _mm256_set1_pd(first); }

        // Loads the round's values; returns one bit per sample whose column
        // value differs from the one before it (cols[0] is the column before
        // the round; NaN differs from everything).
        __attribute__((target("avx2"))) unsigned load(const double* cols, const double* samples) {
            const __m256d d0 = _mm256_cmp_pd(_mm256_loadu_pd(cols + 1), _mm256_loadu_pd(cols), _CMP_NEQ_UQ);
            const __m256d d1 = _mm256_cmp_pd(_mm256_loadu_pd(cols + 5), _mm256_loadu_pd(cols + 4), _CMP_NEQ_UQ);
            v0 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(samples), g), o);
            v1 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(samples + 4), g), o);
            return static_cast<unsigned>(_mm256_movemask_pd(d0) | _mm256_movemask_pd(d1) << 4);
        }

        __attribute__((target("avx2"))) void foldAll(int live) {
            if (live == kRound) {
                lo = _mm256_min_pd(v1, _mm256_min_pd(v0, lo));
                hi = _mm256_max_pd(v1, _mm256_max_pd(v0, hi));
            } else {
                foldRange(0, live);
            }
        }

        // Folds samples from .. to-1 of the round; a lane that does not take
        // part folds its own extreme, which leaves it as it was.
        __attribute__((target("avx2"))) void foldRange(int from, int to) {
            const __m256i f = _mm256_set1_epi64x(from), t = _mm256_set1_epi64x(to);
            const __m256i lane0 = _mm256_set_epi64x(3, 2, 1, 0), lane1 = _mm256_set_epi64x(7, 6, 5, 4);
            // from <= lane < to
            const __m256d in0 = _mm256_castsi256_pd(
                _mm256_andnot_si256(_mm256_cmpgt_epi64(f, lane0), _mm256_cmpgt_epi64(t, lane0)));
            const __m256d in1 = _mm256_castsi256_pd(
                _mm256_andnot_si256(_mm256_cmpgt_epi64(f, lane1), _mm256_cmpgt_epi64(t, lane1)));
            const __m256d lo0 = _mm256_min_pd(_mm256_blendv_pd(lo, v0, in0), lo);
            lo = _mm256_min_pd(_mm256_blendv_pd(lo0, v1, in1), lo0);
            const __m256d hi0 = _mm256_max_pd(_mm256_blendv_pd(hi, v0, in0), hi);
            hi = _mm256_max_pd(_mm256_blendv_pd(hi0, v1, in1), hi0);
        }

        __attribute__((target("avx2"))) void finish(RunExtremes& e) const { extremes(lo, hi, e); }
    };
};
// Eight lanes per register, sixteen samples a round. The unmasked 512-bit
// minimum, maximum and extract (and the cast to 256 bits, an extract) pass an
// undefined source that GCC 12 warns
// about; the same instructions with every lane selected do not.
__attribute__((target("avx512f"))) inline __m512d min512(__m512d a, __m512d b) {
    return _mm512_mask_min_pd(a, 0xff, a, b);
}
__attribute__((target("avx512f"))) inline __m512d max512(__m512d a, __m512d b) {
    return _mm512_mask_max_pd(a, 0xff, a, b);
}
template <int Half>
__attribute__((target("avx512f"))) inline __m256d half512(__m512d a) {
    return _mm512_mask_extractf64x4_pd(_mm256_setzero_pd(), 0xf, a, Half);
}

struct Avx512Lanes {
    static constexpr bool kStreamRounds = true;
    // As checkLanes<8>, with the compares kept in mask registers (the
    // vector extensions' 512-bit compares would be taken apart into one
    // scalar compare per value).
    __attribute__((target("avx512f"))) static int32_t check(const double* cols, int32_t i, int32_t n, double limit) {
        const __m512d one = _mm512_set1_pd(1.0), lim = _mm512_set1_pd(limit);
        for (; i + 32 <= n; i += 32) {
            __mmask8 pass = 0xff;
            for (int k = 0; k < 4; ++k) {
                const __m512d c = _mm512_loadu_pd(cols + i + 8 * k);
                pass = _mm512_mask_cmp_pd_mask(pass, c, one, _CMP_GE_OQ);
                pass = _mm512_mask_cmp_pd_mask(pass, c, lim, _CMP_LT_OQ);
            }
            if (pass != 0xff) break;
        }
        return i;
    }

    // The extremes of eight lanes combined.
    __attribute__((target("avx512f"))) static void extremes(__m512d lo, __m512d hi, RunExtremes& e) {
        const __m256d l4 = _mm256_min_pd(half512<1>(lo), half512<0>(lo));
        const __m256d h4 = _mm256_max_pd(half512<1>(hi), half512<0>(hi));
        const __m256d l = _mm256_min_pd(_mm256_permute2f128_pd(l4, l4, 1), l4);
        const __m256d h = _mm256_max_pd(_mm256_permute2f128_pd(h4, h4, 1), h4);
        e.lo = _mm256_cvtsd_f64(_mm256_min_pd(_mm256_permute_pd(l, 5), l));
        e.hi = _mm256_cvtsd_f64(_mm256_max_pd(_mm256_permute_pd(h, 5), h));
        const __m512d zero = _mm512_setzero_pd();
        const __m512i none = _mm512_setzero_si512();
        e.ambiguous = mixedZeroSigns(e.lo, _mm512_cmp_pd_mask(lo, zero, _CMP_EQ_OQ),
                                     _mm512_cmplt_epi64_mask(_mm512_castpd_si512(lo), none)) ||
                      mixedZeroSigns(e.hi, _mm512_cmp_pd_mask(hi, zero, _CMP_EQ_OQ),
                                     _mm512_cmplt_epi64_mask(_mm512_castpd_si512(hi), none));
    }

    // The stream walk's rounds: sixteen samples, lanes 0-7 taking samples
    // 0-7 and then 8-15 of each round.
    struct Stream {
        static constexpr int kRound = 16;
        __m512d g, o, v0, v1, lo, hi;

        __attribute__((target("avx512f"))) Stream(double gain, double offset)
            : g(_mm512_set1_pd(gain)), o(_mm512_set1_pd(offset)) {}

        __attribute__((target("avx512f"))) void open(double first) { lo = hi = _mm512_set1_pd(first); }

        // Loads the round's values; returns one bit per sample whose column
        // value differs from the one before it (cols[0] is the column before
        // the round; NaN differs from everything).
        __attribute__((target("avx512f"))) unsigned load(const double* cols, const double* samples) {
            const __mmask8 d0 = _mm512_cmp_pd_mask(_mm512_loadu_pd(cols + 1), _mm512_loadu_pd(cols), _CMP_NEQ_UQ);
            const __mmask8 d1 = _mm512_cmp_pd_mask(_mm512_loadu_pd(cols + 9), _mm512_loadu_pd(cols + 8), _CMP_NEQ_UQ);
            v0 = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(samples), g), o);
            v1 = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(samples + 8), g), o);
            return d0 | static_cast<unsigned>(d1) << 8;
        }

        __attribute__((target("avx512f"))) void foldAll(int live) {
            if (live == kRound) {
                lo = min512(v1, min512(v0, lo));
                hi = max512(v1, max512(v0, hi));
            } else {
                foldRange(0, live);
            }
        }

        // Folds samples from .. to-1 of the round; the other lanes keep
        // their extremes.
        __attribute__((target("avx512f"))) void foldRange(int from, int to) {
            const unsigned in = ((1u << to) - 1) & ~((1u << from) - 1);
            const __mmask8 in0 = static_cast<__mmask8>(in), in1 = static_cast<__mmask8>(in >> 8);
            lo = _mm512_mask_min_pd(lo, in0, v0, lo);
            lo = _mm512_mask_min_pd(lo, in1, v1, lo);
            hi = _mm512_mask_max_pd(hi, in0, v0, hi);
            hi = _mm512_mask_max_pd(hi, in1, v1, hi);
        }

        __attribute__((target("avx512f"))) void finish(RunExtremes& e) const { extremes(lo, hi, e); }
    };
};
#endif

typedef int32_t (*CheckFn)(const double* cols, int32_t from, int32_t n, double limit);
typedef int32_t (*RunFn)(double* buffer, int32_t K, int32_t h, double limit, const double* cols,
                         const double* samples, int32_t n, double gain, double offset);

// One pair of functions per instruction set.
struct Loops {
    CheckFn check;
    RunFn run;
};

namespace variants {
#if PLUGIN_X86
__attribute__((target("avx512f"), flatten)) inline int32_t checkAvx512(const double* cols, int32_t from, int32_t n,
                                                                     double limit) {
    return firstFailingBody<Avx512Lanes>(cols, from, n, limit);
}
__attribute__((target("avx512f"), flatten)) inline int32_t runAvx512(double* buffer, int32_t K, int32_t h,
                                                                   double limit, const double* cols,
                                                                   const double* samples, int32_t n, double gain,
                                                                   double offset) {
    return runBody<Avx512Lanes>(buffer, K, h, limit, cols, samples, n, gain, offset);
}
__attribute__((target("avx2"), flatten)) inline int32_t checkAvx2(const double* cols, int32_t from, int32_t n,
                                                                double limit) {
    return firstFailingBody<Avx2Lanes>(cols, from, n, limit);
}
__attribute__((target("avx2"), flatten)) inline int32_t runAvx2(double* buffer, int32_t K, int32_t h, double limit,
                                                              const double* cols, const double* samples, int32_t n,
                                                              double gain, double offset) {
    return runBody<Avx2Lanes>(buffer, K, h, limit, cols, samples, n, gain, offset);
}
__attribute__((target("sse2"), flatten)) inline int32_t checkSse2(const double* cols, int32_t from, int32_t n,
                                                                double limit) {
    return firstFailingBody<Sse2Lanes>(cols, from, n, limit);
}
__attribute__((target("sse2"), flatten)) inline int32_t runSse2(double* buffer, int32_t K, int32_t h, double limit,
                                                              const double* cols, const double* samples, int32_t n,
                                                              double gain, double offset) {
    return runBody<Sse2Lanes>(buffer, K, h, limit, cols, samples, n, gain, offset);
}
#endif
inline int32_t checkScalar(const double* cols, int32_t from, int32_t n, double limit) {
    return firstFailingBody<ScalarLanes>(cols, from, n, limit);
}
inline int32_t runScalar(double* buffer, int32_t K, int32_t h, double limit, const double* cols,
                         const double* samples, int32_t n, double gain, double offset) {
    return runBody<ScalarLanes>(buffer, K, h, limit, cols, samples, n, gain, offset);
}
}  // namespace variants

// Widest first; the last entry runs everywhere.
constexpr plugin::Variant<Loops> kVariants[] = {
#if PLUGIN_X86
    {plugin::InstructionSet::Avx512, {variants::checkAvx512, variants::runAvx512}},
    {plugin::InstructionSet::Avx2, {variants::checkAvx2, variants::runAvx2}},
    {plugin::InstructionSet::Sse2, {variants::checkSse2, variants::runSse2}},
#endif
    {plugin::InstructionSet::Portable, {variants::checkScalar, variants::runScalar}},
};

// The instruction set the plug-in uses on this processor.
inline plugin::InstructionSet chooseVariant() {
    return plugin::widest(kVariants).set;
}

// The first of column values from .. n-1 that fails the check against limit
// (columnLimit()), or kAllPassed; with at most the instruction set `wanted`.
inline int32_t firstFailingWith(plugin::InstructionSet wanted, const double* cols, int32_t from, int32_t n,
                                double limit) {
    return plugin::choose(kVariants, wanted).fn.check(cols, from, n, limit);
}

// The whole call (n >= 1) over a segment buffer of bufferElements doubles,
// with at most the instruction set `wanted`; `ran` receives the set that ran.
// Every column value is checked before the first write: returns kAllPassed
// with the records written, or the index of the first column value that
// names no record of the buffer (NaN, infinite, below 1 or past the end),
// with nothing written.
inline int32_t runWith(plugin::InstructionSet wanted, double* buffer, size_t bufferElements, int32_t K, int32_t h,
                       const double* cols, const double* samples, int32_t n, double gain, double offset,
                       plugin::InstructionSet* ran = nullptr) {
    const plugin::Variant<Loops>& v = plugin::choose(kVariants, wanted);
    if (ran) *ran = v.set;
    return v.fn.run(buffer, K, h, columnLimit(bufferElements, K, h), cols, samples, n, gain, offset);
}

inline int32_t run(double* buffer, size_t bufferElements, int32_t K, int32_t h, const double* cols,
                   const double* samples, int32_t n, double gain, double offset) {
    return runWith(plugin::InstructionSet::Avx512, buffer, bufferElements, K, h, cols, samples, n, gain, offset);
}

}  // namespace traceEnvelope

#include "common/exactArithmeticEnd.h"

// recurStream through the embedded host: hand-checked cases, an edge-case
// table, random differential tests against a literal loop, streaming in
// blocks, shared storage, no fused multiply-add, rejections, host calls.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

#include "pluginTest.h"
#include "recurStream/recurStreamKernel.h"

using namespace testing_support;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const Plugin& recurPlugin() { return loadPlugin("recurStream"); }

// The filter written the plain way, one step at a time, over raw storage so
// that shared storage behaves as the caller's matrices would: the oracle.
void literalFilter(const double* b, const double* a, const double* x, double* out, double* yh, double* xh, int N,
                   int R, int C) {
    for (int i = 0; i < R; ++i) {
        for (int j = 0; j < C; ++j) {
            double* Y = yh + static_cast<size_t>(j) * N;
            double* X = xh + static_cast<size_t>(j) * N;
            const size_t e = static_cast<size_t>(i) + static_cast<size_t>(j) * R;
            double acc = b[0] * x[e];
            for (int k = 1; k <= N; ++k) {
                const double p = b[k] * X[k - 1];
                acc = acc + p;
            }
            for (int k = 1; k <= N; ++k) {
                const double p = a[k] * Y[k - 1];
                acc = acc - p;
            }
            if (!(a[0] == 1.0)) acc = acc / a[0];
            out[e] = acc;
            for (int m = N - 1; m > 0; --m) {
                X[m] = X[m - 1];
                Y[m] = Y[m - 1];
            }
            X[0] = x[e];
            Y[0] = acc;
        }
    }
}

// Bit-for-bit equality, except that any NaN matches any NaN: which NaN
// payload survives an operation on two NaNs depends on operand order inside
// the processor, which the filter does not define.
::testing::AssertionResult sameValues(const std::vector<double>& actual, const std::vector<double>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.size() << " != " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::isnan(actual[i]) && std::isnan(expected[i])) continue;
        if (bits(actual[i]) != bits(expected[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << actual[i] << " != " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

// One call: inputs, and what the literal loop makes of copies of them.
struct Call {
    Array b, a, x, yh, xh;
    std::vector<double> out, yhAfter, xhAfter;  // expected
};

Call makeCall(const std::vector<double>& b, const std::vector<double>& a, size_t R, size_t C,
              const std::vector<double>& x, size_t N, size_t histCols, const std::vector<double>& yh,
              const std::vector<double>& xh) {
    Call c{Array::row(b), Array::row(a), Array::matrix(R, C, x), Array::matrix(N, histCols, yh),
           Array::column(xh), {}, yh, xh};
    c.out.assign(R * C, 0.0);
    literalFilter(b.data(), a.data(), x.data(), c.out.data(), c.yhAfter.data(), c.xhAfter.data(),
                  static_cast<int>(N), static_cast<int>(R), static_cast<int>(C));
    return c;
}

CallResult run(const Call& c, bool log = false) { return recurPlugin().call(1, {&c.b, &c.a, &c.x, &c.yh, &c.xh}, log); }

// Runs the call and checks output and both histories against the literal loop.
void expectMatchesLiteral(const Call& c, const char* what) {
    SCOPED_TRACE(what);
    CallResult r = run(c);
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    ASSERT_TRUE(r.outputs.size() >= 1 && r.outputs[0]);
    EXPECT_EQ(r.outputs[0].rows(), c.x.rows());
    EXPECT_EQ(r.outputs[0].cols(), c.x.cols());
    EXPECT_TRUE(sameValues(r.outputs[0].values(), c.out)) << "output";
    EXPECT_TRUE(sameValues(c.yh.values(), c.yhAfter)) << "output history";
    EXPECT_TRUE(sameValues(c.xh.values(), c.xhAfter)) << "input history";
}

struct Random {
    std::mt19937_64 rng;
    explicit Random(uint64_t seed) : rng(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    size_t below(size_t n) { return static_cast<size_t>(rng() % n); }
    // Finite samples, with a few signed zeros and subnormals.
    double sample() {
        const size_t pick = below(40);
        if (pick == 0) return -0.0;
        if (pick == 1) return 0.0;
        if (pick == 2) return uniform(-1, 1) * 1e-310;
        return uniform(-10, 10);
    }
    std::vector<double> samples(size_t n) {
        std::vector<double> v(n);
        for (double& e : v) e = sample();
        return v;
    }
    // A stable filter of order N (sum of |a_k / a0| below 1), a0 = 1 or not.
    void filter(size_t N, std::vector<double>& b, std::vector<double>& a) {
        b.resize(N + 1);
        a.resize(N + 1);
        for (double& e : b) e = uniform(-2, 2);
        a[0] = below(2) ? 1.0 : (below(2) ? uniform(0.5, 3) : -uniform(0.5, 3));
        for (size_t k = 1; k <= N; ++k) a[k] = uniform(-0.9, 0.9) * std::fabs(a[0]) / static_cast<double>(N);
    }
};

}  // namespace

TEST(RecurStream, IdentityFilterCopiesAndKeepsLastSamples) {
    // N = 1, b = (1, 0), a = (1, 0), zero histories: output = input, and both
    // histories end with each channel's last sample.
    Call c = makeCall({1, 0}, {1, 0}, 3, 2, {1.5, -2, 7, 4, 0.25, -9}, 1, 2, {0, 0}, {0, 0});
    CallResult r = run(c);
    ASSERT_FALSE(r.rejected) << r.message;
    EXPECT_EQ(r.outputs[0].values(), (std::vector<double>{1.5, -2, 7, 4, 0.25, -9}));
    EXPECT_EQ(c.yh.values(), (std::vector<double>{7, -9}));
    EXPECT_EQ(c.xh.values(), (std::vector<double>{7, -9}));
}

TEST(RecurStream, HandCheckedCases) {
    struct Case {
        const char* name;
        std::vector<double> b, a;
        size_t R, C;
        std::vector<double> x;
        size_t N;
        std::vector<double> yh, xh;
        std::vector<double> out, yhAfter, xhAfter;  // worked out by hand
    };
    const std::vector<Case> cases = {
        {"a0 = 2 divides", {1, 0}, {2, 0}, 2, 1, {2, 6}, 1, {0}, {0}, {1, 3}, {3}, {6}},
        {"a0 = 0 gives infinities, 0/0 NaN", {1, 0}, {0, 0}, 1, 3, {1, -1, 0}, 1, {0, 0, 0}, {0, 0, 0},
         {kInf, -kInf, kNaN}, {kInf, -kInf, kNaN}, {1, -1, 0}},
        {"a0 = 0 then 0 * Inf in the output history", {1, 0}, {0, 0}, 2, 1, {1, 5}, 1, {0}, {0}, {kInf, kNaN},
         {kNaN}, {5}},
        {"a0 NaN", {1, 0.5}, {kNaN, 0}, 2, 1, {1, 2}, 1, {0}, {0}, {kNaN, kNaN}, {kNaN}, {2}},
        {"zero coefficient times infinite input history", {1, 0}, {1, 0}, 1, 1, {3}, 1, {0}, {kInf}, {kNaN}, {kNaN},
         {3}},
        {"zero coefficient times infinite output history", {1, 0}, {1, 0}, 1, 1, {3}, 1, {-kInf}, {0}, {kNaN},
         {kNaN}, {3}},
        {"NaN sample", {1, 1}, {1, 0}, 3, 1, {1, kNaN, 2}, 1, {0}, {0}, {1, kNaN, kNaN}, {kNaN}, {2}},
        {"coefficients longer than N+1 are ignored", {1, 0.5, 99, 99}, {1, -0.5, 99}, 2, 1, {2, 4}, 1, {0}, {0},
         {2, 6}, {6}, {4}},
        {"moving sum of three", {1, 1, 1}, {1, 0, 0}, 4, 1, {1, 2, 3, 4}, 2, {0, 0}, {0, 0}, {1, 3, 6, 9}, {9, 6},
         {4, 3}},
        {"accumulator", {1, 0}, {1, -1}, 3, 1, {1, 2, 3}, 1, {10}, {0}, {11, 13, 16}, {16}, {3}},
        {"block shorter than the order keeps older rows", {0, 0, 0, 1}, {1, 0, 0, 0}, 2, 1, {1, 2}, 3, {7, 8, 9},
         {10, 20, 30}, {30, 20}, {20, 30, 7}, {2, 1, 10}},
        {"histories wider than C: extra columns untouched", {1, 1}, {1, 0}, 2, 1, {1, 2}, 1, {0, 55}, {5, 66},
         {6, 3}, {3, 55}, {2, 66}},
        {"empty block: R = 0", {1, 1}, {1, 0}, 0, 2, {}, 1, {4, 5}, {6, 7}, {}, {4, 5}, {6, 7}},
        {"no channels: C = 0", {1, 1}, {1, 0}, 3, 0, {}, 1, {4, 5}, {6, 7}, {}, {4, 5}, {6, 7}},
        {"channels are independent", {1, 0}, {1, -0.5}, 2, 2, {2, 0, 4, 0}, 1, {0, 8}, {0, 0}, {2, 1, 8, 4},
         {1, 4}, {0, 0}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const size_t histCols = tc.yh.size() / tc.N;
        Call c = makeCall(tc.b, tc.a, tc.R, tc.C, tc.x, tc.N, histCols, tc.yh, tc.xh);
        // The oracle agrees with the hand-worked values...
        EXPECT_TRUE(sameValues(c.out, tc.out));
        EXPECT_TRUE(sameValues(c.yhAfter, tc.yhAfter));
        EXPECT_TRUE(sameValues(c.xhAfter, tc.xhAfter));
        // ...and the plug-in agrees with both.
        CallResult r = run(c);
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        ASSERT_TRUE(r.outputs[0]);
        EXPECT_EQ(r.outputs[0].rows(), tc.R);
        EXPECT_EQ(r.outputs[0].cols(), tc.C);
        EXPECT_TRUE(sameValues(r.outputs[0].values(), tc.out)) << "output";
        EXPECT_TRUE(sameValues(c.yh.values(), tc.yhAfter)) << "output history";
        EXPECT_TRUE(sameValues(c.xh.values(), tc.xhAfter)) << "input history";
    }
}

TEST(RecurStream, ShapesOfCoefficientsAndHistoriesDoNotMatter) {
    // Row or column coefficient vectors, input history as one column or as
    // an N-by-C matrix, extra history elements: same result, extras untouched.
    Random rnd(7);
    const size_t N = 3, R = 37, C = 11;
    std::vector<double> b, a;
    rnd.filter(N, b, a);
    const std::vector<double> x = rnd.samples(R * C), yh = rnd.samples(N * C), xh = rnd.samples(N * C);
    Call base = makeCall(b, a, R, C, x, N, C, yh, xh);

    Array bc = Array::column(b), ac = Array::column(a), xv = Array::matrix(R, C, x);
    std::vector<double> yhWide = yh, xhLong = xh;
    for (int e = 0; e < 2 * static_cast<int>(N); ++e) yhWide.push_back(1000 + e);
    for (int e = 0; e < 5; ++e) xhLong.push_back(2000 + e);
    Array yhA = Array::matrix(N, C + 2, yhWide), xhA = Array::matrix(N, C, xh), xhB = Array::column(xhLong);
    CallResult r1 = recurPlugin().call(1, {&bc, &ac, &xv, &yhA, &xhA});
    ASSERT_FALSE(r1.rejected) << r1.message;
    EXPECT_TRUE(sameBits(r1.outputs[0].values(), base.out));
    std::vector<double> wideAfter = base.yhAfter;
    for (int e = 0; e < 2 * static_cast<int>(N); ++e) wideAfter.push_back(1000 + e);
    EXPECT_TRUE(sameBits(yhA.values(), wideAfter));
    EXPECT_TRUE(sameBits(xhA.values(), base.xhAfter));

    Array yhC = Array::matrix(N, C, yh), xv2 = Array::matrix(R, C, x);
    CallResult r2 = recurPlugin().call(1, {&bc, &ac, &xv2, &yhC, &xhB});
    ASSERT_FALSE(r2.rejected) << r2.message;
    EXPECT_TRUE(sameBits(r2.outputs[0].values(), base.out));
    std::vector<double> longAfter = base.xhAfter;
    for (int e = 0; e < 5; ++e) longAfter.push_back(2000 + e);
    EXPECT_TRUE(sameBits(xhB.values(), longAfter));
}

TEST(RecurStream, MatchesLiteralLoopOnRandomInputs) {
    Random rnd(20261216);
    for (int trial = 0; trial < 250; ++trial) {
        const size_t R = trial < 40 ? static_cast<size_t>(trial) : rnd.below(301);
        const size_t N = 1 + rnd.below(trial % 5 == 0 ? 24 : 9);
        const size_t C = 1 + rnd.below(70);
        std::vector<double> b, a;
        rnd.filter(N, b, a);
        Call c = makeCall(b, a, R, C, rnd.samples(R * C), N, C, rnd.samples(N * C), rnd.samples(N * C));
        CallResult r = run(c);
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        SCOPED_TRACE("trial " + std::to_string(trial) + ": R=" + std::to_string(R) + " N=" + std::to_string(N) +
                     " C=" + std::to_string(C));
        ASSERT_TRUE(sameBits(r.outputs[0].values(), c.out)) << "output";
        ASSERT_TRUE(sameBits(c.yh.values(), c.yhAfter)) << "output history";
        ASSERT_TRUE(sameBits(c.xh.values(), c.xhAfter)) << "input history";
    }
}

TEST(RecurStream, NonFiniteValuesMatchLiteralLoop) {
    Random rnd(99);
    for (int trial = 0; trial < 60; ++trial) {
        const size_t R = rnd.below(40), N = 1 + rnd.below(18), C = 1 + rnd.below(20);
        std::vector<double> b, a;
        rnd.filter(N, b, a);
        if (trial % 4 == 1) a[0] = 0.0;
        if (trial % 4 == 2) b[rnd.below(N + 1)] = 0.0;
        std::vector<double> x = rnd.samples(R * C), yh = rnd.samples(N * C), xh = rnd.samples(N * C);
        const double specials[] = {kInf, -kInf, kNaN};
        for (int s = 0; s < 3; ++s) {
            if (!x.empty()) x[rnd.below(x.size())] = specials[rnd.below(3)];
            xh[rnd.below(xh.size())] = specials[rnd.below(3)];
            yh[rnd.below(yh.size())] = specials[rnd.below(3)];
        }
        Call c = makeCall(b, a, R, C, x, N, C, yh, xh);
        expectMatchesLiteral(c, ("trial " + std::to_string(trial)).c_str());
    }
}

TEST(RecurStream, StreamingInBlocksEqualsOneCall) {
    Random rnd(4242);
    for (int trial = 0; trial < 40; ++trial) {
        const size_t N = 1 + rnd.below(trial % 4 == 0 ? 20 : 8);
        const size_t C = 1 + rnd.below(trial % 2 ? 70 : 9);
        const size_t total = rnd.below(400);
        std::vector<double> b, a;
        rnd.filter(N, b, a);
        const std::vector<double> x = rnd.samples(total * C), yh0 = rnd.samples(N * C), xh0 = rnd.samples(N * C);
        Call whole = makeCall(b, a, total, C, x, N, C, yh0, xh0);
        CallResult rw = run(whole);
        ASSERT_FALSE(rw.rejected) << rw.message;
        ASSERT_TRUE(sameBits(rw.outputs[0].values(), whole.out));

        Array bA = Array::row(b), aA = Array::row(a);
        Array yh = Array::matrix(N, C, yh0), xh = Array::matrix(N, C, xh0);
        std::vector<double> streamed(total * C);
        size_t start = 0;
        while (start < total) {
            const size_t len = std::min(total - start, rnd.below(3) == 0 ? rnd.below(N + 1) : rnd.below(60));
            std::vector<double> block(len * C);
            for (size_t j = 0; j < C; ++j)
                for (size_t i = 0; i < len; ++i) block[i + j * len] = x[start + i + j * total];
            Array xb = Array::matrix(len, C, block);
            CallResult r = recurPlugin().call(1, {&bA, &aA, &xb, &yh, &xh});
            ASSERT_FALSE(r.rejected) << r.message;
            const std::vector<double> out = r.outputs[0].values();
            for (size_t j = 0; j < C; ++j)
                for (size_t i = 0; i < len; ++i) streamed[start + i + j * total] = out[i + j * len];
            start += len;
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_TRUE(sameBits(streamed, whole.out));
        EXPECT_TRUE(sameBits(yh.values(), whole.yhAfter));
        EXPECT_TRUE(sameBits(xh.values(), whole.xhAfter));
    }
}

TEST(RecurStream, SharedStorageFollowsTheStepOrder) {
    Random rnd(31337);
    for (int trial = 0; trial < 40; ++trial) {
        const size_t R = rnd.below(50), N = 1 + rnd.below(trial % 3 == 0 ? 20 : 6), C = 1 + rnd.below(12);
        std::vector<double> b, a;
        rnd.filter(N, b, a);
        const std::vector<double> x = rnd.samples(R * C), h = rnd.samples(N * C);

        // The same matrix as both histories.
        std::vector<double> mem = h, out(R * C);
        literalFilter(b.data(), a.data(), x.data(), out.data(), mem.data(), mem.data(), static_cast<int>(N),
                      static_cast<int>(R), static_cast<int>(C));
        Array bA = Array::row(b), aA = Array::row(a), xA = Array::matrix(R, C, x), hA = Array::matrix(N, C, h);
        CallResult r = recurPlugin().call(1, {&bA, &aA, &xA, &hA, &hA});
        ASSERT_FALSE(r.rejected) << r.message;
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_TRUE(sameBits(r.outputs[0].values(), out));
        EXPECT_TRUE(sameBits(hA.values(), mem));
        if (R > 0) {
            // The matrix ends every step with y in row 0.
            for (size_t j = 0; j < C; ++j) EXPECT_EQ(bits(hA.values()[j * N]), bits(out[(R - 1) + j * R]));
        }
    }
}

namespace {

// Where the five inputs lie: an offset into one shared storage, or kOwn for
// storage of their own. Offsets are worked out from the sizes N, R, C.
constexpr size_t kOwn = SIZE_MAX;
struct Layout {
    const char* name;
    bool blockInsideHistory;  // R < N, so that an R-by-C block fits in a history
    std::function<std::array<size_t, 5>(size_t N, size_t R, size_t C)> offsets;  // b, a, x, yh, xh
};

// Runs random filters with the inputs laid out as given, against the literal
// loop over a copy of the same storage (every read and write at its step).
void expectLayoutMatchesLiteral(const Layout& layout, uint64_t seed) {
    SCOPED_TRACE(layout.name);
    Random rnd(seed);
    for (int trial = 0; trial < 12; ++trial) {
        const size_t N = 2 + rnd.below(5), C = 2 + rnd.below(5);
        const size_t R = layout.blockInsideHistory ? rnd.below(N) : rnd.below(12);
        const size_t sizes[5] = {N + 1, N + 1, R * C, N * C, N * C};
        const std::array<size_t, 5> at = layout.offsets(N, R, C);
        std::vector<double> b, a;
        rnd.filter(N, b, a);
        std::vector<std::vector<double>> own = {b, a, rnd.samples(R * C), rnd.samples(N * C), rnd.samples(N * C)};
        size_t baseSize = 0;
        for (int k = 0; k < 5; ++k)
            if (at[k] != kOwn) baseSize = std::max(baseSize, at[k] + sizes[k]);
        std::vector<double> mem = rnd.samples(baseSize);
        for (int k = 0; k < 5; ++k)  // coefficients keep their values where they lie
            if (at[k] != kOwn && k < 2)
                for (size_t e = 0; e < sizes[k]; ++e) mem[at[k] + e] = own[k][e];
        Array base = Array::matrix(baseSize, 1, mem);
        const size_t rows[5] = {1, 1, R, N, N}, cols[5] = {N + 1, N + 1, C, C, C};
        std::vector<Array> in;
        for (int k = 0; k < 5; ++k)
            in.push_back(at[k] == kOwn ? Array::matrix(rows[k], cols[k], own[k])
                                       : Array::view(base, at[k], rows[k], cols[k]));

        std::vector<double> expectMem = mem, out(R * C);
        std::vector<std::vector<double>> expectOwn = own;
        double* p[5];
        for (int k = 0; k < 5; ++k) p[k] = at[k] == kOwn ? expectOwn[k].data() : expectMem.data() + at[k];
        literalFilter(p[0], p[1], p[2], out.data(), p[3], p[4], static_cast<int>(N), static_cast<int>(R),
                      static_cast<int>(C));
        CallResult r = recurPlugin().call(1, pointers(in));
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        EXPECT_TRUE(sameValues(r.outputs[0].values(), out)) << "output";
        EXPECT_TRUE(sameValues(base.values(), expectMem)) << "shared storage";
        for (int k = 0; k < 5; ++k)
            if (at[k] == kOwn) {
                EXPECT_TRUE(sameValues(in[k].values(), expectOwn[k])) << "input " << k + 1;
            }
    }
}

}  // namespace

TEST(RecurStream, BlockAndCoefficientsInsideAHistory) {
    // The sample block lies inside the output history and the numerator
    // coefficients inside the input history: the shifts overwrite samples
    // and coefficients that later steps read.
    expectLayoutMatchesLiteral({"block inside the output history, numerator inside the input history", true,
                                [](size_t N, size_t, size_t C) {
                                    return std::array<size_t, 5>{N * C + 1, kOwn, 1, 0, N * C};
                                }},
                               555);
}

TEST(RecurStream, OverlappingStorageMatchesLiteralLoop) {
    const std::vector<Layout> layouts = {
        {"block inside the input history", true,
         [](size_t, size_t, size_t) { return std::array<size_t, 5>{kOwn, kOwn, 2, kOwn, 0}; }},
        {"denominator overlapping the end of the output history", false,
         [](size_t N, size_t, size_t C) { return std::array<size_t, 5>{kOwn, N * C - 2, kOwn, 0, kOwn}; }},
        {"denominator overlapping the start of the input history", false,
         [](size_t N, size_t, size_t) { return std::array<size_t, 5>{kOwn, 0, kOwn, kOwn, N - 1}; }},
        {"input history three elements into the output history", false,
         [](size_t, size_t, size_t) { return std::array<size_t, 5>{kOwn, kOwn, kOwn, 0, 3}; }},
        {"output history one element into the input history", false,
         [](size_t, size_t, size_t) { return std::array<size_t, 5>{kOwn, kOwn, kOwn, 1, 0}; }},
        // Beside one another: output history, block, numerator, and the input
        // history over the numerator's tail.
        {"block and numerator beside the output history", false,
         [](size_t N, size_t R, size_t C) {
             return std::array<size_t, 5>{N * C + R * C, kOwn, N * C, 0, N * C + R * C + 1};
         }},
    };
    uint64_t seed = 556;
    for (const Layout& layout : layouts) expectLayoutMatchesLiteral(layout, seed++);
}

// Read-only inputs that share storage: one array as both coefficient lists.
TEST(RecurStream, OneArrayAsBothCoefficientLists) {
    Random rnd(557);
    for (double a0 : {1.0, 2.0, -0.5}) {
        const size_t N = 3, R = 7, C = 3;
        std::vector<double> coeffs = {a0, 0.25, -0.125, 0.0625};
        const std::vector<double> x = rnd.samples(R * C), yh0 = rnd.samples(N * C), xh0 = rnd.samples(N * C);
        std::vector<double> out(R * C), yh = yh0, xh = xh0;
        literalFilter(coeffs.data(), coeffs.data(), x.data(), out.data(), yh.data(), xh.data(), N, R, C);
        Array ab = Array::row(coeffs), xA = Array::matrix(R, C, x), yhA = Array::matrix(N, C, yh0),
              xhA = Array::matrix(N, C, xh0);
        CallResult r = recurPlugin().call(1, {&ab, &ab, &xA, &yhA, &xhA});
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        EXPECT_TRUE(sameBits(r.outputs[0].values(), out));
        EXPECT_TRUE(sameBits(yhA.values(), yh));
        EXPECT_TRUE(sameBits(xhA.values(), xh));
        EXPECT_TRUE(sameBits(ab.values(), coeffs));
    }
}

TEST(RecurStream, NothingIsWrittenWhenTheOutputCannotBeCreated) {
    // Histories and a block that shares storage with one: all unchanged.
    Array base = Array::matrix(10, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::vector<Array> in = {Array::row({1, 0.5, 0.25}), Array::row({1, 0.5, 0}), Array::matrix(3, 2, {1, 2, 3, 4, 5, 6}),
                             Array::matrix(2, 2, {0.5, 1, 1.5, 2}), Array::matrix(2, 2, {-1, -2, -3, -4})};
    expectNothingWrittenWhenCreationFails(recurPlugin(), 1, in, "own storage");
    std::vector<Array> shared = {in[0], in[1], Array::view(base, 1, 1, 2), Array::view(base, 0, 2, 2),
                                 Array::view(base, 4, 2, 2)};
    const std::vector<double> before = base.values();
    expectNothingWrittenWhenCreationFails(recurPlugin(), 1, shared, "block inside the output history");
    EXPECT_TRUE(sameBits(base.values(), before));
}

TEST(RecurStream, ProductsAreRoundedBeforeTheyAreSummed) {
    // Each sum below adds two products of u = 1 + 2^-30 and u: u*u =
    // 1 + 2^-29 + 2^-60 rounds to 1 + 2^-29, so the rounded products cancel
    // exactly, while a fused multiply-add keeps 2^-60 whichever of the two
    // products it fuses. A compiler may fuse either: with the first product
    // exact, a 64-bit ARM build with contraction on passed the numerator check.
    volatile double vu = 1 + std::ldexp(1.0, -30);
    const double u = vu;
    volatile double product = u * u;
    const double separate = product - product;
    const double fusedFirst = std::fma(u, u, -product), fusedSecond = std::fma(-u, u, product);
    ASSERT_NE(bits(separate), bits(fusedFirst)) << "the construction must tell the two apart";
    ASSERT_NE(bits(separate), bits(fusedSecond));

    // Numerator terms: y = u*x + (-u)*xh. Denominator term: y = u*x - u*yh.
    // Many channels and rows, so every lane width is used.
    const size_t R = 19, C = 37;
    std::vector<double> xs(R * C, 0.0);
    for (size_t j = 0; j < C; ++j) xs[j * R] = u;
    for (int term = 0; term < 2; ++term) {
        SCOPED_TRACE(term == 0 ? "numerator" : "denominator");
        Array bA = term == 0 ? Array::row({u, -u}) : Array::row({u, 0.0});
        Array aA = term == 0 ? Array::row({1.0, 0.0}) : Array::row({1.0, u});
        Array xA = Array::matrix(R, C, xs);
        Array yh = Array::matrix(1, C, std::vector<double>(C, term == 0 ? 0.0 : u));
        Array xh = Array::matrix(1, C, std::vector<double>(C, term == 0 ? u : 0.0));
        CallResult r = recurPlugin().call(1, {&bA, &aA, &xA, &yh, &xh});
        ASSERT_FALSE(r.rejected) << r.message;
        for (size_t j = 0; j < C; ++j) {
            const double y = r.outputs[0].values()[j * R];
            EXPECT_EQ(bits(y), bits(separate)) << "channel " << j;
            EXPECT_NE(bits(y), bits(fusedFirst)) << "channel " << j;
            EXPECT_NE(bits(y), bits(fusedSecond)) << "channel " << j;
        }
    }
}

// The kernel's fast path forced to each instruction set in turn, against the
// literal loop. A set this processor lacks is skipped with the reason (the
// dispatch would run a narrower one, which its own test covers); the test
// checks that the set it asked for is the one that ran.
class RecurStreamInstructionSet : public ::testing::TestWithParam<plugin::InstructionSet> {};

TEST_P(RecurStreamInstructionSet, MatchesLiteralLoop) {
    const plugin::InstructionSet set = GetParam();
    if (!plugin::processorHas(set))
        GTEST_SKIP() << "this processor lacks " << plugin::instructionSetName(set);
    Random rnd(8080);
    // One call of R rows x C channels of order N on x and out placed
    // xOffset and outOffset doubles past an allocation's start.
    auto matches = [&](int R, int N, int C, size_t xOffset, size_t outOffset, const std::string& what) {
        SCOPED_TRACE(std::string(plugin::instructionSetName(set)) + " " + what + ": R=" + std::to_string(R) +
                     " N=" + std::to_string(N) + " C=" + std::to_string(C) + " offsets " +
                     std::to_string(xOffset) + "," + std::to_string(outOffset));
        std::vector<double> b, a;
        rnd.filter(N, b, a);
        const size_t size = static_cast<size_t>(R) * C;
        std::vector<double> xs(size + xOffset), outs(size + outOffset);
        const std::vector<double> x = rnd.samples(size), yh0 = rnd.samples(N * C), xh0 = rnd.samples(N * C);
        std::copy(x.begin(), x.end(), xs.begin() + xOffset);
        std::vector<double> yh = yh0, xh = xh0, outL(size), yhL = yh0, xhL = xh0;
        const plugin::InstructionSet ran = recurStream::fastWith(set, b.data(), a.data(), xs.data() + xOffset,
                                                                 outs.data() + outOffset, yh.data(), xh.data(), N, R, C);
        ASSERT_EQ(plugin::instructionSetName(ran), std::string(plugin::instructionSetName(set)));
        literalFilter(b.data(), a.data(), x.data(), outL.data(), yhL.data(), xhL.data(), N, R, C);
        ASSERT_TRUE(sameBits(std::vector<double>(outs.begin() + outOffset, outs.end()), outL));
        ASSERT_TRUE(sameBits(yh, yhL));
        ASSERT_TRUE(sameBits(xh, xhL));
    };
    for (int trial = 0; trial < 66; ++trial) {
        // Up to 70 channels: whole passes of several vectors, pairs, single
        // vectors and a partly used last one. Blocks of one tile and of
        // several, with a last tile of any height; then heights whose
        // column stride is a multiple of 4 KiB.
        const int R = trial < 50   ? static_cast<int>(rnd.below(70))
                      : trial < 60 ? 129 + static_cast<int>(rnd.below(300))
                                   : 512 << (trial % 2),
                  N = 1 + static_cast<int>(rnd.below(19)), C = 1 + static_cast<int>(rnd.below(70));
        matches(R, N, C, 0, 0, "trial " + std::to_string(trial));
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Orders known only at run time (9-16) over several tiles, the last one
    // shorter than the order or not a whole number of vectors.
    const int runTimeOrders[][3] = {{133, 12, 70}, {257, 16, 37}, {385, 9, 64}, {131, 13, 5}};
    for (const auto& c : runTimeOrders) {
        matches(c[0], c[1], c[2], 0, 0, "run-time order");
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Blocks of more than 2^17 samples, whose whole vectors bypass the caches
    // once they lie on the output's vector alignment: every offset of the
    // output within a cache line, heights that are a multiple of the lane
    // count (every column at the same offset) and heights that are not, and
    // blocks lower than one tile.
    const int largeBlocks[][5] = {{2048, 4, 70, 0, 0},  {2048, 4, 70, 3, 1},  {4096, 2, 37, 5, 2},
                                  {2056, 12, 66, 0, 3}, {1032, 8, 130, 7, 4}, {2048, 1, 67, 2, 5},
                                  {1024, 16, 131, 1, 6}, {2048, 3, 70, 4, 7}, {2050, 4, 70, 1, 1},
                                  {2049, 5, 66, 0, 0},  {40, 3, 3300, 3, 6},  {36, 7, 3700, 0, 2}};
    for (const auto& c : largeBlocks) {
        matches(c[0], c[1], c[2], static_cast<size_t>(c[3]), static_cast<size_t>(c[4]), "large block");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(RecurStream, RecurStreamInstructionSet, ::testing::ValuesIn(plugin::kInstructionSets),
                         [](const ::testing::TestParamInfo<plugin::InstructionSet>& info) {
                             return std::string(plugin::instructionSetName(info.param));
                         });

TEST(RecurStream, DispatchNamesTheWidestSetAndFallsBackVisibly) {
    // fast() runs the widest set the processor has; asking for a set wider
    // than the processor has reports the narrower one that ran.
    const plugin::InstructionSet widest = recurStream::chooseVariant();
    EXPECT_TRUE(plugin::processorHas(widest));
    for (plugin::InstructionSet s : plugin::kInstructionSets) {
        if (static_cast<int>(s) >= static_cast<int>(widest)) break;
        EXPECT_FALSE(plugin::processorHas(s)) << plugin::instructionSetName(s) << " is wider than the choice "
                                              << plugin::instructionSetName(widest);
    }
    const double b[2] = {0.5, 0.25}, a[2] = {1.0, -0.5}, x[3] = {1, 2, 3};
    double out[3], yh[1] = {0}, xh[1] = {0};
    EXPECT_EQ(recurStream::fast(b, a, x, out, yh, xh, 1, 3, 1), widest);
    EXPECT_EQ(recurStream::fastWith(plugin::InstructionSet::Avx512, b, a, x, out, yh, xh, 1, 3, 1), widest);
    std::printf("recurStream dispatch on this processor: %s\n", plugin::instructionSetName(widest));
}

TEST(RecurStream, RejectsBadCallsAndWritesNothing) {
    // A valid call: N = 2, C = 3, R = 4.
    auto base = [] {
        std::vector<double> h(6);
        for (size_t e = 0; e < h.size(); ++e) h[e] = 100 + static_cast<double>(e);
        return std::vector<Array>{Array::row({1, 0.5, 0.25}), Array::row({1, -0.5, 0.1}),
                                  Array::matrix(4, 3, std::vector<double>(12, 1.0)), Array::matrix(2, 3, h),
                                  Array::matrix(2, 3, h)};
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<Array>&)> change;
        const char* id;
    };
    const std::vector<Case> cases = {
        {"four inputs", [](auto& in) { in.pop_back(); }, "recurStream:inputCount"},
        {"no inputs", [](auto& in) { in.clear(); }, "recurStream:inputCount"},
        {"int32 coefficients", [](auto& in) { in[0] = Array::ofClass(mexhost::ArrayClass::Int32, 1, 3); },
         "recurStream:inputClass"},
        {"single denominator", [](auto& in) { in[1] = Array::ofClass(mexhost::ArrayClass::Single, 1, 3); },
         "recurStream:inputClass"},
        {"complex block", [](auto& in) { in[2] = Array::complexMatrix(4, 3); }, "recurStream:inputClass"},
        {"sparse output history", [](auto& in) { in[3] = Array::sparseMatrix(2, 3); }, "recurStream:inputClass"},
        {"logical input history", [](auto& in) { in[4] = Array::ofClass(mexhost::ArrayClass::Logical, 2, 3); },
         "recurStream:inputClass"},
        {"output history with no rows", [](auto& in) { in[3] = Array::zeros(0, 3); }, "recurStream:order"},
        {"numerator one short", [](auto& in) { in[0] = Array::row({1, 0.5}); }, "recurStream:coefficientLength"},
        {"denominator one short", [](auto& in) { in[1] = Array::column({1, 0.5}); }, "recurStream:coefficientLength"},
        {"empty denominator", [](auto& in) { in[1] = Array::zeros(0, 0); }, "recurStream:coefficientLength"},
        {"output history one column short", [](auto& in) { in[3] = Array::matrix(2, 2, {1, 2, 3, 4}); },
         "recurStream:historyShape"},
        {"output history 3-by-2 for N = 3, C = 3", [](auto& in) { in[3] = Array::matrix(3, 2, {1, 2, 3, 4, 5, 6});
                                                                   in[0] = Array::row({1, 0, 0, 0});
                                                                   in[1] = Array::row({1, 0, 0, 0}); },
         "recurStream:historyShape"},
        {"input history one element short", [](auto& in) { in[4] = Array::column({1, 2, 3, 4, 5}); },
         "recurStream:historyLength"},
        {"input history 2-by-2", [](auto& in) { in[4] = Array::matrix(2, 2, {1, 2, 3, 4}); },
         "recurStream:historyLength"},
        {"empty input history", [](auto& in) { in[4] = Array::zeros(0, 0); }, "recurStream:historyLength"},
    };
    for (const Case& tc : cases) {
        std::vector<Array> in = base();
        tc.change(in);
        expectRejected(recurPlugin(), 1, in, tc.id, tc.name);
        CallResult r = recurPlugin().call(1, pointers(in));
        EXPECT_NE(r.message.rfind("recurStream", 0), 0u) << "message starts with the plug-in name: " << r.message;
    }
    // An empty block still needs N >= 1 and long enough coefficients.
    std::vector<Array> empty = base();
    empty[2] = Array::zeros(0, 3);
    empty[3] = Array::zeros(0, 3);
    expectRejected(recurPlugin(), 1, empty, "recurStream:order", "empty block, no history rows");
}

TEST(RecurStream, AcceptsEveryCallThatMeetsThePreconditions) {
    // History checks count channels: with no channels, histories may be empty.
    Array b = Array::row({1, 1}), a = Array::row({1, 0}), x = Array::zeros(5, 0);
    Array yh = Array::zeros(1, 0), xh = Array::zeros(0, 0);
    CallResult r = recurPlugin().call(1, {&b, &a, &x, &yh, &xh});
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    EXPECT_EQ(r.outputs[0].rows(), 5u);
    EXPECT_EQ(r.outputs[0].cols(), 0u);
    // Extra inputs are ignored.
    Call c = makeCall({1, 2}, {1, 0.5}, 3, 2, {1, 2, 3, 4, 5, 6}, 1, 2, {0, 1}, {2, 3});
    Array extra = Array::ofClass(mexhost::ArrayClass::Char, 1, 1);
    CallResult r2 = recurPlugin().call(1, {&c.b, &c.a, &c.x, &c.yh, &c.xh, &extra});
    ASSERT_FALSE(r2.rejected) << r2.message;
    EXPECT_TRUE(sameBits(r2.outputs[0].values(), c.out));
}

TEST(RecurStream, HostOperationsInOrder) {
    Call c = makeCall({1, 0.5, 0.25}, {1, 0.5, 0}, 3, 2, {1, 2, 3, 4, 5, 6}, 2, 2, {0, 0, 0, 0}, {0, 0, 0, 0});
    CallResult r = run(c, true);
    ASSERT_FALSE(r.rejected) << r.message;
    // Every host call, none of them inside the loop over the samples.
    const std::vector<std::string> expected =
        joinLog({inputChecks(5), onEachInput({"mxGetPr"}, 5), {"mxGetM(in4)", "mxGetM(in3)", "mxGetN(in3)"},
                 onEachInput({"mxGetNumberOfElements"}, 5), {"mxCreateDoubleMatrix_700(3,2,0)", "mxGetPr(new1)"}});
    EXPECT_EQ(r.log, expected);
    EXPECT_TRUE(sameBits(r.outputs[0].values(), c.out));
}

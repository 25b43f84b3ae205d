// traceEnvelope through the embedded host: worked example, edge cases,
// random differential test against a literal loop, rejections, host calls.
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "pluginTest.h"
#include "traceEnvelopeLiteral.h"
#include "traceEnvelope/traceEnvelopeKernel.h"

using namespace testing_support;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const Plugin& envelopePlugin() { return loadPlugin("traceEnvelope"); }

// The envelope written the plain way (tests/traceEnvelopeLiteral.h), with
// the channel count and index worked out from the shape and channel number.
void literalEnvelope(std::vector<double>& buf, int rows, const std::vector<double>& cols,
                     const std::vector<double>& samples, int n, double channel, double gain, double offset) {
    const int K = static_cast<int>(static_cast<double>(rows) * 0.25);
    const int h = static_cast<int>(channel - 1.0);
    traceEnvelope_literal::envelope(buf.data(), K, h, cols.data(), samples.data(), n, gain, offset);
}

// A buffer whose every element is distinct, so any stray write shows.
Array markedBuffer(size_t rows, size_t cols) {
    std::vector<double> v(rows * cols);
    for (size_t i = 0; i < v.size(); ++i) v[i] = 1000.0 + static_cast<double>(i);
    return Array::matrix(rows, cols, v);
}

struct Call {
    Array buffer;
    Array cols;
    Array samples;
    Array channel;
    Array gain;
    Array offset;
    std::vector<double> expected;  // the buffer after the call, by the literal loop
};

Call makeCall(size_t rows, size_t bufCols, const std::vector<double>& cols, const std::vector<double>& samples,
              double channel, double gain, double offset) {
    Call c{markedBuffer(rows, bufCols), Array::row(cols), Array::row(samples), Array::scalar(channel),
           Array::scalar(gain), Array::scalar(offset), {}};
    c.expected = c.buffer.values();
    literalEnvelope(c.expected, static_cast<int>(rows), cols, samples, static_cast<int>(cols.size()), channel, gain,
                    offset);
    return c;
}

CallResult run(const Call& c) {
    return envelopePlugin().call(0, {&c.buffer, &c.cols, &c.samples, &c.channel, &c.gain, &c.offset});
}

std::pair<double, double> yOf(const Array& buffer, size_t record) {
    return {buffer.data()[4 * record + 1], buffer.data()[4 * record + 3]};
}

}  // namespace

TEST(TraceEnvelope, WorkedExample) {
    Array buffer = Array::zeros(4, 7);
    for (size_t c = 0; c < 7; ++c) buffer.data()[4 * c] = buffer.data()[4 * c + 2] = 50.0 + c;  // x fields
    Array cols = Array::row({1, 1, 5, 5, 7}), samples = Array::row({-2, 6, 14, 30, 2});
    Array ch = Array::scalar(1), gain = Array::scalar(0.5), off = Array::scalar(1);
    CallResult r = envelopePlugin().call(0, {&buffer, &cols, &samples, &ch, &gain, &off});
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    const std::vector<std::pair<double, double>> expected = {{0, 4}, {2, 7}, {4, 10}, {6, 13}, {8, 16}, {5, 9}, {2, 2}};
    for (size_t c = 0; c < 7; ++c) {
        EXPECT_EQ(yOf(buffer, c), expected[c]) << "column " << c + 1;
        EXPECT_EQ(buffer.data()[4 * c], 50.0 + c);
        EXPECT_EQ(buffer.data()[4 * c + 2], 50.0 + c);
    }
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_FALSE(r.outputs[0]) << "no output slot may be written";
}

// Edge cases, each with the records it must end with (y1, y2) and the
// literal loop's whole buffer, which also proves nothing else was touched.
TEST(TraceEnvelope, EdgeCases) {
    struct Case {
        const char* name;
        size_t rows, bufCols;
        std::vector<double> cols, samples;
        double channel;
        std::map<size_t, std::pair<double, double>> records;  // record index -> (y1, y2)
    };
    const std::vector<Case> cases = {
        {"single sample", 4, 5, {3}, {7}, 1, {{2, {7, 7}}}},
        {"adjacent runs", 4, 5, {2, 2, 3}, {1, 4, 2}, 1, {{1, {1, 4}}, {2, {2, 2}}}},
        {"non-whole column opens its own run", 4, 6, {3, 3.5, 4}, {1, 5, 2}, 1, {{2, {5, 5}}, {3, {2, 2}}}},
        {"every value 3.5", 4, 4, {3.5, 3.5, 3.5}, {1, 9, 4}, 1, {{2, {4, 4}}}},
        {"column going left", 4, 8, {5, 5, 3, 3, 7}, {1, 2, 3, 4, 5}, 1,
         {{2, {3, 4}}, {3, {3.5, 4.25}}, {4, {4, 4.5}}, {5, {4.5, 4.75}}, {6, {5, 5}}}},
        {"later run replaces earlier", 4, 5, {3, 4, 3}, {1, 2, 3}, 1, {{2, {3, 3}}, {3, {2, 2}}}},
        {"NaN first in run", 4, 3, {1, 1, 2}, {kNaN, 5, 1}, 1, {{0, {kNaN, kNaN}}, {1, {1, 1}}}},
        {"NaN later in run", 4, 3, {1, 1, 1}, {2, kNaN, 5}, 1, {{0, {2, 5}}}},
        {"six-row buffer, records across columns", 6, 4, {1, 2, 4}, {1, 2, 3}, 1,
         {{0, {1, 1}}, {1, {2, 2}}, {2, {2.5, 2.5}}, {3, {3, 3}}}},
        {"channel 0.5 is channel 1", 8, 3, {1, 2}, {4, 6}, 0.5, {{0, {4, 4}}, {2, {6, 6}}}},
        {"channel 1.9 is channel 1", 8, 3, {1, 2}, {4, 6}, 1.9, {{0, {4, 4}}, {2, {6, 6}}}},
        {"channel 2 of 2", 8, 3, {1, 3}, {4, 6}, 2, {{1, {4, 4}}, {3, {5, 5}}, {5, {6, 6}}}},
        {"infinite sample", 4, 3, {1, 3}, {kInf, 1}, 1, {{0, {kInf, kInf}}, {1, {kInf, kInf}}, {2, {1, 1}}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Call c = makeCall(tc.rows, tc.bufCols, tc.cols, tc.samples, tc.channel, 1, 0);
        CallResult r = run(c);
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        EXPECT_TRUE(sameBits(c.buffer.values(), c.expected));
        for (const auto& [record, y] : tc.records) {
            const auto got = yOf(c.buffer, record);
            if (std::isnan(y.first)) {
                EXPECT_TRUE(std::isnan(got.first) && std::isnan(got.second)) << "record " << record;
            } else {
                EXPECT_EQ(got, y) << "record " << record;
            }
        }
        // Untouched elsewhere: every element not in a listed record's y field keeps its mark.
        std::vector<double> v = c.buffer.values();
        for (size_t e = 0; e < v.size(); ++e) {
            const bool listed = (e % 4 == 1 || e % 4 == 3) && tc.records.count(e / 4);
            if (!listed) {
                EXPECT_EQ(v[e], 1000.0 + e) << "element " << e;
            }
        }
    }
}

TEST(TraceEnvelope, ColumnShapesOfTheColumnList) {
    // A column of several rows counts as one sample; with several rows and q
    // columns the first q elements are used.
    Array buffer = markedBuffer(4, 6);
    Array cols = Array::column({2, 5, 5}), samples = Array::column({3, 1, 1});
    Array ch = Array::scalar(1), one = Array::scalar(1), zero = Array::scalar(0);
    ASSERT_FALSE(envelopePlugin().call(0, {&buffer, &cols, &samples, &ch, &one, &zero}).rejected);
    EXPECT_EQ(yOf(buffer, 1), std::make_pair(3.0, 3.0));
    EXPECT_EQ(buffer.data()[4 * 4 + 1], 1000.0 + 17);

    Array buffer2 = markedBuffer(4, 6);
    Array cols2 = Array::matrix(2, 3, {1, 2, 4, 9, 9, 9}), samples2 = Array::matrix(2, 3, {5, 6, 7, 0, 0, 0});
    ASSERT_FALSE(envelopePlugin().call(0, {&buffer2, &cols2, &samples2, &ch, &one, &zero}).rejected);
    EXPECT_EQ(yOf(buffer2, 0), std::make_pair(5.0, 5.0));
    EXPECT_EQ(yOf(buffer2, 1), std::make_pair(6.0, 6.0));
    EXPECT_EQ(yOf(buffer2, 2), std::make_pair(6.5, 6.5));
    EXPECT_EQ(yOf(buffer2, 3), std::make_pair(7.0, 7.0));
}

TEST(TraceEnvelope, EmptyColumnListWritesNothingButReadsTheChannel) {
    Array buffer = markedBuffer(4, 3);
    const std::vector<double> before = buffer.values();
    Array cols = Array::zeros(1, 0), samples = Array::zeros(1, 0), empty = Array::zeros(0, 0);
    Array ch = Array::scalar(1);
    CallResult r = envelopePlugin().call(0, {&buffer, &cols, &samples, &ch, &empty, &empty}, true);
    ASSERT_FALSE(r.rejected) << r.message;
    EXPECT_TRUE(sameBits(buffer.values(), before));
    // Input 4 must still be readable: an empty channel number is refused.
    Array noChannel = Array::zeros(0, 0);
    expectRejected(envelopePlugin(), 0, {buffer, cols, samples, noChannel, empty, empty}, "traceEnvelope:parameterLength");
}

TEST(TraceEnvelope, MatchesLiteralLoopOnRandomInputs) {
    std::mt19937_64 rng(20261216);
    for (int trial = 0; trial < 300; ++trial) {
        const size_t K = 1 + rng() % 4;
        const size_t rows = 4 * K + (trial % 3 == 0 ? rng() % 4 : 0);
        const size_t bufCols = 1 + rng() % 40;
        const size_t records = rows * bufCols / 4;
        const size_t maxColumn = records / K + 1;  // trimmed to the buffer below
        const int n = static_cast<int>(rng() % 200);
        const double channel = 1 + static_cast<double>(rng() % K) + (rng() % 2 ? 0.5 : 0.0);
        std::vector<double> cols(n), samples(n);
        double col = 1 + static_cast<double>(rng() % maxColumn);
        std::uniform_real_distribution<double> value(-100, 100);
        for (int i = 0; i < n; ++i) {
            const unsigned pick = rng() % 10;
            if (pick < 6) {
            } else if (pick < 8) {
                col = 1 + static_cast<double>(rng() % maxColumn);
            } else if (pick < 9) {
                col = std::floor(col) + 0.25;
            } else {
                col = std::min<double>(static_cast<double>(maxColumn), std::floor(col) + 1 + rng() % 5);
            }
            cols[i] = col;
            samples[i] = rng() % 50 == 0 ? kNaN : value(rng);
        }
        // Keep every column's record inside the buffer for this channel.
        const int Kc = static_cast<int>(static_cast<double>(rows) * 0.25);
        const int h = static_cast<int>(channel - 1.0);
        for (double& c : cols)
            while ((static_cast<long>(c) - 1) * Kc + h >= static_cast<long>(records)) c -= 1;
        Call c = makeCall(rows, bufCols, cols, samples, channel, value(rng), value(rng));
        CallResult r = run(c);
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        ASSERT_TRUE(sameBits(c.buffer.values(), c.expected)) << "trial " << trial;
    }
}

TEST(TraceEnvelope, RejectsBadCallsAndWritesNothing) {
    auto base = [] {
        return std::vector<Array>{markedBuffer(8, 5), Array::row({1, 2, 3}), Array::row({1, 2, 3}),
                                  Array::scalar(1), Array::scalar(1), Array::scalar(0)};
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<Array>&)> change;
        const char* id;
    };
    Array sharedBase = markedBuffer(8, 5);
    const std::vector<Case> cases = {
        {"five inputs", [](auto& in) { in.pop_back(); }, "traceEnvelope:inputCount"},
        {"int32 buffer", [](auto& in) { in[0] = Array::ofClass(mexhost::ArrayClass::Int32, 8, 5); }, "traceEnvelope:inputClass"},
        {"complex samples", [](auto& in) { in[2] = Array::complexMatrix(1, 3); }, "traceEnvelope:inputClass"},
        {"sparse columns", [](auto& in) { in[1] = Array::sparseMatrix(1, 3); }, "traceEnvelope:inputClass"},
        {"single gain", [](auto& in) { in[4] = Array::ofClass(mexhost::ArrayClass::Single, 1, 1); }, "traceEnvelope:inputClass"},
        {"three-row buffer", [](auto& in) { in[0] = markedBuffer(3, 5); }, "traceEnvelope:bufferShape"},
        {"channel 0", [](auto& in) { in[3] = Array::scalar(0); }, "traceEnvelope:channel"},
        {"channel 1e-17 truncates to index -1", [](auto& in) { in[3] = Array::scalar(1e-17); }, "traceEnvelope:channel"},
        {"channel 3 of 2", [](auto& in) { in[3] = Array::scalar(3); }, "traceEnvelope:channel"},
        {"channel NaN", [](auto& in) { in[3] = Array::scalar(kNaN); }, "traceEnvelope:channel"},
        {"channel 1e10", [](auto& in) { in[3] = Array::scalar(1e10); }, "traceEnvelope:channel"},
        {"column 0", [](auto& in) { in[1] = Array::row({1, 0, 3}); }, "traceEnvelope:columnValue"},
        {"column 0.5", [](auto& in) { in[1] = Array::row({0.5, 1, 3}); }, "traceEnvelope:columnValue"},
        {"column past the end", [](auto& in) { in[1] = Array::row({1, 2, 6}); }, "traceEnvelope:columnValue"},
        {"column NaN", [](auto& in) { in[1] = Array::row({1, kNaN, 3}); }, "traceEnvelope:columnValue"},
        {"column NaN first", [](auto& in) { in[1] = Array::row({kNaN, 2, 3}); }, "traceEnvelope:columnValue"},
        {"column Inf", [](auto& in) { in[1] = Array::row({1, 2, kInf}); }, "traceEnvelope:columnValue"},
        {"column 2^31", [](auto& in) { in[1] = Array::row({1, 2147483648.0, 3}); }, "traceEnvelope:columnValue"},
        {"column -1e300", [](auto& in) { in[1] = Array::row({-1e300, 2, 3}); }, "traceEnvelope:columnValue"},
        {"column -2^31 - 0.5 (truncates to the lowest 32-bit value)",
         [](auto& in) { in[1] = Array::row({-2147483648.5, 2, 3}); }, "traceEnvelope:columnValue"},
        {"short sample list", [](auto& in) { in[2] = Array::row({1, 2}); }, "traceEnvelope:listLength"},
        {"0-by-3 column list", [](auto& in) { in[1] = Array::zeros(0, 3); }, "traceEnvelope:listLength"},
        {"empty gain", [](auto& in) { in[4] = Array::zeros(0, 1); }, "traceEnvelope:parameterLength"},
        {"empty offset", [](auto& in) { in[5] = Array::zeros(1, 0); }, "traceEnvelope:parameterLength"},
        {"samples inside the buffer", [&](auto& in) { in[2] = Array::view(in[0], 4, 1, 3); }, "traceEnvelope:sharedStorage"},
        {"gain is a buffer element", [&](auto& in) { in[4] = Array::view(in[0], 39, 1, 1); }, "traceEnvelope:sharedStorage"},
    };
    for (const Case& tc : cases) {
        std::vector<Array> in = base();
        tc.change(in);
        expectRejected(envelopePlugin(), 0, in, tc.id, tc.name);
    }
    // An empty array never overlaps: a 0-by-0 view at the buffer's start is fine.
    std::vector<Array> in = base();
    Array emptyView = Array::view(in[0], 0, 0, 0);
    in[5] = Array::scalar(0);
    CallResult r = envelopePlugin().call(0, {&in[0], &emptyView, &emptyView, &in[3], &in[4], &in[5]});
    EXPECT_FALSE(r.rejected) << r.message;
}

TEST(TraceEnvelope, HostOperationsInOrder) {
    Call c = makeCall(4, 3, {1, 3}, {1, 2}, 1, 1, 0);
    CallResult r = envelopePlugin().call(0, {&c.buffer, &c.cols, &c.samples, &c.channel, &c.gain, &c.offset}, true);
    ASSERT_FALSE(r.rejected);
    // Every host call, none of them inside the loop over the samples.
    const std::vector<std::string> expected =
        joinLog({inputChecks(6), onEachInput({"mxGetPr"}, 6), {"mxGetN(in2)", "mxGetM(in1)"},
                 onEachInput({"mxGetNumberOfElements"}, 6)});
    EXPECT_EQ(r.log, expected);
}

TEST(TraceEnvelope, ExtraInputsAreIgnored) {
    Call c = makeCall(4, 4, {1, 4}, {2, 8}, 1, 1, 0);
    Array extra = Array::ofClass(mexhost::ArrayClass::Char, 1, 1);
    CallResult r = envelopePlugin().call(0, {&c.buffer, &c.cols, &c.samples, &c.channel, &c.gain, &c.offset, &extra});
    ASSERT_FALSE(r.rejected) << r.message;
    EXPECT_TRUE(sameBits(c.buffer.values(), c.expected));
}

// Long runs go through the four-lane path; the extremes must still be the
// plain loop's to the bit: the first zero met keeps its sign, a NaN first
// value sticks, later NaNs are skipped.
TEST(TraceEnvelope, LongRunsMatchThePlainLoopBitForBit) {
    std::mt19937_64 rng(99);
    const std::vector<double> pool = {0.0, -0.0, 1.0, -1.0, kNaN, 2.5, -0.0, 0.0};
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 90);
        std::vector<double> cols(n), samples(n);
        double col = 1;
        for (int i = 0; i < n; ++i) {
            if (rng() % 23 == 0) col = 1 + static_cast<double>(rng() % 6);
            cols[i] = col;
            // Mostly zeros of both signs, so the extreme is often a zero.
            samples[i] = pool[rng() % (trial % 2 ? pool.size() : 2)];
        }
        Call c = makeCall(4, 6, cols, samples, 1, 1, -0.0);  // -0 offset keeps -0 values
        CallResult r = run(c);
        ASSERT_FALSE(r.rejected) << r.message;
        ASSERT_TRUE(sameBits(c.buffer.values(), c.expected)) << "trial " << trial;
    }
}

// Each call starts afresh: a second call on the same buffer whose first
// column follows the first call's last one takes nothing from the first call
// (no interpolation back to its last column, no run carried over).
TEST(TraceEnvelope, EachCallStartsAfresh) {
    struct Case {
        const char* name;
        std::vector<double> cols1, samples1, cols2, samples2;
    };
    const std::vector<Case> cases = {
        {"second call one column after the first's last", {1, 1, 3}, {4, -2, 7}, {4, 4, 6}, {1, 9, 5}},
        {"second call two columns after: the gap column stays", {1, 3}, {4, 7}, {5, 6}, {1, 9}},
        {"second call in the first's last column", {2, 2, 4}, {3, 8, 6}, {4, 5}, {1, 2}},
        {"second call far right of a long first run", std::vector<double>(20, 2.0), std::vector<double>(20, 3.0),
         {6, 7}, {-1, 11}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Array buffer = markedBuffer(4, 8);
        std::vector<double> expected = buffer.values();
        literalEnvelope(expected, 4, tc.cols1, tc.samples1, static_cast<int>(tc.cols1.size()), 1, 0.5, 1);
        literalEnvelope(expected, 4, tc.cols2, tc.samples2, static_cast<int>(tc.cols2.size()), 1, 0.5, 1);
        Array ch = Array::scalar(1), gain = Array::scalar(0.5), off = Array::scalar(1);
        for (const auto& [cols, samples] : {std::make_pair(tc.cols1, tc.samples1), std::make_pair(tc.cols2, tc.samples2)}) {
            Array c = Array::row(cols), s = Array::row(samples);
            CallResult r = envelopePlugin().call(0, {&buffer, &c, &s, &ch, &gain, &off});
            ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        }
        EXPECT_TRUE(sameBits(buffer.values(), expected));
    }
}

// Read-only inputs may share storage: one array as both the column list and
// the sample list is accepted and gives the literal result.
TEST(TraceEnvelope, OneArrayAsColumnsAndSamples) {
    const std::vector<double> values = {1, 1, 3, 3, 6, 2};
    Array buffer = markedBuffer(8, 6), both = Array::row(values);
    Array ch = Array::scalar(2), gain = Array::scalar(0.75), off = Array::scalar(-3);
    std::vector<double> expected = buffer.values();
    literalEnvelope(expected, 8, values, values, static_cast<int>(values.size()), 2, 0.75, -3);
    CallResult r = envelopePlugin().call(0, {&buffer, &both, &both, &ch, &gain, &off});
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    EXPECT_TRUE(sameBits(buffer.values(), expected));
    EXPECT_TRUE(sameBits(both.values(), values));
}

// No fused multiply-add: s * gain + offset and the interpolation's
// w * earlier + t * later are each two rounded operations. Every expected
// value is formed through volatile stores, so no compiler flag can fuse it,
// and it differs from the fused result (std::fma) that a contracting build
// would give.
TEST(TraceEnvelope, ProductsAreRoundedBeforeTheyAreAdded) {
    // s * gain = (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60 rounds to 1 + 2^-29, which
    // the offset cancels exactly; a fused multiply-add keeps 2^-60.
    const double e30 = std::ldexp(1.0, -30), e29 = std::ldexp(1.0, -29);
    volatile double vs = 1 + e30, vgain = 1 + e30, voff = -(1 + e29);
    const double s = vs, gain = vgain, offset = voff;
    volatile double product = s * gain;
    const double separate = product + offset;
    ASSERT_NE(bits(separate), bits(std::fma(s, gain, offset)));
    for (int n : {1, 3, 40}) {  // short runs and the four-lane path
        SCOPED_TRACE(n);
        Array buffer = markedBuffer(4, 2);
        std::vector<double> cols(n, 2.0), samples(n, -1.0);
        samples[n / 2] = s;  // the run's maximum
        Array c = Array::row(cols), sm = Array::row(samples), ch = Array::scalar(1), g = Array::scalar(gain),
              o = Array::scalar(offset);
        CallResult r = envelopePlugin().call(0, {&buffer, &c, &sm, &ch, &g, &o});
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        EXPECT_EQ(bits(yOf(buffer, 1).second), bits(separate));
    }

    // Interpolation from column 1 to column 4: column 2 gets w * P + t * Q
    // with t = 1/3, w = 1 - t. Search sample pairs until the separately
    // rounded sum differs from both ways of fusing it.
    volatile double va = 1.0, vb = 3.0, vone = 1.0;
    volatile double t = va / vb;
    volatile double w = vone - t;
    double P = 0, Q = 0, expected = 0;
    bool found = false;
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> value(-100, 100);
    for (int tries = 0; tries < 1000 && !found; ++tries) {
        P = value(rng);
        Q = value(rng);
        volatile double wp = w * P;
        volatile double tq = t * Q;
        expected = wp + tq;
        found = bits(expected) != bits(std::fma(w, P, tq)) && bits(expected) != bits(std::fma(t, Q, wp));
    }
    ASSERT_TRUE(found) << "no sample pair tells the roundings apart";
    Array buffer = markedBuffer(4, 4);
    Array c = Array::row({1, 4}), sm = Array::row({P, Q}), ch = Array::scalar(1), one = Array::scalar(1),
          zero = Array::scalar(0);
    CallResult r = envelopePlugin().call(0, {&buffer, &c, &sm, &ch, &one, &zero});
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    EXPECT_EQ(bits(yOf(buffer, 1).first), bits(expected));
    EXPECT_EQ(bits(yOf(buffer, 1).second), bits(expected));
}

// The kernel forced to each instruction set in turn, against the literal
// loop: long runs of zeros of both signs and NaNs (so the lanes' sign check
// and the eight-sample rounds are reached), columns that step and jump,
// calls with more runs than the kernel holds back before writing, and the
// column check, which must find the first failing value wherever it lies
// (in a vector block or in the tail, before or after the held runs) and
// leave the buffer as it was. Every set the kernel has code for is tried (on
// 64-bit ARM only the plain code: the vector rounds are x86 code); a set
// this processor lacks is skipped with the reason; the set asked for is the
// set that ran.
class TraceEnvelopeInstructionSet : public ::testing::TestWithParam<::plugin::InstructionSet> {};

std::vector<double> markedStorage(size_t count) {
    std::vector<double> v(count);
    for (size_t e = 0; e < count; ++e) v[e] = 1000.0 + static_cast<double>(e);
    return v;
}

TEST_P(TraceEnvelopeInstructionSet, MatchesLiteralLoop) {
    const ::plugin::InstructionSet set = GetParam();
    if (!::plugin::processorHas(set)) GTEST_SKIP() << "this processor lacks " << ::plugin::instructionSetName(set);
    std::mt19937_64 rng(4242);
    const std::vector<double> pool = {0.0, -0.0, 1.0, -1.0, kNaN, 2.5, -7.25, 3.0};
    for (int trial = 0; trial < 300; ++trial) {
        // Every tenth trial has more runs than the kernel holds back.
        const bool manyRuns = trial % 10 == 9;
        const int n = manyRuns ? traceEnvelope::kHeldRuns * 3 + static_cast<int>(rng() % 300)
                               : 1 + static_cast<int>(rng() % 300);
        std::vector<double> cols(n), samples(n);
        double col = 1 + static_cast<double>(rng() % 8);
        for (int i = 0; i < n; ++i) {
            if (rng() % (manyRuns ? 2 : trial % 3 ? 40 : 5) == 0) col = 1 + static_cast<double>(rng() % 8);
            cols[i] = col;
            samples[i] = pool[rng() % (trial % 2 ? pool.size() : 2)];
        }
        const double offset = trial % 4 ? -0.0 : 0.5;
        std::vector<double> buf = markedStorage(4 * 8), expected = buf;
        literalEnvelope(expected, 4, cols, samples, n, 1, 1.5, offset);
        ::plugin::InstructionSet ran = ::plugin::InstructionSet::Portable;
        const int32_t result = traceEnvelope::runWith(set, buf.data(), buf.size(), 1, 0, cols.data(), samples.data(),
                                                      n, 1.5, offset, &ran);
        ASSERT_EQ(ran, ::plugin::choose(traceEnvelope::kVariants, set).set);
        ASSERT_EQ(ran, set) << ::plugin::instructionSetName(ran);
        SCOPED_TRACE(std::string(::plugin::instructionSetName(ran)) + " trial " + std::to_string(trial));
        ASSERT_EQ(result, traceEnvelope::kAllPassed);
        ASSERT_TRUE(sameBits(buf, expected));
        // A failing value appended after the runs: found, and nothing written.
        cols.push_back(manyRuns ? 9.0 : kNaN);
        samples.push_back(1.0);
        std::vector<double> untouched = markedStorage(4 * 8);
        ASSERT_EQ(traceEnvelope::runWith(set, untouched.data(), untouched.size(), 1, 0, cols.data(), samples.data(),
                                         n + 1, 1.5, offset),
                  n);
        ASSERT_TRUE(sameBits(untouched, markedStorage(4 * 8)));
    }
    // Each kind of failing value at the start, in a vector block, in the tail
    // and past the held runs, found by the check alone and by the whole call.
    // 8 columns: values from 1 up to (not including) 9 pass.
    const int n = 2 * traceEnvelope::kHeldRuns + 41;
    const double limit = traceEnvelope::columnLimit(4 * 8, 1, 0);
    ASSERT_EQ(limit, 9.0);
    for (double badValue : {kNaN, kInf, -kInf, 0.0, 0.99, 9.0, -1.0, 2147483648.0, -2147483649.0}) {
        for (int at : {0, 5, 17, 40, n - 30, n - 1}) {
            std::vector<double> cols(n), samples(n, 1.0);
            for (int i = 0; i < n; ++i) cols[i] = 1 + (i % 8);  // every sample its own run
            cols[at] = badValue;
            SCOPED_TRACE("value " + std::to_string(badValue) + " at " + std::to_string(at));
            EXPECT_EQ(traceEnvelope::firstFailingWith(set, cols.data(), 0, n, limit), at);
            EXPECT_EQ(traceEnvelope::firstFailingWith(set, cols.data(), at + 1, n, limit), traceEnvelope::kAllPassed);
            std::vector<double> buf = markedStorage(4 * 8);
            EXPECT_EQ(traceEnvelope::runWith(set, buf.data(), buf.size(), 1, 0, cols.data(), samples.data(), n, 1.0,
                                             0.0),
                      at);
            EXPECT_TRUE(sameBits(buf, markedStorage(4 * 8)));
        }
    }
}

// Runs laid out so that their ends fall on every lane of a vector round:
// the rounds run through the samples from the second sample of a call (or
// of the sample after a run whose column value is not a whole number), so
// a run end at sample p lies in lane (p - 1) mod the round length. Each
// layout is a list of (column value, length) runs; the values cycle through
// zeros of both signs, NaN and numbers, so both the vector lanes and the
// runs folded one sample at a time meet them. Every call is compared with the
// literal loop, and again with a failing column value put at each run's
// start, which must be found with nothing written.
struct RunLayout {
    std::string name;
    std::vector<std::pair<double, int>> runs;
};

std::vector<RunLayout> runLayouts() {
    std::vector<RunLayout> layouts;
    // One run end at each sample 1..40: lane 0, the last lane and the edge
    // between two rounds for rounds of 4, 8 and 16.
    for (int p = 1; p <= 40; ++p) {
        layouts.push_back({"one end at " + std::to_string(p), {{2, p}, {3, 41 - p}}});
        // A skipped column right after the end: interpolated from the run
        // just closed.
        layouts.push_back({"gap at " + std::to_string(p), {{1, p}, {5, 7}, {8, 30 - p % 7}}});
    }
    // Two and more ends in one round, at every pair of samples 1..20.
    for (int p = 1; p <= 20; ++p)
        for (int q = p + 1; q <= 20; ++q)
            layouts.push_back({"ends at " + std::to_string(p) + " and " + std::to_string(q),
                               {{4, p}, {7, q - p}, {2, 24 - q}}});
    // Runs of one and two samples, every one in another column.
    std::vector<std::pair<double, int>> shortRuns;
    for (int r = 0; r < 60; ++r) shortRuns.push_back({1.0 + (r * 3) % 8, 1 + r % 2});
    layouts.push_back({"runs of one and two samples", shortRuns});
    // The same after a long run: the call starts with vector rounds, which
    // then meet an end at nearly every sample.
    std::vector<std::pair<double, int>> longThenShort = {{2, 40}};
    longThenShort.insert(longThenShort.end(), shortRuns.begin(), shortRuns.end());
    layouts.push_back({"a long run, then runs of one and two samples", longThenShort});
    // Column values that are not whole numbers open runs of their own, at
    // lane 0, mid-round and in the last round; a run opened by 3.5 holds the
    // samples at column 3 after it.
    for (int p : {1, 5, 16, 17, 23})
        layouts.push_back({"3.5 at " + std::to_string(p), {{2, p}, {3.5, 1}, {3, 20}, {6, 9}, {6.25, 2}, {7, 3}}});
    // Held runs: just below, at and above the table's size, and twice it,
    // with run lengths that move the ends through the lanes.
    for (int count : {traceEnvelope::kHeldRuns - 1, traceEnvelope::kHeldRuns, traceEnvelope::kHeldRuns + 1,
                      2 * traceEnvelope::kHeldRuns + 3}) {
        std::vector<std::pair<double, int>> runs;
        for (int r = 0; r < count; ++r) runs.push_back({1.0 + (r * 3) % 8, 1 + (r * 7) % 19});
        layouts.push_back({std::to_string(count) + " runs", runs});
    }
    // More runs than are held, where the runs after the held ones are one
    // or two samples long, and where the call starts with such runs: the
    // walk after the held runs and the walk before them go their own ways.
    for (bool shortFirst : {false, true}) {
        std::vector<std::pair<double, int>> runs;
        const int shortCount = shortFirst ? 40 : 100;
        if (shortFirst)
            for (int r = 0; r < shortCount; ++r) runs.push_back({1.0 + (r * 3) % 8, 1 + r % 2});
        for (int r = 0; r < traceEnvelope::kHeldRuns + (shortFirst ? 60 : 0); ++r)
            runs.push_back({1.0 + (r * 3) % 8, 1 + (r * 7) % 19});
        if (!shortFirst)
            for (int r = 0; r < shortCount; ++r) runs.push_back({1.0 + (r * 5) % 8, 1 + r % 2});
        layouts.push_back({shortFirst ? "short runs, then more than are held" : "held runs, then short runs", runs});
    }
    return layouts;
}

TEST_P(TraceEnvelopeInstructionSet, RunEndsAtEveryLane) {
    const ::plugin::InstructionSet set = GetParam();
    if (!::plugin::processorHas(set)) GTEST_SKIP() << "this processor lacks " << ::plugin::instructionSetName(set);
    const std::vector<double> pool = {0.0, -0.0, 1.0, -1.0, -0.0, kNaN, 2.5, 0.0, -7.25};
    int layoutIndex = 0;
    for (const RunLayout& layout : runLayouts()) {
        SCOPED_TRACE(layout.name);
        std::vector<double> cols, samples;
        std::vector<int> starts;
        for (const auto& [col, length] : layout.runs) {
            starts.push_back(static_cast<int>(cols.size()));
            for (int k = 0; k < length; ++k) {
                cols.push_back(col);
                samples.push_back(pool[(cols.size() * 5 + layoutIndex) % pool.size()]);
            }
        }
        ++layoutIndex;
        const int n = static_cast<int>(cols.size());
        std::vector<double> buf = markedStorage(4 * 8), expected = buf;
        literalEnvelope(expected, 4, cols, samples, n, 1, 1.0, -0.0);
        ASSERT_EQ(traceEnvelope::runWith(set, buf.data(), buf.size(), 1, 0, cols.data(), samples.data(), n, 1.0, -0.0),
                  traceEnvelope::kAllPassed);
        ASSERT_TRUE(sameBits(buf, expected));
        for (size_t r = 0; r < starts.size(); r += starts.size() > 64 ? 97 : 1) {
            const int at = starts[r];
            std::vector<double> bad = cols;
            bad[at] = r % 2 ? kNaN : 9.0;
            std::vector<double> untouched = markedStorage(4 * 8);
            ASSERT_EQ(traceEnvelope::runWith(set, untouched.data(), untouched.size(), 1, 0, bad.data(), samples.data(),
                                             n, 1.0, -0.0),
                      at)
                << "failing value at " << at;
            ASSERT_TRUE(sameBits(untouched, markedStorage(4 * 8)));
        }
    }
}

// The columns a channel may name, from the buffer's element count: records
// of four elements, K channels per column, the last record whole.
TEST(TraceEnvelopeColumns, LastColumnFromTheBufferSize) {
    struct Case {
        size_t elements;
        int32_t K, h, last;
    } cases[] = {
        {4 * 7, 1, 0, 7},             // 4 x 7, one channel
        {8 * 5, 2, 0, 5},             // 8 x 5, first of two channels
        {8 * 5, 2, 1, 5},             // second of two channels
        {8 * 5 - 4, 2, 1, 4},         // the last record of channel 2 cut off
        {6 * 3, 1, 0, 4},             // 6 rows: records across the columns, floor(18 / 4) = 4
        {0, 1, 0, 0},                 // no columns at all
        {4, 3, 2, 0},                 // one record: not enough for channel 3
        // The largest buffer: with 64-bit sizes more records than int32 columns.
        {SIZE_MAX, 1, 0, sizeof(size_t) > 4 ? INT32_MAX : static_cast<int32_t>(SIZE_MAX / 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elements) + " elements, K " + std::to_string(c.K) + ", h " + std::to_string(c.h));
        EXPECT_EQ(traceEnvelope::lastColumn(c.elements, c.K, c.h), c.last);
        // The last column's record ends inside the buffer; the next one's does not.
        if (c.last > 0 && c.last < INT32_MAX) {
            EXPECT_LE(4 * traceEnvelope::recordOf(c.last, c.K, c.h) + 4, static_cast<int64_t>(c.elements));
            EXPECT_GT(4 * traceEnvelope::recordOf(c.last + 1, c.K, c.h) + 4, static_cast<int64_t>(c.elements));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TraceEnvelope, TraceEnvelopeInstructionSet, ::testing::ValuesIn(setsOf(traceEnvelope::kVariants)),
                         [](const ::testing::TestParamInfo<::plugin::InstructionSet>& info) {
                             return std::string(::plugin::instructionSetName(info.param));
                         });

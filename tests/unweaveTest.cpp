// unweave through the embedded host: worked example, edge cases, random
// differential test against a literal loop, rejections, host calls.
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "pluginTest.h"
#include "unweaveLiteral.h"

using namespace testing_support;
using unweave_literal::byRows;
using unweave_literal::literal;
using unweave_literal::numbered;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const Plugin& plugin() { return loadPlugin("unweave"); }

// Data column c holds 10*c + row, so every sample names its place.
// Equal bit for bit, except that any NaN stands for every NaN.
::testing::AssertionResult sameValues(const std::vector<double>& actual, const std::vector<double>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.size() << " != " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        const bool same = std::isnan(expected[i]) ? std::isnan(actual[i]) : bits(actual[i]) == bits(expected[i]);
        if (!same) return ::testing::AssertionFailure() << "element " << i << ": " << actual[i] << " != " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

// Runs the plug-in on the five inputs and checks output 1 and the markers
// against the literal loop, bit for bit. Returns the call's result.
CallResult runAndCompare(const Array& data, Array& markers, double B, double W, const Array& levels) {
    const Array b = Array::scalar(B), w = Array::scalar(W);
    // The level list's first n elements, n its column count.
    std::vector<double> lv = levels.values();
    lv.resize(std::min(levels.cols(), lv.size()));
    const unweave_literal::Result want =
        literal(data.values(), static_cast<int>(data.rows()), markers.values(), B, W, lv, nullptr);
    CallResult r = plugin().call(1, {&data, &markers, &b, &w, &levels});
    EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
    if (r.rejected) return r;
    EXPECT_EQ(r.outputs[0].rows(), static_cast<size_t>(want.R));
    EXPECT_EQ(r.outputs[0].cols(), static_cast<size_t>(want.Q));
    EXPECT_TRUE(sameBits(r.outputs[0].values(), want.out)) << "output 1";
    EXPECT_TRUE(sameBits(markers.values(), want.markers)) << "markers";
    return r;
}

}  // namespace

TEST(Unweave, WorkedExample) {
    Array data = numbered(6, 2);
    Array markers = Array::row({0, 2, 0, 3, 0, 0});
    Array B = Array::scalar(3), W = Array::scalar(4), levels = Array::row({1, 2});
    CallResult r = plugin().call(1, {&data, &markers, &B, &W, &levels});
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    ASSERT_EQ(r.outputs[0].rows(), 2u);
    ASSERT_EQ(r.outputs[0].cols(), 6u);
    EXPECT_TRUE(sameBits(r.outputs[0].values(), byRows({{1, 2, 0, 10, 11, 12}, {3, 4, 5, 13, 14, 15}})));
    EXPECT_TRUE(sameBits(markers.values(), {-1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(sameBits(data.values(), numbered(6, 2).values())) << "data is only read";
}

// Each case: the inputs, output 1 row by row, and the markers afterwards.
TEST(Unweave, EdgeCases) {
    struct Case {
        const char* name;
        Array data;
        std::vector<double> markers;
        double B, W;
        Array levels;
        size_t R, Q;
        std::vector<std::vector<double>> rows;
        std::vector<double> markersAfter;
    };
    const std::vector<double> example = {0, 2, 0, 3, 0, 0};
    const std::vector<Case> cases = {
        {"no level-list columns", numbered(6, 1), example, 3, 4, Array::zeros(1, 0), 2, 0, {}, example},
        {"levels 0, negative, NaN", numbered(6, 3), example, 3, 4, Array::row({0, -1, kNaN}), 2, 9,
         {std::vector<double>(9, 0.0), std::vector<double>(9, 0.0)}, example},
        {"level list as a column: one entry", numbered(6, 2), example, 3, 4, Array::column({1, 2}), 2, 3,
         {{1, 2, 0}, {3, 4, 5}}, {0, 0, 0, 1, 0, 0}},
        {"M = 0", Array::zeros(0, 2), example, 3, 4, Array::row({1, 2}), 0, 6, {}, example},
        {"level 2.5 selects nothing but updates markers", numbered(4, 1), {0, 1, 0, 1}, 2, 8, Array::row({2.5}), 2, 2,
         {{0, 0}, {0, 0}}, {-6, 1, -6, 1}},
        {"level 2 aligns on what level 1 left", Array::column({0, 1, 2, 3}), {0, 3, 3, 0}, 2, 4, Array::row({2}), 2,
         2, {{1, 0}, {2, 3}}, {0, 0, 0, 0}},
        {"duplicate levels: the later column stands", numbered(6, 2), example, 3, 4, Array::row({1, 1}), 2, 6,
         {{0, 0, 0, 11, 12, 10}, {0, 0, 0, 13, 14, 15}}, {0, 0, 0, 1, 0, 0}},
        {"several positions reach w: the last is taken", numbered(6, 1), {0, 3, 2, 3, 0, 2}, 3, 4, Array::row({1}),
         2, 3, {{2, 0, 1}, {5, 3, 4}}, {0, 3, 0, 3, 0, 0}},
        {"no position reaches w: offset carried", numbered(9, 1), {0, 2, 0, 0, 0, 0, 5, 0, 0}, 3, 4,
         Array::row({1}), 3, 3, {{1, 2, 0}, {4, 5, 3}, {6, 7, 8}}, {0, 0, 0, 0, -2, 0, 3, 0, 0}},
        {"NaN marker at the offset", numbered(4, 1), {kNaN, 5, 0, 3}, 2, 4, Array::row({1}), 2, 2,
         {{0, 1}, {3, 2}}, {kNaN, 5, 0, 1}},
        {"NaN W", numbered(4, 1), {0, 5, 1, 1}, 2, kNaN, Array::row({1}), 2, 2, {{0, 1}, {2, 3}},
         {kNaN, 5, kNaN, 1}},
        {"negative W", numbered(4, 1), {0, 1, 0, 1}, 2, -2, Array::row({1}), 2, 2, {{0, 1}, {2, 3}}, {1, 1, 1, 1}},
        {"M = 7, B = 3: row 6 and marker 6 untouched", numbered(7, 1), {0, 2, 0, 3, 0, 0, 9}, 3, 4,
         Array::row({1}), 2, 3, {{1, 2, 0}, {3, 4, 5}}, {0, 0, 0, 1, 0, 0, 9}},
        {"2x2 level list: storage elements 0 and 1 count", numbered(6, 2), example, 3, 4,
         Array::matrix(2, 2, {1, 2, 9, 9}), 2,
         6, {{1, 2, 0, 10, 11, 12}, {3, 4, 5, 13, 14, 15}}, {-1, 0, 0, 0, 0, 0}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Array markers = Array::row(tc.markers);
        CallResult r = runAndCompare(tc.data, markers, tc.B, tc.W, tc.levels);
        ASSERT_FALSE(r.rejected);
        EXPECT_EQ(r.outputs[0].rows(), tc.R);
        EXPECT_EQ(r.outputs[0].cols(), tc.Q);
        EXPECT_TRUE(sameValues(r.outputs[0].values(), byRows(tc.rows)));
        EXPECT_TRUE(sameValues(markers.values(), tc.markersAfter));
    }
}

TEST(Unweave, MarkerArrayOfAnyShape) {
    Array data = numbered(6, 2), markers = Array::matrix(3, 2, {0, 2, 0, 3, 0, 0});
    Array B = Array::scalar(3), W = Array::scalar(4), levels = Array::row({1, 2});
    CallResult r = plugin().call(0, {&data, &markers, &B, &W, &levels});
    ASSERT_FALSE(r.rejected) << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_TRUE(sameBits(r.outputs[0].values(), byRows({{1, 2, 0, 10, 11, 12}, {3, 4, 5, 13, 14, 15}})))
        << "output 1 is made also when no output is requested";
    EXPECT_TRUE(sameBits(markers.values(), {-1, 0, 0, 0, 0, 0}));
}

// Past about 1075 halvings the weight is 0 and the levels stop changing the
// markers; a level far beyond that copies its frames with the offsets of
// those settled passes, the same as any other level there.
TEST(Unweave, LevelsFarPastTheWeight) {
    std::mt19937_64 rng(7);
    std::vector<double> mk(60);
    for (double& v : mk) v = static_cast<double>(rng() % 5);
    Array data = numbered(60, 3);
    Array markers = Array::row(mk);
    runAndCompare(data, markers, 3, 6, Array::row({1, 1500, 2000}));

    Array markersFar = Array::row(mk);
    Array b = Array::scalar(3), w = Array::scalar(6), far = Array::row({1, 1500, 2147483647.0});
    CallResult r = plugin().call(1, {&data, &markersFar, &b, &w, &far});
    ASSERT_FALSE(r.rejected) << r.message;
    const unweave_literal::Result near = literal(data.values(), 60, mk, 3, 6, {1, 1500, 2000}, nullptr);
    EXPECT_TRUE(sameBits(r.outputs[0].values(), near.out));
    EXPECT_TRUE(sameBits(markersFar.values(), near.markers));

    // Weights that halving leaves alone from the start.
    for (double W : {0.0, -0.0, kInf, -kInf, kNaN, -1e-320}) {
        SCOPED_TRACE(W);
        std::vector<double> m2 = mk;
        m2[4] = -0.0;
        m2[7] = kInf;
        m2[9] = -kInf;
        Array markers2 = Array::row(m2);
        runAndCompare(data, markers2, 3, W, Array::row({2, 1200, 90}));
        Array markers3 = Array::row(m2);
        Array w3 = Array::scalar(W), lv3 = Array::row({2, 2147483000.0, 90});
        const unweave_literal::Result want = literal(data.values(), 60, m2, 3, W, {2, 1200, 90}, nullptr);
        CallResult r3 = plugin().call(1, {&data, &markers3, &b, &w3, &lv3});
        ASSERT_FALSE(r3.rejected) << r3.message;
        EXPECT_TRUE(sameBits(r3.outputs[0].values(), want.out));
        EXPECT_TRUE(sameBits(markers3.values(), want.markers));
    }
}

// Levels around the point where halving stops changing the weight (it
// reaches zero after about 1075 halvings, later for a large W), and level
// lists past 64 levels, each against the literal loop over every level, with
// subnormal markers so that the last halvings still move the alignment.
TEST(Unweave, LevelsWhereHalvingStopsMatchLiteralLoop) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<double> mk = {tiny,     0,    3 * tiny, 0,   2 * tiny, 1,    0.5, -0.0, tiny, 7 * tiny,
                                    0,        tiny, 0,        4,   0,        tiny, 0,   0,    0,    2 * tiny,
                                    5 * tiny, 0,    tiny,     0,   0,        0,    1,   tiny, 0,    0};
    struct Case {
        double W;
        std::vector<double> levels;
    };
    const std::vector<Case> cases = {
        {1, {1074, 1075, 1076}},  {3, {1073, 1076, 1077}}, {6, {1, 1077, 1078}}, {0.75, {64, 65}},
        {1, {65, 1, 1200}},       {1e300, {2070, 2075}},   {-1, {1075, 1076}},   {1, {66, 0, 64}},
        {1e-300, {70, 1050, 1080}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE("W " + std::to_string(tc.W) + ", levels up to " + std::to_string(tc.levels.back()));
        Array data = numbered(30, tc.levels.size()), markers = Array::row(mk);
        runAndCompare(data, markers, 3, tc.W, Array::row(tc.levels));
    }
}

// Read-only inputs may share storage: one array as both the frame length and
// the level weight is accepted and gives the literal result.
TEST(Unweave, OneArrayAsFrameLengthAndWeight) {
    Array data = numbered(8, 2), markers = Array::row({0, 3, 0, 1, 4, 0, 0, 2});
    Array four = Array::scalar(4), levels = Array::row({1, 2});
    const unweave_literal::Result want = literal(data.values(), 8, markers.values(), 4, 4, {1, 2}, nullptr);
    CallResult r = plugin().call(1, {&data, &markers, &four, &four, &levels});
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    EXPECT_TRUE(sameBits(r.outputs[0].values(), want.out));
    EXPECT_TRUE(sameBits(markers.values(), want.markers));
}

TEST(Unweave, NothingIsWrittenWhenTheOutputCannotBeCreated) {
    std::vector<Array> in = {numbered(6, 2), Array::row({0, 2, 0, 3, 0, 0}), Array::scalar(3), Array::scalar(4),
                             Array::row({1, 2})};
    expectNothingWrittenWhenCreationFails(plugin(), 1, in, "worked example");
    in[4] = Array::row({1, 1200, 70});
    in[0] = numbered(6, 3);
    expectNothingWrittenWhenCreationFails(plugin(), 1, in, "levels past 64");
}

// With W = Inf the weight never changes, yet every level still changes the
// markers: it aligns on the last +Inf of the frame and turns it into NaN. So
// level 80 aligns on position 20, after 79 such levels.
TEST(Unweave, ConstantWeightThatStillChangesMarkers) {
    std::vector<double> mk(100, kInf);
    mk[0] = 5;
    Array data = numbered(100, 2), markers = Array::row(mk);
    CallResult r = runAndCompare(data, markers, 100, kInf, Array::row({1, 80}));
    ASSERT_FALSE(r.rejected);
    const std::vector<double> out = r.outputs[0].values();  // 1 x 200
    EXPECT_EQ(out[0], 99.0) << "level 1 aligns on position 99";
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[100], 30.0) << "level 80 aligns on position 20";
    EXPECT_EQ(out[199], 29.0);
    const std::vector<double> after = markers.values();
    EXPECT_EQ(after[0], 5.0);
    EXPECT_EQ(after[19], kInf);
    EXPECT_TRUE(std::isnan(after[20]) && std::isnan(after[99]));
}

TEST(Unweave, MatchesLiteralLoopOnRandomInputs) {
    std::mt19937_64 rng(20261216);
    const std::vector<double> levelPool = {0, 1, 2, 3, 4, 5, 1, 2, 2.5, kNaN, -1, 0.5};
    const std::vector<double> markerPool = {0, 1, 2, 3, 4, 6, 0.5, 1.5, -1, kNaN, 0.25, -0.0};
    const std::vector<double> weightPool = {8, 4, 6, 1, 10, 3.3, kNaN, -2, kInf, 0};
    std::uniform_real_distribution<double> value(-100, 100);
    for (int trial = 0; trial < 400; ++trial) {
        const bool large = trial % 40 == 0;
        const int B = 1 + static_cast<int>(rng() % (large ? 3 : 6));
        const int n = static_cast<int>(rng() % 6);
        const int R = large ? 1500 + static_cast<int>(rng() % 2500) : static_cast<int>(rng() % 8);
        int M = R * B;
        if (n <= 1 && rng() % 3 == 0) M += static_cast<int>(rng() % B);
        std::vector<double> lv(n);
        for (double& v : lv) v = levelPool[rng() % levelPool.size()];
        if (n > 0 && rng() % 10 == 0) lv[rng() % n] = 60 + static_cast<double>(rng() % 80);  // crosses 64 levels
        const size_t cols = std::max(n, 1) + rng() % 2;
        std::vector<double> d(static_cast<size_t>(M) * cols);
        for (double& v : d) v = rng() % 40 == 0 ? kNaN : value(rng);
        std::vector<double> mk(static_cast<size_t>(R * B) + rng() % 3);
        for (double& v : mk) v = markerPool[rng() % markerPool.size()];
        const double W = rng() % 4 == 0 ? value(rng) : weightPool[rng() % weightPool.size()];

        Array data = Array::matrix(static_cast<size_t>(M), cols, d);
        Array markers = Array::row(mk);
        SCOPED_TRACE("trial " + std::to_string(trial));
        CallResult r = runAndCompare(data, markers, B, W, Array::row(lv));
        ASSERT_FALSE(r.rejected);
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
}

// Long streams: 150000 marker elements and levels past 64, with rescans
// throughout, so the frames and levels are worked in several stretches.
TEST(Unweave, LongStreamsMatchLiteralLoop) {
    std::mt19937_64 rng(31);
    for (int B : {1, 2, 5}) {
        SCOPED_TRACE(B);
        const int R = 150000 / B;
        std::vector<double> mk(static_cast<size_t>(R) * B), d(static_cast<size_t>(R) * B * 3);
        for (double& v : mk) v = static_cast<double>(rng() % 6) * 0.75;
        for (double& v : d) v = static_cast<double>(rng() % 100000) / 7.0;
        Array data = Array::matrix(static_cast<size_t>(R) * B, 3, d), markers = Array::row(mk);
        runAndCompare(data, markers, B, 7, Array::row({3, 70, 1}));
    }
}

TEST(Unweave, CallsInSequenceWorkOnWhatTheLastLeft) {
    Array data = numbered(6, 2), markers = Array::row({0, 2, 0, 3, 0, 0});
    std::vector<double> mk = markers.values();
    for (int call = 0; call < 3; ++call) {
        const unweave_literal::Result want = literal(data.values(), 6, mk, 3, 4, {1, 2}, nullptr);
        Array b = Array::scalar(3), w = Array::scalar(4), lv = Array::row({1, 2});
        CallResult r = plugin().call(1, {&data, &markers, &b, &w, &lv});
        ASSERT_FALSE(r.rejected);
        EXPECT_TRUE(sameBits(r.outputs[0].values(), want.out)) << "call " << call;
        EXPECT_TRUE(sameBits(markers.values(), want.markers)) << "call " << call;
        mk = want.markers;
    }
}

// Calls that break a condition only where it cannot matter are accepted.
TEST(Unweave, AcceptsCallsWhereNothingDependsOnTheBrokenShape) {
    struct Case {
        const char* name;
        Array data;
        std::vector<double> markers;
        double B;
        Array levels;
    };
    const std::vector<Case> cases = {
        {"7 rows, B = 3, two entries, no level", numbered(7, 2), {1, 2, 3}, 3, Array::row({0, 0})},
        {"short markers, no level", numbered(6, 1), {}, 3, Array::row({0, kNaN})},
        {"short markers, no frame", numbered(2, 1), {}, 3, Array::row({1})},
        {"narrow data, no column selected", numbered(6, 1), {0, 0, 0, 0, 0, 0}, 3, Array::row({2.5, 0.5, 1.5})},
        {"narrow data, no frame", numbered(2, 1), {}, 3, Array::row({1, 2})},
        {"huge B without levels", numbered(6, 1), {}, 1e12, Array::zeros(1, 0)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Array markers = Array::row(tc.markers);
        runAndCompare(tc.data, markers, tc.B, 4, tc.levels);
    }
}

TEST(Unweave, RejectsBadCallsAndWritesNothing) {
    auto base = [] {
        return std::vector<Array>{numbered(6, 2), Array::row({0, 2, 0, 3, 0, 0}), Array::scalar(3), Array::scalar(4),
                                  Array::row({1, 2})};
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<Array>&)> change;
        const char* mnemonic;
    };
    using mexhost::ArrayClass;
    const std::vector<Case> cases = {
        {"four inputs", [](auto& in) { in.pop_back(); }, "inputCount"},
        {"int32 data", [](auto& in) { in[0] = Array::ofClass(ArrayClass::Int32, 6, 2); }, "inputClass"},
        {"complex markers", [](auto& in) { in[1] = Array::complexMatrix(1, 6); }, "inputClass"},
        {"sparse frame length", [](auto& in) { in[2] = Array::sparseMatrix(1, 1); }, "inputClass"},
        {"single weight", [](auto& in) { in[3] = Array::ofClass(ArrayClass::Single, 1, 1); }, "inputClass"},
        {"logical levels", [](auto& in) { in[4] = Array::ofClass(ArrayClass::Logical, 1, 2); }, "inputClass"},
        {"empty frame length", [](auto& in) { in[2] = Array::zeros(0, 1); }, "parameterLength"},
        {"empty weight", [](auto& in) { in[3] = Array::zeros(1, 0); }, "parameterLength"},
        {"0-by-2 level list", [](auto& in) { in[4] = Array::zeros(0, 2); }, "listLength"},
        {"B = 0", [](auto& in) { in[2] = Array::scalar(0); }, "frameLength"},
        {"B = -3", [](auto& in) { in[2] = Array::scalar(-3); }, "frameLength"},
        {"B = 2.5", [](auto& in) { in[2] = Array::scalar(2.5); }, "frameLength"},
        {"B = NaN", [](auto& in) { in[2] = Array::scalar(kNaN); }, "frameLength"},
        {"B = Inf", [](auto& in) { in[2] = Array::scalar(kInf); }, "frameLength"},
        {"B = 0 without levels", [](auto& in) { in[2] = Array::scalar(0); in[4] = Array::zeros(1, 0); }, "frameLength"},
        {"7 rows with two entries", [](auto& in) { in[0] = numbered(7, 2); in[1] = Array::zeros(1, 7); }, "rowCount"},
        {"5 markers for 6 rows", [](auto& in) { in[1] = Array::row({0, 2, 0, 3, 0}); }, "markerLength"},
        {"empty markers", [](auto& in) { in[1] = Array::zeros(0, 0); }, "markerLength"},
        {"one data column for two levels", [](auto& in) { in[0] = numbered(6, 1); }, "dataColumns"},
        {"level 1 in column 3 of 2", [](auto& in) { in[4] = Array::row({0, 0, 1}); }, "dataColumns"},
        {"level 2^31", [](auto& in) { in[4] = Array::row({1, 2147483648.0}); }, "levelValue"},
        {"level Inf", [](auto& in) { in[4] = Array::row({kInf, 1}); }, "levelValue"},
        {"n*B = 2^31", [](auto& in) { in[2] = Array::scalar(1073741824.0); }, "outputSize"},
        {"n*B past 2^31, no level",
         [](auto& in) { in[2] = Array::scalar(1e9); in[4] = Array::row({0, 0, 0}); }, "outputSize"},
        {"data inside the markers", [](auto& in) { in[1] = Array::zeros(1, 20); in[0] = Array::view(in[1], 8, 6, 2); },
         "sharedStorage"},
        {"markers inside the data", [](auto& in) { in[1] = Array::view(in[0], 6, 1, 6); }, "sharedStorage"},
        {"weight is a marker", [](auto& in) { in[3] = Array::view(in[1], 5, 1, 1); }, "sharedStorage"},
        {"frame length is a marker",
         [](auto& in) { in[1] = Array::row({3, 2, 0, 3, 0, 0}); in[2] = Array::view(in[1], 0, 1, 1); },
         "sharedStorage"},
        {"levels share the markers", [](auto& in) { in[4] = Array::view(in[1], 3, 1, 2); }, "sharedStorage"},
    };
    for (const Case& tc : cases) {
        std::vector<Array> in = base();
        tc.change(in);
        expectRejected(plugin(), 1, in, std::string("unweave:") + tc.mnemonic, tc.name);
    }
}

TEST(Unweave, RejectionMessagesNameTheArgument) {
    std::vector<Array> in = {numbered(6, 2), Array::row({0, 2, 0, 3, 0}), Array::scalar(3), Array::scalar(4),
                             Array::row({1, 2})};
    CallResult r = plugin().call(1, pointers(in));
    ASSERT_TRUE(r.rejected);
    EXPECT_NE(r.message.find("marker array"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("6"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("5"), std::string::npos) << r.message;
    EXPECT_NE(r.message.rfind("unweave", 0), 0u) << "message must not start with the plug-in name";

    in[1] = Array::row({0, 2, 0, 3, 0, 0});
    in[2] = Array::scalar(2.5);
    r = plugin().call(1, pointers(in));
    ASSERT_TRUE(r.rejected);
    EXPECT_NE(r.message.find("frame length"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("2.5"), std::string::npos) << r.message;
}

TEST(Unweave, HostOperationsInOrder) {
    Array data = numbered(6, 2), markers = Array::row({0, 2, 0, 3, 0, 0});
    Array B = Array::scalar(3), W = Array::scalar(4), levels = Array::row({1, 2});
    CallResult r = plugin().call(1, {&data, &markers, &B, &W, &levels}, true);
    ASSERT_FALSE(r.rejected);
    // Every host call, none of them inside the loop over the frames.
    auto expectedLog = [](const char* create) {
        return joinLog({inputChecks(5), onEachInput({"mxGetPr"}, 5), {"mxGetM(in1)", "mxGetN(in5)"},
                        onEachInput({"mxGetNumberOfElements"}, 5), {create, "mxGetPr(new1)"}});
    };
    const std::vector<std::string> expected = expectedLog("mxCreateDoubleMatrix_700(2,6,0)");
    EXPECT_EQ(r.log, expected);

    // The same order when the level list does nothing.
    Array none = Array::zeros(1, 0);
    r = plugin().call(1, {&data, &markers, &B, &W, &none}, true);
    ASSERT_FALSE(r.rejected);
    const std::vector<std::string> expectedNone = expectedLog("mxCreateDoubleMatrix_700(2,0,0)");
    EXPECT_EQ(r.log, expectedNone);
}

TEST(Unweave, ExtraInputsAreIgnored) {
    Array data = numbered(6, 2), markers = Array::row({0, 2, 0, 3, 0, 0});
    Array B = Array::scalar(3), W = Array::scalar(4), levels = Array::row({1, 2});
    Array extra = Array::ofClass(mexhost::ArrayClass::Char, 1, 1);
    CallResult r = plugin().call(1, {&data, &markers, &B, &W, &levels, &extra});
    ASSERT_FALSE(r.rejected) << r.message;
    EXPECT_TRUE(sameBits(r.outputs[0].values(), byRows({{1, 2, 0, 10, 11, 12}, {3, 4, 5, 13, 14, 15}})));
}

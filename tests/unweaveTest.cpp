// unweave and unweaveMapped through the embedded host, from one table: every
// shared test runs on both plug-ins (unweaveMapped with the position map its
// row names, else the identity map, which must give unweave's result), with
// the map's own rows for unweaveMapped only. Worked example, edge cases,
// random differential tests against the literal loop, rejections, host calls;
// then the levels' own cases (unweave), the map's (unweaveMapped) and the
// kernel forced to each instruction set.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "pluginTest.h"
#include "unweave/unweaveKernel.h"
#include "unweaveLiteral.h"

using namespace testing_support;
using unweave_literal::byRows;
using unweave_literal::literal;
using unweave_literal::numbered;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The two plug-ins over the one demultiplexer.
struct Variant {
    const char* name;
    bool mapped;  // takes a position map as input 6
};
const Variant kUnweave{"unweave", false}, kMapped{"unweaveMapped", true};

const Plugin& unweavePlugin() { return loadPlugin("unweave"); }

const std::vector<double> kExampleMarkers = {0, 2, 0, 3, 0, 0};
const std::vector<std::vector<double>> kExampleRows = {{1, 2, 0, 10, 11, 12}, {3, 4, 5, 13, 14, 15}};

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

// The map 1..B, which places every aligned position where unweave does; an
// empty one where B is no frame length a map could be written for (such
// calls never read it).
Array identityMap(double B) {
    if (!(B >= 1 && B <= 4096) || std::floor(B) != B) return Array::zeros(0, 0);
    std::vector<double> v(static_cast<size_t>(B));
    for (size_t q = 0; q < v.size(); ++q) v[q] = static_cast<double>(q + 1);
    return Array::row(v);
}

// The call's inputs: the five both plug-ins take, then the map for
// unweaveMapped (map, else the identity map for B).
std::vector<const Array*> inputsOf(const Variant& v, std::vector<const Array*> five, const Array* map,
                                   std::optional<Array>& identity, double B) {
    if (!v.mapped) return five;
    if (map == nullptr) map = &identity.emplace(identityMap(B));
    five.push_back(map);
    return five;
}

// Runs the plug-in and checks output 1 and the markers against the literal
// loop (with the map, for unweaveMapped), bit for bit.
CallResult runAndCompare(const Variant& v, const Array& data, Array& markers, double B, double W, const Array& levels,
                         const Array* map = nullptr) {
    const Array b = Array::scalar(B), w = Array::scalar(W);
    std::optional<Array> identity;
    const std::vector<const Array*> in = inputsOf(v, {&data, &markers, &b, &w, &levels}, map, identity, B);
    // The level list's first n elements, n its column count.
    std::vector<double> lv = levels.values();
    lv.resize(std::min(levels.cols(), lv.size()));
    const std::vector<double> mapValues = v.mapped ? in.back()->values() : std::vector<double>{};
    const unweave_literal::Result want = literal(data.values(), static_cast<int>(data.rows()), markers.values(), B, W,
                                                 lv, v.mapped ? &mapValues : nullptr);
    CallResult r = loadPlugin(v.name).call(1, in);
    EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
    if (r.rejected) return r;
    EXPECT_EQ(r.outputs[0].rows(), static_cast<size_t>(want.R));
    EXPECT_EQ(r.outputs[0].cols(), static_cast<size_t>(want.Q));
    EXPECT_TRUE(sameBits(r.outputs[0].values(), want.out)) << "output 1";
    EXPECT_TRUE(sameBits(markers.values(), want.markers)) << "markers";
    return r;
}

class Demultiplexer : public ::testing::TestWithParam<Variant> {
protected:
    const Variant& variant() const { return GetParam(); }
    bool mapped() const { return GetParam().mapped; }
    const Plugin& plugin() const { return loadPlugin(GetParam().name); }
    CallResult runAndCompare(const Array& data, Array& markers, double B, double W, const Array& levels,
                             const Array* map = nullptr) const {
        return ::runAndCompare(GetParam(), data, markers, B, W, levels, map);
    }
    // The worked example's inputs (with the map (3, 1, 2) for unweaveMapped).
    std::vector<Array> example() const {
        std::vector<Array> in = {numbered(6, 2), Array::row(kExampleMarkers), Array::scalar(3), Array::scalar(4),
                                 Array::row({1, 2})};
        if (mapped()) in.push_back(Array::row({3, 1, 2}));
        return in;
    }
};

}  // namespace

TEST_P(Demultiplexer, WorkedExample) {
    const std::vector<Array> in = example();
    CallResult r = plugin().call(1, pointers(in));
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    ASSERT_EQ(r.outputs[0].rows(), 2u);
    ASSERT_EQ(r.outputs[0].cols(), 6u);
    // The map (3, 1, 2) sends aligned position 0 to column 2 of its group.
    const std::vector<std::vector<double>> rows =
        mapped() ? std::vector<std::vector<double>>{{2, 0, 1, 11, 12, 10}, {4, 5, 3, 14, 15, 13}} : kExampleRows;
    EXPECT_TRUE(sameBits(r.outputs[0].values(), byRows(rows)));
    EXPECT_TRUE(sameBits(in[1].values(), {-1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(sameBits(in[0].values(), numbered(6, 2).values())) << "data is only read";
    if (mapped()) {
        EXPECT_TRUE(sameBits(in[5].values(), {3, 1, 2})) << "the map is only read";
    }
}

// Each case: the inputs, output 1 row by row, and the markers afterwards. A
// case with a map that moves columns is unweaveMapped's alone; every other
// runs on both (unweaveMapped with its map, else the identity map).
TEST_P(Demultiplexer, EdgeCases) {
    struct Case {
        const char* name;
        Array data;
        std::vector<double> markers;
        double B, W;
        Array levels;
        std::vector<std::vector<double>> rows;
        std::vector<double> markersAfter;
        std::optional<Array> map = std::nullopt;  // none: the identity map
        bool mapMoves = false;                    // the rows hold for this map only
    };
    const std::vector<double> after = {-1, 0, 0, 0, 0, 0};
    const std::vector<double> zeros9(9, 0.0);
    const std::vector<Case> cases = {
        {"no level-list columns", numbered(6, 1), kExampleMarkers, 3, 4, Array::zeros(1, 0), {}, kExampleMarkers},
        {"levels 0, negative, NaN", numbered(6, 3), kExampleMarkers, 3, 4, Array::row({0, -1, kNaN}), {zeros9, zeros9},
         kExampleMarkers},
        {"level list as a column: one entry", numbered(6, 2), kExampleMarkers, 3, 4, Array::column({1, 2}),
         {{1, 2, 0}, {3, 4, 5}}, {0, 0, 0, 1, 0, 0}},
        {"M = 0", Array::zeros(0, 2), kExampleMarkers, 3, 4, Array::row({1, 2}), {}, kExampleMarkers},
        {"level 2.5 selects nothing but updates markers", numbered(4, 1), {0, 1, 0, 1}, 2, 8, Array::row({2.5}),
         {{0, 0}, {0, 0}}, {-6, 1, -6, 1}},
        {"level 2 aligns on what level 1 left", Array::column({0, 1, 2, 3}), {0, 3, 3, 0}, 2, 4, Array::row({2}),
         {{1, 0}, {2, 3}}, {0, 0, 0, 0}},
        {"duplicate levels: the later column stands", numbered(6, 2), kExampleMarkers, 3, 4, Array::row({1, 1}),
         {{0, 0, 0, 11, 12, 10}, {0, 0, 0, 13, 14, 15}}, {0, 0, 0, 1, 0, 0}},
        {"several positions reach w: the last is taken", numbered(6, 1), {0, 3, 2, 3, 0, 2}, 3, 4, Array::row({1}),
         {{2, 0, 1}, {5, 3, 4}}, {0, 3, 0, 3, 0, 0}},
        {"no position reaches w: offset carried", numbered(9, 1), {0, 2, 0, 0, 0, 0, 5, 0, 0}, 3, 4,
         Array::row({1}), {{1, 2, 0}, {4, 5, 3}, {6, 7, 8}}, {0, 0, 0, 0, -2, 0, 3, 0, 0}},
        {"NaN marker at the offset", numbered(4, 1), {kNaN, 5, 0, 3}, 2, 4, Array::row({1}), {{0, 1}, {3, 2}},
         {kNaN, 5, 0, 1}},
        {"NaN W", numbered(4, 1), {0, 5, 1, 1}, 2, kNaN, Array::row({1}), {{0, 1}, {2, 3}}, {kNaN, 5, kNaN, 1}},
        {"negative W", numbered(4, 1), {0, 1, 0, 1}, 2, -2, Array::row({1}), {{0, 1}, {2, 3}}, {1, 1, 1, 1}},
        {"M = 7, B = 3: row 6 and marker 6 untouched", numbered(7, 1), {0, 2, 0, 3, 0, 0, 9}, 3, 4, Array::row({1}),
         {{1, 2, 0}, {3, 4, 5}}, {0, 0, 0, 1, 0, 0, 9}},
        {"2x2 level list: storage elements 0 and 1 count", numbered(6, 2), kExampleMarkers, 3, 4,
         Array::matrix(2, 2, {1, 2, 9, 9}), kExampleRows, after},
        // Maps that place every position where the identity map does.
        {"map (0.5, 2.9, 3.5) acts as (1, 2, 3)", numbered(6, 2), kExampleMarkers, 3, 4, Array::row({1, 2}),
         kExampleRows, after, Array::row({0.5, 2.9, 3.5})},
        {"level 2.5: empty map never read, markers updated", numbered(4, 1), {0, 1, 0, 1}, 2, 8, Array::row({2.5}),
         {{0, 0}, {0, 0}}, {-6, 1, -6, 1}, Array::zeros(0, 0)},
        {"levels all 0: empty map never read", numbered(6, 2), kExampleMarkers, 3, 4, Array::row({0, 0}),
         {std::vector<double>(6, 0.0), std::vector<double>(6, 0.0)}, kExampleMarkers, Array::zeros(0, 0)},
        {"no column selected: a map of NaN is never read", numbered(4, 1), {0, 1, 0, 1}, 2, 8, Array::row({2.5}),
         {{0, 0}, {0, 0}}, {-6, 1, -6, 1}, Array::row({kNaN, 0})},
        {"no frame: empty map never read", Array::zeros(0, 1), {}, 3, 4, Array::row({1}), {}, {},
         Array::zeros(0, 0)},
        // Maps that move columns: unweaveMapped only.
        {"map (1, 1, 3): the later row stands, column 2 stays zero", numbered(6, 2), kExampleMarkers, 3, 4,
         Array::row({1, 2}), {{2, 0, 0, 11, 0, 12}, {4, 0, 5, 14, 0, 15}}, after, Array::row({1, 1, 3}), true},
        {"map as a column, longer than B", numbered(6, 2), kExampleMarkers, 3, 4, Array::row({1, 2}),
         {{2, 0, 1, 11, 12, 10}, {4, 5, 3, 14, 15, 13}}, after, Array::column({3, 1, 2, 99}), true},
        {"level 2 after level 1's remainders, map (2, 2)", Array::column({0, 1, 2, 3}), {0, 3, 3, 0}, 2, 4,
         Array::row({2}), {{0, 1}, {0, 3}}, {0, 0, 0, 0}, Array::row({2, 2}), true},
    };
    for (const Case& tc : cases) {
        if (tc.mapMoves && !mapped()) continue;  // unweave has no map to move its columns
        SCOPED_TRACE(tc.name);
        Array markers = Array::row(tc.markers);
        CallResult r = runAndCompare(tc.data, markers, tc.B, tc.W, tc.levels, tc.map ? &*tc.map : nullptr);
        ASSERT_FALSE(r.rejected);
        EXPECT_TRUE(sameValues(r.outputs[0].values(), byRows(tc.rows)));
        EXPECT_TRUE(sameValues(markers.values(), tc.markersAfter));
    }
}

TEST_P(Demultiplexer, MarkerArrayOfAnyShape) {
    std::vector<Array> in = example();
    in[1] = Array::matrix(3, 2, kExampleMarkers);
    if (mapped()) in[5] = identityMap(3);
    CallResult r = plugin().call(0, pointers(in));
    ASSERT_FALSE(r.rejected) << r.message;
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_TRUE(sameBits(r.outputs[0].values(), byRows(kExampleRows)))
        << "output 1 is made also when no output is requested";
    EXPECT_TRUE(sameBits(in[1].values(), {-1, 0, 0, 0, 0, 0}));
}

// Read-only inputs may share storage: one array as both the frame length and
// the level weight is accepted and gives the literal result.
TEST_P(Demultiplexer, OneArrayAsFrameLengthAndWeight) {
    Array data = numbered(8, 2), markers = Array::row({0, 3, 0, 1, 4, 0, 0, 2});
    Array four = Array::scalar(4), levels = Array::row({1, 2}), map = Array::row({2, 4, 1, 3});
    const std::vector<double> mapValues = map.values();
    const unweave_literal::Result want =
        literal(data.values(), 8, markers.values(), 4, 4, {1, 2}, mapped() ? &mapValues : nullptr);
    std::optional<Array> unused;
    CallResult r = plugin().call(1, inputsOf(variant(), {&data, &markers, &four, &four, &levels}, &map, unused, 4));
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    EXPECT_TRUE(sameBits(r.outputs[0].values(), want.out));
    EXPECT_TRUE(sameBits(markers.values(), want.markers));
}

TEST_P(Demultiplexer, NothingIsWrittenWhenTheOutputCannotBeCreated) {
    std::vector<Array> in = example();
    expectNothingWrittenWhenCreationFails(plugin(), 1, in, "worked example");
    in[4] = Array::row({1, 1200, 70});
    in[0] = numbered(6, 3);
    expectNothingWrittenWhenCreationFails(plugin(), 1, in, "levels past 64");
}

TEST_P(Demultiplexer, MatchesLiteralLoopOnRandomInputs) {
    std::mt19937_64 rng(mapped() ? 4242 : 20261216);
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
        // Maps: whole columns with repeats, or fractions inside (0, B+1).
        std::vector<double> map(static_cast<size_t>(B) + rng() % 2);
        for (double& v : map) {
            const double c = 1 + static_cast<double>(rng() % B);
            switch (rng() % 4) {
                case 0: v = c - 0.5; break;   // (0.5 .. B-0.5): column c-1 (0 for 0.5)
                case 1: v = c + 0.75; break;  // column c-1
                default: v = c; break;
            }
        }

        Array data = Array::matrix(static_cast<size_t>(M), cols, d), markers = Array::row(mk);
        const Array mapArray = Array::row(map);
        SCOPED_TRACE("trial " + std::to_string(trial));
        CallResult r = runAndCompare(data, markers, B, W, Array::row(lv), &mapArray);
        ASSERT_FALSE(r.rejected);
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
}

TEST_P(Demultiplexer, CallsInSequenceWorkOnWhatTheLastLeft) {
    std::vector<Array> in = example();
    std::vector<double> mk = in[1].values();
    const std::vector<double> map = mapped() ? in[5].values() : std::vector<double>{};
    for (int call = 0; call < 3; ++call) {
        const unweave_literal::Result want = literal(in[0].values(), 6, mk, 3, 4, {1, 2}, mapped() ? &map : nullptr);
        CallResult r = plugin().call(1, pointers(in));
        ASSERT_FALSE(r.rejected);
        EXPECT_TRUE(sameBits(r.outputs[0].values(), want.out)) << "call " << call;
        EXPECT_TRUE(sameBits(in[1].values(), want.markers)) << "call " << call;
        mk = want.markers;
    }
}

// Calls that break a condition only where it cannot matter are accepted (an
// empty map too: no such call reads it).
TEST_P(Demultiplexer, AcceptsCallsWhereNothingDependsOnTheBrokenShape) {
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
    const Array emptyMap = Array::zeros(0, 0);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Array markers = Array::row(tc.markers);
        runAndCompare(tc.data, markers, tc.B, 4, tc.levels, &emptyMap);
    }
}

// The rows up to "levels share the markers" reject both plug-ins alike (the
// map, where there is one, is the worked example's); the rest are the map's.
TEST_P(Demultiplexer, RejectsBadCallsAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Array>&)> change;
        const char* mnemonic;
        bool mapOnly = false;
    };
    using mexhost::ArrayClass;
    const std::vector<Case> cases = {
        {"one input too few", [](auto& in) { in.pop_back(); }, "inputCount"},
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
        {"char map", [](auto& in) { in[5] = Array::ofClass(ArrayClass::Char, 1, 3); }, "inputClass", true},
        {"complex map", [](auto& in) { in[5] = Array::complexMatrix(1, 3); }, "inputClass", true},
        {"map of 2 for B = 3", [](auto& in) { in[5] = Array::row({1, 2}); }, "mapLength", true},
        {"empty map with a selected column", [](auto& in) { in[5] = Array::zeros(0, 0); }, "mapLength", true},
        {"map element 0", [](auto& in) { in[5] = Array::row({1, 0, 2}); }, "mapValue", true},
        {"map element B+1", [](auto& in) { in[5] = Array::row({1, 4, 2}); }, "mapValue", true},
        {"map element 1e-17: 1e-17 - 1 rounds to -1", [](auto& in) { in[5] = Array::row({1, 2, 1e-17}); },
         "mapValue", true},
        {"map element -0.5", [](auto& in) { in[5] = Array::row({-0.5, 2, 3}); }, "mapValue", true},
        {"map element NaN", [](auto& in) { in[5] = Array::row({1, kNaN, 3}); }, "mapValue", true},
        {"map element Inf", [](auto& in) { in[5] = Array::row({1, 2, kInf}); }, "mapValue", true},
        {"map element -1e300", [](auto& in) { in[5] = Array::row({-1e300, 2, 3}); }, "mapValue", true},
        {"map inside the markers",
         [](auto& in) { in[1] = Array::row({3, 1, 2, 3, 0, 0}); in[5] = Array::view(in[1], 0, 1, 3); },
         "sharedStorage", true},
        {"markers inside the map",
         [](auto& in) {
             in[5] = Array::row({3, 1, 2, 0, 2, 0, 3, 0, 0});
             in[1] = Array::view(in[5], 3, 1, 6);
         },
         "sharedStorage", true},
    };
    for (const Case& tc : cases) {
        if (tc.mapOnly && !mapped()) continue;  // unweave takes no map
        std::vector<Array> in = example();
        tc.change(in);
        expectRejected(plugin(), 1, in, std::string(variant().name) + ":" + tc.mnemonic, tc.name);
    }
}

TEST_P(Demultiplexer, HostOperationsInOrder) {
    std::vector<Array> in = example();
    const int count = static_cast<int>(in.size());
    CallResult r = plugin().call(1, pointers(in), true);
    ASSERT_FALSE(r.rejected);
    // Every host call, none of them inside the loop over the frames.
    auto expectedLog = [count](const char* create) {
        return joinLog({inputChecks(count), onEachInput({"mxGetPr"}, count), {"mxGetM(in1)", "mxGetN(in5)"},
                        onEachInput({"mxGetNumberOfElements"}, count), {create, "mxGetPr(new1)"}});
    };
    EXPECT_EQ(r.log, expectedLog("mxCreateDoubleMatrix_700(2,6,0)"));

    // The same order when the level list does nothing.
    in[4] = Array::zeros(1, 0);
    r = plugin().call(1, pointers(in), true);
    ASSERT_FALSE(r.rejected);
    EXPECT_EQ(r.log, expectedLog("mxCreateDoubleMatrix_700(2,0,0)"));
}

TEST_P(Demultiplexer, ExtraInputsAreIgnored) {
    std::vector<Array> in = example();
    const CallResult plain = plugin().call(1, pointers(example()));
    in.push_back(Array::ofClass(mexhost::ArrayClass::Char, 1, 1));
    CallResult r = plugin().call(1, pointers(in));
    ASSERT_FALSE(r.rejected) << r.message;
    ASSERT_FALSE(plain.rejected) << plain.message;
    EXPECT_TRUE(r.outputs[0].sameBits(plain.outputs[0]));
}

INSTANTIATE_TEST_SUITE_P(, Demultiplexer, ::testing::Values(kUnweave, kMapped),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// ---- The levels: unweave ----------------------------------------------------

// Past about 1075 halvings the weight is 0 and the levels stop changing the
// markers; a level far beyond that copies its frames with the offsets of
// those settled passes, the same as any other level there.
TEST(Unweave, LevelsFarPastTheWeight) {
    std::mt19937_64 rng(7);
    std::vector<double> mk(60);
    for (double& v : mk) v = static_cast<double>(rng() % 5);
    Array data = numbered(60, 3);
    Array markers = Array::row(mk);
    runAndCompare(kUnweave, data, markers, 3, 6, Array::row({1, 1500, 2000}));

    Array markersFar = Array::row(mk);
    Array b = Array::scalar(3), w = Array::scalar(6), far = Array::row({1, 1500, 2147483647.0});
    CallResult r = unweavePlugin().call(1, {&data, &markersFar, &b, &w, &far});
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
        runAndCompare(kUnweave, data, markers2, 3, W, Array::row({2, 1200, 90}));
        Array markers3 = Array::row(m2);
        Array w3 = Array::scalar(W), lv3 = Array::row({2, 2147483000.0, 90});
        const unweave_literal::Result want = literal(data.values(), 60, m2, 3, W, {2, 1200, 90}, nullptr);
        CallResult r3 = unweavePlugin().call(1, {&data, &markers3, &b, &w3, &lv3});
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
        runAndCompare(kUnweave, data, markers, 3, tc.W, Array::row(tc.levels));
    }
}

// With W = Inf the weight never changes, yet every level still changes the
// markers: it aligns on the last +Inf of the frame and turns it into NaN. So
// level 80 aligns on position 20, after 79 such levels.
TEST(Unweave, ConstantWeightThatStillChangesMarkers) {
    std::vector<double> mk(100, kInf);
    mk[0] = 5;
    Array data = numbered(100, 2), markers = Array::row(mk);
    CallResult r = runAndCompare(kUnweave, data, markers, 100, kInf, Array::row({1, 80}));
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
        runAndCompare(kUnweave, data, markers, B, 7, Array::row({3, 70, 1}));
    }
}

TEST(Unweave, RejectionMessagesNameTheArgument) {
    std::vector<Array> in = {numbered(6, 2), Array::row({0, 2, 0, 3, 0}), Array::scalar(3), Array::scalar(4),
                             Array::row({1, 2})};
    CallResult r = unweavePlugin().call(1, pointers(in));
    ASSERT_TRUE(r.rejected);
    EXPECT_NE(r.message.find("marker array"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("6"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("5"), std::string::npos) << r.message;
    EXPECT_NE(r.message.rfind("unweave", 0), 0u) << "message must not start with the plug-in name";

    in[1] = Array::row({0, 2, 0, 3, 0, 0});
    in[2] = Array::scalar(2.5);
    r = unweavePlugin().call(1, pointers(in));
    ASSERT_TRUE(r.rejected);
    EXPECT_NE(r.message.find("frame length"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("2.5"), std::string::npos) << r.message;
}

// ---- The map: unweaveMapped ---------------------------------------------------

TEST(UnweaveMapped, IdentityMapEqualsUnweave) {
    std::mt19937_64 rng(99);
    for (int trial = 0; trial < 150; ++trial) {
        const int B = 1 + static_cast<int>(rng() % 5);
        const int n = 1 + static_cast<int>(rng() % 4);
        const int R = static_cast<int>(rng() % 9);
        std::vector<double> lv(n), d(static_cast<size_t>(R * B * n)), mk(static_cast<size_t>(R * B)), map(B);
        for (double& v : lv) v = static_cast<double>(rng() % 5);
        for (double& v : d) v = static_cast<double>(rng() % 1000) - 500.25;
        for (double& v : mk) v = static_cast<double>(rng() % 6);
        for (int q = 0; q < B; ++q) map[q] = q + 1;
        Array data = Array::matrix(static_cast<size_t>(R * B), n, d);
        Array m1 = Array::row(mk), m2 = Array::row(mk);
        Array b = Array::scalar(B), w = Array::scalar(8), levels = Array::row(lv), identity = Array::row(map);
        CallResult a = loadPlugin("unweaveMapped").call(1, {&data, &m1, &b, &w, &levels, &identity});
        CallResult u = unweavePlugin().call(1, {&data, &m2, &b, &w, &levels});
        ASSERT_FALSE(a.rejected || u.rejected) << a.message << u.message;
        ASSERT_TRUE(a.outputs[0].sameBits(u.outputs[0])) << "trial " << trial;
        ASSERT_TRUE(sameBits(m1.values(), m2.values())) << "trial " << trial;
    }
}

TEST(UnweaveMapped, MarkersEndTheSameForEveryMap) {
    // The map moves output columns only: for every map the markers end as the
    // literal loop without a map leaves them.
    const std::vector<std::vector<double>> maps = {{1, 2, 3}, {3, 1, 2}, {1, 1, 1}, {3.5, 0.5, 2.9}, {2, 3, 3}};
    const std::vector<double> mk = {0, 2, 0, 0, 0, 0, 5, 0, 3};
    const std::vector<double> expected = literal(numbered(9, 2).values(), 9, mk, 3, 4, {2, 1}, nullptr).markers;
    for (const auto& m : maps) {
        Array data = numbered(9, 2), markers = Array::row(mk);
        const Array map = Array::row(m);
        CallResult r = runAndCompare(kMapped, data, markers, 3, 4, Array::row({2, 1}), &map);
        ASSERT_FALSE(r.rejected) << r.message;
        EXPECT_TRUE(sameBits(markers.values(), expected));
    }
}

TEST(UnweaveMapped, MapEdgesThatAreAccepted) {
    // 1e-16 - 1 rounds to just above -1 (column 0); the largest double
    // below B+1 gives column B-1.
    Array data = numbered(6, 2), markers = Array::row(kExampleMarkers);
    const Array map = Array::row({1e-16, std::nextafter(4.0, 0.0), 2});
    runAndCompare(kMapped, data, markers, 3, 4, Array::row({1, 2}), &map);
}

// The kernel forced to each instruction set in turn, with and without a map,
// against the literal loop: markers whose phase holds for runs of frames (so
// the transposing copy of a run is taken) and maps that name columns twice
// (so the later data row must stand). The later trials take frame lengths up
// to 24, so that runs are cut into tiles of 8, 4 and 2 rows and single rows
// at once, and the last ones runs of hundreds of frames (the widest tiles
// take only long runs), with row counts that are and are not multiples of 8. Every set the transposing copy has
// code for is tried (on 64-bit ARM only the plain copy: the tiles are x86 code); a set this processor lacks
// is skipped with the reason; the set that ran is the one asked for.
class UnweaveInstructionSet : public ::testing::TestWithParam<::plugin::InstructionSet> {};

TEST_P(UnweaveInstructionSet, MatchesLiteralLoop) {
    const ::plugin::InstructionSet set = GetParam();
    if (!::plugin::processorHas(set)) GTEST_SKIP() << "this processor lacks " << ::plugin::instructionSetName(set);
    std::mt19937_64 rng(777);
    for (int trial = 0; trial < 240; ++trial) {
        const bool longRuns = trial >= 200;
        const int B = 1 + static_cast<int>(rng() % (trial < 120 ? 9 : 24)), n = 1 + static_cast<int>(rng() % 3);
        const int R = 1 + static_cast<int>(rng() % (longRuns ? 1200 : 300)), M = R * B;
        const int hold = 1 + static_cast<int>(rng() % (longRuns ? 600 : 24));
        std::vector<double> d(static_cast<size_t>(M) * n), mk(static_cast<size_t>(R) * B, 0.0), lv(n), map(B);
        for (size_t e = 0; e < d.size(); ++e) d[e] = static_cast<double>(e) + 0.5;
        for (int k = 0; k < R; ++k) mk[static_cast<size_t>(k) * B + (k / hold + trial) % B] = 1e300;
        for (int j = 0; j < n; ++j) lv[j] = 1 + static_cast<double>(rng() % 3);
        for (double& v : map) v = 1 + static_cast<double>(rng() % B) + (rng() % 2 ? 0.5 : 0.0);
        const bool mapped = trial % 2 == 1;
        const unweave_literal::Result want = literal(d, M, mk, B, 1.0, lv, mapped ? &map : nullptr);
        std::vector<double> out(static_cast<size_t>(R) * n * B, 0.0), markers = mk;
        const unweave::Frames frames{d.data(), M,  markers.data(), B, R, 1.0, lv.data(), n,
                                     unweave::highestLevel(lv.data(), n)};
        const ::plugin::InstructionSet ran =
            mapped ? unweave::demultiplexWith(set, frames, out.data(), unweave::PositionMap{map.data()})
                   : unweave::demultiplexWith(set, frames, out.data(), unweave::IdentityMap{});
        ASSERT_EQ(ran, ::plugin::choose(unweave::detail::kTransposeVariants<unweave::IdentityMap>, set).set);
        ASSERT_EQ(ran, set);
        SCOPED_TRACE(std::string(::plugin::instructionSetName(ran)) + (mapped ? " mapped" : "") + " trial " +
                     std::to_string(trial));
        ASSERT_TRUE(sameBits(out, want.out));
        ASSERT_TRUE(sameBits(markers, want.markers));
    }
}

// Frames of 8 rows, where the vector sets align 8 frames at once and
// rotate and transpose them: markers that change under every update, frames
// where no position reaches w, NaN markers, a phase that holds for runs of
// frames and moves within a group of 8 frames, frame counts that are and are not multiples of 8,
// zero weights (the settled passes), permutation maps and maps that name a
// column twice (which take the run-by-run copy), levels without a column.
TEST_P(UnweaveInstructionSet, EightRowFramesMatchLiteralLoop) {
    const ::plugin::InstructionSet set = GetParam();
    if (!::plugin::processorHas(set)) GTEST_SKIP() << "this processor lacks " << ::plugin::instructionSetName(set);
    std::mt19937_64 rng(808);
    constexpr int B = 8;
    // From trial 400 on the levels reach 12, so a full group of 8 levels
    // aligns together, and trials 400 to 411 run over several blocks of
    // frames (up to 13000), so the offsets carried from one block to the
    // next count too.
    for (int trial = 0; trial < 460; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 4);
        const int R =
            1 + static_cast<int>(rng() % (trial < 300 ? 90 : trial < 400 ? 700 : trial < 412 ? 13000 : 300));
        const int M = R * B;
        std::vector<double> d(static_cast<size_t>(M) * n), mk(static_cast<size_t>(R) * B), lv(n), map(B);
        for (double& v : d) v = static_cast<double>(rng() % 2000) - 1000.5;
        for (double& v : mk) {
            const int kind = static_cast<int>(rng() % 16);
            v = kind < 8 ? 0.0 : kind < 13 ? static_cast<double>(rng() % 40) * 0.25 : kind < 14 ? std::nan("") : 1e300;
        }
        if (trial % 3 != 0) {
            // A phase that holds for runs of frames: a marker that several
            // levels can take their weight from, at a position that moves
            // every `hold` frames; now and then a weaker one in between.
            const int hold = 1 + static_cast<int>(rng() % 40);
            for (int k = 0; k < R; ++k)
                mk[static_cast<size_t>(k) * B + (k / hold + trial) % B] =
                    rng() % 50 == 0 ? 3.0 : static_cast<double>(14 + rng() % 20);
        }
        for (double& v : lv) v = static_cast<double>(rng() % (trial < 400 ? 7 : 13));
        for (int q = 0; q < B; ++q) map[q] = q + 1;
        std::shuffle(map.begin(), map.end(), rng);
        if (trial % 5 == 0) map[rng() % B] = map[rng() % B];
        // From trial 412 on some weights are negative (on negated markers)
        // or not powers of 2, where the order of the subtractions shows.
        const double W = trial % 9 == 0 ? 0.0 : trial < 412 || trial % 4 > 1 ? 16.0 : trial % 4 == 0 ? -16.0 : 16.3;
        if (W < 0)
            for (double& v : mk) v = -v;
        const bool mapped = trial % 2 == 1;
        const unweave_literal::Result want = literal(d, M, mk, B, W, lv, mapped ? &map : nullptr);
        std::vector<double> out(static_cast<size_t>(R) * n * B, 0.0), markers = mk;
        const unweave::Frames frames{d.data(), M, markers.data(), B, R, W, lv.data(), n,
                                     unweave::highestLevel(lv.data(), n)};
        if (frames.highest < 1) continue;
        const ::plugin::InstructionSet ran =
            mapped ? unweave::demultiplexWith(set, frames, out.data(), unweave::PositionMap{map.data()})
                   : unweave::demultiplexWith(set, frames, out.data(), unweave::IdentityMap{});
        ASSERT_EQ(ran, set);
        SCOPED_TRACE(std::string(::plugin::instructionSetName(ran)) + (mapped ? " mapped" : "") + " trial " +
                     std::to_string(trial));
        ASSERT_TRUE(sameBits(out, want.out));
        ASSERT_TRUE(sameBits(markers, want.markers));
    }
}

INSTANTIATE_TEST_SUITE_P(Unweave, UnweaveInstructionSet,
                         ::testing::ValuesIn(setsOf(unweave::detail::kTransposeVariants<unweave::IdentityMap>)),
                         [](const ::testing::TestParamInfo<::plugin::InstructionSet>& info) {
                             return std::string(::plugin::instructionSetName(info.param));
                         });

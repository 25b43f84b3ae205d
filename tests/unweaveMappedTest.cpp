// unweaveMapped through the embedded host: worked example, map edge cases,
// random differential test against a literal loop, agreement with unweave
// for the identity map, rejections, host calls.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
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

const Plugin& mappedPlugin() { return loadPlugin("unweaveMapped"); }
const Plugin& unmapped() { return loadPlugin("unweave"); }

const std::vector<double> kExampleMarkers = {0, 2, 0, 3, 0, 0};

// Runs the plug-in on six inputs and checks output 1 and the markers against
// the literal loop, bit for bit.
CallResult runAndCompare(const Array& data, Array& markers, double B, double W, const Array& levels,
                         const Array& map) {
    const Array b = Array::scalar(B), w = Array::scalar(W);
    std::vector<double> lv = levels.values();
    lv.resize(std::min(levels.cols(), lv.size()));
    const std::vector<double> mapValues = map.values();
    const unweave_literal::Result want =
        literal(data.values(), static_cast<int>(data.rows()), markers.values(), B, W, lv, &mapValues);
    CallResult r = mappedPlugin().call(1, {&data, &markers, &b, &w, &levels, &map});
    EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
    if (r.rejected) return r;
    EXPECT_EQ(r.outputs[0].rows(), static_cast<size_t>(want.R));
    EXPECT_EQ(r.outputs[0].cols(), static_cast<size_t>(want.Q));
    EXPECT_TRUE(sameBits(r.outputs[0].values(), want.out)) << "output 1";
    EXPECT_TRUE(sameBits(markers.values(), want.markers)) << "markers";
    return r;
}

}  // namespace

TEST(UnweaveMapped, WorkedExample) {
    Array data = numbered(6, 2), markers = Array::row(kExampleMarkers);
    Array B = Array::scalar(3), W = Array::scalar(4), levels = Array::row({1, 2}), map = Array::row({3, 1, 2});
    CallResult r = mappedPlugin().call(1, {&data, &markers, &B, &W, &levels, &map});
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    ASSERT_EQ(r.outputs[0].rows(), 2u);
    ASSERT_EQ(r.outputs[0].cols(), 6u);
    EXPECT_TRUE(sameBits(r.outputs[0].values(), byRows({{2, 0, 1, 11, 12, 10}, {4, 5, 3, 14, 15, 13}})));
    EXPECT_TRUE(sameBits(markers.values(), {-1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(sameBits(map.values(), {3, 1, 2})) << "the map is only read";
}

TEST(UnweaveMapped, EdgeCases) {
    struct Case {
        const char* name;
        Array data;
        std::vector<double> markers;
        double B, W;
        Array levels, map;
        std::vector<std::vector<double>> rows;
        std::vector<double> markersAfter;
    };
    const std::vector<std::vector<double>> plain = {{1, 2, 0, 10, 11, 12}, {3, 4, 5, 13, 14, 15}};
    const std::vector<double> after = {-1, 0, 0, 0, 0, 0};
    const std::vector<Case> cases = {
        {"identity map", numbered(6, 2), kExampleMarkers, 3, 4, Array::row({1, 2}), Array::row({1, 2, 3}), plain,
         after},
        {"map (0.5, 2.9, 3.5) acts as (1, 2, 3)", numbered(6, 2), kExampleMarkers, 3, 4, Array::row({1, 2}),
         Array::row({0.5, 2.9, 3.5}), plain, after},
        {"map (1, 1, 3): the later row stands, column 2 stays zero", numbered(6, 2), kExampleMarkers, 3, 4,
         Array::row({1, 2}), Array::row({1, 1, 3}), {{2, 0, 0, 11, 0, 12}, {4, 0, 5, 14, 0, 15}}, after},
        {"map as a column, longer than B", numbered(6, 2), kExampleMarkers, 3, 4, Array::row({1, 2}),
         Array::column({3, 1, 2, 99}), {{2, 0, 1, 11, 12, 10}, {4, 5, 3, 14, 15, 13}}, after},
        {"level 2.5: empty map never read, markers updated", numbered(4, 1), {0, 1, 0, 1}, 2, 8, Array::row({2.5}),
         Array::zeros(0, 0), {{0, 0}, {0, 0}}, {-6, 1, -6, 1}},
        {"levels all 0: empty map never read", numbered(6, 2), kExampleMarkers, 3, 4, Array::row({0, 0}),
         Array::zeros(0, 0), {std::vector<double>(6, 0.0), std::vector<double>(6, 0.0)}, kExampleMarkers},
        {"no column selected: a map of NaN is never read", numbered(4, 1), {0, 1, 0, 1}, 2, 8, Array::row({2.5}),
         Array::row({kNaN, 0}), {{0, 0}, {0, 0}}, {-6, 1, -6, 1}},
        {"no frame: empty map never read", Array::zeros(0, 1), {}, 3, 4, Array::row({1}), Array::zeros(0, 0), {},
         {}},
        {"level 2 after level 1's remainders, map (2, 2)", Array::column({0, 1, 2, 3}), {0, 3, 3, 0}, 2, 4,
         Array::row({2}), Array::row({2, 2}), {{0, 1}, {0, 3}}, {0, 0, 0, 0}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Array markers = Array::row(tc.markers);
        CallResult r = runAndCompare(tc.data, markers, tc.B, tc.W, tc.levels, tc.map);
        ASSERT_FALSE(r.rejected);
        EXPECT_TRUE(sameBits(r.outputs[0].values(), byRows(tc.rows)));
        EXPECT_TRUE(sameBits(markers.values(), tc.markersAfter));
    }
}

TEST(UnweaveMapped, MatchesLiteralLoopOnRandomInputs) {
    std::mt19937_64 rng(4242);
    const std::vector<double> levelPool = {0, 1, 2, 3, 4, 1, 2, 3.5, kNaN, -2};
    const std::vector<double> markerPool = {0, 1, 2, 3, 5, 0.5, -1, kNaN, 1.25};
    const std::vector<double> weightPool = {8, 4, 6, 2, kNaN, -3, 0};
    std::uniform_real_distribution<double> value(-50, 50);
    for (int trial = 0; trial < 400; ++trial) {
        const bool large = trial % 50 == 0;
        const int B = 1 + static_cast<int>(rng() % 6);
        const int n = static_cast<int>(rng() % 5);
        const int R = large ? 1000 + static_cast<int>(rng() % 1500) : static_cast<int>(rng() % 7);
        int M = R * B;
        if (n <= 1 && rng() % 3 == 0) M += static_cast<int>(rng() % B);
        std::vector<double> lv(n);
        for (double& v : lv) v = levelPool[rng() % levelPool.size()];
        if (n > 0 && rng() % 10 == 0) lv[rng() % n] = 60 + static_cast<double>(rng() % 20);
        const size_t cols = std::max(n, 1);
        std::vector<double> d(static_cast<size_t>(M) * cols);
        for (double& v : d) v = value(rng);
        std::vector<double> mk(static_cast<size_t>(R * B) + rng() % 2);
        for (double& v : mk) v = markerPool[rng() % markerPool.size()];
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
        const double W = weightPool[rng() % weightPool.size()];
        Array data = Array::matrix(static_cast<size_t>(M), cols, d), markers = Array::row(mk);
        SCOPED_TRACE("trial " + std::to_string(trial));
        runAndCompare(data, markers, B, W, Array::row(lv), Array::row(map));
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
}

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
        CallResult a = mappedPlugin().call(1, {&data, &m1, &b, &w, &levels, &identity});
        CallResult u = unmapped().call(1, {&data, &m2, &b, &w, &levels});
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
        CallResult r = runAndCompare(data, markers, 3, 4, Array::row({2, 1}), Array::row(m));
        ASSERT_FALSE(r.rejected) << r.message;
        EXPECT_TRUE(sameBits(markers.values(), expected));
    }
}

// Read-only inputs may share storage: one array as both the frame length and
// the level weight is accepted and gives the literal result.
TEST(UnweaveMapped, OneArrayAsFrameLengthAndWeight) {
    Array data = numbered(8, 2), markers = Array::row({0, 3, 0, 1, 4, 0, 0, 2});
    Array four = Array::scalar(4), levels = Array::row({1, 2}), map = Array::row({2, 4, 1, 3});
    const std::vector<double> mapValues = map.values();
    const unweave_literal::Result want = literal(data.values(), 8, markers.values(), 4, 4, {1, 2}, &mapValues);
    CallResult r = mappedPlugin().call(1, {&data, &markers, &four, &four, &levels, &map});
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    EXPECT_TRUE(sameBits(r.outputs[0].values(), want.out));
    EXPECT_TRUE(sameBits(markers.values(), want.markers));
}

TEST(UnweaveMapped, NothingIsWrittenWhenTheOutputCannotBeCreated) {
    std::vector<Array> in = {numbered(6, 2), Array::row(kExampleMarkers), Array::scalar(3), Array::scalar(4),
                             Array::row({1, 2}), Array::row({3, 1, 2})};
    expectNothingWrittenWhenCreationFails(mappedPlugin(), 1, in, "worked example");
}

TEST(UnweaveMapped, RejectsBadCallsAndWritesNothing) {
    auto base = [] {
        return std::vector<Array>{numbered(6, 2),   Array::row(kExampleMarkers), Array::scalar(3),
                                  Array::scalar(4), Array::row({1, 2}),          Array::row({3, 1, 2})};
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<Array>&)> change;
        const char* mnemonic;
    };
    const std::vector<Case> cases = {
        {"five inputs", [](auto& in) { in.pop_back(); }, "inputCount"},
        {"char map", [](auto& in) { in[5] = Array::ofClass(mexhost::ArrayClass::Char, 1, 3); }, "inputClass"},
        {"complex map", [](auto& in) { in[5] = Array::complexMatrix(1, 3); }, "inputClass"},
        {"B = 1.5", [](auto& in) { in[2] = Array::scalar(1.5); }, "frameLength"},
        {"short markers", [](auto& in) { in[1] = Array::row({0, 2}); }, "markerLength"},
        {"one data column", [](auto& in) { in[0] = numbered(6, 1); }, "dataColumns"},
        {"7 rows, two entries", [](auto& in) { in[0] = numbered(7, 2); in[1] = Array::zeros(7, 1); }, "rowCount"},
        {"map of 2 for B = 3", [](auto& in) { in[5] = Array::row({1, 2}); }, "mapLength"},
        {"empty map with a selected column", [](auto& in) { in[5] = Array::zeros(0, 0); }, "mapLength"},
        {"map element 0", [](auto& in) { in[5] = Array::row({1, 0, 2}); }, "mapValue"},
        {"map element B+1", [](auto& in) { in[5] = Array::row({1, 4, 2}); }, "mapValue"},
        {"map element 1e-17: 1e-17 - 1 rounds to -1", [](auto& in) { in[5] = Array::row({1, 2, 1e-17}); },
         "mapValue"},
        {"map element -0.5", [](auto& in) { in[5] = Array::row({-0.5, 2, 3}); }, "mapValue"},
        {"map element NaN", [](auto& in) { in[5] = Array::row({1, kNaN, 3}); }, "mapValue"},
        {"map element Inf", [](auto& in) { in[5] = Array::row({1, 2, kInf}); }, "mapValue"},
        {"map element -1e300", [](auto& in) { in[5] = Array::row({-1e300, 2, 3}); }, "mapValue"},
        {"map inside the markers",
         [](auto& in) { in[1] = Array::row({3, 1, 2, 3, 0, 0}); in[5] = Array::view(in[1], 0, 1, 3); },
         "sharedStorage"},
        {"markers inside the map", [](auto& in) {
             in[5] = Array::row({3, 1, 2, 0, 2, 0, 3, 0, 0});
             in[1] = Array::view(in[5], 3, 1, 6);
         },
         "sharedStorage"},
    };
    for (const Case& tc : cases) {
        std::vector<Array> in = base();
        tc.change(in);
        expectRejected(mappedPlugin(), 1, in, std::string("unweaveMapped:") + tc.mnemonic, tc.name);
    }
}

TEST(UnweaveMapped, MapEdgesThatAreAccepted) {
    // 1e-16 - 1 rounds to just above -1 (column 0); the largest double
    // below B+1 gives column B-1.
    Array data = numbered(6, 2), markers = Array::row(kExampleMarkers);
    runAndCompare(data, markers, 3, 4, Array::row({1, 2}), Array::row({1e-16, std::nextafter(4.0, 0.0), 2}));
}

TEST(UnweaveMapped, HostOperationsInOrder) {
    Array data = numbered(6, 2), markers = Array::row(kExampleMarkers);
    Array B = Array::scalar(3), W = Array::scalar(4), levels = Array::row({1, 2}), map = Array::row({3, 1, 2});
    CallResult r = mappedPlugin().call(1, {&data, &markers, &B, &W, &levels, &map}, true);
    ASSERT_FALSE(r.rejected);
    // Every host call, none of them inside the loop over the frames.
    const std::vector<std::string> expected =
        joinLog({inputChecks(6), onEachInput({"mxGetPr"}, 6), {"mxGetM(in1)", "mxGetN(in5)"},
                 onEachInput({"mxGetNumberOfElements"}, 6), {"mxCreateDoubleMatrix_700(2,6,0)", "mxGetPr(new1)"}});
    EXPECT_EQ(r.log, expected);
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

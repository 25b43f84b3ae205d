// strokeGlyphs through the embedded host: worked example, edge cases, the x
// rounding, random differential test against a literal loop, appending
// calls, rejections, host calls.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include "pluginTest.h"

using namespace testing_support;

namespace {

// NaN compares unequal even to itself, so the tests below look for it with std::isnan or compare
// whole buffers with sameBits, not with EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const Plugin& plugin() { return loadPlugin("strokeGlyphs"); }

// The three arrays a call writes, as plain vectors.
struct Buffers {
    // A segment record is four numbers, x and y of one end and then of the other; a colour record
    // is six, the same three values for each end. The counter is a single number held in a vector
    // so that it can be compared in the same way as the two buffers.
    std::vector<double> segments, colours, counter;
};

// The writer done the plain way, one rounded step at a time, as the oracle
// for the plug-in: record k = (int)(i + counter), x = ((p + x) - 1) * sx + ox,
// y = y * sy + oy, colour twice, then counter = n + counter.
void literalStrokes(Buffers& b, const std::vector<double>& table, const std::vector<double>& list, int n,
                    const std::vector<double>& scale, const std::vector<double>& offset,
                    const std::vector<double>& position, const std::vector<double>& colour) {
    // There are no range checks here. The caller must pass strokes that exist in the table and a
    // counter that keeps each record inside both buffers, because a bad value would index outside
    // the vectors.
    for (int i = 0; i < n; ++i) {
        // The cast cuts towards zero, so 2.9 names stroke 2. Stroke numbers start at 1, which is
        // why the table lookup below subtracts one.
        const int f = static_cast<int>(list[i]);
        // The sum is formed in double and cut to an integer afterwards. With a counter of -0.5 the
        // second stroke gives 1 - 0.5 = 0.5 and lands in record 0; cutting the counter first would
        // give 0 + 1 and put it in record 1.
        const double where = static_cast<double>(i) + b.counter[0];
        const int k = static_cast<int>(where);
        for (int e = 0; e < 4; ++e) {
            // Each stroke takes four neighbouring elements, so stroke 3 starts at element 8.
            const double v = table[4 * (f - 1) + e];
            double out;
            if (e % 2 == 0) {
                // Every step gets its own variable to keep the order of the roundings visible.
                // Adding the position before taking 1 away can change the last bits of x, and the
                // buffers are compared bit for bit.
                double a = position[0] + v;
                double c = a - 1.0;
                double d = c * scale[0];
                out = d + offset[0];
            } else {
                double d = v * scale[1];
                out = d + offset[1];
            }
            b.segments[4 * k + e] = out;
        }
        // Taking e modulo 3 runs through the colour twice, once for each end of the stroke.
        for (int e = 0; e < 6; ++e) b.colours[6 * k + e] = colour[e % 3];
    }
    // The counter moves once, after the loop, so the record indexes above are all taken from its
    // old value. Its fraction survives: 2.5 and three strokes give 5.5.
    b.counter[0] = static_cast<double>(n) + b.counter[0];
}

// Storage whose every element is distinct, so any stray write shows.
Array marked(size_t rows, size_t cols, double base) {
    std::vector<double> v(rows * cols);
    // The mark follows from the position alone, so a test can work out what an untouched element
    // must hold. With base 1000 and four rows, field 2 of record 1 holds 1000 + 4 + 2 = 1006.
    for (size_t i = 0; i < v.size(); ++i) v[i] = base + static_cast<double>(i);
    return Array::matrix(rows, cols, v);
}

// Inputs 1 to 9 in order.
using Inputs = std::vector<Array>;
// These indexes start at 0, while input numbers in messages and in the host log start at 1, so
// LIST is 4 here and in5 there.
enum { SEG, COL, CTR, TABLE, LIST, SCALE, OFFSET, POS, COLOUR };

// Works on vectors built from the inputs and leaves the arrays alone. It has to be called before
// the plug-in runs, since the call changes the buffers and the counter it starts from. The stroke
// count is the number of columns of the list, not its number of elements.
Buffers expectedAfter(const Inputs& in) {
    Buffers b{in[SEG].values(), in[COL].values(), in[CTR].values()};
    literalStrokes(b, in[TABLE].values(), in[LIST].values(), static_cast<int>(in[LIST].cols()), in[SCALE].values(),
                   in[OFFSET].values(), in[POS].values(), in[COLOUR].values());
    return b;
}

// Asks for no outputs. The results arrive in the storage of the first three inputs, even though
// the vector of arrays is passed as const.
CallResult run(const Inputs& in, bool log = false) { return plugin().call(0, pointers(in), log); }

// Runs the plug-in and checks all nine inputs against the literal loop: the
// three buffers as it leaves them, inputs 4 to 9 unchanged.
void expectMatchesLiteral(const Inputs& in, const std::string& what) {
    SCOPED_TRACE(what);
    // The expected buffers and the copy of the inputs are both taken before the call, while the
    // arrays still hold their starting values.
    const Buffers expected = expectedAfter(in);
    const Inputs before = in;
    CallResult r = run(in);
    // A failed ASSERT returns from this helper but not from the test that called it, so a caller
    // that loops has to look for the failure itself.
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    EXPECT_TRUE(sameBits(in[SEG].values(), expected.segments)) << "segment buffer";
    EXPECT_TRUE(sameBits(in[COL].values(), expected.colours)) << "colour buffer";
    EXPECT_TRUE(sameBits(in[CTR].values(), expected.counter)) << "fill counter";
    for (int k = TABLE; k <= COLOUR; ++k) EXPECT_TRUE(sameBits(in[k].values(), before[k].values())) << "input " << k + 1;
}

// A stroke table whose strokes give exact results under the placement below:
// stroke f is (f, 10f, f + 0.5, 10f + 1), f = 1 to 4.
Array exactTable() {
    std::vector<double> v;
    // These are small whole numbers and halves, which a double holds exactly, so the placed
    // results can be compared with EXPECT_EQ. Stroke 2, for example, is (2, 20, 2.5, 21).
    for (int f = 1; f <= 4; ++f) v.insert(v.end(), {double(f), 10.0 * f, f + 0.5, 10.0 * f + 1});
    return Array::matrix(4, 4, v);
}

// Position 3, scale (2, 0.5), offset (100, -1): x -> (x + 2) * 2 + 100 and
// y -> y / 2 - 1, so stroke f becomes (2f + 104, 5f - 1, 2f + 105, 5f - 0.5).
std::vector<double> placedStroke(int f) { return {2.0 * f + 104, 5.0 * f - 1, 2.0 * f + 105, 5.0 * f - 0.5}; }
// Three different values, so that a swapped or repeated channel shows up.
const std::vector<double> kColour = {0.25, 0.5, 0.75};

// Builds a valid call around a list and a counter, with room for records 0 to 4 by default. The
// marks start at 1000 for segments and 5000 for colours; with five records they end at 1019 and
// 5029, so a value that strayed from one buffer to the other can be recognised.
Inputs exactCall(Array list, double counter, size_t records = 5) {
    return {marked(4, records, 1000), marked(6, records, 5000), Array::scalar(counter), exactTable(),
            std::move(list),          Array::row({2, 0.5}),     Array::row({100, -1}),   Array::scalar(3),
            Array::row(kColour)};
}

}  // namespace

TEST(StrokeGlyphs, WorkedExample) {
    // Strokes 1 and 2 are filled with 9, so reading the wrong stroke gives visibly wrong numbers.
    std::vector<double> table(12, 9.0);
    table[8] = 0.25, table[9] = 0, table[10] = 0.75, table[11] = 1;
    Inputs in = {Array::zeros(4, 2),         Array::zeros(6, 2),    Array::scalar(0),
                 Array::matrix(4, 3, table), Array::row({3}),       Array::row({10, 20}),
                 Array::row({5, 100}),       Array::scalar(2),      Array::row({0.1, 0.2, 0.3})};
    // One output is requested so that there is a slot to look at, which must still be empty after
    // the call.
    CallResult r = plugin().call(1, pointers(in));
    ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
    // Stroke 3 is (0.25, 0, 0.75, 1). Its first x is (2 + 0.25 - 1) * 10 + 5 = 17.5 and its first
    // y is 0 * 20 + 100 = 100; the other end gives 1.75 * 10 + 5 = 22.5 and 1 * 20 + 100 = 120.
    // The second record is not reached and stays zero.
    EXPECT_EQ(in[SEG].values(), (std::vector<double>{17.5, 100, 22.5, 120, 0, 0, 0, 0}));
    EXPECT_EQ(in[COL].values(), (std::vector<double>{0.1, 0.2, 0.3, 0.1, 0.2, 0.3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(in[CTR].values(), std::vector<double>{1});
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_FALSE(r.outputs[0]) << "no output slot may be written";
}

// Edge cases, each with the records it must end with and the fill counter;
// every element outside those records keeps its mark.
TEST(StrokeGlyphs, EdgeCases) {
    struct Case {
        const char* name;
        Array list;
        double counter;
        // Where two strokes fall into one record, the map names the later one, because it
        // overwrites the earlier.
        std::map<int, int> records;  // record index -> stroke number
        double counterAfter;
    };
    // Each record index is the cut-off sum of position in the list and counter. A counter of 2.5
    // gives 2.5, 3.5 and 4.5, hence records 2, 3 and 4. A counter of -0.5 gives -0.5 and 0.5,
    // which both cut to 0, and ends at 2 - 0.5 = 1.5. A 3-by-1 list has one column and so yields
    // one stroke, whatever its other elements hold.
    const std::vector<Case> cases = {
        {"one stroke", Array::row({2}), 0, {{0, 2}}, 1},
        {"last record", Array::row({1}), 4, {{4, 1}}, 5},
        {"list as a column counts as one stroke", Array::column({3, 1, 2}), 1, {{1, 3}}, 2},
        {"2-by-3 list uses its first 3 elements", Array::matrix(2, 3, {4, 1, 2, 9, 9, 9}), 0,
         {{0, 4}, {1, 1}, {2, 2}}, 3},
        {"stroke 2.9 is stroke 2", Array::row({2.9}), 4, {{4, 2}}, 5},
        {"same stroke twice", Array::row({3, 3}), 1, {{1, 3}, {2, 3}}, 3},
        {"fractional counter 2.5", Array::row({1, 2, 3}), 2.5, {{2, 1}, {3, 2}, {4, 3}}, 5.5},
        {"counter -0.5: both into record 0, second stands", Array::row({1, 4}), -0.5, {{0, 4}}, 1.5},
        {"counter 0.999", Array::row({1, 2}), 0.999, {{0, 1}, {1, 2}}, 2.999},
        {"fill to the end", Array::row({4, 3, 2, 1, 4}), 0, {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 4}}, 5},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Inputs in = exactCall(tc.list, tc.counter);
        CallResult r = run(in);
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        const std::vector<double> seg = in[SEG].values(), col = in[COL].values();
        for (int k = 0; k < 5; ++k) {
            auto it = tc.records.find(k);
            for (int e = 0; e < 4; ++e) {
                // A record missing from the map must still hold the marks that exactCall gave it,
                // so a write outside the expected records fails here.
                const double want = it != tc.records.end() ? placedStroke(it->second)[e] : 1000.0 + 4 * k + e;
                EXPECT_EQ(seg[4 * k + e], want) << "segment record " << k << " field " << e;
            }
            for (int e = 0; e < 6; ++e) {
                const double want = it != tc.records.end() ? kColour[e % 3] : 5000.0 + 6 * k + e;
                EXPECT_EQ(col[6 * k + e], want) << "colour record " << k << " field " << e;
            }
        }
        EXPECT_EQ(in[CTR].values(), std::vector<double>{tc.counterAfter});
    }
}

TEST(StrokeGlyphs, EmptyStrokeListOnlyAdvancesTheCounterByZero) {
    const Array empty = Array::zeros(0, 0);
    {
        SCOPED_TRACE("every input but the counter empty");
        // Lengths that would be refused when there is a stroke to place are accepted here: the
        // scale, offset, position and colour may all be empty. The counter is the exception and
        // must hold a value even now.
        Inputs in = {empty, empty, Array::scalar(3), empty, Array::zeros(1, 0), empty, empty, empty, empty};
        CallResult r = run(in);
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        EXPECT_EQ(in[CTR].values(), std::vector<double>{3});
        for (int k : {SEG, COL, TABLE, SCALE, OFFSET, POS, COLOUR}) EXPECT_EQ(in[k].size(), 0u);
    }
    {
        SCOPED_TRACE("buffers present are untouched");
        Inputs in = exactCall(Array::zeros(1, 0), 2.5);
        const Inputs before = in;
        ASSERT_FALSE(run(in).rejected);
        // The counter can be part of this comparison because 0 + 2.5 gives back exactly the same
        // bits.
        for (int k = 0; k <= COLOUR; ++k) EXPECT_TRUE(sameBits(in[k].values(), before[k].values())) << k;
    }
    {
        // The counter is still written once as 0 + counter: -0 comes back as +0.
        SCOPED_TRACE("counter -0");
        Inputs in = {empty, empty, Array::scalar(-0.0), empty, Array::zeros(0, 0), empty, empty, empty, empty};
        ASSERT_FALSE(run(in).rejected);
        // The bit patterns are compared because -0 and +0 are equal under EXPECT_EQ.
        EXPECT_EQ(bits(in[CTR].data()[0]), bits(0.0));
    }
    {
        SCOPED_TRACE("NaN counter with no strokes is kept");
        Inputs in = {empty, empty, Array::scalar(kNaN), empty, Array::zeros(3, 0), empty, empty, empty, empty};
        ASSERT_FALSE(run(in).rejected);
        // With a stroke in the list a NaN counter is refused, as no record index can be made from
        // it. Without strokes no index is needed, and 0 + NaN is still NaN.
        EXPECT_TRUE(std::isnan(in[CTR].data()[0]));
    }
}

TEST(StrokeGlyphs, XIsShiftedBeforeOneIsTakenAway) {
    Inputs in = {Array::zeros(4, 1), Array::zeros(6, 1), Array::scalar(0), Array::column({0.1, 0.3, 0.1, 0.7}),
                 Array::row({1}),    Array::row({1, 1}), Array::row({0, 0}), Array::scalar(1),
                 Array::row({1, 2, 3})};
    // Scale 1 and offset 0 add no rounding of their own, so what is left in x comes from (1 + 0.1)
    // - 1 alone. The y values are neither shifted nor reduced and must come back unchanged.
    ASSERT_FALSE(run(in).rejected);
    const double x = in[SEG].data()[0];
    EXPECT_EQ(bits(x), bits(0.10000000000000009));
    EXPECT_NE(bits(x), bits(0.09999999999999998));  // p + (x - 1)
    EXPECT_NE(bits(x), bits(0.1));                  // (p - 1) + x
    EXPECT_EQ(bits(in[SEG].data()[1]), bits(0.3));
    EXPECT_EQ(bits(in[SEG].data()[2]), bits(0.10000000000000009));
    EXPECT_EQ(bits(in[SEG].data()[3]), bits(0.7));
}

TEST(StrokeGlyphs, NonFiniteValuesPassThrough) {
    // Stroke table, position, scale, offset and colour values are not tested.
    Inputs in = {Array::zeros(4, 3), Array::zeros(6, 3), Array::scalar(0),
                 Array::matrix(4, 2, {kNaN, kInf, -kInf, 1, 2, 3, 4, 5}), Array::row({1, 2}), Array::row({1, 1}),
                 Array::row({0, 0}), Array::scalar(1), Array::row({kNaN, kInf, -kInf})};
    ASSERT_FALSE(run(in).rejected);
    const double* s = in[SEG].data();
    EXPECT_TRUE(std::isnan(s[0]));
    EXPECT_EQ(s[1], kInf);
    EXPECT_EQ(s[2], -kInf);
    EXPECT_EQ(s[3], 1.0);
    // Elements 0 and 3 are the first channel at the two ends of the same stroke. Element 11 below
    // is the third channel at the second end of record 1, since 11 = 6 + 5 and 5 modulo 3 is 2.
    EXPECT_TRUE(std::isnan(in[COL].data()[0]) && std::isnan(in[COL].data()[3]));
    EXPECT_EQ(in[COL].data()[4], kInf);
    EXPECT_EQ(in[COL].data()[11], -kInf);

    // Each change is applied to a fresh set of inputs whose counter of 1 leaves record 0
    // untouched. The 0 in stroke 2 matters for the infinite scale: (1 + 0) - 1 is 0, and 0 times
    // an infinity is NaN.
    const std::vector<std::pair<const char*, std::function<void(Inputs&)>>> variants = {
        {"infinite position", [](Inputs& v) { v[POS] = Array::scalar(kInf); }},
        {"NaN scale", [](Inputs& v) { v[SCALE] = Array::row({kNaN, 2}); }},
        {"infinite scale", [](Inputs& v) { v[SCALE] = Array::row({-kInf, kInf}); }},
        {"NaN offset", [](Inputs& v) { v[OFFSET] = Array::row({1, kNaN}); }},
    };
    for (const auto& [name, change] : variants) {
        Inputs v = {Array::zeros(4, 3), Array::zeros(6, 3), Array::scalar(1),
                    Array::matrix(4, 2, {kNaN, kInf, -kInf, 1, 2, 3, 0, 5}), Array::row({2, 1}), Array::row({1, 1}),
                    Array::row({0, 0}), Array::scalar(1), Array::row({1, 2, 3})};
        change(v);
        expectMatchesLiteral(v, name);
    }
    // Spot values: position Inf makes x Inf (or NaN where x is -Inf).
    Inputs p = in;
    // The counter has to go back to 0, because the first call left it at 2. Two more strokes would
    // then need records 2 and 3, and the buffers end at record 2.
    p[SEG] = Array::zeros(4, 3), p[CTR] = Array::scalar(0), p[POS] = Array::scalar(kInf);
    ASSERT_FALSE(run(p).rejected);
    EXPECT_TRUE(std::isnan(p[SEG].data()[0]));
    EXPECT_TRUE(std::isnan(p[SEG].data()[2]));  // Inf + -Inf
    EXPECT_EQ(p[SEG].data()[4], kInf);
}

TEST(StrokeGlyphs, MatchesLiteralLoopOnRandomInputs) {
    // The fixed seed repeats the same raw sequence on every run, so a failing trial number can be
    // looked up again with the same standard library.
    std::mt19937_64 rng(51);
    std::uniform_real_distribution<double> value(-50, 50);
    auto fraction = [&] {
        // All of these are below 1, so adding one to a whole stroke number does not change which
        // stroke is meant; 0.999 and 1e-9 sit close to either edge.
        const double f[] = {0.0, 0.25, 0.5, 0.999, 1e-9};
        return f[rng() % 5];
    };
    for (int trial = 0; trial < 400; ++trial) {
        const size_t S = 1 + rng() % 12;
        // Up to three spare elements follow the last whole stroke. They do not form a stroke of
        // their own, and the numbers drawn below stay within S.
        std::vector<double> table(4 * S + rng() % 4);
        for (double& t : table) {
            const unsigned pick = rng() % 40;
            // About one element in forty is NaN and as many are infinite, so most strokes stay
            // finite while special values still turn up over the trials.
            t = pick == 0 ? kNaN : pick == 1 ? kInf : pick == 2 ? 0.1 : value(rng);
        }
        const int n = static_cast<int>(rng() % 30);
        std::vector<double> strokes(n);
        for (double& s : strokes) s = 1 + static_cast<double>(rng() % S) + fraction();

        // Counters: whole, fractional, and in (-1, 0), which sends the first
        // two strokes into record 0; then buffers just large enough or larger.
        double counter;
        switch (rng() % 3) {
            case 0: counter = static_cast<double>(rng() % 20); break;
            case 1: counter = static_cast<double>(rng() % 20) + fraction(); break;
            // The result lies between -0.9991 and -0.0001. The small constant keeps it away from
            // 0, and the largest fraction still leaves it above -1, where the first record index
            // would become negative.
            default: counter = -(fraction() + 0.0001); break;
        }
        // The last stroke has the highest index, worked out by the same sum and cut as in the
        // oracle: three strokes from 2.5 reach 2 + 2.5 = 4.5, record 4. An empty list is handled
        // apart because its n - 1 would be negative.
        const int lastRecord = n > 0 ? static_cast<int>(static_cast<double>(n - 1) + counter) : 0;
        // One more than the last index is the least that fits, and up to two records are added to
        // it.
        const size_t R = static_cast<size_t>(lastRecord) + 1 + rng() % 3;
        // The colour buffer gets extra records only when the segment buffer has none beyond R, so
        // at least one of them has exactly R. This tries both ways round of one buffer being
        // shorter than the other.
        const size_t segRecords = R + (rng() % 2 ? 0 : rng() % 3);
        const size_t colRecords = segRecords == R ? R + rng() % 3 : R;

        Inputs in(9);
        // The flat form may carry up to three elements beyond the last whole record. They belong
        // to no record and must keep their marks.
        in[SEG] = rng() % 2 ? marked(4, segRecords, 1000) : marked(4 * segRecords + rng() % 4, 1, 1000);
        switch (rng() % 3) {
            case 0: in[COL] = marked(6, colRecords, -7000); break;
            // Twice as many columns of three hold the same number of elements as colRecords
            // columns of six, so only the shape differs.
            case 1: in[COL] = marked(3, 2 * colRecords, -7000); break;
            default: in[COL] = marked(1, 6 * colRecords + rng() % 6, -7000); break;
        }
        in[CTR] = Array::scalar(counter);
        in[TABLE] = Array::column(table);
        // With two rows the list has 2n elements but still n columns, and the columns are what
        // counts.
        if (rng() % 4 == 0 && n > 0) {
            std::vector<double> twoRows = strokes;
            twoRows.resize(2 * static_cast<size_t>(n), 1e9);  // never used: only the first n elements are
            in[LIST] = Array::matrix(2, static_cast<size_t>(n), twoRows);
        } else {
            in[LIST] = Array::row(strokes);
        }
        in[SCALE] = Array::row({value(rng), value(rng)});
        in[OFFSET] = Array::column({value(rng), value(rng)});
        in[POS] = Array::scalar(1 + static_cast<double>(rng() % 40) + fraction());
        in[COLOUR] = Array::row({value(rng), value(rng), value(rng)});
        expectMatchesLiteral(in, "trial " + std::to_string(trial));
        // Stops at the first failing trial, whose number is in the trace, so that one fault does
        // not fill the output with hundreds of reports.
        if (::testing::Test::HasFailure()) break;
    }
}

// Successive calls append: the same strokes laid block by block from the
// counter each call leaves equal one call over the whole list.
TEST(StrokeGlyphs, BlockByBlockEqualsOneCall) {
    std::mt19937_64 rng(7);
    for (double counter : {0.0, 3.0, 2.5, -0.5}) {
        SCOPED_TRACE(counter);
        std::vector<double> strokes(25);
        // Half of the strokes on average carry a fraction of 0.5, which is cut off: 4.5 still
        // means stroke 4, the last in the table.
        for (double& s : strokes) s = 1 + static_cast<double>(rng() % 4) + 0.5 * static_cast<double>(rng() % 2);
        Inputs whole = exactCall(Array::row(strokes), counter, 30);
        // Position 1.7 and scales 0.3 and 1.1 have no exact double form, so the placement really
        // rounds. A stroke's result does not depend on where the call began, hence the bits must
        // still agree.
        whole[POS] = Array::scalar(1.7);
        whole[SCALE] = Array::row({0.3, 1.1});
        Inputs blocks = whole;
        ASSERT_FALSE(run(whole).rejected);

        size_t at = 0;
        // Neighbouring cuts bound the blocks, giving 1, 6, 0, 5 and 13 strokes; the repeated 7
        // makes an empty block in the middle. From a counter of -0.5 the first block leaves 0.5,
        // so the second block starts in record 0 again, just as the second stroke of the single
        // call does.
        const size_t cuts[] = {0, 1, 7, 7, 12, 25};
        for (size_t c = 1; c < std::size(cuts); ++c) {
            blocks[LIST] = Array::row(std::vector<double>(strokes.begin() + at, strokes.begin() + cuts[c]));
            CallResult r = run(blocks);
            ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
            at = cuts[c];
        }
        EXPECT_TRUE(sameBits(blocks[SEG].values(), whole[SEG].values()));
        EXPECT_TRUE(sameBits(blocks[COL].values(), whole[COL].values()));
        // The starting counters are whole or end in .5, so adding the block sizes one after
        // another is exact and gives the same bits as adding 25 at once.
        EXPECT_TRUE(sameBits(blocks[CTR].values(), whole[CTR].values()));
        EXPECT_EQ(whole[CTR].data()[0], counter + 25);
    }
}

// Calls that meet every precondition but look unusual must not be refused.
TEST(StrokeGlyphs, AcceptsUnusualValidCalls) {
    {
        Inputs in = exactCall(Array::row({1, 2}), 0);
        in[OFFSET] = Array::view(in[SCALE], 0, 1, 2);  // read-only inputs may share storage
        expectMatchesLiteral(in, "scale and offset share storage");
    }
    {
        Inputs in = exactCall(Array::row({1}), 0);
        in[LIST] = Array::view(in[TABLE], 0, 1, 1);  // the table's first element, 1, names stroke 1
        expectMatchesLiteral(in, "stroke list inside the stroke table");
    }
    {
        Inputs in = exactCall(Array::zeros(1, 0), 1);
        in[TABLE] = Array::view(in[SEG], 0, 0, 0);  // empty arrays share nothing
        in[SCALE] = Array::view(in[COL], 4, 0, 0);
        expectMatchesLiteral(in, "empty views of the buffers");
    }
    {
        // Starting at 2, three strokes take records 2, 3 and 4, the last ones that fit. The three
        // elements after them in the segment buffer must stay as they were.
        Inputs in = exactCall(Array::row({1, 2, 3}), 2);
        in[SEG] = marked(4 * 5 + 3, 1, 1000);  // 5 whole records
        in[COL] = marked(3, 10, 5000);         // one column per endpoint
        expectMatchesLiteral(in, "odd buffer shapes, last record filled");
    }
    {
        Inputs in = exactCall(Array::row({4, 4}), 0);
        // Stroke 4 is made of elements 12 to 15, so the spare elements 16 to 18 must not affect
        // it.
        in[TABLE] = marked(4 * 4 + 3, 1, 0);  // 4 whole strokes and 3 spare elements
        expectMatchesLiteral(in, "stroke table with a partial stroke");
    }
    {
        Inputs in = exactCall(Array::row({1}), 0);
        // A char array would be refused as any of the inputs 1 to 9, so its acceptance here shows
        // that the extra input is not checked.
        Array extra = Array::ofClass(mexhost::ArrayClass::Char, 2, 2);
        const Buffers expected = expectedAfter(in);
        std::vector<const Array*> p = pointers(in);
        p.push_back(&extra);
        ASSERT_FALSE(plugin().call(0, p).rejected);
        EXPECT_TRUE(sameBits(in[SEG].values(), expected.segments)) << "a tenth input is ignored";
    }
}

TEST(StrokeGlyphs, RejectsBadCallsAndWritesNothing) {
    // A valid call that fills records 1 to 3 of 5. Each case changes it in one respect, so the
    // refusal can be put down to that change. It is a function so that every case gets new arrays.
    auto base = [] { return exactCall(Array::row({1, 2, 3}), 1); };
    struct Case {
        const char* name;
        std::function<void(Inputs&)> change;
        // The part of the error identifier that follows the plug-in's name and the colon.
        const char* mnemonic;
    };
    using mexhost::ArrayClass;
    // The arrays placed here claim huge sizes with no numbers behind them, so the call has to be
    // refused on the column count before any list element is read.
    const uintptr_t probe = 4096;  // a data location that is never read
    // Several cases sit right beside an accepted value. A counter of -1 gives record -1, while
    // -0.5 is still record 0. A counter of 3 with three strokes reaches 2 + 3 = 5, past record 4.
    // Stroke 0.5 cuts to 0. Fifteen table elements hold three whole strokes, so stroke 4 is
    // missing. Stroke 2^32 + 1 would look like 1 if it were reduced to 32 bits.
    const std::vector<Case> cases = {
        {"eight inputs", [](Inputs& in) { in.pop_back(); }, "inputCount"},
        {"no inputs", [](Inputs& in) { in.clear(); }, "inputCount"},
        {"int32 segment buffer", [](Inputs& in) { in[SEG] = Array::ofClass(ArrayClass::Int32, 4, 5); }, "inputClass"},
        {"complex colour buffer", [](Inputs& in) { in[COL] = Array::complexMatrix(6, 5); }, "inputClass"},
        {"char counter", [](Inputs& in) { in[CTR] = Array::ofClass(ArrayClass::Char, 1, 1); }, "inputClass"},
        {"sparse stroke table", [](Inputs& in) { in[TABLE] = Array::sparseMatrix(4, 4); }, "inputClass"},
        {"single stroke list", [](Inputs& in) { in[LIST] = Array::ofClass(ArrayClass::Single, 1, 3); }, "inputClass"},
        {"logical scale", [](Inputs& in) { in[SCALE] = Array::ofClass(ArrayClass::Logical, 1, 2); }, "inputClass"},
        {"uint8 colour", [](Inputs& in) { in[COLOUR] = Array::ofClass(ArrayClass::Uint8, 1, 3); }, "inputClass"},
        {"missing position", [](Inputs& in) { in[POS] = Array(); }, "inputCount"},
        {"empty counter", [](Inputs& in) { in[CTR] = Array::zeros(0, 0); }, "parameterLength"},
        {"empty counter, empty list",
         [](Inputs& in) { in[CTR] = Array::zeros(1, 0), in[LIST] = Array::zeros(1, 0); }, "parameterLength"},
        {"0-by-3 stroke list", [](Inputs& in) { in[LIST] = Array::zeros(0, 3); }, "listLength"},
        {"2^31 list columns", [=](Inputs& in) { in[LIST] = Array::atAddress(probe, 1, size_t{1} << 31); },
         "inputSize"},
        // 2^32 + 1 where host counts are 64-bit; the largest count, 2^32 - 1, in a 32-bit build.
        {"2^32 + 1 list columns", [=](Inputs& in) {
             // Reduced to 32 bits this count would be 1, an ordinary list of one stroke, so the
             // size has to be tested at its full width.
             in[LIST] = Array::atAddress(probe, 1, sizeof(size_t) > 4 ? static_cast<size_t>((uint64_t{1} << 32) + 1)
                                                                      : SIZE_MAX);
         },
         "inputSize"},
        {"stroke 0", [](Inputs& in) { in[LIST] = Array::row({1, 0, 3}); }, "strokeNumber"},
        {"stroke 0.5", [](Inputs& in) { in[LIST] = Array::row({0.5}); }, "strokeNumber"},
        {"stroke -1", [](Inputs& in) { in[LIST] = Array::row({-1}); }, "strokeNumber"},
        {"stroke 5 of 4", [](Inputs& in) { in[LIST] = Array::row({1, 5}); }, "strokeNumber"},
        {"stroke 4 of 3 whole strokes",
         [](Inputs& in) { in[TABLE] = marked(15, 1, 1), in[LIST] = Array::row({1, 4}); }, "strokeNumber"},
        {"stroke NaN", [](Inputs& in) { in[LIST] = Array::row({1, 2, kNaN}); }, "strokeNumber"},
        {"stroke Inf", [](Inputs& in) { in[LIST] = Array::row({kInf}); }, "strokeNumber"},
        {"stroke -Inf", [](Inputs& in) { in[LIST] = Array::row({-kInf}); }, "strokeNumber"},
        {"stroke 2^31 + 1", [](Inputs& in) { in[LIST] = Array::row({2147483649.0}); }, "strokeNumber"},
        {"stroke 2^32 + 1", [](Inputs& in) { in[LIST] = Array::row({4294967297.0}); }, "strokeNumber"},
        {"empty stroke table", [](Inputs& in) { in[TABLE] = Array::zeros(0, 0); }, "strokeNumber"},
        {"counter -1", [](Inputs& in) { in[CTR] = Array::scalar(-1); }, "recordIndex"},
        {"counter -1.5", [](Inputs& in) { in[CTR] = Array::scalar(-1.5); }, "recordIndex"},
        {"counter 3 runs past record 4", [](Inputs& in) { in[CTR] = Array::scalar(3); }, "recordIndex"},
        {"counter 3.0001 runs past record 4", [](Inputs& in) { in[CTR] = Array::scalar(3.0001); }, "recordIndex"},
        {"counter NaN", [](Inputs& in) { in[CTR] = Array::scalar(kNaN); }, "recordIndex"},
        {"counter Inf", [](Inputs& in) { in[CTR] = Array::scalar(kInf); }, "recordIndex"},
        {"counter -Inf", [](Inputs& in) { in[CTR] = Array::scalar(-kInf); }, "recordIndex"},
        {"counter 1e10", [](Inputs& in) { in[CTR] = Array::scalar(1e10); }, "recordIndex"},
        {"counter 2^31 - 1, one stroke",
         [](Inputs& in) { in[CTR] = Array::scalar(2147483647.0), in[LIST] = Array::row({1}); }, "recordIndex"},
        {"counter 2^31 - 1, sum 2^31",
         [](Inputs& in) { in[CTR] = Array::scalar(2147483647.0), in[LIST] = Array::row({1, 1}); }, "recordIndex"},
        {"colour buffer of 2 records", [](Inputs& in) { in[COL] = marked(6, 3, 5000); }, "recordIndex"},
        {"segment buffer of 3 whole records", [](Inputs& in) { in[SEG] = marked(15, 1, 1000); }, "recordIndex"},
        {"empty buffers", [](Inputs& in) { in[SEG] = Array::zeros(0, 0), in[COL] = Array::zeros(0, 0); },
         "recordIndex"},
        {"scale of 1 element", [](Inputs& in) { in[SCALE] = Array::scalar(2); }, "parameterLength"},
        {"offset of 1 element", [](Inputs& in) { in[OFFSET] = Array::scalar(2); }, "parameterLength"},
        {"empty position", [](Inputs& in) { in[POS] = Array::zeros(1, 0); }, "parameterLength"},
        {"colour of 2 elements", [](Inputs& in) { in[COLOUR] = Array::row({1, 2}); }, "parameterLength"},
        {"colour buffer is the segment buffer", [](Inputs& in) { in[COL] = Array::view(in[SEG], 0, 4, 5); },
         "sharedStorage"},
        {"colour buffer overlaps the segment buffer's end",
         [](Inputs& in) { in[SEG] = marked(1, 60, 0), in[COL] = Array::view(in[SEG], 20, 6, 5); }, "sharedStorage"},
        {"counter inside the segment buffer", [](Inputs& in) { in[CTR] = Array::view(in[SEG], 19, 1, 1); },
         "sharedStorage"},
        {"counter inside the colour buffer, no strokes",
         [](Inputs& in) { in[CTR] = Array::view(in[COL], 0, 1, 1), in[LIST] = Array::zeros(1, 0); },
         "sharedStorage"},
        {"stroke table inside the colour buffer", [](Inputs& in) { in[TABLE] = Array::view(in[COL], 2, 4, 4); },
         "sharedStorage"},
        {"stroke list inside the segment buffer", [](Inputs& in) { in[LIST] = Array::view(in[SEG], 0, 1, 3); },
         "sharedStorage"},
        {"position is the counter", [](Inputs& in) { in[POS] = Array::view(in[CTR], 0, 1, 1); }, "sharedStorage"},
        {"offset inside the colour buffer", [](Inputs& in) { in[OFFSET] = Array::view(in[COL], 28, 1, 2); },
         "sharedStorage"},
        {"position inside the segment buffer", [](Inputs& in) { in[POS] = Array::view(in[SEG], 7, 1, 1); },
         "sharedStorage"},
        {"colour inside the colour buffer", [](Inputs& in) { in[COLOUR] = Array::view(in[COL], 27, 1, 3); },
         "sharedStorage"},
    };
    for (const Case& tc : cases) {
        Inputs in = base();
        tc.change(in);
        expectRejected(plugin(), 0, in, std::string("strokeGlyphs:") + tc.mnemonic, tc.name);
    }
    // The message names the argument and does not start with the plug-in's name.
    Inputs in = base();
    // The last of the three strokes would need record 5, so this call is refused for its record
    // index.
    in[CTR] = Array::scalar(3);
    CallResult r = run(in);
    ASSERT_TRUE(r.rejected);
    EXPECT_NE(r.message.find("fill counter"), std::string::npos) << r.message;
    // rfind with position 0 can match only at the very start, so any result other than 0 means
    // that the message does not begin with the name.
    EXPECT_NE(r.message.rfind("strokeGlyphs", 0), 0u) << r.message;
}

TEST(StrokeGlyphs, HostOperationsInOrder) {
    // Every host call, none of them inside the loop over the strokes.
    const std::vector<std::string> expected = joinLog(
        {inputChecks(9), onEachInput({"mxGetPr"}, 9), {"mxGetN(in5)"}, onEachInput({"mxGetNumberOfElements"}, 9)});
    // The same log is expected for three strokes and for none, which shows that the host calls do
    // not depend on the length of the list.
    for (size_t n : {3, 0}) {
        Inputs in = exactCall(Array::row(std::vector<double>(n, 2.0)), 0);
        CallResult r = plugin().call(2, pointers(in), true);
        ASSERT_FALSE(r.rejected) << r.message;
        EXPECT_EQ(r.log, expected);
        for (const Array& out : r.outputs) EXPECT_FALSE(out) << "output slots stay empty";
    }
}

// No fused multiply-add in the placement: x = ((p + x) - 1) * sx + ox and
// y = y * sy + oy are each rounded step by step. With (1 + 2^-30)^2 rounded
// to 1 + 2^-29 the offset cancels exactly; a fused multiply-add (std::fma)
// keeps 2^-60. Expected values go through volatile stores, so no compiler
// flag can fuse them.
TEST(StrokeGlyphs, ProductsAreRoundedBeforeTheOffsetIsAdded) {
    const double e30 = std::ldexp(1.0, -30), e29 = std::ldexp(1.0, -29);
    // The exact square of 1 + 2^-30 is 1 + 2^-29 + 2^-60, and the last term is too small to
    // survive in a double near 1. With position 1 the shift (1 + v) - 1 gives back v exactly, so x
    // and y meet the same product and both end at 0.
    volatile double vv = 1 + e30, vscale = 1 + e30, voffset = -(1 + e29), vp = 1;
    const double v = vv, scale = vscale, offset = voffset, p = vp;
    volatile double shifted = p + v;
    volatile double less = shifted - 1.0;
    volatile double productX = less * scale;
    const double x = productX + offset;
    volatile double productY = v * scale;
    const double y = productY + offset;
    // Checks the chosen numbers themselves: if the fused result had the same bits, the comparisons
    // below could not tell the two ways of computing apart.
    ASSERT_NE(bits(x), bits(std::fma(static_cast<double>(less), scale, offset)));
    ASSERT_NE(bits(y), bits(std::fma(v, scale, offset)));

    for (size_t n : {1, 9}) {  // one stroke, and enough for any unrolled path
        SCOPED_TRACE(n);
        Inputs in = {Array::zeros(4, n),         Array::zeros(6, n),    Array::scalar(0),
                     Array::column({v, v, v, v}), Array::row(std::vector<double>(n, 1.0)),
                     Array::row({scale, scale}), Array::row({offset, offset}), Array::scalar(p),
                     Array::row({1, 2, 3})};
        CallResult r = run(in);
        ASSERT_FALSE(r.rejected) << r.id << ": " << r.message;
        const std::vector<double> seg = in[SEG].values();
        // All strokes are the same, so every record must hold the same four results, wherever in
        // the loop it was written.
        for (size_t k = 0; k < n; ++k) {
            EXPECT_EQ(bits(seg[4 * k]), bits(x)) << "record " << k;
            EXPECT_EQ(bits(seg[4 * k + 1]), bits(y)) << "record " << k;
            EXPECT_EQ(bits(seg[4 * k + 2]), bits(x)) << "record " << k;
            EXPECT_EQ(bits(seg[4 * k + 3]), bits(y)) << "record " << k;
        }
    }
}

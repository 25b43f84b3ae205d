// bufferLocation: the address-to-number rule for 64-bit and 32-bit address
// widths, and the plug-in through the embedded host on chosen data
// locations, shared storage, other classes, rejection and host calls.
#include <cstdint>
#include <cmath>

#include "bufferLocation/bufferLocationKernel.h"
#include "pluginTest.h"

using namespace testing_support;

namespace {

const Plugin& plugin() { return loadPlugin("bufferLocation"); }

constexpr uint64_t kTwo31 = uint64_t{1} << 31;
constexpr uint64_t kTwo32 = uint64_t{1} << 32;
constexpr uint64_t kTwo33 = uint64_t{1} << 33;

// Addresses and the numbers they must give: low 32 bits, read as signed.
struct Expected {
    uint64_t address;
    double number;
};
const Expected kCases[] = {
    {0, 0},
    {8, 8},
    {kTwo31 - 1, 2147483647.0},
    {kTwo31, -2147483648.0},
    {kTwo32 - 8, -8},
    {kTwo32 - 1, -1},
    {kTwo32 + 16, 16},
    {kTwo33 + kTwo31, -2147483648.0},
    {0x00007ffd12345678ull, 305419896.0},  // 0x12345678
    {0x0000555580000010ull, -2147483632.0},  // 0x80000010 - 2^32
};

// The number the plug-in returned in output slot 1.
double numberOf(const CallResult& r) {
    EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
    EXPECT_GE(r.outputs.size(), 1u);
    if (r.rejected || r.outputs.empty() || !r.outputs[0]) {
        ADD_FAILURE() << "no output";
        return std::nan("");
    }
    const Array& out = r.outputs[0];
    EXPECT_EQ(out.rows(), 1u);
    EXPECT_EQ(out.cols(), 1u);
    return out.data()[0];
}

double locate(const Array& a, int nlhs = 1) { return numberOf(plugin().call(nlhs, {&a})); }

// The low 32 bits of a real data location, read as signed, worked out here.
double lowBitsSigned(uintptr_t address) {
    const uint64_t low = static_cast<uint64_t>(address) % kTwo32;
    return low >= kTwo31 ? static_cast<double>(low) - static_cast<double>(kTwo32) : static_cast<double>(low);
}

}  // namespace

TEST(BufferLocation, SixtyFourBitAddresses) {
    for (const Expected& e : kCases) {
        const double got = bufferLocation::locationNumber<uint64_t>(e.address);
        EXPECT_EQ(bits(got), bits(e.number)) << "address " << e.address;
    }
    // Locations that differ only above bit 31 give the same number.
    EXPECT_EQ(bufferLocation::locationNumber<uint64_t>(16), bufferLocation::locationNumber<uint64_t>(kTwo32 + 16));
}

TEST(BufferLocation, ThirtyTwoBitAddresses) {
    // The whole address is read as signed; only addresses below 2^32 exist.
    for (const Expected& e : kCases) {
        if (e.address >= kTwo32) continue;
        const double got = bufferLocation::locationNumber<uint32_t>(static_cast<uint32_t>(e.address));
        EXPECT_EQ(bits(got), bits(e.number)) << "address " << e.address;
    }
    EXPECT_EQ(bufferLocation::locationNumber<uint32_t>(0x80000000u), -2147483648.0);  // -2^31, not 2^31
    EXPECT_EQ(bufferLocation::locationNumber<uint32_t>(0xFFFFFFF8u), -8.0);
    EXPECT_EQ(bufferLocation::locationNumber<uint32_t>(0x7FFFFFFFu), 2147483647.0);
}

TEST(BufferLocation, ChosenDataLocationsThroughTheHost) {
    for (const Expected& e : kCases) {
        if (sizeof(uintptr_t) < 8 && e.address >= kTwo32) continue;  // not a location in a 32-bit build
        // The location is only probed: a plug-in that read it would crash here.
        Array probe = Array::atAddress(static_cast<uintptr_t>(e.address), 1, 1);
        EXPECT_EQ(bits(locate(probe)), bits(e.number)) << "address " << e.address;
    }
    // The shape of the probed array does not matter.
    Array wide = Array::atAddress(static_cast<uintptr_t>(kTwo32 - 8), 3, 1000);
    EXPECT_EQ(locate(wide), -8.0);
}

TEST(BufferLocation, NullDataLocationGivesZero) {
    Array empty = Array::zeros(0, 0);
    ASSERT_EQ(mexhost::dataAddress(empty), 0u);
    const double got = locate(empty);
    EXPECT_EQ(bits(got), bits(0.0));
}

TEST(BufferLocation, RealArrays) {
    Array a = Array::matrix(2, 3, {1, 2, 3, 4, 5, 6});
    const std::vector<double> before = a.values();
    const double first = locate(a);
    EXPECT_EQ(first, lowBitsSigned(mexhost::dataAddress(a)));
    EXPECT_EQ(locate(a), first) << "same array, same number";
    EXPECT_TRUE(sameBits(a.values(), before)) << "input unchanged";

    // Arrays sharing one storage from its start give the same number; a view
    // further in lies 8 bytes per element later (mod 2^32).
    Array whole = Array::view(a, 0, 6, 1);
    Array corner = Array::view(a, 0, 1, 1);
    EXPECT_EQ(locate(whole), first);
    EXPECT_EQ(locate(corner), first);
    Array later = Array::view(a, 3, 1, 2);
    const int64_t step = static_cast<int64_t>(locate(later)) - static_cast<int64_t>(first);
    EXPECT_EQ((step % static_cast<int64_t>(kTwo32) + static_cast<int64_t>(kTwo32)) % static_cast<int64_t>(kTwo32), 24);

    // A separate copy has storage of its own.
    Array copy = a;
    EXPECT_EQ(locate(copy), lowBitsSigned(mexhost::dataAddress(copy)));
}

TEST(BufferLocation, AnyClassIsAccepted) {
    using mexhost::ArrayClass;
    const Array arrays[] = {Array::ofClass(ArrayClass::Int32, 2, 2), Array::ofClass(ArrayClass::Char, 1, 5),
                            Array::ofClass(ArrayClass::Logical, 3, 1), Array::ofClass(ArrayClass::Uint8, 1, 1),
                            Array::ofClass(ArrayClass::Single, 2, 1), Array::complexMatrix(2, 2),
                            Array::sparseMatrix(3, 3)};
    for (const Array& a : arrays) EXPECT_EQ(locate(a), lowBitsSigned(mexhost::dataAddress(a)));
}

TEST(BufferLocation, OutputSlotOneIsFilledWhateverIsRequested) {
    Array a = Array::scalar(7);
    EXPECT_EQ(locate(a, 0), lowBitsSigned(mexhost::dataAddress(a)));
    Array extra = Array::scalar(1);
    EXPECT_EQ(numberOf(plugin().call(1, {&a, &extra})), lowBitsSigned(mexhost::dataAddress(a)))
        << "a second input is ignored";
}

TEST(BufferLocation, RejectsAMissingInput) {
    expectRejected(plugin(), 1, {}, "bufferLocation:inputCount", "no input");
    CallResult r = plugin().call(1, {nullptr});
    EXPECT_TRUE(r.rejected);
    EXPECT_EQ(r.id, "bufferLocation:inputCount");
    EXPECT_NE(r.message.rfind("bufferLocation", 0), 0u) << r.message;
}

TEST(BufferLocation, HostOperationsInOrder) {
    Array a = Array::ofClass(mexhost::ArrayClass::Int32, 2, 2);
    CallResult r = plugin().call(1, {&a}, true);
    ASSERT_FALSE(r.rejected);
    // Exactly these calls: nothing else of input 1 is asked for.
    const std::vector<std::string> expected = {"mxGetPr(in1)", "mxCreateDoubleMatrix_700(1,1,0)", "mxGetPr(new1)"};
    EXPECT_EQ(r.log, expected);
}

TEST(BufferLocation, NothingIsWrittenWhenTheOutputCannotBeCreated) {
    std::vector<Array> in = {Array::matrix(2, 2, {1.5, -2, 3, 4})};
    expectNothingWrittenWhenCreationFails(plugin(), 1, in, "2-by-2 matrix");
}

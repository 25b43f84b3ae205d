// bufferLocation on real memory whose address has bit 31 set: a page mapped
// at a chosen address, its location passed through the embedded host.
//
// 32-bit builds (i386 under qemu-i386): the whole address is read as signed,
// so a location at or above 2^31 comes out negative (2^31 gives -2^31).
// 64-bit builds: only the low 32 bits count, so a page at k*2^32 + 2^31 gives
// -2^31 whatever k is.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pluginTest.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

using namespace testing_support;

namespace {

constexpr uint64_t kTwo31 = uint64_t{1} << 31;
constexpr uint64_t kTwo32 = uint64_t{1} << 32;
constexpr size_t kPage = 65536;  // the Windows allocation granularity, a multiple of every page size

// A read/write page mapped at exactly the given address, or nothing when that
// address is taken or outside the address space.
class PageAt {
public:
    explicit PageAt(uint64_t address) {
        if (address + (kPage - 1) > UINTPTR_MAX) return;
        void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
#if defined(_WIN32)
        void* got = VirtualAlloc(want, kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (got != nullptr && got != want) {
            VirtualFree(got, 0, MEM_RELEASE);
            got = nullptr;
        }
#else
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_FIXED_NOREPLACE)
        flags |= MAP_FIXED_NOREPLACE;
#endif
        void* got = mmap(want, kPage, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (got == MAP_FAILED) got = nullptr;
        if (got != nullptr && got != want) {  // the address was taken as a hint only
            munmap(got, kPage);
            got = nullptr;
        }
#endif
        base_ = static_cast<double*>(got);
    }
    ~PageAt() {
        if (base_ == nullptr) return;
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, kPage);
#endif
    }
    PageAt(const PageAt&) = delete;
    PageAt& operator=(const PageAt&) = delete;

    double* base() const { return base_; }

private:
    double* base_ = nullptr;
};

// The number the plug-in gives for an array whose data lies at p, which must
// be mapped memory; the data there must come through the call unchanged.
double locationOf(double* p) {
    p[0] = 1234.5;
    Array probe = Array::atAddress(reinterpret_cast<uintptr_t>(p), 1, 1);
    CallResult r = loadPlugin("bufferLocation").call(1, {&probe});
    EXPECT_FALSE(r.rejected) << r.id << ": " << r.message;
    EXPECT_EQ(p[0], 1234.5) << "data at the location changed";
    if (r.rejected || r.outputs.empty() || !r.outputs[0] || r.outputs[0].size() != 1) {
        ADD_FAILURE() << "no 1x1 output";
        return 0.0;
    }
    return r.outputs[0].data()[0];
}

// Page addresses with bit 31 set for this build's address width.
std::vector<uint64_t> candidates() {
    if (sizeof(void*) == 4)
        // Below 0xC0000000 for a 32-bit kernel's 3 GiB user space; higher ones
        // for a 32-bit process on a 64-bit kernel or under qemu-i386.
        return {0x80000000u, 0x90000000u, 0xA0000000u, 0xB0000000u, 0xE0000000u, 0xFFF00000u};
    return {0x180000000ull, 0x280000000ull, 0x1080000000ull, 0x3F0080000000ull, 0x7E0080000000ull};
}

// A free address with bit 31 set, found by asking the system: it places a
// reservation of 2^32 + one page wherever it has room, and such a span always
// holds a page-aligned address whose low 32 bits are 2^31 or more. The
// reservation is released again for PageAt to map. 0 when the system has no
// room for it (a 32-bit address space).
uint64_t askTheSystem() {
    const uint64_t span = kTwo32 + kPage;
    if (span - 1 > UINTPTR_MAX) return 0;
#if defined(_WIN32)
    void* got = VirtualAlloc(nullptr, static_cast<size_t>(span), MEM_RESERVE, PAGE_NOACCESS);
    if (got == nullptr) return 0;
#else
    void* got = mmap(nullptr, static_cast<size_t>(span), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (got == MAP_FAILED) return 0;
#endif
    const uint64_t start = (reinterpret_cast<uintptr_t>(got) + kPage - 1) / kPage * kPage;
    const uint64_t low = start % kTwo32;
    const uint64_t address = low >= kTwo31 ? start : start - low + kTwo31;
#if defined(_WIN32)
    VirtualFree(got, 0, MEM_RELEASE);
#else
    munmap(got, static_cast<size_t>(span));
#endif
    return address;
}

// A mapped page with bit 31 set: the hint addresses first, then one the
// system chooses, then a scan of the page addresses with bit 31 set (from
// 2^31 upwards, one per 2^32 in 64-bit builds, every page in 32-bit ones).
// Null when none is free.
std::unique_ptr<PageAt> pageWithBit31() {
    auto tryAt = [](uint64_t address) {
        auto page = std::make_unique<PageAt>(address);
        return page->base() != nullptr ? std::move(page) : nullptr;
    };
    for (uint64_t address : candidates())
        if (auto page = tryAt(address)) return page;
    if (const uint64_t address = askTheSystem())
        if (auto page = tryAt(address)) return page;
    const uint64_t step = sizeof(void*) == 4 ? kPage : kTwo32;
    const uint64_t end = sizeof(void*) == 4 ? kTwo32 : (uint64_t{1} << 47);
    for (uint64_t address = kTwo31; address + kPage <= end; address += step) {
        if (address % kTwo32 < kTwo31) address += kTwo31 - address % kTwo32;
        if (auto page = tryAt(address)) return page;
    }
    return nullptr;
}

// Under CI every test must run: a missing precondition fails instead of skipping.
bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

}  // namespace

// Pages at the hint addresses, or else one the system gives or a scan finds.
TEST(BufferLocationHighAddress, RealPagesWithBit31Set) {
    std::vector<std::unique_ptr<PageAt>> pages;
    for (uint64_t address : candidates()) {
        auto page = std::make_unique<PageAt>(address);
        if (page->base() != nullptr) pages.push_back(std::move(page));
    }
    if (pages.empty()) {
        if (auto page = pageWithBit31()) pages.push_back(std::move(page));
    }
    if (pages.empty()) {
        const char* reason = "no free page with bit 31 set in this address space";
        if (underCi()) FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    for (const auto& page : pages) {
        const uint64_t address = reinterpret_cast<uintptr_t>(page->base());
        SCOPED_TRACE(::testing::Message() << "page at 0x" << std::hex << address);
        const uint64_t low = address % kTwo32;
        ASSERT_GE(low, kTwo31);
        // The low 32 bits minus 2^32: negative, at -2^31 or above.
        const double expected = static_cast<double>(low) - static_cast<double>(kTwo32);
        const double first = locationOf(page->base());
        EXPECT_LT(first, 0.0);
        EXPECT_EQ(bits(first), bits(expected));
        // Further into the page the number grows by 8 per double.
        const double later = locationOf(page->base() + 1000);
        EXPECT_EQ(bits(later), bits(expected + 8000.0));
        // The page's last double.
        const double last = locationOf(page->base() + kPage / sizeof(double) - 1);
        EXPECT_EQ(bits(last), bits(expected + static_cast<double>(kPage - 8)));
    }
}

TEST(BufferLocationHighAddress, ExactlyTwoToThe31AndTheTopOfA32BitSpace) {
    // 2^31 itself gives -2^31 in both widths (in 64-bit builds, the page
    // 2^32 + 2^31 stands in when 2^31 is taken).
    int mapped = 0;
    // (Sanitizer builds keep the low 16 TiB for shadow memory, so a page far
    // above it stands in last.)
    for (uint64_t address : {kTwo31, kTwo32 + kTwo31, 0x4000 * kTwo32 + kTwo31}) {
        PageAt page(address);
        if (page.base() == nullptr) continue;
        ++mapped;
        EXPECT_EQ(bits(locationOf(page.base())), bits(-2147483648.0)) << "page at 0x" << std::hex << address;
        break;
    }
    EXPECT_GT(mapped, 0) << "neither 2^31 nor 2^32 + 2^31 could be mapped";

    // The last double below 2^32 (32-bit) or below a multiple of 2^32 (64-bit)
    // gives -8.
    mapped = 0;
    for (uint64_t top : sizeof(void*) == 4 ? std::vector<uint64_t>{kTwo32} : std::vector<uint64_t>{3 * kTwo32, 5 * kTwo32, 0x4003 * kTwo32}) {
        PageAt page(top - kPage);
        if (page.base() == nullptr) continue;
        ++mapped;
        EXPECT_EQ(bits(locationOf(page.base() + kPage / sizeof(double) - 1)), bits(-8.0))
            << "page below 0x" << std::hex << top;
        break;
    }
    if (sizeof(void*) == 8) {
        EXPECT_GT(mapped, 0) << "no page just below a multiple of 2^32 could be mapped";
    }
}

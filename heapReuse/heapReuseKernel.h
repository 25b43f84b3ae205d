// What heapReuse sets and what it puts back, from the process's environment.
//
// The GNU C library's allocator takes block-sized arrays from its heap below
// its map threshold and maps every larger one on its own (unmapped again when
// freed); it gives the free memory at the top of its heap back to the system
// once that exceeds its trim threshold. Memory given back or unmapped is
// faulted in again, page by page, by the next array that uses it.
//
// A process starts with both thresholds either
//   - fixed: its environment set one of glibc.malloc.trim_threshold,
//     mmap_threshold, top_pad or mmap_max in GLIBC_TUNABLES, or their older
//     names MALLOC_TRIM_THRESHOLD_, MALLOC_MMAP_THRESHOLD_, MALLOC_TOP_PAD_,
//     MALLOC_MMAP_MAX_ (GLIBC_TUNABLES wins where both name one). The
//     thresholds are then the values given, 128 KiB where none is given, and
//     stay so; or
//   - adaptive: none of those is set. Both start at 128 KiB and rise each
//     time a mapped block larger than the map threshold is freed: the map
//     threshold to that block's size, at most 32 MiB (512 KiB with 32-bit
//     words), the trim threshold to twice that.
// The library has no call that reads either threshold, and setting one
// (mallopt) fixes both for good: no call turns the adaptation back on. So
// what can be put back is
//   - fixed: the values the environment gave, exactly;
//   - adaptive: the values the adaptation ends at (a map threshold of 32 MiB
//     and a trim threshold of 64 MiB; 512 KiB and 1 MiB with 32-bit words),
//     which a process reaches by itself once it has freed a mapped array of
//     about 32 MB, and keeps from then on.
//
// Values are read as the library reads them: an optional sign, then a
// decimal number, 0x and a hexadecimal one, or 0 and an octal one, up to the
// first other character (none gives 0; a minus sign negates modulo 2^64).
//
// Host-free: no host call, no allocation, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace heapReuse {

// Both thresholds before anything has freed a large block, and the most a
// threshold can be set to (mallopt takes an int).
constexpr double kStartBytes = 131072.0;
constexpr double kMostBytes = 2147483647.0;

// The map threshold where the adaptation ends: glibc's
// DEFAULT_MMAP_THRESHOLD_MAX, 512 KiB with 32-bit words, else 4 MiB times the
// bytes of a long. The trim threshold ends at twice it.
constexpr double adaptiveMapCeiling(int wordBits, size_t longBytes) {
    return wordBits == 32 ? 512.0 * 1024.0 : 4.0 * 1024.0 * 1024.0 * static_cast<double>(longBytes);
}

// A number as the library reads one from its environment (see above).
inline uint64_t readNumber(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    } else if (*text == '+') {
        ++text;
    }
    if (*text < '0' || *text > '9') return 0;
    unsigned base = 10;
    if (*text == '0') {
        if (text[1] == 'x' || text[1] == 'X') {
            base = 16;
            text += 2;
        } else {
            base = 8;
        }
    }
    uint64_t value = 0;
    for (;; ++text) {
        unsigned digit;
        const char c = *text;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a') + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A') + 10;
        } else {
            break;
        }
        if (digit >= base) break;
        if (value > (UINT64_MAX - digit) / base) {
            value = UINT64_MAX;
            break;
        }
        value = value * base + digit;
    }
    return negative ? 0 - value : value;
}

// The four settings that fix the thresholds, in the order of Setting.
enum Setting { TRIM, MMAP, TOP_PAD, MMAP_MAX, SETTINGS };

// Each setting's value text in the environment, or null when it sets none.
struct Given {
    const char* text[SETTINGS];
};

// The names GLIBC_TUNABLES ("name=value:name=value...") gives the settings.
inline constexpr const char* kTunableNames[SETTINGS] = {"glibc.malloc.trim_threshold", "glibc.malloc.mmap_threshold",
                                                        "glibc.malloc.top_pad", "glibc.malloc.mmap_max"};

// The setting named by the nameLength characters at name, or -1.
inline int tunableSetting(const char* name, size_t nameLength) {
    for (int s = 0; s < SETTINGS; ++s) {
        if (std::strlen(kTunableNames[s]) == nameLength && std::strncmp(kTunableNames[s], name, nameLength) == 0)
            return s;
    }
    return -1;
}

// What the environment gives: tunables is GLIBC_TUNABLES's value and
// alias[s] the value of MALLOC_..._ for setting s, each null when unset. The
// library reads the items of GLIBC_TUNABLES in order, so the last one naming
// a setting wins.
inline Given givenSettings(const char* tunables, const char* const alias[SETTINGS]) {
    Given given{};
    for (const char* item = tunables; item != nullptr && *item != '\0';) {
        const char* end = std::strchr(item, ':');
        const size_t length = end != nullptr ? static_cast<size_t>(end - item) : std::strlen(item);
        const char* equals = static_cast<const char*>(std::memchr(item, '=', length));
        if (equals != nullptr) {
            const int s = tunableSetting(item, static_cast<size_t>(equals - item));
            if (s >= 0) given.text[s] = equals + 1;
        }
        item = end != nullptr ? end + 1 : nullptr;
    }
    for (int s = 0; s < SETTINGS; ++s) {
        if (given.text[s] == nullptr) given.text[s] = alias[s];
    }
    return given;
}

// A threshold's bytes from its value text (which, inside GLIBC_TUNABLES, ends
// at the next ':', where readNumber stops), at most kMostBytes.
inline double thresholdBytes(const char* text) {
    const uint64_t value = readNumber(text);
    return value >= static_cast<uint64_t>(kMostBytes) ? kMostBytes : static_cast<double>(value);
}

// The thresholds the process started with, when its environment fixed them.
struct Start {
    bool fixed;
    double trim;
    double mmap;
};

inline Start startThresholds(const Given& given) {
    Start start{false, kStartBytes, kStartBytes};
    for (int s = 0; s < SETTINGS; ++s) start.fixed = start.fixed || given.text[s] != nullptr;
    if (given.text[TRIM] != nullptr) start.trim = thresholdBytes(given.text[TRIM]);
    if (given.text[MMAP] != nullptr) start.mmap = thresholdBytes(given.text[MMAP]);
    return start;
}

// back[0], back[1]: the trim and map thresholds to put back after a loop.
inline void backThresholds(const Start& start, double mapCeiling, double back[2]) {
    back[0] = start.fixed ? start.trim : 2.0 * mapCeiling;
    back[1] = start.fixed ? start.mmap : mapCeiling;
}

// set[0], set[1]: the thresholds a loop runs with for the wanted ones: never
// below a threshold the process fixed itself.
inline void keptThresholds(const Start& start, const double wanted[2], double set[2]) {
    set[0] = start.fixed && start.trim > wanted[0] ? start.trim : wanted[0];
    set[1] = start.fixed && start.mmap > wanted[1] ? start.mmap : wanted[1];
}

}  // namespace heapReuse

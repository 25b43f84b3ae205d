// The location number of a data address: its low 32 bits read as a
// two's-complement signed 32-bit integer, as a double. Exact, between
// -2^31 and 2^31 - 1; a null address gives 0.
//
// Address is the unsigned integer type of the build's addresses: uint64_t in
// a 64-bit build (the upper 32 bits are dropped), uint32_t in a 32-bit build
// (the whole address, read as signed). Both are callable on any machine.
#pragma once

#include <cstdint>
#include <type_traits>

namespace bufferLocation {

template <typename Address>
inline double locationNumber(Address address) {
    static_assert(std::is_unsigned<Address>::value && (sizeof(Address) == 4 || sizeof(Address) == 8),
                  "an address is a 32-bit or 64-bit unsigned integer");
    const uint32_t low = static_cast<uint32_t>(address & static_cast<Address>(0xFFFFFFFFu));
    const int64_t asSigned = low >= 0x80000000u ? static_cast<int64_t>(low) - (int64_t{1} << 32)
                                                : static_cast<int64_t>(low);
    return static_cast<double>(asSigned);
}

}  // namespace bufferLocation

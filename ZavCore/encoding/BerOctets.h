#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zav {

// Identifier and length octets of one element, built before they are written.
struct BerHeader {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t size = 0;

    std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

// Longest length an element may have; longer ones are refused.
inline constexpr std::int64_t kMaxBerLength = 0x7FFFFFFF;

// Number of base-128 groups of a non-negative number (at least 1).
std::size_t base128Groups(std::uint64_t value);

// Writes value in base 128, most significant group first, high bit set on all groups but the last.
// `out` must hold base128Groups(value) bytes; returns the count written.
std::size_t writeBase128(std::uint64_t value, std::uint8_t* out);

// Appends identifier octets: numbers up to 30 in one byte, larger ones in base 128 after 0x1F.
// False for a negative number.
bool appendIdentifier(BerHeader& header, std::int64_t tag, std::uint8_t classBits);

// Appends definite length octets in their shortest form. False for negative or too long lengths.
bool appendLength(BerHeader& header, std::int64_t length);

} // namespace zav

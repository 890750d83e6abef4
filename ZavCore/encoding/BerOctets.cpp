/*
 * Encodes BER identifier and length octets into a BerHeader. Tags up to 30 fit in one identifier
 * byte; larger tags use the 0x1F marker and base-128 groups. Lengths below 128 take one byte;
 * longer ones take a count byte and up to four big-endian bytes.
 */
#include "BerOctets.h"

namespace zav {

std::size_t base128Groups(std::uint64_t value) {
    // Zero still takes one group; 200 takes 2 and 16384 takes 3.
    std::size_t groups = 1;
    while (value >>= 7)
        ++groups;
    return groups;
}

std::size_t writeBase128(std::uint64_t value, std::uint8_t* out) {
    const std::size_t groups = base128Groups(value);
    for (std::size_t i = 0; i < groups; ++i) {
        const auto shift = 7 * (groups - 1 - i);
        const auto group = static_cast<std::uint8_t>((value >> shift) & 0x7F);
        // Every group but the last has bit 8 set: 200 is written as 0x81 0x48.
        out[i] = i + 1 < groups ? static_cast<std::uint8_t>(group | 0x80) : group;
    }
    return groups;
}

bool appendIdentifier(BerHeader& header, std::int64_t tag, std::uint8_t classBits) {
    if (tag < 0)
        return false;
    if (tag <= 30) {
        // Only the top three bits of classBits are kept: tag 16 with 0x20 gives 0x30.
        header.bytes[header.size++] = static_cast<std::uint8_t>((classBits & 0xE0) | tag);
        return true;
    }
    header.bytes[header.size++] = static_cast<std::uint8_t>(classBits | 0x1F);
    header.size += writeBase128(static_cast<std::uint64_t>(tag), header.bytes.data() + header.size);
    return true;
}

bool appendLength(BerHeader& header, std::int64_t length) {
    // Negative lengths and lengths above kMaxBerLength are refused.
    if (length < 0 || length > kMaxBerLength)
        return false;
    if (length < 128) {
        header.bytes[header.size++] = static_cast<std::uint8_t>(length);
        return true;
    }
    std::size_t n = 1;
    // n is the fewest bytes that hold the length, at most four: 300 gives 0x82 0x01 0x2C.
    while (n < 4 && (length >> (8 * n)) != 0)
        ++n;
    header.bytes[header.size++] = static_cast<std::uint8_t>(0x80 | n);
    for (std::size_t i = n; i-- > 0;)
        header.bytes[header.size++] = static_cast<std::uint8_t>(length >> (8 * i));
    return true;
}

} // namespace zav

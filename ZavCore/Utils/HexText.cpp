/*
 * Turns bytes into hexadecimal text, two digits per byte with the high nibble first, through one
 * loop given the digit table; 0x3C gives "3C" or "3c".
 */
#include "HexText.h"

namespace zav {
namespace {

std::string hexWith(std::span<const std::uint8_t> bytes, const char* digits) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

std::string HexToAscii(std::span<const std::uint8_t> bytes) {
    return hexWith(bytes, "0123456789ABCDEF");
}
std::string hexLower(std::span<const std::uint8_t> bytes) {
    return hexWith(bytes, "0123456789abcdef");
}

} // namespace zav

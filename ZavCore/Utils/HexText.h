#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zav {

// Two upper-case hexadecimal digits per byte, no separators.
std::string HexToAscii(std::span<const std::uint8_t> bytes);

// Two lower-case hexadecimal digits per byte, no separators.
std::string hexLower(std::span<const std::uint8_t> bytes);

} // namespace zav

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// Lenient decoder: characters outside the alphabet are skipped, decoding stops at the first group that
// holds "=", and input shorter than four bytes decodes to nothing. Returns nothing when a group of four
// or more trailing input bytes holds fewer than four symbols.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace zav

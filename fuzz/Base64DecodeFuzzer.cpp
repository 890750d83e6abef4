// The lenient Base64 decoder on any bytes, and the codec's round trip.
#include "Utils/Base64.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)zav::base64Decode(text);

    const auto back = zav::base64Decode(zav::base64Encode(std::span<const std::uint8_t>(data, size)));
    if (!back || *back != text)
        __builtin_trap();
    return 0;
}

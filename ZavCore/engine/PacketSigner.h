#pragma once

#include "encoding/SignedData.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zav {

inline std::span<const std::uint8_t> asByteSpan(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Has the token sign text bytes with the key and answers, by packet mode, the raw signature (0), an attached
// (1) or a detached (2) SignedData as Base64; "" for another mode. Nothing when the token refuses or the
// encoding fails. Runs on the open module's session.
std::optional<std::string> signPlainPacket(std::span<const std::uint8_t> text,
                                           std::span<const std::uint8_t> cert, DigestIndex index,
                                           std::uint64_t keyHandle, int packetMode);

// Digests file bytes here, has the token sign the digest and answers a detached SignedData as Base64.
std::optional<std::string> signFileDetached(std::span<const std::uint8_t> file,
                                            std::span<const std::uint8_t> cert, DigestIndex index,
                                            std::uint64_t keyHandle);

} // namespace zav

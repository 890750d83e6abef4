#pragma once

#include <cstddef>
#include <cstdint>

namespace zav {

// One token object's key record: filled by the certificate searches (identifier only) and by the key
// listing (handle and identifier).
struct private_key {
    std::uint64_t handle = 0;
    unsigned char reserved1[512] = {};
    std::int32_t reserved2 = 0;
    unsigned char id[128] = {};
    std::uint64_t idLen = 0;
};

inline constexpr std::size_t kMaxCertificates = 10;
inline constexpr std::size_t kMaxCertificateValue = 8192;
inline constexpr std::size_t kMaxIdentifier = sizeof(private_key::id);

} // namespace zav

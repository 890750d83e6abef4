#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zav {

// The signing algorithm of a signature: the digest and the key type.
enum class DigestIndex { Md5WithRsa = 0, Sha1WithRsa = 1, Sha256WithRsa = 2, Sm3WithSm2 = 3 };

// Digest-step codes: the PKCS#11 digest mechanisms, and a vendor-range code for SM3.
inline constexpr unsigned long kDigestStepMd5 = 0x210;
inline constexpr unsigned long kDigestStepSha1 = 0x220;
inline constexpr unsigned long kDigestStepSha256 = 0x250;
inline constexpr unsigned long kDigestStepSm3 = 0x80000003;

// The input of the token's raw signing mechanism: a DER DigestInfo for RSA, the bare 32-byte digest for SM3.
// Empty for an unknown step code.
std::vector<std::uint8_t> digestForSign(std::span<const std::uint8_t> data, unsigned long digestStep);

// SEQUENCE { INTEGER r, INTEGER s } of a 64-byte r||s signature, both integers in their minimal form.
std::optional<std::vector<std::uint8_t>> sm2SignatureToDer(std::span<const std::uint8_t> signature);

// PKCS#7 ContentInfo of type signedData with one signer, no attributes; nothing when encoding fails.
std::optional<std::vector<std::uint8_t>> buildDetachedSignedData(std::span<const std::uint8_t> signature,
                                                                 std::span<const std::uint8_t> certificate,
                                                                 DigestIndex index);
std::optional<std::vector<std::uint8_t>> buildAttachedSignedData(std::span<const std::uint8_t> content,
                                                                 std::span<const std::uint8_t> signature,
                                                                 std::span<const std::uint8_t> certificate,
                                                                 DigestIndex index);

} // namespace zav

#include "Cert.h"
#include "OpenSslPtr.h"
#include "Utils/HexText.h"

#include <algorithm>
#include <cstring>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

namespace zav {
namespace {

// Content octets of 1.2.156.10197.1.501, SM2 signature with SM3.
constexpr std::uint8_t kSm2WithSm3[8] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};

} // namespace

std::int32_t Cert::getCertSignAlg(const X509* cert) {
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, cert);
    if (algorithm == nullptr)
        return 0;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    if (object == nullptr)
        return 0;
    // Only the first eight bytes count: a longer OID that starts with them is taken as SM2 too.
    const std::size_t length = OBJ_length(object);
    const unsigned char* data = OBJ_get0_data(object);
    return data != nullptr && length >= sizeof kSm2WithSm3 &&
                   std::memcmp(data, kSm2WithSm3, sizeof kSm2WithSm3) == 0
               ? 1
               : 0;
}

std::int64_t Cert::getKeyUsageFromX509(const X509* cert) {
    const BitStringPtr usage(
        static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert, NID_key_usage, nullptr, nullptr)));
    if (!usage || ASN1_STRING_length(usage.get()) < 1)
        return 1;
    // The first bit, digitalSignature, alone decides.
    return (ASN1_STRING_get0_data(usage.get())[0] & 0x80) != 0 ? 0 : 1;
}

std::string Cert::getSerialNumberFromX509(const X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    if (serial == nullptr || ASN1_STRING_length(serial) <= 0)
        return {};
    const auto length = std::min(static_cast<std::size_t>(ASN1_STRING_length(serial)), kMaxSerialBytes);
    return hexLower(std::span<const std::uint8_t>(ASN1_STRING_get0_data(serial), length));
}

} // namespace zav

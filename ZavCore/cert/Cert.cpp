/*
 * Builds certificate records from DER: the constructors and setCertBytes keep a copy of the bytes
 * and decode the service's fields once with OpenSSL, while setKeyIdAndlen stores a bounded key
 * identifier.
 */
#include "Cert.h"

#include "OpenSslPtr.h"

#include <algorithm>
#include <cstring>

namespace zav {

Cert::Cert(std::span<const std::uint8_t> der) {
    setCertBytes(der);
}

// A null pointer or a length of zero or less becomes an empty span.
Cert::Cert(const std::uint8_t* bytes, std::int32_t length)
    : Cert(bytes != nullptr && length > 0
               ? std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length))
               : std::span<const std::uint8_t>()) {}

void Cert::setCertBytes(std::span<const std::uint8_t> der) {
    derData_.assign(der.begin(), der.end());
    const X509Ptr cert = decodeX509(derData_);
    // Decoded fields are reset so a reused record keeps none of an earlier certificate's; keyId
    // and keyHandle stay as they were.
    if (!cert) {
        alg_ = 0;
        keyUsage_ = 1;
        dn_.clear();
        issuer_.clear();
        notbefore_.clear();
        notafter_.clear();
        serialNumber_.clear();
        return;
    }
    alg_ = getAlgFromX509(cert.get());
    dn_ = getDnFromX509(cert.get());
    issuer_ = getIssuerFromX509(cert.get());
    keyUsage_ = getKeyUsageFromX509(cert.get());
    notbefore_ = getNotBeforeFromX509(cert.get());
    notafter_ = getNotAfterFromX509(cert.get());
    serialNumber_ = getSerialNumberFromX509(cert.get());
}

void Cert::setKeyIdAndlen(const std::uint8_t* bytes, std::int32_t length) {
    const auto n = bytes == nullptr || length < 0 ? std::size_t{0}
                                                  : std::min(static_cast<std::size_t>(length), kMaxKeyId);
    // Zeroing first leaves no earlier id past keyIdLen; e.g. a length of 200 copies 128 bytes.
    keyId_.fill(0);
    if (n > 0)
        std::memcpy(keyId_.data(), bytes, n);
    keyIdLen_ = static_cast<std::int32_t>(n);
}

} // namespace zav

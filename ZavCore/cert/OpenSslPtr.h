#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <openssl/x509.h>
#include <span>

namespace zav {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct BitStringFree {
    void operator()(ASN1_BIT_STRING* p) const { ASN1_BIT_STRING_free(p); }
};
using BitStringPtr = std::unique_ptr<ASN1_BIT_STRING, BitStringFree>;

// Decodes DER bytes as an X.509 certificate; null when they are not one.
inline X509Ptr decodeX509(std::span<const std::uint8_t> der) {
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX))
        return nullptr;
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

} // namespace zav

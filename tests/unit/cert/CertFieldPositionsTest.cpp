/*
 * Checks that locateCertFields reports the same serial, issuer and to-be-signed bytes that OpenSSL
 * re-encodes for every fixture, and pins one fixture's serial offset and bytes. encoded copies an
 * OpenSSL i2d result into a vector and contentOf strips a DER header, so the located views and
 * OpenSSL's output can be compared byte for byte.
 */
#include "Fixtures.h"
#include "encoding/CertFieldLocator.h"

#include <gtest/gtest.h>
#include <memory>
#include <openssl/x509.h>

namespace zav {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The i2d call allocates its own output; a negative length is clamped to zero so the vector stays
// empty, and the buffer is freed once copied.
template <typename T, typename F> Bytes encoded(const T* object, F i2d) {
    unsigned char* out = nullptr;
    const int length = i2d(object, &out);
    Bytes bytes(out, out + std::max(length, 0));
    OPENSSL_free(out);
    return bytes;
}

// Content of a DER element: what follows its header.
Bytes contentOf(const Bytes& element) {
    // With a long-form length the low bits of the second byte count the length bytes, so 0x82
    // gives a four-byte header; the element must hold at least two bytes.
    const std::size_t header = element[1] & 0x80 ? 2 + (element[1] & 0x7F) : 2;
    return {element.begin() + static_cast<std::ptrdiff_t>(header), element.end()};
}

TEST(CertFieldPositions, AgreeWithOpenssl) {
    for (const char* name : fixtures::kNames) {
        const Bytes der = fixtures::der(name);
        const unsigned char* p = der.data();
        std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                         X509_free);
        ASSERT_TRUE(cert) << name;
        CertFieldPositions pos;
        ASSERT_TRUE(locateCertFields(der, pos)) << name;

        const Bytes serial = encoded(X509_get0_serialNumber(cert.get()), i2d_ASN1_INTEGER);
        EXPECT_EQ(Bytes(pos.serialElement().begin(), pos.serialElement().end()), serial) << name;
        const Bytes issuer = encoded(X509_get_issuer_name(cert.get()), i2d_X509_NAME);
        EXPECT_EQ(Bytes(pos.issuerContent().begin(), pos.issuerContent().end()), contentOf(issuer)) << name;
        // The lambda adapts i2d_re_X509_tbs, which takes a non-const X509, to the const pointer
        // that encoded passes.
        const Bytes tbs = encoded(cert.get(), [](const X509* x, unsigned char** out) {
            return i2d_re_X509_tbs(const_cast<X509*>(x), out);
        });
        EXPECT_EQ(Bytes(pos.tbsContent().begin(), pos.tbsContent().end()), contentOf(tbs)) << name;
        // 8 is four bytes of outer header plus four of the TBS header, each with a two-byte
        // long-form length.
        EXPECT_EQ(pos.tbsOffset, 8u) << name; // every fixture is 256 bytes or more
    }
}

TEST(CertFieldPositions, SerialOfAVersion3Certificate) {
    const Bytes der = fixtures::der("rsa-sha256");
    CertFieldPositions pos;
    ASSERT_TRUE(locateCertFields(der, pos));
    EXPECT_EQ(pos.serialOffset, 7u); // version element, then the serial's two header bytes
    // 16 bytes with the top bit set: a 00 in front.
    const Bytes expected{0x02, 0x11, 0x00, 0x8F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB,
                         0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
    EXPECT_EQ(Bytes(pos.serialElement().begin(), pos.serialElement().end()), expected);
}

} // namespace
} // namespace zav

/*
 * Builds small DER certificate outlines with BerPrintf and checks what locateCertFields reports
 * for them: where the certificate starts, where the TBS content begins, and where the serial and
 * issuer sit inside it. One test reads the fields back as bytes, one shows that the leading
 * version element is optional, and one feeds every truncation and a set of broken headers to make
 * sure each is refused.
 */
#include "encoding/CertFieldLocator.h"

#include "encoding/BerPrintf.h"

#include <gtest/gtest.h>
#include <vector>

namespace zav {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The outline of a v3 certificate: version, serial, signature, issuer, then filler up to `padding`.
Bytes outline(std::size_t padding, bool withVersion = true) {
    // The same sha256Rsa OID fills both the TBS signature algorithm and the outer algorithm; cn is
    // the single attribute of the issuer name.
    static const std::int64_t sha256Rsa[] = {1, 2, 840, 113549, 1, 1, 11};
    static const std::int64_t cn[] = {2, 5, 4, 3};
    const Bytes filler(padding, 0x00);
    BerBuffer b;
    // The two sequences opened here are the certificate and its TBS part; the final '}' of the
    // long format closes the TBS part and the call after it closes the certificate.
    EXPECT_GE(BerPrintf(b, "{{"), 0);
    if (withVersion) {
        EXPECT_GE(BerPrintf(b, "(i)", 0, 2), 0);
    }
    EXPECT_GE(
        BerPrintf(b, "I{On}{[{OP}]}o}{On}", "0102", 4, sha256Rsa, 7, cn, 4, "CA", 2, filler, sha256Rsa, 7),
        0);
    EXPECT_GE(BerPrintf(b, "}"), 0);
    return {b.bytes().begin(), b.bytes().end()};
}

TEST(LocateCertFields, FindsSerialAndIssuer) {
    const Bytes der = outline(1200);
    CertFieldPositions pos;
    ASSERT_TRUE(locateCertFields(der, pos));
    EXPECT_EQ(pos.certStart, der.data());
    // 1200 bytes of filler need four-byte long-form headers on both the certificate and the TBS
    // sequence, so the TBS content starts at 4 + 4 = 8; the serial content sits 7 into it, past
    // the five-byte version element and the serial's own tag and length.
    EXPECT_EQ(pos.tbsOffset, 8u); // two long-form headers
    EXPECT_EQ(pos.serialOffset, 7u);
    EXPECT_EQ(pos.serialLength, 2u);
    EXPECT_EQ(Bytes(pos.serialElement().begin(), pos.serialElement().end()), (Bytes{0x02, 0x02, 0x01, 0x02}));
    const Bytes issuer(pos.issuerContent().begin(), pos.issuerContent().end());
    EXPECT_EQ(issuer, (Bytes{0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x03, 0x13, 0x02, 'C', 'A'}));
}

TEST(LocateCertFields, VersionIsOptional) {
    const Bytes der = outline(10, false);
    CertFieldPositions pos;
    ASSERT_TRUE(locateCertFields(der, pos));
    // Without the version and with short two-byte headers, the TBS content starts at 2 + 2 = 4 and
    // the serial content is just past its own two header bytes.
    EXPECT_EQ(pos.tbsOffset, 4u);
    EXPECT_EQ(pos.serialOffset, 2u);
}

TEST(LocateCertFields, MalformedInputStaysInside) {
    const Bytes der = outline(300);
    CertFieldPositions pos;
    // Every truncation is refused: each ends inside some element.
    for (std::size_t size = 0; size < der.size(); ++size) {
        const Bytes cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(locateCertFields(cut, pos)) << size;
    }
    // Lengths that point past the end, an indefinite length and a wrong tag.
    for (const Bytes& bad : {Bytes{0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0x30, 0x80, 0x00, 0x00},
                             Bytes{0x30, 0x04, 0x30, 0x7F, 0x02, 0x01}, Bytes{0x31, 0x00}, Bytes{0x30}}) {
        EXPECT_FALSE(locateCertFields(bad, pos));
    }
    // pos was only ever passed to refused calls, and the test expects certStart to be null
    // afterwards, so a refusal leaves no pointer into the rejected input.
    EXPECT_EQ(pos.certStart, nullptr);
}

} // namespace
} // namespace zav

/*
 * Checks the fields a Cert extracts from DER: subject and issuer text, the serial as lowercase
 * hex, validity dates as local-time text in 年月日 form, the algorithm flag and the key-usage flag,
 * along with undecodable input, time-zone dependence, the date converter and key-id bounds.
 * withSignatureOid rebuilds a fixture with another outer signature algorithm so the algorithm flag
 * can be probed.
 */
#include "cert/Cert.h"

#include "Fixtures.h"
#include "encoding/BerPrintf.h"
#include "encoding/CertFieldLocator.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace zav {
namespace {

// The .expected files give alg and keyusage as decimal text, hence to_string; a key missing from a
// file reads as an empty string through operator[], which is why expected is not const.
TEST(Cert, FieldsMatchWhatOpensslSays) {
    for (const char* name : fixtures::kNames) {
        const auto der = fixtures::der(name);
        ASSERT_FALSE(der.empty()) << name;
        auto expected = fixtures::expected(name);
        const Cert cert(der);
        EXPECT_EQ(cert.dn(), expected["dn"]) << name;
        EXPECT_EQ(cert.issuer(), expected["issuer"]) << name;
        EXPECT_EQ(cert.serialNumber(), expected["serial"]) << name;
        EXPECT_EQ(cert.notbefore(), expected["notbefore"]) << name;
        EXPECT_EQ(cert.notafter(), expected["notafter"]) << name;
        EXPECT_EQ(std::to_string(cert.alg()), expected["alg"]) << name;
        EXPECT_EQ(std::to_string(cert.keyUsage()), expected["keyusage"]) << name;
        EXPECT_EQ(cert.derData(), der) << name;
        EXPECT_EQ(cert.keyIdLen(), 0) << name;
        EXPECT_EQ(cert.keyHandle(), 0u) << name;
    }
}

TEST(Cert, FixtureFields) {
    struct Case {
        const char* name;
        const char* dn;
        const char* serial;
        const char* notbefore; // Asia/Shanghai
        const char* notafter;
        std::int32_t alg;
        std::int64_t keyUsage;
    };
    const Case cases[] = {
        {"rsa-sha256", "CN=Zhang San,OU=Individual,O=Bank,C=CN", "8f0123456789abcdef0123456789abcd",
         "2020年10月13日 08时00分00秒", "2030年10月13日 08时00分00秒", 0, 0},
        // Repeated OU last to first; serialNumber, title and domainComponent left out. UTCTime 99 is 1999,
        // and the GeneralizedTime of 2050 is read as well.
        {"rsa-sha1", "emailAddress=li@example.com,CN=Li Si,OU=B,OU=A,O=Bank,C=CN", "010aff",
         "2000年01月01日 07时59分59秒", "2050年01月01日 08时00分00秒", 0, 1},
        {"bmp", "CN=王五,C=CN", "00", nullptr, nullptr, 0, 1},                    // key usage without bits
        {"comma", "CN=Zhao Liu,O=Bank, Ltd.,C=CN", "01", nullptr, nullptr, 0, 1}, // no key usage
        {"sm2", "CN=张三,O=银行,C=CN", "42", nullptr, nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        const Cert cert(fixtures::der(c.name));
        EXPECT_EQ(cert.dn(), c.dn) << c.name;
        EXPECT_EQ(cert.serialNumber(), c.serial) << c.name;
        // Only the first two fixtures have their dates checked here; the others pass nullptr for
        // both.
        if (c.notbefore) {
            EXPECT_EQ(cert.notbefore(), c.notbefore) << c.name;
            EXPECT_EQ(cert.notafter(), c.notafter) << c.name;
        }
        EXPECT_EQ(cert.alg(), c.alg) << c.name;
        EXPECT_EQ(cert.keyUsage(), c.keyUsage) << c.name;
    }
}

// Any bytes that do not decode as a whole certificate, from empty to half of a real one, leave
// every text field empty and alg 0, while derData still holds the input unchanged.
TEST(Cert, BytesThatAreNoCertificateKeepAnEmptyRecord) {
    auto truncated = fixtures::der("rsa-sha256");
    truncated.resize(truncated.size() / 2);
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {}, {0x30, 0x03, 0x02, 0x01, 0x01}, {0xFF, 0x00}, truncated};
    for (const auto& bytes : inputs) {
        const Cert cert(bytes);
        EXPECT_EQ(cert.derData(), bytes);
        EXPECT_EQ(cert.alg(), 0);
        EXPECT_EQ(cert.keyUsage(), 1); // never offered for signing
        EXPECT_TRUE(cert.dn().empty());
        EXPECT_TRUE(cert.issuer().empty());
        EXPECT_TRUE(cert.notbefore().empty());
        EXPECT_TRUE(cert.notafter().empty());
        EXPECT_TRUE(cert.serialNumber().empty());
    }
}

// The fixture with its outer signatureAlgorithm replaced by the given OID.
std::vector<std::uint8_t> withSignatureOid(std::span<const std::int64_t> arcs) {
    const auto der = fixtures::der("sm2");
    CertFieldPositions pos;
    EXPECT_TRUE(locateCertFields(der, pos));
    // tbsOffset and tbsLength mark the TBS content, so their sum is where the TBS element ends and
    // the outer AlgorithmIdentifier begins.
    const std::size_t tbsEnd = pos.tbsOffset + pos.tbsLength;
    // The outer header length, so tbsStart is where the whole TBS element, header included,
    // begins.
    const std::size_t tbsStart = der[1] & 0x80 ? 2 + (der[1] & 0x7F) : 2;
    const std::size_t signatureAt = tbsEnd + 2 + der[tbsEnd + 1]; // short-form AlgorithmIdentifier
    const std::span<const std::uint8_t> all(der);
    BerBuffer b;
    // The rebuilt certificate is an outer SEQUENCE of the original TBS element, a new
    // AlgorithmIdentifier holding only the OID, and the original signature bits.
    EXPECT_GT(
        BerPrintf(b, "{A{O}A}", all.subspan(tbsStart, tbsEnd - tbsStart), arcs, all.subspan(signatureAt)), 0);
    return {b.bytes().begin(), b.bytes().end()};
}

// Encoding 1.2.156.10197.1.501 gives eight content bytes, 2A 81 1C CF 55 01 83 75; adding arc 7
// keeps them as a prefix, 502 changes the last to 76, and dropping 501 leaves six, so just the
// first two rows set alg.
TEST(Cert, SignAlgorithmLooksAtEightBytesOfTheOuterOid) {
    struct Case {
        std::vector<std::int64_t> arcs;
        std::int32_t alg;
    };
    const Case cases[] = {
        {{1, 2, 156, 10197, 1, 501}, 1},
        {{1, 2, 156, 10197, 1, 501, 7}, 1}, // begins with the same eight bytes
        {{1, 2, 156, 10197, 1, 502}, 0},
        {{1, 2, 156, 10197, 1}, 0},
        {{1, 2, 840, 113549, 1, 1, 11}, 0},
    };
    for (const Case& c : cases) {
        const Cert cert(withSignatureOid(c.arcs));
        ASSERT_FALSE(cert.dn().empty()); // still decodes
        EXPECT_EQ(cert.alg(), c.alg) << c.arcs.size();
    }
}

TEST(Cert, DatesFollowTheLocalTimeZone) {
    const Cert shanghai(fixtures::der("rsa-sha256"));
    EXPECT_EQ(shanghai.notbefore(), "2020年10月13日 08时00分00秒");
    // TZ is saved first because setenv changes it for the whole process; tzset at the end makes
    // the restored value take effect for later tests.
    const std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    setenv("TZ", "UTC", 1);
    const Cert utc(fixtures::der("rsa-sha256"));
    EXPECT_EQ(utc.notbefore(), "2020年10月13日 00时00分00秒");
    EXPECT_EQ(Cert::convertBytesToDate("20201013000000Z"), "2020年10月13日 00时00分00秒");
    setenv("TZ", saved.c_str(), 1);
    tzset();
}

TEST(Cert, ConvertBytesToDate) {
    // The text is read as YYYYMMDDHHMMSSZ in UTC and printed in local time, here eight hours
    // ahead, so 23:59:59 on 31 December 2099 rolls over into 2100.
    EXPECT_EQ(Cert::convertBytesToDate("20201013000000Z"), "2020年10月13日 08时00分00秒");
    EXPECT_EQ(Cert::convertBytesToDate("20991231235959Z"), "2100年01月01日 07时59分59秒");
    // Rejected in turn: empty text, thirteen digits, no trailing Z, a non-digit, 31 February,
    // month 13 and the twelve-digit UTCTime form.
    for (const char* bad : {"", "2020101300000Z", "20201013000000", "2020101300000xZ", "20200231000000Z",
                            "20201313000000Z", "201013000000Z"})
        EXPECT_EQ(Cert::convertBytesToDate(bad), "") << bad;
}

// setKeyIdAndlen copies at most 128 bytes and treats a negative length as none; the counting
// 200-byte source shows bytes 0 to 127 are kept in order.
TEST(Cert, KeyIdIsCopiedAndBounded) {
    std::uint8_t id[200];
    for (std::size_t i = 0; i < sizeof id; ++i)
        id[i] = static_cast<std::uint8_t>(i);
    Cert cert;
    cert.setKeyIdAndlen(id, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(cert.keyIdBytes().begin(), cert.keyIdBytes().end()),
              (std::vector<std::uint8_t>{0, 1, 2}));
    cert.setKeyIdAndlen(id, 200);
    EXPECT_EQ(cert.keyIdLen(), 128);
    EXPECT_EQ(cert.keyId()[127], 127);
    cert.setKeyIdAndlen(id, -1);
    EXPECT_EQ(cert.keyIdLen(), 0);
    cert.setKeyHandle(7);
    EXPECT_EQ(cert.keyHandle(), 7u);
}

} // namespace
} // namespace zav

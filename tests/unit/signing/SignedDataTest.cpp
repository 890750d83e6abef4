/*
 * Tests the SignedData encoding helpers with no token involved: the digest input for each signing
 * step, the conversion of raw SM2 r||s to DER, and attached and detached packets built around a
 * fixture certificate. Structure is checked by searching for expected byte runs. Correctness is
 * checked by having OpenSSL parse or verify the result, and rsaSign makes real signatures so the
 * packets verify end to end.
 */
#include "encoding/SignedData.h"

#include "SigningTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

namespace zav::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// PKCS#1 v1.5 signature of the content by a fixture key, made by OpenSSL itself.
Bytes rsaSign(const char* keyName, const EVP_MD* md, const Bytes& content) {
    const auto pem = readBytes(fixture(keyName));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key.get()), 1);
    std::size_t length = 0;
    // The first call, with a null buffer, only reports the largest length. The second writes the
    // signature and may lower length, hence the resize.
    EVP_DigestSign(ctx.get(), nullptr, &length, content.data(), content.size());
    Bytes signature(length);
    EXPECT_EQ(EVP_DigestSign(ctx.get(), signature.data(), &length, content.data(), content.size()), 1);
    signature.resize(length);
    return signature;
}

TEST(SignedData, DigestStepInputs) {
    const Bytes abc{'a', 'b', 'c'};
    struct Case {
        unsigned long step;
        std::size_t size;
        Bytes head;
    };
    // Each RSA step expects more bytes than its bare hash of 16, 20 or 32 bytes, and SM3 expects
    // only its 32-byte hash. An unknown step expects an empty result, and its empty head makes the
    // prefix check pass.
    const Case cases[] = {
        {kDigestStepMd5, 34, {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48}},
        {kDigestStepSha1, 35, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E}},
        {kDigestStepSha256, 51, {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86}},
        {kDigestStepSm3, 32, {0x66, 0xC7, 0xF0, 0xF4}}, // SM3("abc")
        {0x999, 0, {}},
    };
    for (const auto& c : cases) {
        const Bytes out = digestForSign(abc, c.step);
        EXPECT_EQ(out.size(), c.size) << c.step;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), out.begin())) << c.step;
    }
}

TEST(SignedData, Sm2SignatureIntegersAreMinimalDer) {
    struct Case {
        std::uint8_t r0, r1, s0, s1;
        Bytes head; // SEQUENCE header and r's INTEGER header
        std::size_t size;
    };
    // First case: r begins 9A, so it gains a leading 00 and takes 33 bytes; s begins 00 12, so it
    // drops the 00 and takes 31. That gives 2+33+2+31 = 68, or 0x44, and the SEQUENCE header
    // brings the total to 70. In the last case r drops two zero bytes to 30, and s keeps its 00
    // because 80 follows, so it stays at 32.
    const Case cases[] = {
        {0x9A, 0x01, 0x00, 0x12, {0x30, 0x44, 0x02, 0x21, 0x00, 0x9A}, 70}, // r gets a 00, s loses its 00
        {0x12, 0x01, 0x7F, 0x12, {0x30, 0x44, 0x02, 0x20, 0x12}, 70},
        {0x80, 0x01, 0x80, 0x12, {0x30, 0x46, 0x02, 0x21, 0x00, 0x80}, 72},
        {0x00, 0x00, 0x00, 0x80, {0x30, 0x42, 0x02, 0x1E, 0x01}, 68}, // r loses two, s keeps one 00
    };
    for (const auto& c : cases) {
        // All bytes are 01, except the first two bytes of r (at offset 0) and of s (at offset 32),
        // which are set per case.
        Bytes raw(64, 0x01);
        raw[0] = c.r0, raw[1] = c.r1, raw[32] = c.s0, raw[33] = c.s1;
        const auto der = sm2SignatureToDer(raw);
        ASSERT_TRUE(der);
        EXPECT_EQ(der->size(), c.size);
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), der->begin()));
        // OpenSSL reads it back to the same two numbers.
        const unsigned char* p = der->data();
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
            d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der->size())), ECDSA_SIG_free);
        ASSERT_TRUE(sig);
        Bytes r(32), s(32);
        // Padding back to 32 bytes restores the stripped zeros, so each half compares byte for
        // byte with raw.
        BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), r.data(), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), s.data(), 32);
        EXPECT_TRUE(std::equal(r.begin(), r.end(), raw.begin()));
        EXPECT_TRUE(std::equal(s.begin(), s.end(), raw.begin() + 32));
    }
    EXPECT_FALSE(sm2SignatureToDer(Bytes(63, 1)));
}

TEST(SignedData, AlgorithmIdentifiersAndSerial) {
    const Bytes cert = readBytes(fixture("rsa-sign.der"));
    // The signature is filler: only the encoding around it is checked, never its value.
    const Bytes signature(256, 0x5A);
    const auto sha256 = buildDetachedSignedData(signature, cert, DigestIndex::Sha256WithRsa);
    ASSERT_TRUE(sha256);
    // contains finds the run anywhere in the packet, so its position is not fixed.
    EXPECT_TRUE(contains(*sha256, {0x31, 0x0F, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                                   0x04, 0x02, 0x01, 0x05, 0x00}));
    // The 16-byte serial with its top bit set keeps its leading 00.
    EXPECT_TRUE(contains(*sha256, {0x02, 0x11, 0x00, 0x8A, 0x01, 0x02, 0x03}));

    const auto sm3 =
        buildDetachedSignedData(Bytes(70, 0x30), readBytes(fixture("sm2-sign.der")), DigestIndex::Sm3WithSm2);
    ASSERT_TRUE(sm3);
    EXPECT_TRUE(
        contains(*sm3, {0x30, 0x0C, 0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x11, 0x05, 0x00}));
    EXPECT_TRUE(
        contains(*sm3, {0x30, 0x0C, 0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D, 0x05, 0x00}));
}

TEST(SignedData, RsaSignedDataVerifiesWithOpenSsl) {
    const TempDir dir;
    // The content holds non-ASCII bytes, and -binary makes openssl take these bytes unchanged.
    const Bytes content{'P', 'e', 'l', 'l', 'u', 'x', ' ', 0xE4, 0xB8, 0xAD};
    const Bytes cert = readBytes(fixture("rsa-sign.der"));
    writeBytes(dir.path() / "content",
               std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    struct Case {
        DigestIndex index;
        const EVP_MD* md;
    };
    for (const auto& c :
         {Case{DigestIndex::Md5WithRsa, EVP_md5()}, Case{DigestIndex::Sha1WithRsa, EVP_sha1()},
          Case{DigestIndex::Sha256WithRsa, EVP_sha256()}}) {
        const Bytes signature = rsaSign("rsa-sign.key", c.md, content);
        // The same signature serves both forms, since it covers the content and not the packet.
        for (const bool attached : {false, true}) {
            const auto packet = attached ? buildAttachedSignedData(content, signature, cert, c.index)
                                         : buildDetachedSignedData(signature, cert, c.index);
            ASSERT_TRUE(packet);
            writeBytes(dir.path() / "p7",
                       std::string_view(reinterpret_cast<const char*>(packet->data()), packet->size()));
            // -noverify skips the certificate chain, yet openssl still checks the signature. A
            // detached packet gets its content through -content.
            const std::string verify = "openssl cms -verify -inform DER -binary -noverify -in " +
                                       quoted(dir.path() / "p7") + " -out " + quoted(dir.path() / "out") +
                                       (attached ? "" : " -content " + quoted(dir.path() / "content"));
            EXPECT_TRUE(run(verify)) << static_cast<int>(c.index) << " attached " << attached;
            EXPECT_EQ(readBytes(dir.path() / "out"), content);
        }
    }
}

TEST(SignedData, RefusesWhatIsNotACertificate) {
    const Bytes notACert{0x30, 0x03, 0x02, 0x01, 0x01};
    // A short DER value that is not a certificate, and an empty certificate, both give no packet.
    EXPECT_FALSE(buildDetachedSignedData(Bytes(256, 1), notACert, DigestIndex::Sha1WithRsa));
    EXPECT_FALSE(buildAttachedSignedData(Bytes{1}, Bytes(256, 1), {}, DigestIndex::Sha1WithRsa));
}

} // namespace
} // namespace zav::test

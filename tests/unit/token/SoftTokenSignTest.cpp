// softtoken signs for real: its signatures verify with OpenSSL against the certificates' public keys.
#include "TokenTestSupport.h"
#include "token/ObjectSearch.h"

#include <cstring>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <vector>

namespace zav::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The shared_ptr owns the key that X509_get_pubkey returns, so the key outlives the certificate
// freed here.
std::shared_ptr<EVP_PKEY> publicKeyOf(std::string_view pem) {
    std::unique_ptr<FILE, decltype(&fclose)> f(fopen(fixture(pem).c_str(), "r"), &fclose);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr),
                                                     &X509_free);
    return std::shared_ptr<EVP_PKEY>(X509_get_pubkey(cert.get()), &EVP_PKEY_free);
}

// The buffer starts at the largest digest size and is trimmed to the actual length, for example 32
// bytes for SM3 or SHA-256 and 20 for SHA-1.
Bytes digest(const EVP_MD* md, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    out.resize(length);
    return out;
}

// r || s back to the DER form OpenSSL verifies.
Bytes sm2Der(const Bytes& raw) {
    // The raw form is 64 bytes: r in the first 32 and s in the last 32. ECDSA_SIG_set0 takes
    // ownership of both BIGNUMs, which are freed along with sig.
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), 32, nullptr), BN_bin2bn(raw.data() + 32, 32, nullptr));
    unsigned char* out = nullptr;
    const int n = i2d_ECDSA_SIG(sig, &out);
    Bytes der(out, out + n);
    OPENSSL_free(out);
    ECDSA_SIG_free(sig);
    return der;
}

// With an SM2 identifier, a key context holding that identifier is attached before init, so the
// verified digest covers the identifier. Without one, OpenSSL builds its own context.
bool verifyMessage(EVP_PKEY* key, const EVP_MD* md, const Bytes& message, const Bytes& signature,
                   const char* sm2Id = nullptr) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    if (sm2Id) {
        pctx = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_CTX_set1_id(pctx, sm2Id, std::strlen(sm2Id));
        EVP_MD_CTX_set_pkey_ctx(ctx.get(), pctx);
    }
    const bool ok =
        EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_PKEY_CTX_free(pctx);
    return ok;
}

// SetUp configures an RSA pair with identifier 01 and an SM2 pair with identifier 02, logs in with
// the empty PIN and requires both keys to be listed.
class SoftTokenSign : public SoftTokenTest {
protected:
    void SetUp() override {
        useConfig(softtokenConfig({softtokenSlot("SIGNER", {certObject("01", "rsa.pem", "rsa.key"),
                                                            certObject("02", "sm2.pem", "sm2.key")})},
                                  extra()));
        ASSERT_EQ(open(), 0);
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(loginAndFindKeys("", keys_), 0);
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(keys_.size(), 2u);
    }
    // Subclasses override this to splice fault settings into the configuration before the module
    // opens.
    virtual std::string extra() const { return {}; }

    CK_FUNCTION_LIST_PTR f() const { return P11ModuleState().functions; }
    CK_SESSION_HANDLE session() const { return P11ModuleState().session; }
    // Keys come back in configured order, so index 0 is the RSA key and index 1 the SM2 key.
    CK_OBJECT_HANDLE rsaKey() const { return keys_[0].handle; }
    CK_OBJECT_HANDLE sm2Key() const { return keys_[1].handle; }

    CK_RV signInit(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        return f()->C_SignInit(session(), &mechanism, key);
    }
    // The service's call: one C_Sign into a 2048-byte area.
    CK_RV sign(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key, Bytes data, Bytes& signature) {
        if (const CK_RV rv = signInit(type, key); rv != CKR_OK)
            return rv;
        // The signature is resized to the length the module reports, or emptied on failure.
        signature.assign(2048, 0);
        CK_ULONG length = signature.size();
        const CK_RV rv = f()->C_Sign(session(), data.data(), data.size(), signature.data(), &length);
        signature.resize(rv == CKR_OK ? length : 0);
        return rv;
    }

    std::vector<private_key> keys_;
    // The NUL and 0xFF bytes make sure the data is handled as bytes, not as text.
    const Bytes message_{'a', 'b', 'c', 0x00, 0xFF, '\n'};
};

// digestInfoPrefix is prepended to the digest to build the input for raw CKM_RSA_PKCS.
struct RsaCase {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    const EVP_MD* (*md)();
    Bytes digestInfoPrefix;
};

class SoftTokenRsa : public SoftTokenSign, public ::testing::WithParamInterface<RsaCase> {};

TEST_P(SoftTokenRsa, HashingMechanismEqualsRawPkcs1OverTheDigestInfoAndVerifies) {
    const auto& c = GetParam();
    Bytes hashed;
    ASSERT_EQ(sign(c.mechanism, rsaKey(), message_, hashed), CKR_OK);
    // 256 bytes is the size of the RSA key's modulus.
    EXPECT_EQ(hashed.size(), 256u);
    EXPECT_TRUE(verifyMessage(publicKeyOf("rsa.pem").get(), c.md(), message_, hashed));

    Bytes digestInfo = c.digestInfoPrefix;
    const Bytes d = digest(c.md(), message_);
    digestInfo.insert(digestInfo.end(), d.begin(), d.end());
    Bytes raw;
    // Raw PKCS#1 over prefix plus digest must match the hashing mechanism byte for byte.
    ASSERT_EQ(sign(CKM_RSA_PKCS, rsaKey(), digestInfo, raw), CKR_OK);
    EXPECT_EQ(raw, hashed); // PKCS#1 v1.5 is deterministic
}

INSTANTIATE_TEST_SUITE_P(Digests, SoftTokenRsa,
                         ::testing::Values(RsaCase{"Md5",
                                                   CKM_MD5_RSA_PKCS,
                                                   EVP_md5,
                                                   {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                                    0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10}},
                                           RsaCase{"Sha1",
                                                   CKM_SHA1_RSA_PKCS,
                                                   EVP_sha1,
                                                   {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03,
                                                    0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
                                           RsaCase{"Sha256",
                                                   CKM_SHA256_RSA_PKCS,
                                                   EVP_sha256,
                                                   {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48,
                                                    0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04,
                                                    0x20}}),
                         caseName);

// The signature is the raw 64-byte r||s form. It verifies with the default identifier and fails
// with any other, which shows the identifier enters the hash.
TEST_F(SoftTokenSign, Sm2WithSm3HashesTheDefaultIdentifier) {
    Bytes signature;
    ASSERT_EQ(sign(CKM_VENDOR_SM2_SM3, sm2Key(), message_, signature), CKR_OK);
    ASSERT_EQ(signature.size(), 64u);
    const auto key = publicKeyOf("sm2.pem");
    EXPECT_TRUE(verifyMessage(key.get(), EVP_sm3(), message_, sm2Der(signature), kSm2DefaultId));
    EXPECT_FALSE(verifyMessage(key.get(), EVP_sm3(), message_, sm2Der(signature), "other identifier"));
}

// CKM_VENDOR_SM2 signs the given 32-byte digest as is, so EVP_PKEY_verify checks it against that
// digest without hashing again.
TEST_F(SoftTokenSign, Sm2OverAGivenDigestVerifiesAgainstThatDigest) {
    const Bytes e = digest(EVP_sm3(), message_);
    Bytes signature;
    ASSERT_EQ(sign(CKM_VENDOR_SM2, sm2Key(), e, signature), CKR_OK);
    ASSERT_EQ(signature.size(), 64u);
    const auto key = publicKeyOf("sm2.pem");
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    const Bytes der = sm2Der(signature);
    ASSERT_EQ(EVP_PKEY_verify_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_verify(ctx.get(), der.data(), der.size(), e.data(), e.size()), 1);
}

// A null output returns the needed 64 bytes, and a 10-byte buffer returns CKR_BUFFER_TOO_SMALL
// with 64. Neither ends the operation, but a completed signature does, so the next call is not
// initialised.
TEST_F(SoftTokenSign, LengthQueryAndShortBufferKeepTheOperation) {
    ASSERT_EQ(signInit(CKM_VENDOR_SM2_SM3, sm2Key()), CKR_OK);
    Bytes data = message_;
    CK_ULONG length = 0;
    ASSERT_EQ(f()->C_Sign(session(), data.data(), data.size(), nullptr, &length), CKR_OK);
    EXPECT_EQ(length, 64u);
    Bytes signature(10);
    length = signature.size();
    ASSERT_EQ(f()->C_Sign(session(), data.data(), data.size(), signature.data(), &length),
              CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 64u);
    signature.resize(64);
    ASSERT_EQ(f()->C_Sign(session(), data.data(), data.size(), signature.data(), &length), CKR_OK);
    EXPECT_EQ(f()->C_Sign(session(), data.data(), data.size(), signature.data(), &length),
              CKR_OPERATION_NOT_INITIALIZED);
}

struct RefusalCase {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    bool sm2Key;
    std::size_t dataLength;
    CK_RV result;
};

class SoftTokenRefusal : public SoftTokenSign, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SoftTokenRefusal, RefusesWithTheFittingCode) {
    const auto& c = GetParam();
    Bytes signature;
    EXPECT_EQ(sign(c.mechanism, c.sm2Key ? sm2Key() : rsaKey(), Bytes(c.dataLength, 0x11), signature),
              c.result);
}

// For the 256-byte RSA key, raw PKCS#1 v1.5 takes at most 256 - 11 = 245 bytes, so 246 is the
// first length refused. The SM2 digest must be 32 bytes, so 31 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, SoftTokenRefusal,
    ::testing::Values(
        RefusalCase{"RsaMechanismOnSm2Key", CKM_SHA256_RSA_PKCS, true, 10, CKR_KEY_TYPE_INCONSISTENT},
        RefusalCase{"Sm2MechanismOnRsaKey", CKM_VENDOR_SM2_SM3, false, 10, CKR_KEY_TYPE_INCONSISTENT},
        RefusalCase{"UnknownMechanism", CKM_SHA512_RSA_PKCS, false, 10, CKR_MECHANISM_INVALID},
        RefusalCase{"RawRsaInputTooLong", CKM_RSA_PKCS, false, 246, CKR_DATA_LEN_RANGE},
        RefusalCase{"Sm2DigestNot32Bytes", CKM_VENDOR_SM2, true, 31, CKR_DATA_LEN_RANGE}),
    caseName);

TEST_F(SoftTokenSign, NoSigningWithoutLogin) {
    // After logout the private key can no longer be used, so signing cannot start.
    f()->C_Logout(session());
    EXPECT_EQ(signInit(CKM_SHA256_RSA_PKCS, rsaKey()), CKR_USER_NOT_LOGGED_IN);
}

class SoftTokenSignInitFault : public SoftTokenSign {
    // C_SignInit fails with 5, and sign returns that code before C_Sign is called.
    std::string extra() const override { return R"("faults":{"C_SignInit":"0x5"})"; }
};
TEST_F(SoftTokenSignInitFault, FailsWithTheGivenCode) {
    Bytes signature;
    EXPECT_EQ(sign(CKM_SHA256_RSA_PKCS, rsaKey(), message_, signature), 0x5u);
}

class SoftTokenSignFault : public SoftTokenSign {
    std::string extra() const override { return R"("faults":{"C_Sign":"0x30"})"; }
};
TEST_F(SoftTokenSignFault, FailsWithTheGivenCodeAndEndsTheOperation) {
    Bytes signature;
    EXPECT_EQ(sign(CKM_SHA256_RSA_PKCS, rsaKey(), message_, signature), 0x30u);
    // A new C_SignInit succeeds, so the failing C_Sign ended the operation.
    EXPECT_EQ(signInit(CKM_SHA256_RSA_PKCS, rsaKey()), CKR_OK);
}

} // namespace
} // namespace zav::test

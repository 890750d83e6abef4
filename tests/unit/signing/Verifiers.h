#pragma once

// Checks of the signatures the engine answers: openssl's command line where it can, OpenSSL's library for
// SM2 signatures over SM3 with Z, which its CMS code does not compute.
#include "SigningTestSupport.h"
#include "Utils/Base64.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace zav::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes fromBase64(const std::string& text) {
    const auto decoded = base64Decode(text);
    return decoded ? Bytes(decoded->begin(), decoded->end()) : Bytes{};
}

inline std::string_view asText(const Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// `openssl cms -verify` of a SignedData; with content for a detached one. Returns the content it found.
inline std::optional<Bytes> cmsVerify(const TempDir& dir, const Bytes& signedData,
                                      std::optional<std::string_view> detachedContent) {
    writeBytes(dir.path() / "p7.der", asText(signedData));
    std::string command = "openssl cms -verify -inform DER -binary -noverify -in " +
                          quoted(dir.path() / "p7.der") + " -out " + quoted(dir.path() / "p7.out");
    if (detachedContent) {
        writeBytes(dir.path() / "p7.content", *detachedContent);
        command += " -content " + quoted(dir.path() / "p7.content");
    }
    if (!run(command))
        return std::nullopt;
    return readBytes(dir.path() / "p7.out");
}

// `openssl dgst -verify` of a raw RSA signature with the certificate's public key.
inline bool rsaRawVerify(const TempDir& dir, const std::string& digest, const fs::path& certPem,
                         const Bytes& signature, std::string_view content) {
    writeBytes(dir.path() / "raw.sig", asText(signature));
    writeBytes(dir.path() / "raw.content", content);
    return run("openssl x509 -in " + quoted(certPem) + " -pubkey -noout -out " +
               quoted(dir.path() / "pub.pem")) &&
           run("openssl dgst -" + digest + " -verify " + quoted(dir.path() / "pub.pem") + " -signature " +
               quoted(dir.path() / "raw.sig") + " " + quoted(dir.path() / "raw.content"));
}

// SM2 with SM3 over the message and Z of the identifier 1234567812345678.
inline bool sm2VerifyWithZ(const Bytes& certDer, const Bytes& derSignature, std::string_view message) {
    const unsigned char* p = certDer.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(certDer.size())),
                                                     X509_free);
    if (!cert)
        return false;
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                     EVP_PKEY_CTX_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    static constexpr char id[] = "1234567812345678";
    if (!pctx || EVP_PKEY_CTX_set1_id(pctx.get(), id, 16) != 1)
        return false;
    EVP_MD_CTX_set_pkey_ctx(ctx.get(), pctx.get());
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sm3(), nullptr, key) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), derSignature.data(), derSignature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The signature value (encryptedDigest) of the one signer of a SignedData.
inline Bytes signerSignature(const Bytes& signedData) {
    const unsigned char* p = signedData.data();
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(
        d2i_PKCS7(nullptr, &p, static_cast<long>(signedData.size())), PKCS7_free);
    if (!p7 || !PKCS7_type_is_signed(p7.get()))
        return {};
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
    if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) != 1)
        return {};
    const ASN1_OCTET_STRING* value = sk_PKCS7_SIGNER_INFO_value(signers, 0)->enc_digest;
    return Bytes(value->data, value->data + value->length);
}

} // namespace zav::test

/*
 * Signs with a token's private keys for the mechanisms C_Sign accepts. sign first checks the
 * mechanism against the key's kind. It sends RSA mechanisms to rsaRaw or digestSign, whose output
 * is the final signature. It sends SM2 mechanisms to sm2OverDigest, or to digestSign with the
 * default SM2 identifier. OpenSSL returns SM2 signatures as DER, so toRawSm2 rewrites them as a
 * fixed 64-byte r followed by s, the same length signatureLength reports for SM2 keys.
 */
#include "SoftToken.h"

#include <cstring>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>

namespace softtoken {
namespace {

// Size in bytes of one SM2 signature component, and of the digest CKM_VENDOR_SM2 expects.
constexpr std::size_t kSm2Half = 32;

using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using EcSig = std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)>;

// PKCS#1 v1.5 block over the caller's DigestInfo, unchanged.
CK_RV rsaRaw(EVP_PKEY* key, const Bytes& input, Bytes& out) {
    // PKCS#1 v1.5 padding takes at least 11 bytes, so a 2048-bit key (256 bytes) accepts at most
    // 245 bytes of input.
    const auto size = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    if (input.size() + 11 > size)
        return CKR_DATA_LEN_RANGE;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
    // out is sized to the modulus length, the largest the signature can be, and then trimmed to
    // the length OpenSSL reports.
    std::size_t length = size;
    out.assign(size, 0);
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_sign(ctx.get(), out.data(), &length, input.data(), input.size()) != 1)
        return CKR_FUNCTION_FAILED;
    out.resize(length);
    return CKR_OK;
}

// Digest and sign in one go; for SM2 the Z value of `sm2Id` is hashed in first.
CK_RV digestSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& input, Bytes& out, const char* sm2Id) {
    MdCtx mdCtx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!mdCtx)
        return CKR_HOST_MEMORY;
    EVP_PKEY_CTX* raw = nullptr;
    // The identifier has to be on the key context before EVP_DigestSignInit, so the Z value hashed
    // in uses it.
    if (sm2Id) {
        PkeyCtx pctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
        if (!pctx || EVP_PKEY_CTX_set1_id(pctx.get(), sm2Id, std::strlen(sm2Id)) <= 0)
            return CKR_FUNCTION_FAILED;
        EVP_MD_CTX_set_pkey_ctx(mdCtx.get(), pctx.get()); // the md context does not own it
        // Released only after the calls that can fail, so the early return above still frees it;
        // owned then frees it when the function returns.
        raw = pctx.release();
    }
    const PkeyCtx owned(raw, &EVP_PKEY_CTX_free);
    // The first EVP_DigestSign with a null buffer only reports the maximum length. The second call
    // signs, and out is trimmed to the real size because DER SM2 signatures vary in length.
    std::size_t length = 0;
    if (EVP_DigestSignInit(mdCtx.get(), nullptr, md, nullptr, key) != 1 ||
        EVP_DigestSign(mdCtx.get(), nullptr, &length, input.data(), input.size()) != 1)
        return CKR_FUNCTION_FAILED;
    out.assign(length, 0);
    if (EVP_DigestSign(mdCtx.get(), out.data(), &length, input.data(), input.size()) != 1)
        return CKR_FUNCTION_FAILED;
    out.resize(length);
    return CKR_OK;
}

// SM2 over a digest the caller made.
CK_RV sm2OverDigest(EVP_PKEY* key, const Bytes& digest, Bytes& out) {
    // The input must already be a 32-byte digest; any other length is refused before OpenSSL is
    // called.
    if (digest.size() != kSm2Half)
        return CKR_DATA_LEN_RANGE;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
    std::size_t length = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1)
        return CKR_FUNCTION_FAILED;
    out.assign(length, 0);
    if (EVP_PKEY_sign(ctx.get(), out.data(), &length, digest.data(), digest.size()) != 1)
        return CKR_FUNCTION_FAILED;
    out.resize(length);
    return CKR_OK;
}

// DER SEQUENCE { r, s } -> r || s, 32 bytes each.
CK_RV toRawSm2(const Bytes& der, Bytes& out) {
    const unsigned char* p = der.data();
    EcSig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())), &ECDSA_SIG_free);
    if (!sig)
        return CKR_FUNCTION_FAILED;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    out.assign(2 * kSm2Half, 0);
    // BN_bn2binpad left-pads with zeros, so a 31-byte r gets one leading zero byte; it returns -1
    // when a value does not fit in 32 bytes.
    if (BN_bn2binpad(r, out.data(), kSm2Half) < 0 || BN_bn2binpad(s, out.data() + kSm2Half, kSm2Half) < 0)
        return CKR_FUNCTION_FAILED;
    return CKR_OK;
}

} // namespace

bool mechanismSupported(CK_MECHANISM_TYPE mechanism) {
    switch (mechanism) {
    case CKM_RSA_PKCS:
    case CKM_MD5_RSA_PKCS:
    case CKM_SHA1_RSA_PKCS:
    case CKM_SHA256_RSA_PKCS:
    case zav::CKM_VENDOR_SM2:
    case zav::CKM_VENDOR_SM2_SM3:
        return true;
    default:
        return false;
    }
}

bool mechanismFitsKey(CK_MECHANISM_TYPE mechanism, KeyKind kind) {
    // SM2 mechanisms need an SM2 key, and every other supported mechanism needs an RSA key; an
    // unsupported mechanism gives false whatever the key.
    const bool sm2 = mechanism == zav::CKM_VENDOR_SM2 || mechanism == zav::CKM_VENDOR_SM2_SM3;
    return mechanismSupported(mechanism) && kind == (sm2 ? KeyKind::Sm2 : KeyKind::Rsa);
}

// SM2 signatures are always returned as raw r||s, 64 bytes. RSA signatures are the modulus size,
// for example 256 for a 2048-bit key, and the length is 0 when there is no key.
std::size_t signatureLength(const Object& key) {
    if (key.kind == KeyKind::Sm2)
        return 2 * kSm2Half;
    return key.key ? static_cast<std::size_t>(EVP_PKEY_get_size(key.key.get())) : 0;
}

CK_RV sign(const Object& key, CK_MECHANISM_TYPE mechanism, const Bytes& input, Bytes& signature) {
    EVP_PKEY* pkey = key.key.get();
    // An unsupported mechanism also fails this check, so it is reported as
    // CKR_KEY_TYPE_INCONSISTENT.
    if (!pkey || !mechanismFitsKey(mechanism, key.kind))
        return CKR_KEY_TYPE_INCONSISTENT;
    Bytes der;
    CK_RV rv = CKR_OK;
    switch (mechanism) {
    case CKM_RSA_PKCS:
        // For CKM_RSA_PKCS the input is the caller's DigestInfo; the three hash mechanisms below
        // take the message and hash it themselves.
        return rsaRaw(pkey, input, signature);
    case CKM_MD5_RSA_PKCS:
        return digestSign(pkey, EVP_md5(), input, signature, nullptr);
    case CKM_SHA1_RSA_PKCS:
        return digestSign(pkey, EVP_sha1(), input, signature, nullptr);
    case CKM_SHA256_RSA_PKCS:
        return digestSign(pkey, EVP_sha256(), input, signature, nullptr);
    case zav::CKM_VENDOR_SM2:
        rv = sm2OverDigest(pkey, input, der);
        break;
    case zav::CKM_VENDOR_SM2_SM3:
        rv = digestSign(pkey, EVP_sm3(), input, der, zav::kSm2DefaultId);
        break;
    default:
        return CKR_MECHANISM_INVALID;
    }
    // Only the SM2 cases reach this line; their DER output is converted, and a failed sign keeps
    // its own result.
    return rv == CKR_OK ? toRawSm2(der, signature) : rv;
}

} // namespace softtoken

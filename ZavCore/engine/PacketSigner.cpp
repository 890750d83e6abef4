/*
 * Signs with a key of the open token module and returns the result as Base64. algorithmOf maps a
 * digest index to two mechanisms: for text the token hashes and signs, and for files the digest is
 * computed here and the token only signs it. tokenSign runs on the module's current session, and
 * signatureValue turns a 64-byte SM2 result into DER. The SignedData builders and base64Encode
 * then make the answer, so the module must stay open across each call.
 */
#include "PacketSigner.h"

#include "Utils/Base64.h"
#include "token/P11Module.h"
#include "token/Pkcs11.h"

#include <array>
#include <vector>

namespace zav {
namespace {

// textMechanism digests and signs in one step, fileMechanism signs input that is already digested,
// and digestStep tells digestForSign which digest to compute.
struct Algorithm {
    CK_MECHANISM_TYPE textMechanism;
    unsigned long digestStep;
    CK_MECHANISM_TYPE fileMechanism;
};

Algorithm algorithmOf(DigestIndex index) {
    switch (index) {
    case DigestIndex::Md5WithRsa:
        return {CKM_MD5_RSA_PKCS, kDigestStepMd5, CKM_RSA_PKCS};
    case DigestIndex::Sha1WithRsa:
        return {CKM_SHA1_RSA_PKCS, kDigestStepSha1, CKM_RSA_PKCS};
    case DigestIndex::Sha256WithRsa:
        return {CKM_SHA256_RSA_PKCS, kDigestStepSha256, CKM_RSA_PKCS};
    case DigestIndex::Sm3WithSm2:
        return {CKM_VENDOR_SM2_SM3, kDigestStepSm3, CKM_VENDOR_SM2};
    }
    // Reached only for a value outside the four enumerators, which gets the SHA-1 with RSA choice.
    return {CKM_SHA1_RSA_PKCS, kDigestStepSha1, CKM_RSA_PKCS};
}

// The token's signature over the input, in the 2048-byte area the modules are given.
std::optional<std::vector<std::uint8_t>> tokenSign(CK_MECHANISM_TYPE mechanism, std::uint64_t keyHandle,
                                                   std::span<const std::uint8_t> input) {
    const auto& state = P11ModuleState();
    // Without a function list the call fails before any token call.
    if (!state.functions)
        return std::nullopt;
    CK_MECHANISM m{mechanism, nullptr, 0};
    // The mechanism has no parameter, and C_SignInit must succeed on this session before C_Sign.
    if (state.functions->C_SignInit(state.session, &m, keyHandle) != CKR_OK)
        return std::nullopt;
    std::vector<std::uint8_t> area(2048);
    // length goes in as the area size and comes back as the signature length; a reported length
    // above 2048 counts as failure.
    CK_ULONG length = area.size();
    if (state.functions->C_Sign(state.session, const_cast<CK_BYTE_PTR>(input.data()), input.size(),
                                area.data(), &length) != CKR_OK ||
        length > area.size())
        return std::nullopt;
    area.resize(length);
    return area;
}

// A 64-byte SM2 result becomes its DER form; anything else is used as the token gave it.
std::optional<std::vector<std::uint8_t>> signatureValue(DigestIndex index, std::vector<std::uint8_t> raw) {
    // A 64-byte SM2 result is converted; SM2 results of other lengths and every RSA result pass
    // unchanged.
    if (index == DigestIndex::Sm3WithSm2 && raw.size() == 64)
        return sm2SignatureToDer(raw);
    return raw;
}

} // namespace

std::optional<std::string> signPlainPacket(std::span<const std::uint8_t> text,
                                           std::span<const std::uint8_t> cert, DigestIndex index,
                                           std::uint64_t keyHandle, int packetMode) {
    auto raw = tokenSign(algorithmOf(index).textMechanism, keyHandle, text);
    if (!raw)
        return std::nullopt;
    const auto signature = signatureValue(index, std::move(*raw));
    if (!signature)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> packet;
    // Mode 0 answers the bare signature, 1 includes the text in the SignedData and 2 leaves it
    // out.
    switch (packetMode) {
    case 0:
        packet = *signature;
        break;
    case 1:
        packet = buildAttachedSignedData(text, *signature, cert, index);
        break;
    case 2:
        packet = buildDetachedSignedData(*signature, cert, index);
        break;
    default:
        // An unknown mode answers an empty string rather than nothing, after the token has already
        // signed, so the caller counts it as success with no text.
        return std::string();
    }
    if (!packet)
        return std::nullopt;
    return base64Encode(*packet);
}

std::optional<std::string> signFileDetached(std::span<const std::uint8_t> file,
                                            std::span<const std::uint8_t> cert, DigestIndex index,
                                            std::uint64_t keyHandle) {
    const Algorithm algorithm = algorithmOf(index);
    // The whole file is digested here, and only the digest goes to the token.
    const auto digest = digestForSign(file, algorithm.digestStep);
    auto raw = tokenSign(algorithm.fileMechanism, keyHandle, digest);
    if (!raw)
        return std::nullopt;
    const auto signature = signatureValue(index, std::move(*raw));
    if (!signature)
        return std::nullopt;
    const auto packet = buildDetachedSignedData(*signature, cert, index);
    if (!packet)
        return std::nullopt;
    return base64Encode(*packet);
}

} // namespace zav

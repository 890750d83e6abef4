/*
 * Signs text and files with the token. Each public method checks its parameters and calls one of
 * two signing cores. Both cores use openModuleAndPairSigner to open a module, read its
 * certificates, choose the signer by DN query and signMode_, log in and pair the key. They then
 * pass the bytes to PacketSigner. A P11ModuleCloser lives until each core returns, and
 * signatureAnswer turns the signer's result into the answer and errorCode_.
 */
#include "MorvathPellux.h"
#include "PacketSigner.h"
#include "Utils/MappedFile.h"
#include "Utils/TextUtils.h"
#include "cert/Cert.h"
#include "protocol/ErrorTable.h"
#include "token/MorvathConfig.h"
#include "token/ObjectSearch.h"
#include "token/P11Module.h"

#include <vector>

namespace zav {
namespace {

// Room for the certificates of one token, end to end.
constexpr std::size_t kCertificateArea = 40960;

// Digest index from the certificate's algorithm and the digest property: an RSA certificate never
// signs with SM3, an SM2 certificate always does.
DigestIndex digestIndexFor(const Cert& cert, std::int32_t hashAlg) {
    // An alg of 1 marks an SM2 certificate, and hashAlg is then ignored.
    if (cert.alg() == 1)
        return DigestIndex::Sm3WithSm2;
    // hashAlg 3 gives MD5 and 4 gives SHA-256; every other value, including the default 1, gives
    // SHA-1.
    switch (hashAlg) {
    case 3:
        return DigestIndex::Md5WithRsa;
    case 4:
        return DigestIndex::Sha256WithRsa;
    default:
        return DigestIndex::Sha1WithRsa;
    }
}

} // namespace

// Once a signer is chosen, selSignCert_ keeps it even when login or key pairing fails afterwards.
CertPtr MorvathPellux::openModuleAndPairSigner(std::string_view query) {
    const auto modules = MorvathConfig::searchFileInDir(MorvathConfig::moduleSearchDirs());
    // Unlike discovery, an empty search here reports NoKeyDriver.
    if (!modules || modules->empty()) {
        errorCode_ = err::NoKeyDriver;
        return nullptr;
    }
    bool opened = false;
    std::size_t visited = 0;
    for (const auto& [vendor, path] : *modules) {
        const bool last = ++visited == modules->size();
        unsigned char serial[32] = {};
        // The break leaves this module open for the caller; a module that fails to open is closed
        // before the next one is tried.
        if (openP11Module(path.c_str(), serial, sizeof serial) == 0) {
            opened = true;
            break;
        }
        closeP11Module();
        if (last)
            break;
    }
    if (!opened) {
        errorCode_ = err::KeyNotFound;
        return nullptr;
    }

    std::vector<std::uint8_t> area(kCertificateArea);
    std::uint64_t lengths[kMaxCertificates] = {};
    private_key records[kMaxCertificates];
    const std::int32_t count = findCertsPacked(area.data(), area.size(), lengths, records);
    if (count <= 0) {
        errorCode_ = err::CertNotFound;
        return nullptr;
    }
    // Replaces certArr_ with this module's certificates before the choice.
    certArr_ = Cert::transformKeyCertList(area.data(), count, lengths, records);

    // May ask the chooser when several certificates qualify; a declined choice gives CertNotFound.
    selSignCert_ = filterCertWithDnAndSignMode(certArr_, query, signMode_);
    if (!selSignCert_) {
        errorCode_ = err::CertNotFound;
        return nullptr;
    }

    std::vector<private_key> keys;
    // Only a LoginFailed answer stops here; any other answer goes on to pairing with whatever keys
    // were found.
    if (loginAndFindKeys("", keys) == err::LoginFailed) {
        errorCode_ = err::LoginFailed;
        return nullptr;
    }
    // On success the signer holds the matched key's handle, which the signing step passes to the
    // token.
    if (!privateKeyMatchKeyCountWithCert(keys.data(), static_cast<std::int32_t>(keys.size()),
                                         selSignCert_.get())) {
        errorCode_ = err::NoMatchingPrivateKey;
        return nullptr;
    }
    return selSignCert_;
}

std::string MorvathPellux::signWithPlainPacketModeAndDN(std::string_view text, int packetMode,
                                                        std::string_view query) {
    // Checked before the module is touched, so an empty text never reaches the token.
    if (isNull(text)) {
        errorCode_ = err::EmptyParameter;
        return {};
    }
    // Declared before the module opens, so it is destroyed on every return below, including
    // failures inside openModuleAndPairSigner.
    const P11ModuleCloser closer;
    const CertPtr signer = openModuleAndPairSigner(query);
    if (!signer)
        return {};
    // The text is encoded only after login, and a failed encoding reports EmptyParameter.
    const auto bytes = encodeText(text, textEncoding_);
    if (!bytes) {
        errorCode_ = err::EmptyParameter;
        return {};
    }
    return signatureAnswer(signPlainPacket(asByteSpan(*bytes), signer->derData(),
                                           digestIndexFor(*signer, hashAlg_), signer->keyHandle(),
                                           packetMode));
}

std::string MorvathPellux::detachedSignWithFilePathAndDN(std::string_view path, std::string_view query) {
    if (isNull(path)) {
        errorCode_ = err::EmptyParameter;
        return {};
    }
    const P11ModuleCloser closer;
    const CertPtr signer = openModuleAndPairSigner(query);
    if (!signer)
        return {};
    // Read only now: a missing file is reported after the user was asked for the PIN.
    const auto file = MappedFile::open(std::string(path));
    if (!file) {
        errorCode_ = err::FileUnreadable;
        return {};
    }
    return signatureAnswer(signFileDetached(file->bytes(), signer->derData(),
                                            digestIndexFor(*signer, hashAlg_), signer->keyHandle()));
}

// Nothing from the signer becomes "" with SignFailed, while any text, even "", is Ok.
std::string MorvathPellux::signatureAnswer(std::optional<std::string> signature) {
    errorCode_ = signature ? err::Ok : err::SignFailed;
    return signature.value_or("");
}

// The one parameter is the DN query; the signed text is plainText_, set earlier through
// PXSetProperty.
std::string MorvathPellux::signStoredPlainText(const Params& params, int packetMode) {
    const auto p = textParams(params, 1);
    if (!p) {
        errorCode_ = err::InvalidParameters;
        return {};
    }
    return signWithPlainPacketModeAndDN(plainText_, packetMode, (*p)[0]);
}

std::string MorvathPellux::PXRawSign(const Params& params) {
    return signStoredPlainText(params, 0);
}
std::string MorvathPellux::PXAttachedSign(const Params& params) {
    return signStoredPlainText(params, 1);
}
std::string MorvathPellux::PXDetachedSign(const Params& params) {
    return signStoredPlainText(params, 2);
}

// The parameters are the DN query, then the text, which is always signed as a detached packet.
std::string MorvathPellux::PXSignDetachedWithText(const Params& params) {
    const auto p = textParams(params, 2);
    if (!p) {
        errorCode_ = err::InvalidParameters;
        return {};
    }
    return signWithPlainPacketModeAndDN((*p)[1], 2, (*p)[0]);
}

// The parameters are the DN query, then the file path; the file is signed detached, by digest.
std::string MorvathPellux::PXDetachedSignBigFile(const Params& params) {
    const auto p = textParams(params, 2);
    if (!p) {
        errorCode_ = err::InvalidParameters;
        return {};
    }
    return detachedSignWithFilePathAndDN((*p)[1], (*p)[0]);
}

} // namespace zav

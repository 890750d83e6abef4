#pragma once

#include "CertificateChooser.h"
#include "Params.h"
#include "Utils/TextEncoding.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

class Cert;
using CertPtr = std::shared_ptr<Cert>;
struct ErrorEntry;
struct private_key;

// The engine: executes the web methods, one request at a time, on the main thread.
class MorvathPellux {
public:
    MorvathPellux();
    ~MorvathPellux();
    MorvathPellux(const MorvathPellux&) = delete;
    MorvathPellux& operator=(const MorvathPellux&) = delete;

    // Turns the bytes of one request into exactly one answer text.
    std::string excuteAndLen(const void* data, std::size_t length);
    std::string excuteAndLen(std::string_view message) {
        return excuteAndLen(message.data(), message.size());
    }

    // Web methods: each sets errorCode on its paths and returns the result text ("" for none).
    std::string PXGetVersion(const Params& params);
    std::string PXBase64Encode(const Params& params);
    std::string PXBase64Decode(const Params& params);
    std::string PXHashAndBase64Encode(const Params& params);
    std::string PXSignDetachedWithText(const Params& params);
    std::string PXDetachedSign(const Params& params);
    std::string PXAttachedSign(const Params& params);
    std::string PXRawSign(const Params& params);
    std::string PXDetachedSignBigFile(const Params& params);
    std::string PXGetSignerCertInfo(const Params& params);
    std::string PXGetReciptCertInfo(const Params& params);
    std::string PXGetCertExtension(const Params& params);
    std::string PXIsCertExists(const Params& params);
    std::string PXEnumCertsDNByIssers(const Params& params);
    std::string PXSetProperty(const Params& params);
    std::string PXGetProperty(const Params& params);
    std::string PXGetHostMAC(const Params& params);
    std::string PXGetDeviceNumber(const Params& params);

    // Certificate discovery and the choice of the signing certificate.
    bool initUSBKeyAndGetCerts();
    static std::vector<CertPtr> getCertListFromWithAlg(const std::vector<CertPtr>& list, std::int32_t alg);
    std::vector<CertPtr> filterCertWithDn(const std::vector<CertPtr>& list, std::string_view query) const;
    std::string filterCertWithIssuer(const std::vector<CertPtr>& list, std::string_view query) const;
    CertPtr filterCertWithDnAndSignMode(const std::vector<CertPtr>& list,
                                        std::optional<std::string_view> query, std::int64_t mode);
    static bool privateKeyMatchKeyCountWithCert(const private_key* keys, std::int32_t count, Cert* cert);
    bool isExistCertWithDn(std::string_view query) const;

    // Signing cores: a Base64 signature, or "" with errorCode set.
    std::string signWithPlainPacketModeAndDN(std::string_view text, int packetMode, std::string_view query);
    std::string detachedSignWithFilePathAndDN(std::string_view path, std::string_view query);

    // Error state.
    static std::span<const ErrorEntry> errorMsgDictionary();
    std::string_view errorMsg() const; // the table's message for errorCode
    std::int32_t errorCode() const { return errorCode_; }
    void setErrorCode(std::int32_t code) { errorCode_ = code; }
    std::int32_t errorNum() const { return errorNum_; }
    void setErrorNum(std::int32_t n) { errorNum_ = n; }
    void setErrorMsg(std::string msg) { errorMsg_ = std::move(msg); }

    // Properties and state.
    std::int32_t serverMode() const { return serverMode_; }
    void setServerMode(std::int32_t v) { serverMode_ = v; }
    std::int32_t maxCompSize() const { return maxCompSize_; }
    void setMaxCompSize(std::int32_t v) { maxCompSize_ = v; }
    std::int32_t hashAlg() const { return hashAlg_; }
    void setHashAlg(std::int32_t v) { hashAlg_ = v; }
    std::int32_t symmetryAlg() const { return symmetryAlg_; }
    void setSymmetryAlg(std::int32_t v) { symmetryAlg_ = v; }
    const std::string& dnSpliter() const { return dnSpliter_; }
    void setDnSpliter(std::string v) { dnSpliter_ = std::move(v); }
    std::int64_t signMode() const { return signMode_; }
    void setSignMode(std::int64_t v) { signMode_ = v; }
    TextEncoding textEncoding() const { return textEncoding_; }
    void setTextEncoding(TextEncoding v) { textEncoding_ = v; }
    const std::optional<std::string>& cpyRightInfo() const { return cpyRightInfo_; }
    void setCpyRightInfo(std::optional<std::string> v) { cpyRightInfo_ = std::move(v); }
    const std::string& plainText() const { return plainText_; }
    void setPlainText(std::string v) { plainText_ = std::move(v); }
    const std::vector<CertPtr>& certArr() const { return certArr_; }
    void setCertArr(std::vector<CertPtr> v);
    const CertPtr& selSignCert() const { return selSignCert_; }
    void setSelSignCert(CertPtr v);
    const std::optional<std::string>& certKeyLabel() const { return certKeyLabel_; }
    void setCertKeyLabel(std::optional<std::string> v) { certKeyLabel_ = std::move(v); }
    const std::optional<std::string>& certHashType() const { return certHashType_; }
    void setCertHashType(std::optional<std::string> v) { certHashType_ = std::move(v); }
    const std::optional<std::int64_t>& certKeyLength() const { return certKeyLength_; }
    void setCertKeyLength(std::optional<std::int64_t> v) { certKeyLength_ = v; }

    // The window that picks one of several signing certificates.
    void setChooser(std::shared_ptr<CertificateChooser> chooser);
    CertificateChooser& chooser() const { return *chooser_; }

private:
    // Opens the first module that opens, reads its certificates, chooses the signer, logs in and pairs the
    // key. Returns the signer with the module left open, or none with errorCode set.
    CertPtr openModuleAndPairSigner(std::string_view query);
    std::string signStoredPlainText(const Params& params, int packetMode);
    // The builder's Base64 text with 0, or "" with -10020 when the token or the encoding failed.
    std::string signatureAnswer(std::optional<std::string> signature);

    // Text of a parameter as bytes in textEncoding; nothing for a text that gives no bytes.
    std::optional<std::string> textBytes(std::string_view text) const;
    // The bytes of the one text parameter; nothing, with -10070 or -10001 set, otherwise.
    std::optional<std::string> singleTextParamBytes(const Params& params);

    std::int32_t errorCode_ = 0;
    std::int32_t errorNum_ = 0;
    std::int32_t serverMode_ = 0;
    std::int32_t maxCompSize_ = 51200;
    std::int32_t hashAlg_ = 1;
    std::int32_t symmetryAlg_ = 0;
    std::string errorMsg_;
    std::string dnSpliter_ = "|";
    std::int64_t signMode_ = 4;
    TextEncoding textEncoding_ = TextEncoding::Utf8;
    std::optional<std::string> cpyRightInfo_;
    std::string plainText_;
    std::vector<CertPtr> certArr_;
    CertPtr selSignCert_;
    std::optional<std::string> certKeyLabel_;
    std::optional<std::string> certHashType_;
    std::optional<std::int64_t> certKeyLength_;
    std::shared_ptr<CertificateChooser> chooser_;
};

} // namespace zav

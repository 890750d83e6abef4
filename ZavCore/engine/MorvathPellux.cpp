/*
 * Dispatches one JSON request to the engine's web methods and turns the result into the answer
 * text. excuteAndLen checks the bytes as UTF-8, converts and validates them with MorvathFilter,
 * then finds the method in a fixed name table. It calls that method through a member pointer on
 * this engine. The result, the errorCode_ the method leaves behind and the table message for that
 * code form the answer.
 */
#include "MorvathPellux.h"

#include "Utils/TextUtils.h"
#include "protocol/ErrorTable.h"
#include "protocol/MorvathFilter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zav {
namespace {

using Operation = std::string (MorvathPellux::*)(const Params&);

// Every name of the method set has its operation.
constexpr std::array<std::pair<std::string_view, Operation>, 18> kOperations{{
    {"PXGetVersion", &MorvathPellux::PXGetVersion},
    {"PXBase64Encode", &MorvathPellux::PXBase64Encode},
    {"PXBase64Decode", &MorvathPellux::PXBase64Decode},
    {"PXHashAndBase64Encode", &MorvathPellux::PXHashAndBase64Encode},
    {"PXSignDetachedWithText", &MorvathPellux::PXSignDetachedWithText},
    {"PXDetachedSign", &MorvathPellux::PXDetachedSign},
    {"PXAttachedSign", &MorvathPellux::PXAttachedSign},
    {"PXRawSign", &MorvathPellux::PXRawSign},
    {"PXDetachedSignBigFile", &MorvathPellux::PXDetachedSignBigFile},
    {"PXGetSignerCertInfo", &MorvathPellux::PXGetSignerCertInfo},
    {"PXGetReciptCertInfo", &MorvathPellux::PXGetReciptCertInfo},
    {"PXGetCertExtension", &MorvathPellux::PXGetCertExtension},
    {"PXIsCertExists", &MorvathPellux::PXIsCertExists},
    {"PXEnumCertsDNByIssers", &MorvathPellux::PXEnumCertsDNByIssers},
    {"PXSetProperty", &MorvathPellux::PXSetProperty},
    {"PXGetProperty", &MorvathPellux::PXGetProperty},
    {"PXGetHostMAC", &MorvathPellux::PXGetHostMAC},
    {"PXGetDeviceNumber", &MorvathPellux::PXGetDeviceNumber},
}};

// Linear search for an exact, case-sensitive name, with nullptr for any name not in the table.
Operation operationFor(std::string_view name) {
    const auto it = std::find_if(kOperations.begin(), kOperations.end(),
                                 [name](const auto& entry) { return entry.first == name; });
    return it == kOperations.end() ? nullptr : it->second;
}

} // namespace

MorvathPellux::MorvathPellux() : chooser_(std::make_shared<DecliningChooser>()) {}
MorvathPellux::~MorvathPellux() = default;

std::string MorvathPellux::excuteAndLen(const void* data, std::size_t length) {
    const std::string_view bytes(static_cast<const char*>(data), length);
    std::optional<boost::json::value> request;
    // Bytes that are not valid UTF-8 are never converted, which leaves request empty for the check
    // below.
    if (isValidUtf8(bytes))
        request = MorvathFilter::convertRequest(bytes);
    // The lines below dereference request and read "method" as a string, so they depend on this
    // check returning 0 only for such a request.
    if (MorvathFilter::isValidMethodAndParams(request) != 0)
        return MorvathFilter::convertResponse(std::nullopt);

    const auto& envelope = request->as_object();
    const std::string_view method = envelope.at("method").get_string();
    Params params;
    // A missing or non-array "params" leaves params empty, which textParams rejects for any count
    // above 0.
    if (const auto* raw = envelope.if_contains("params"); raw && raw->is_array())
        params = MorvathFilter::nullArr(raw->get_array());

    const Operation operation = operationFor(method);
    // An unknown method answers the literal "{}" and leaves errorCode_ unchanged.
    if (!operation)
        return "{}";
    AnswerMap answer;
    answer.result = (this->*operation)(params);
    // errorCode_ is read after the call, so an operation that skips setting it reports the
    // previous request's code.
    answer.errorcode = errorCode_;
    answer.errormsg = std::string(errorMsg());
    return MorvathFilter::convertResponse(answer);
}

std::span<const ErrorEntry> MorvathPellux::errorMsgDictionary() {
    return zav::errorMsgDictionary();
}

std::string_view MorvathPellux::errorMsg() const {
    return errorMessageFor(errorCode_);
}

void MorvathPellux::setCertArr(std::vector<CertPtr> v) {
    certArr_ = std::move(v);
}

void MorvathPellux::setSelSignCert(CertPtr v) {
    selSignCert_ = std::move(v);
}

void MorvathPellux::setChooser(std::shared_ptr<CertificateChooser> chooser) {
    // A null chooser restores the declining one, so chooser_ is never null.
    chooser_ = chooser ? std::move(chooser) : std::make_shared<DecliningChooser>();
}

// An encoding failure and an empty encoding both give nothing.
std::optional<std::string> MorvathPellux::textBytes(std::string_view text) const {
    auto bytes = encodeText(text, textEncoding_);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return bytes;
}

} // namespace zav

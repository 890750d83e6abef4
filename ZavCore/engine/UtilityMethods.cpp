/*
 * Implements the engine's utility methods on MorvathPellux: version text, Base64 encoding and
 * decoding, a digest encoded as Base64, and the host's hardware addresses. Each method returns an
 * empty string on failure and records the outcome in errorCode_, setting Ok itself on success. The
 * text methods take their single input through singleTextParamBytes. The digest kind comes from
 * hashAlg_, decoded bytes are turned into text with textEncoding_, and addresses are joined with
 * dnSpliter_.
 */
#include "HostAddresses.h"
#include "MorvathPellux.h"
#include "Utils/Base64.h"
#include "Utils/Digest.h"
#include "protocol/ErrorTable.h"

#include <ifaddrs.h>
#include <memory>

namespace zav {
namespace {

constexpr std::string_view kVersion = "Version : ZHLB PelluxZav 2.0.0.0 Build 20201013";

// Only 2, 3 and 4 choose a specific digest; any other value, including negatives, falls back to
// SHA-1.
DigestKind digestForHashAlg(std::int32_t hashAlg) {
    switch (hashAlg) {
    case 2:
        return DigestKind::Sm3;
    case 3:
        return DigestKind::Md5;
    case 4:
        return DigestKind::Sha256;
    default:
        return DigestKind::Sha1;
    }
}

// A view over the same storage, not a copy, so `s` must outlive every use of the span.
std::span<const std::uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

// errorCode_ is set only on failure: InvalidParameters when textParams rejects the input,
// EmptyParameter when textBytes yields nothing (that empty optional is still returned). Callers
// set Ok themselves.
std::optional<std::string> MorvathPellux::singleTextParamBytes(const Params& params) {
    const auto p = textParams(params, 1);
    if (!p) {
        errorCode_ = err::InvalidParameters;
        return std::nullopt;
    }
    auto bytes = textBytes((*p)[0]);
    if (!bytes)
        errorCode_ = err::EmptyParameter;
    return bytes;
}

std::string MorvathPellux::PXGetVersion(const Params&) {
    errorCode_ = err::Ok;
    return std::string(kVersion);
}

std::string MorvathPellux::PXBase64Encode(const Params& params) {
    const auto bytes = singleTextParamBytes(params);
    if (!bytes)
        return {};
    errorCode_ = err::Ok;
    return base64Encode(*bytes);
}

std::string MorvathPellux::PXBase64Decode(const Params& params) {
    const auto bytes = singleTextParamBytes(params);
    if (!bytes)
        return {};
    const auto decoded = base64Decode(*bytes);
    if (!decoded || decoded->empty()) {
        errorCode_ = err::Base64DecodeFailed;
        return {};
    }
    errorCode_ = err::Ok;
    // A failed text conversion becomes an empty string through value_or, while errorCode_ already
    // reads Ok.
    return decodeText(*decoded, textEncoding_).value_or("");
}

std::string MorvathPellux::PXHashAndBase64Encode(const Params& params) {
    const auto bytes = singleTextParamBytes(params);
    if (!bytes)
        return {};
    const auto digest = Digest::of(digestForHashAlg(hashAlg_), asBytes(*bytes));
    if (!digest) {
        errorCode_ = err::HashCreateFailed;
        return {};
    }
    errorCode_ = err::Ok;
    return base64Encode(*digest);
}

std::string MorvathPellux::PXGetHostMAC(const Params&) {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        errorCode_ = err::MacAddressFailed;
        return {};
    }
    // Frees the interface list on every return after this point.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);
    bool found = false;
    std::string text = formatHardwareAddresses(list.get(), dnSpliter_, found);
    // The formatted text is returned even when no address was found; only errorCode_ tells the
    // cases apart.
    errorCode_ = found ? err::Ok : err::MacAddressFailed;
    return text;
}

} // namespace zav

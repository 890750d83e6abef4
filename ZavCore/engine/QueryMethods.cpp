/*
 * Web methods that answer from the token's certificates or from the chosen signer. The first three
 * run discovery on each call through initUSBKeyAndGetCerts, which sets errorCode on failure, and
 * then filter certArr_. PXGetSignerCertInfo instead reads selSignCert_, which only a signing call
 * or setSelSignCert fills.
 */
#include "MorvathPellux.h"
#include "Utils/TextUtils.h"
#include "cert/Cert.h"
#include "protocol/ErrorTable.h"

namespace zav {

std::string MorvathPellux::PXIsCertExists(const Params& params) {
    const auto p = textParams(params, 1);
    if (!p) {
        errorCode_ = err::InvalidParameters;
        // Every failure answers "0", the same as a missing certificate, so only errorCode tells
        // them apart.
        return "0";
    }
    if (isNull((*p)[0])) {
        errorCode_ = err::EmptyParameter;
        return "0";
    }
    // Discovery has already set errorCode.
    if (!initUSBKeyAndGetCerts())
        return "0";
    const bool exists = isExistCertWithDn((*p)[0]);
    errorCode_ = err::Ok;
    return exists ? "1" : "0";
}

std::string MorvathPellux::PXEnumCertsDNByIssers(const Params& params) {
    const auto p = textParams(params, 1);
    if (!p) {
        errorCode_ = err::InvalidParameters;
        return {};
    }
    if (isNull((*p)[0])) {
        errorCode_ = err::EmptyParameter;
        return {};
    }
    if (!initUSBKeyAndGetCerts())
        return {};
    std::string subjects = filterCertWithIssuer(certArr_, (*p)[0]);
    // No certificate from that issuer gives "" with NoCertOfIssuer.
    errorCode_ = isNull(subjects) ? err::NoCertOfIssuer : err::Ok;
    return subjects;
}

std::string MorvathPellux::PXGetCertExtension(const Params& params) {
    const auto p = textParams(params, 2);
    if (!p) {
        errorCode_ = err::InvalidParameters;
        return {};
    }
    const std::string_view query = (*p)[0];
    const std::string_view oid = (*p)[1];
    if (isNull(oid)) {
        errorCode_ = err::EmptyParameter;
        return {};
    }
    if (!initUSBKeyAndGetCerts())
        return {};
    // An empty query takes every discovered certificate; the OID is the only required parameter.
    const auto list = isNull(query) ? certArr_ : filterCertWithDn(certArr_, query);
    std::string value = Cert::getExtensionWithOIDAndCertList(oid, list);
    errorCode_ = value.empty() ? err::NoMatchingExtension : err::Ok;
    return value;
}

std::string MorvathPellux::PXGetSignerCertInfo(const Params& params) {
    // Checked before the parameters, so without a signer even a malformed request reports
    // NoCertAttribute.
    if (!selSignCert_) {
        errorCode_ = err::NoCertAttribute;
        return {};
    }
    const auto p = textParams(params, 1);
    if (!p || (*p)[0].empty()) {
        errorCode_ = err::InvalidParameters;
        return {};
    }
    errorCode_ = err::Ok;
    // 1 gives the subject DN, 2 the issuer, 3 the validity start, 4 its end and 5 the serial
    // number; any other number answers "" with errorCode Ok.
    switch (leadingInteger((*p)[0])) {
    case 1:
        return selSignCert_->dn();
    case 2:
        return selSignCert_->issuer();
    case 3:
        return selSignCert_->notbefore();
    case 4:
        return selSignCert_->notafter();
    case 5:
        return selSignCert_->serialNumber();
    default:
        return {};
    }
}

std::string MorvathPellux::PXGetReciptCertInfo(const Params&) {
    return {}; // leaves errorCode as the previous request set it
}

} // namespace zav

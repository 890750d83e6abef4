/*
 * Looks up one certificate extension, named by a dotted OID text, across a list of certificate
 * records and passes the first value found through HexToAscii. oidFromText turns the text into DER
 * content octets with leadingInteger and encodeOidArcs. extensionValue compares those octets byte
 * for byte with each extension's OID. getExtensionWithOIDAndCertList decodes each record's DER in
 * turn and stops at the first non-empty value; an unusable OID text or no match gives an empty
 * string.
 */
#include "Cert.h"
#include "OpenSslPtr.h"
#include "Utils/HexText.h"
#include "Utils/TextUtils.h"
#include "encoding/OidArcs.h"

#include <cstring>
#include <openssl/objects.h>
#include <openssl/x509v3.h>
#include <optional>

namespace zav {
namespace {

// A text of up to 16 dot-separated pieces is accepted; a 17th piece makes oidFromText fail.
constexpr std::size_t kMaxOidComponents = 16;

// Content octets of a dotted OID text; each piece is read as a leading decimal integer.
std::optional<std::vector<std::uint8_t>> oidFromText(std::string_view text) {
    std::vector<std::int64_t> arcs;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // The count is checked before the push, so exactly 16 pieces still pass.
        if (arcs.size() == kMaxOidComponents)
            return std::nullopt;
        // For the last piece dot is npos, so substr takes the rest of the text; "1.2.840" yields
        // the pieces "1", "2" and "840".
        arcs.push_back(leadingInteger(text.substr(start, dot == std::string_view::npos ? dot : dot - start)));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return encodeOidArcs(arcs);
}

// The value of the first extension with exactly this OID; empty when there is none.
std::span<const std::uint8_t> extensionValue(const X509* cert, std::span<const std::uint8_t> oid) {
    for (int i = 0; i < X509_get_ext_count(cert); ++i) {
        const X509_EXTENSION* extension = X509_get_ext(cert, i);
        const ASN1_OBJECT* object = X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension));
        const auto length = static_cast<std::size_t>(OBJ_length(object));
        // OBJ_get0_data gives content octets without tag and length, which is why the OID text is
        // turned into content octets as well; the length is compared first so memcmp never reads
        // past either side.
        if (length != oid.size() || std::memcmp(OBJ_get0_data(object), oid.data(), length) != 0)
            continue;
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
        // Only the first extension with this OID is looked at: if its value is empty, the search
        // ends here even when a later duplicate has content.
        if (value == nullptr || ASN1_STRING_length(value) <= 0)
            return {};
        return {ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value))};
    }
    return {};
}

} // namespace

std::string Cert::getExtensionWithOIDAndCertList(std::string_view oid, const std::vector<CertPtr>& certs) {
    const auto encoded = oidFromText(oid);
    if (!encoded)
        return {};
    for (const CertPtr& record : certs) {
        if (!record)
            continue;
        // The decoded certificate lives only for this iteration, and the span returned by
        // extensionValue points into it, so HexToAscii runs before cert is freed.
        const X509Ptr cert = decodeX509(record->derData());
        if (!cert)
            continue;
        const auto value = extensionValue(cert.get(), *encoded);
        // An empty value does not end the search; the next record is tried.
        if (!value.empty())
            return HexToAscii(value);
    }
    return {};
}

} // namespace zav

/*
 * Renders an X509_NAME as "label=value" pairs joined by commas, starting from the last entry,
 * keeping only the seven attribute types labelOf knows. Values are converted to UTF-8 and cut at
 * their first NUL. The whole text is then cut to kMaxNameText bytes on a character boundary, and
 * the subject and issuer getters trim it.
 */
#include "CanonicalText.h"
#include "Cert.h"
#include "Utils/TextUtils.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace zav {
namespace {

const char* labelOf(int nid) {
    switch (nid) {
    case NID_commonName:
        return "CN";
    case NID_countryName:
        return "C";
    case NID_localityName:
        return "L";
    case NID_stateOrProvinceName:
        return "ST";
    case NID_organizationName:
        return "O";
    case NID_organizationalUnitName:
        return "OU";
    case NID_pkcs9_emailAddress:
        return "emailAddress";
    default:
        // Attributes without a label here are left out of the text entirely.
        return nullptr;
    }
}

// The value as UTF-8, decoded from its own string type (a BMPString is UCS-2, not UTF-8), up to its
// first NUL.
std::string valueText(const ASN1_STRING* value) {
    std::string text;
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the output, freed right after the copy; a negative result
    // means the conversion failed, and the raw bytes then go through wellFormedUtf8.
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length >= 0) {
        text.assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
    } else {
        const auto* raw = reinterpret_cast<const char*>(ASN1_STRING_get0_data(value));
        text = wellFormedUtf8(std::string_view(raw, static_cast<std::size_t>(ASN1_STRING_length(value))));
    }
    return text.substr(0, text.find('\0'));
}

// Cuts to at most `limit` bytes without splitting a UTF-8 sequence.
void cutAtCharacter(std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return;
    std::size_t end = limit;
    // Steps back over continuation bytes (10xxxxxx) starting at index limit, which exists because
    // the text is longer. Example: limit 5 with a 4-byte character at 2 to 5 steps back from 5 to
    // its lead byte at 2, so the text keeps 2 bytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

} // namespace

std::string Cert::getX509Name(const X509_NAME* name) {
    std::string text;
    if (name == nullptr)
        return text;
    // Walking backwards puts the last entry of the name first.
    for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const char* label = labelOf(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)));
        if (label == nullptr)
            continue;
        // No escaping: a "," or "=" inside a value stays as it is.
        text += label;
        text += '=';
        text += valueText(X509_NAME_ENTRY_get_data(entry));
        text += ',';
    }
    if (!text.empty())
        text.pop_back();
    // The cut may end the text in the middle of a "label=value" pair.
    cutAtCharacter(text, kMaxNameText);
    return text;
}

std::string Cert::getDnFromX509(const X509* cert) {
    return std::string(trimmed(getX509Name(X509_get_subject_name(cert))));
}

std::string Cert::getIssuerFromX509(const X509* cert) {
    return std::string(trimmed(getX509Name(X509_get_issuer_name(cert))));
}

} // namespace zav

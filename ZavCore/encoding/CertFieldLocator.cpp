/*
 * Finds the TBSCertificate, serialNumber and issuer in a DER certificate by reading only the
 * tag-length headers on the way. readElement checks one header against a limit, and
 * locateCertFields chains calls so that each element starts where the previous one ended, bounded
 * by the enclosing TBSCertificate.
 */
#include "CertFieldLocator.h"

#include <optional>

namespace zav {
namespace {

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kExplicitVersion = 0xA0;

struct Element {
    std::size_t headerStart;
    std::size_t contentStart;
    std::size_t length;
    std::size_t end() const { return contentStart + length; }
};

// Reads the element at `at` with the given tag; it must end by `limit`.
std::optional<Element> readElement(std::span<const std::uint8_t> der, std::size_t at, std::size_t limit,
                                   std::uint8_t tag) {
    // The tag is a single byte, and there must be room for it and the first length byte.
    if (limit > der.size() || at >= limit || limit - at < 2 || der[at] != tag)
        return std::nullopt;
    const std::uint8_t first = der[at + 1];
    std::size_t content = at + 2;
    std::size_t length = first;
    // Long form: the low 7 bits count the length bytes that follow. For example, 82 01 2C gives
    // length 300 with the content four bytes after the tag. A count of 0 or more than 4 is
    // refused.
    if (first >= 0x80) {
        const std::size_t count = first & 0x7F;
        if (count == 0 || count > 4 || limit - content < count)
            return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = length << 8 | der[content + i];
        content += count;
    }
    // Compares by subtraction so that content + length cannot overflow.
    if (length > limit - content)
        return std::nullopt;
    return Element{at, content, length};
}

} // namespace

bool locateCertFields(std::span<const std::uint8_t> der, CertFieldPositions& positions) {
    const auto cert = readElement(der, 0, der.size(), kSequence);
    if (!cert)
        return false;
    const auto tbs = readElement(der, cert->contentStart, cert->end(), kSequence);
    if (!tbs)
        return false;
    std::size_t at = tbs->contentStart;
    // The explicit [0] version is optional and is skipped when present.
    if (at < tbs->end() && der[at] == kExplicitVersion) {
        const auto version = readElement(der, at, tbs->end(), kExplicitVersion);
        if (!version)
            return false;
        at = version->end();
    }
    const auto serial = readElement(der, at, tbs->end(), kInteger);
    if (!serial)
        return false;
    // The signature AlgorithmIdentifier is read only to find where the issuer starts.
    const auto signature = readElement(der, serial->end(), tbs->end(), kSequence);
    if (!signature)
        return false;
    const auto issuer = readElement(der, signature->end(), tbs->end(), kSequence);
    if (!issuer)
        return false;

    // Positions are filled only after every read has succeeded.
    positions.certStart = der.data();
    positions.tbsOffset = tbs->contentStart;
    positions.tbsLength = tbs->length;
    positions.serialOffset = serial->contentStart - tbs->contentStart;
    positions.serialLength = serial->length;
    positions.serialHeaderLength = serial->contentStart - serial->headerStart;
    positions.issuerOffset = issuer->contentStart - tbs->contentStart;
    positions.issuerLength = issuer->length;
    return true;
}

} // namespace zav

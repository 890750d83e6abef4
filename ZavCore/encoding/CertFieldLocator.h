#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zav {

// Where the fields that a SignerInfo copies sit inside a DER certificate.
struct CertFieldPositions {
    const std::uint8_t* certStart = nullptr;
    std::size_t tbsOffset = 0; // TBSCertificate content, counted from certStart
    std::size_t tbsLength = 0;
    // The next offsets are counted from the start of the TBSCertificate content.
    std::size_t serialOffset = 0; // serialNumber content
    std::size_t serialLength = 0;
    std::size_t serialHeaderLength = 0; // its identifier and length octets, just before serialOffset
    std::size_t issuerOffset = 0;       // issuer Name content
    std::size_t issuerLength = 0;

    std::span<const std::uint8_t> tbsContent() const { return {certStart + tbsOffset, tbsLength}; }
    // The serialNumber INTEGER whole: header and content.
    std::span<const std::uint8_t> serialElement() const {
        return tbsContent().subspan(serialOffset - serialHeaderLength, serialHeaderLength + serialLength);
    }
    std::span<const std::uint8_t> issuerContent() const {
        return tbsContent().subspan(issuerOffset, issuerLength);
    }
};

// Finds the TBSCertificate, serialNumber and issuer of a DER certificate. Every read stays inside `der`;
// false (positions untouched) when the bytes do not have a certificate's outline.
bool locateCertFields(std::span<const std::uint8_t> der, CertFieldPositions& positions);

} // namespace zav

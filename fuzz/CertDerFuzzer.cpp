// Arbitrary bytes as a token's certificate: the field walker, the record, and the detached SignedData
// that copies the certificate's issuer and serial number.
#include "cert/Cert.h"
#include "encoding/CertFieldLocator.h"
#include "encoding/SignedData.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace {

bool within(std::size_t offset, std::size_t length, std::size_t size) {
    // Comparing length with size − offset after checking offset ≤ size cannot overflow: offset 10,
    // a huge length and size 20 give false.
    return offset <= size && length <= size - offset;
}

void checkPositions(const zav::CertFieldPositions& p, std::span<const std::uint8_t> der) {
    // Serial and issuer offsets are checked within the TBS part, so they are relative to it; the
    // serial offset must leave room for its header.
    if (p.certStart != der.data() || !within(p.tbsOffset, p.tbsLength, der.size()) ||
        p.serialOffset < p.serialHeaderLength || !within(p.serialOffset, p.serialLength, p.tbsLength) ||
        !within(p.issuerOffset, p.issuerLength, p.tbsLength))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> der(data, size);

    zav::CertFieldPositions positions;
    if (zav::locateCertFields(der, positions))
        checkPositions(positions, der);

    const auto cert = std::make_shared<zav::Cert>(der);
    (void)cert->compareWithSubjectBySpliter("CN=Zhang San|O=Bank", "|");
    (void)cert->compareWithIssuerBySpliter("Bank", "|");
    (void)zav::Cert::getExtensionWithOIDAndCertList("2.5.29.15", {cert});

    // Every input gets the same signature bytes, so only the certificate varies between runs.
    static constexpr std::array<std::uint8_t, 72> kSignature{0x30, 0x46};
    (void)zav::buildDetachedSignedData(kSignature, der, zav::DigestIndex::Sm3WithSm2);
    (void)zav::buildAttachedSignedData(der.first(size / 2), kSignature, der, zav::DigestIndex::Sha256WithRsa);
    return 0;
}

/*
 * Builds PKCS#7 signedData around a raw signature. digestForSign prepares the signing input, and
 * sm2SignatureToDer converts a raw SM2 signature into DER. Both builders first locate the
 * certificate's issuer and serial, encode each SignedData field into its own BerBuffer, then
 * splice them in order inside ContentInfo through assemble. The attached form also carries the
 * content and reports failures on stdout.
 */
#include "SignedData.h"

#include "BerPrintf.h"
#include "CertFieldLocator.h"
#include "Utils/Digest.h"
#include "Utils/HexText.h"

#include <array>
#include <cstdio>
#include <string>

namespace zav {
namespace {

using Arcs = std::span<const std::int64_t>;

constexpr std::array<std::int64_t, 6> kMd5{1, 2, 840, 113549, 2, 5};
constexpr std::array<std::int64_t, 6> kSha1{1, 3, 14, 3, 2, 26};
constexpr std::array<std::int64_t, 9> kSha256{2, 16, 840, 1, 101, 3, 4, 2, 1};
constexpr std::array<std::int64_t, 6> kSm3{1, 2, 156, 10197, 1, 401};
constexpr std::array<std::int64_t, 7> kRsaEncryption{1, 2, 840, 113549, 1, 1, 1};
constexpr std::array<std::int64_t, 6> kSm2{1, 2, 156, 10197, 1, 301};
constexpr std::array<std::int64_t, 7> kIdData{1, 2, 840, 113549, 1, 7, 1};
constexpr std::array<std::int64_t, 7> kSignedData{1, 2, 840, 113549, 1, 7, 2};

struct AlgorithmIds {
    Arcs digest;
    Arcs signature;
    const char* digestFailure; // the line printed when the digestAlgorithms piece cannot be built
};

// An index outside the enum falls back to SHA-1 with RSA.
AlgorithmIds idsOf(DigestIndex index) {
    switch (index) {
    case DigestIndex::Md5WithRsa:
        return {kMd5, kRsaEncryption, "--> MD5 alg BerPrintf error."};
    case DigestIndex::Sha1WithRsa:
        return {kSha1, kRsaEncryption, "-->sha1 alg berPrintf error. "};
    case DigestIndex::Sha256WithRsa:
        return {kSha256, kRsaEncryption, "--> SHA256 alg BerPrintf error."};
    case DigestIndex::Sm3WithSm2:
        return {kSm3, kSm2, "--> SM3 alg BerPrintf error."};
    }
    return {kSha1, kRsaEncryption, "-->sha1 alg berPrintf error. "};
}

// DER DigestInfo headers of PKCS#1 v1.5, followed by the digest itself.
constexpr std::array<std::uint8_t, 18> kMd5Info{0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                                0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
constexpr std::array<std::uint8_t, 15> kSha1Info{0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                                 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr std::array<std::uint8_t, 19> kSha256Info{0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                                   0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// Writes the line to stdout and flushes it at once.
void report(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The pieces shared by both forms of SignedData.
struct Pieces {
    BerBuffer version, digestAlgorithms, contentInfo, certificates, signerInfos;
};

bool buildDigestAlgorithms(BerBuffer& out, const AlgorithmIds& ids) {
    // Encodes a SET holding one AlgorithmIdentifier: the digest OID followed by NULL parameters.
    if (BerPrintf(out, "[{On}]", ids.digest) >= 0)
        return true;
    report(ids.digestFailure);
    return false;
}

bool buildSignerInfos(BerBuffer& out, const CertFieldPositions& cert, const AlgorithmIds& ids,
                      std::span<const std::uint8_t> signature, bool separateIssuerAndSerial) {
    // Opens the SET and the SignerInfo and writes version 1. They stay open across the calls that
    // follow and are closed by the final "o}]", so the calls must run in this order.
    if (BerPrintf(out, "[{i", 1) < 0)
        return false;
    if (separateIssuerAndSerial) {
        // The issuer Name is rebuilt as a SEQUENCE around its content, then the serial INTEGER is
        // spliced whole. Both branches give the same IssuerAndSerialNumber; this one opens and
        // closes its outer SEQUENCE in separate calls.
        if (BerPrintf(out, "{") < 0 || BerPrintf(out, "{A}", cert.issuerContent()) < 0 ||
            BerPrintf(out, "A", cert.serialElement()) < 0 || BerPrintf(out, "}") < 0)
            return false;
    } else if (BerPrintf(out, "{{A}A}", cert.issuerContent(), cert.serialElement()) < 0) {
        return false;
    }
    return BerPrintf(out, "{On}", ids.digest) >= 0 && BerPrintf(out, "{On}", ids.signature) >= 0 &&
           BerPrintf(out, "o}]", signature) >= 0;
}

std::optional<std::vector<std::uint8_t>> assemble(const Pieces& p) {
    BerBuffer out;
    // ContentInfo: the signedData OID, then [0] wrapping a SEQUENCE of the five pieces spliced in
    // field order.
    if (BerPrintf(out, "{O({AAAAA})}", std::span<const std::int64_t>(kSignedData), 0, p.version.bytes(),
                  p.digestAlgorithms.bytes(), p.contentInfo.bytes(), p.certificates.bytes(),
                  p.signerInfos.bytes()) < 0)
        return std::nullopt;
    const auto bytes = out.bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

std::vector<std::uint8_t> digestForSign(std::span<const std::uint8_t> data, unsigned long digestStep) {
    DigestKind kind;
    std::span<const std::uint8_t> prefix;
    switch (digestStep) {
    case kDigestStepMd5:
        kind = DigestKind::Md5, prefix = kMd5Info;
        break;
    case kDigestStepSha1:
        kind = DigestKind::Sha1, prefix = kSha1Info;
        break;
    case kDigestStepSha256:
        kind = DigestKind::Sha256, prefix = kSha256Info;
        break;
    case kDigestStepSm3:
        // SM3 has no DigestInfo prefix, so the prefix stays empty and the output is the bare
        // digest.
        kind = DigestKind::Sm3;
        break;
    default:
        return {};
    }
    const auto digest = Digest::of(kind, data);
    if (!digest)
        return {};
    std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
    out.insert(out.end(), digest->begin(), digest->end());
    return out;
}

std::optional<std::vector<std::uint8_t>> sm2SignatureToDer(std::span<const std::uint8_t> signature) {
    if (signature.size() != 64)
        return std::nullopt;
    // DER wants the shortest two's-complement form: no leading zero bytes, one 00 before a set top bit.
    auto integerHex = [](std::span<const std::uint8_t> half) {
        std::size_t skip = 0;
        while (skip + 1 < half.size() && half[skip] == 0)
            ++skip;
        const auto magnitude = half.subspan(skip);
        return (magnitude[0] & 0x80 ? "00" : "") + HexToAscii(magnitude);
    };
    const std::string r = integerHex(signature.first(32));
    const std::string s = integerHex(signature.last(32));
    BerBuffer out;
    if (BerPrintf(out, "{II}", r, s) < 0)
        return std::nullopt;
    const auto bytes = out.bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> buildDetachedSignedData(std::span<const std::uint8_t> signature,
                                                                 std::span<const std::uint8_t> certificate,
                                                                 DigestIndex index) {
    const AlgorithmIds ids = idsOf(index);
    CertFieldPositions fields;
    if (!locateCertFields(certificate, fields))
        return std::nullopt;
    Pieces p;
    // The detached contentInfo carries only the data OID, with no content.
    if (BerPrintf(p.version, "i", 1) < 0 || !buildDigestAlgorithms(p.digestAlgorithms, ids) ||
        BerPrintf(p.contentInfo, "{O}", std::span<const std::int64_t>(kIdData)) < 0 ||
        BerPrintf(p.certificates, "(A)", 0, certificate) < 0 ||
        !buildSignerInfos(p.signerInfos, fields, ids, signature, false))
        return std::nullopt;
    return assemble(p);
}

std::optional<std::vector<std::uint8_t>> buildAttachedSignedData(std::span<const std::uint8_t> content,
                                                                 std::span<const std::uint8_t> signature,
                                                                 std::span<const std::uint8_t> certificate,
                                                                 DigestIndex index) {
    const AlgorithmIds ids = idsOf(index);
    CertFieldPositions fields;
    if (!locateCertFields(certificate, fields))
        return std::nullopt;
    Pieces p;
    if (BerPrintf(p.version, "i", 1) < 0 || !buildDigestAlgorithms(p.digestAlgorithms, ids))
        return std::nullopt;
    // The attached content goes in as an OCTET STRING inside [0] after the data OID.
    if (BerPrintf(p.contentInfo, "{O(o)}", std::span<const std::int64_t>(kIdData), 0, content) < 0) {
        report("-->data info BerPrintf error. ");
        return std::nullopt;
    }
    if (BerPrintf(p.certificates, "(A)", 0, certificate) < 0) {
        report("-->cert berprintf error. ");
        return std::nullopt;
    }
    if (!buildSignerInfos(p.signerInfos, fields, ids, signature, true))
        return std::nullopt;
    return assemble(p);
}

} // namespace zav

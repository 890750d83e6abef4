/*
 * Finds certificates on the token modules in the configured search directories and picks the one
 * to sign with. initUSBKeyAndGetCerts fills certArr_ from the modules, and the query methods then
 * filter that list by subject DN or issuer, using dnSpliter_ as the separator.
 * filterCertWithDnAndSignMode narrows a list by algorithm and sign mode and drops certificates
 * with a nonzero key usage. When more than one is left, it asks chooser_ to pick one.
 * privateKeyMatchKeyCountWithCert then ties the chosen certificate to a key handle by comparing
 * identifiers.
 */
#include "MorvathPellux.h"
#include "cert/Cert.h"
#include "protocol/ErrorTable.h"
#include "token/MorvathConfig.h"
#include "token/ObjectSearch.h"
#include "token/P11Module.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zav {

// Each module is opened, searched and closed in turn, and every module that opens and yields
// certificates replaces certArr_. A module that fails to open is skipped unless it is the last,
// which ends the search with KeyNotFound. A module that opens but yields no certificate ends the
// whole call with CertNotFound, even when later modules remain.
bool MorvathPellux::initUSBKeyAndGetCerts() {
    const auto modules = MorvathConfig::searchFileInDir(MorvathConfig::moduleSearchDirs());
    // A failed search and an empty result are both reported as no key found.
    if (!modules || modules->empty()) {
        errorCode_ = err::KeyNotFound;
        return false;
    }
    std::size_t visited = 0;
    for (const auto& [vendor, path] : *modules) {
        const bool last = ++visited == modules->size();
        unsigned char serial[32] = {};
        if (openP11Module(path.c_str(), serial, sizeof serial) != 0) {
            closeP11Module();
            if (last) {
                errorCode_ = err::KeyNotFound;
                return false;
            }
            continue;
        }
        CertBuffers buffers;
        std::uint64_t lengths[kMaxCertificates] = {};
        private_key records[kMaxCertificates];
        const std::int32_t count = findCertsSeparate(&buffers, lengths, records);
        // The module is closed before the buffers become Cert objects, so the transform works only
        // on the bytes and records already read.
        closeP11Module();
        if (count <= 0) {
            errorCode_ = err::CertNotFound;
            return false;
        }
        certArr_ = Cert::transformCertList(buffers.data(), count, lengths, records);
    }
    return true;
}

// Keeps, in list order, the certificates whose alg() equals alg; in this engine 0 selects RSA and
// 1 selects SM2 certificates.
std::vector<CertPtr> MorvathPellux::getCertListFromWithAlg(const std::vector<CertPtr>& list,
                                                           std::int32_t alg) {
    std::vector<CertPtr> out;
    std::copy_if(list.begin(), list.end(), std::back_inserter(out),
                 [alg](const CertPtr& c) { return c->alg() == alg; });
    return out;
}

std::vector<CertPtr> MorvathPellux::filterCertWithDn(const std::vector<CertPtr>& list,
                                                     std::string_view query) const {
    std::vector<CertPtr> out;
    std::copy_if(list.begin(), list.end(), std::back_inserter(out),
                 [&](const CertPtr& c) { return c->compareWithSubjectBySpliter(query, dnSpliter_); });
    return out;
}

// Joins the DNs whose issuer matches, each followed by dnSpliter_, then cuts the one trailing
// separator: matches "A" and "B" with "|" give "A|B|" and then "A|B". No match gives "".
std::string MorvathPellux::filterCertWithIssuer(const std::vector<CertPtr>& list,
                                                std::string_view query) const {
    std::string text;
    for (const auto& cert : list) {
        if (!cert->compareWithIssuerBySpliter(query, dnSpliter_))
            continue;
        text += cert->dn();
        text += dnSpliter_;
    }
    if (!text.empty())
        text.resize(text.size() - std::min(text.size(), dnSpliter_.size()));
    return text;
}

CertPtr MorvathPellux::filterCertWithDnAndSignMode(const std::vector<CertPtr>& list,
                                                   std::optional<std::string_view> query, std::int64_t mode) {
    const auto sm2 = getCertListFromWithAlg(list, 1);
    const auto rsa = getCertListFromWithAlg(list, 0);
    // An absent or empty query takes every certificate of the algorithm without filtering.
    const bool absent = !query || query->empty();
    auto candidatesOf = [&](const std::vector<CertPtr>& certs) {
        return absent ? certs : filterCertWithDn(certs, *query);
    };
    std::vector<CertPtr> candidates;
    // Mode 1 takes only RSA and 2 only SM2. Mode 3 takes RSA, then SM2 when RSA yields none, and 4
    // the reverse. Any other mode leaves no candidates and yields nullptr.
    switch (mode) {
    case 1:
        candidates = candidatesOf(rsa);
        break;
    case 2:
        candidates = candidatesOf(sm2);
        break;
    case 3:
        candidates = candidatesOf(rsa);
        if (candidates.empty())
            candidates = candidatesOf(sm2);
        break;
    case 4:
        candidates = candidatesOf(sm2);
        if (candidates.empty())
            candidates = candidatesOf(rsa);
        break;
    default:
        break;
    }
    // Only certificates with keyUsage() 0 remain. The fallback in modes 3 and 4 was decided above,
    // so an RSA list emptied here does not fall back to SM2.
    std::erase_if(candidates, [](const CertPtr& c) { return c->keyUsage() != 0; });
    if (candidates.empty())
        return nullptr;
    // A single candidate is returned without asking the chooser.
    if (candidates.size() == 1)
        return candidates.front();

    const std::string column = "证书DN";
    std::vector<CertificateChooser::Row> rows;
    rows.reserve(candidates.size());
    for (const auto& cert : candidates)
        rows.push_back({{column, cert->dn()}});
    // The chooser sees one DN column in candidate order, and its answer indexes candidates
    // directly. The default DecliningChooser answers -1, so with several candidates nothing is
    // chosen until a real chooser is set.
    const std::int64_t chosen = chooser_->chooseRow({column}, rows);
    if (chosen < 0 || chosen >= static_cast<std::int64_t>(candidates.size()))
        return nullptr;
    return candidates[static_cast<std::size_t>(chosen)];
}

// Walks keys in order and takes the first key whose first idLen bytes of id equal those of
// cert->keyId(), storing its handle on the certificate. A key with idLen 0 matches any
// certificate. Null keys, a null certificate or a count of 0 or less give false.
bool MorvathPellux::privateKeyMatchKeyCountWithCert(const private_key* keys, std::int32_t count, Cert* cert) {
    if (!keys || count <= 0 || !cert)
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto length = static_cast<std::uint32_t>(keys[i].idLen);
        // The comparison runs over the certificate's whole zero-filled identifier area, never past it.
        if (length > kMaxIdentifier)
            continue;
        if (length == 0 || std::memcmp(cert->keyId(), keys[i].id, length) == 0) {
            cert->setKeyHandle(keys[i].handle);
            return true;
        }
    }
    return false;
}

// Looks only at certArr_, so it reflects the last discovery, with the same matching rule as
// filterCertWithDn.
bool MorvathPellux::isExistCertWithDn(std::string_view query) const {
    return std::any_of(certArr_.begin(), certArr_.end(),
                       [&](const CertPtr& c) { return c->compareWithSubjectBySpliter(query, dnSpliter_); });
}

} // namespace zav

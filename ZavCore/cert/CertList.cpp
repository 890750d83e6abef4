/*
 * Builds Cert records from DER certificates, either packed back to back in one buffer or held in
 * separate vectors, and attaches the matching key's id. For a positive count, every function here
 * returns exactly count records, in order, so record i lines up with key i. A certificate whose
 * bytes cannot be located gets an empty DER span instead of being dropped. The pointer overload of
 * transformKeyCertList only builds spans and forwards to the span overload.
 */
#include "Cert.h"

#include <algorithm>

namespace zav {
namespace {

// With a null key the record gets no key id.
CertPtr recordFor(std::span<const std::uint8_t> der, const private_key* key) {
    auto cert = std::make_shared<Cert>(der);
    if (key != nullptr) // only the low 32 bits of the length count
        cert->setKeyIdAndlen(key->id, static_cast<std::int32_t>(static_cast<std::uint32_t>(key->idLen)));
    return cert;
}

} // namespace

// Certificate i starts right after certificates 0 to i-1, so the lengths must be given in buffer
// order.
std::vector<CertPtr> Cert::transformKeyCertList(std::span<const std::uint8_t> buffer, std::int32_t count,
                                                std::span<const std::uint64_t> lengths,
                                                std::span<const private_key> keys) {
    std::vector<CertPtr> list;
    if (count <= 0)
        return list;
    list.reserve(static_cast<std::size_t>(count));
    std::size_t offset = 0;
    bool overrun = false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        // A missing length counts as 0 and, by the test below, also sets overrun.
        const std::uint64_t length = i < lengths.size() ? lengths[i] : 0;
        std::span<const std::uint8_t> der;
        // Once one certificate runs past the buffer, the offsets of the rest mean nothing either.
        if (!overrun && i < lengths.size() && length <= buffer.size() - offset) {
            der = buffer.subspan(offset, static_cast<std::size_t>(length));
            offset += static_cast<std::size_t>(length);
        } else {
            overrun = true;
        }
        // Empty entries are still pushed so that indices keep matching keys.
        list.push_back(recordFor(der, i < keys.size() ? &keys[i] : nullptr));
    }
    return list;
}

std::vector<CertPtr> Cert::transformKeyCertList(const std::uint8_t* buffer, std::int32_t count,
                                                const std::uint64_t* lengths, const private_key* keys) {
    // With a null buffer or null lengths the span overload gets no lengths, so all count records
    // come back empty and without key ids.
    if (count <= 0 || buffer == nullptr || lengths == nullptr)
        return transformKeyCertList(std::span<const std::uint8_t>(), count, {}, {});
    const auto n = static_cast<std::size_t>(count);
    // The caller must supply count lengths and a buffer at least as long as their sum; keys, when
    // given, must also have count entries.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i)
        total += lengths[i];
    return transformKeyCertList(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(total)), count,
                                std::span<const std::uint64_t>(lengths, n),
                                keys != nullptr ? std::span<const private_key>(keys, n)
                                                : std::span<const private_key>());
}

// Each certificate has its own vector. buffers and lengths must both be non-null for any bytes to
// be used, and then they must have count entries each, as must keys when it is non-null.
std::vector<CertPtr> Cert::transformCertList(const std::vector<std::uint8_t>* buffers, std::int32_t count,
                                             const std::uint64_t* lengths, const private_key* keys) {
    std::vector<CertPtr> list;
    if (count <= 0)
        return list;
    list.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        std::span<const std::uint8_t> der;
        if (buffers != nullptr && lengths != nullptr) {
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(lengths[i], buffers[i].size()));
            der = std::span<const std::uint8_t>(buffers[i].data(), length);
        }
        list.push_back(recordFor(der, keys != nullptr ? &keys[i] : nullptr));
    }
    return list;
}

} // namespace zav

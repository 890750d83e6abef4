#pragma once

#include "PrivateKey.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zav {

inline constexpr std::size_t kMaxFoundHandles = 65535;

using CertBuffers = std::array<std::vector<std::uint8_t>, kMaxCertificates>;

// Reads the token's certificates on the open session: DER values end to end into certBuffer, their
// lengths into lengths[0..9] and their CKA_ID into records[0..9] (handles untouched). Returns the number
// read (1..10) or 0 for none, for more than 10, for a failing read, and for a value above 8192 bytes, an
// identifier above 128 bytes or values that would not fit in certBufferSize. A null certBuffer only
// counts the certificates; lengths and records may then be null too.
std::int32_t findCertsPacked(unsigned char* certBuffer, std::size_t certBufferSize, std::uint64_t* lengths,
                             private_key* records);

// The same with one buffer of exactly its length per certificate: (*certs)[i] holds certificate i.
std::int32_t findCertsSeparate(CertBuffers* certs, std::uint64_t* lengths, private_key* records);

// Logs in (see loginP11) and lists up to `capacity` private keys: handle and CKA_ID per record, their
// number in *keyCount. 0 on success (*keyCount untouched when there is no key), -10004 when the login
// fails, otherwise the failing CKR_ value with *keyCount at the records completed.
std::int32_t loginAndFindKeys(std::string_view pin, std::int32_t* keyCount, private_key* records,
                              std::size_t capacity);

// Logs in, then lists every private key the token shows: the form for callers that do not know how many
// keys to make room for. Same results as above; `keys` holds the records listed.
std::int32_t loginAndFindKeys(std::string_view pin, std::vector<private_key>& keys);

// Number of private keys the session sees (tokens show them only after login); 0 on any failure.
std::int32_t countPrivateKeys();

} // namespace zav

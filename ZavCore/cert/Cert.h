#pragma once

#include "token/PrivateKey.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// OpenSSL's own declarations of these types, so that this header needs none of its headers.
typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;

namespace zav {

class Cert;
using CertPtr = std::shared_ptr<Cert>;

// Attribute name to its values, in the order of the name text.
using DnMap = std::map<std::string, std::vector<std::string>, std::less<>>;
// One alternative of a name query: attributes, or a plain (trimmed) text.
using DnAlternative = std::variant<DnMap, std::string>;

// One certificate of a token: its DER bytes and the fields the service works with, decoded once.
// Bytes that do not decode as X.509 still make a record (so that list position i keeps pairing with key
// record i): empty texts, alg 0 and keyUsage 1, so it is never offered for signing.
class Cert {
public:
    static constexpr std::size_t kMaxKeyId = 128;
    static constexpr std::size_t kMaxNameText = 1023; // bytes of UTF-8
    static constexpr std::size_t kMaxSerialBytes = 128;

    // An empty record; fields may be set one by one.
    Cert() = default;
    explicit Cert(std::span<const std::uint8_t> der);
    Cert(const std::uint8_t* bytes, std::int32_t length);

    // Fills every field but keyId, keyIdLen and keyHandle from DER bytes.
    void setCertBytes(std::span<const std::uint8_t> der);

    // Token identifier of the certificate object: keyIdLen() meaningful bytes at keyId().
    const std::uint8_t* keyId() const { return keyId_.data(); }
    std::int32_t keyIdLen() const { return keyIdLen_; }
    std::span<const std::uint8_t> keyIdBytes() const {
        return {keyId_.data(), static_cast<std::size_t>(keyIdLen_)};
    }
    // Copies at most kMaxKeyId bytes; a negative length counts as 0.
    void setKeyIdAndlen(const std::uint8_t* bytes, std::int32_t length);

    // 1: signed with SM2 with SM3; 0: anything else.
    std::int32_t alg() const { return alg_; }
    void setAlg(std::int32_t v) { alg_ = v; }
    const std::vector<std::uint8_t>& derData() const { return derData_; }
    void setDerData(std::vector<std::uint8_t> v) { derData_ = std::move(v); }
    // 0: key usage asserts digitalSignature; 1: it does not, or there is none.
    std::int64_t keyUsage() const { return keyUsage_; }
    void setKeyUsage(std::int64_t v) { keyUsage_ = v; }
    // Subject and issuer as one-line texts: "CN=...,OU=...,O=...,C=..." (last attribute first).
    const std::string& dn() const { return dn_; }
    void setDn(std::string v) { dn_ = std::move(v); }
    const std::string& issuer() const { return issuer_; }
    void setIssuer(std::string v) { issuer_ = std::move(v); }
    // Validity as "yyyy年MM月dd日 HH时mm分ss秒" in the process's local time zone.
    const std::string& notbefore() const { return notbefore_; }
    void setNotbefore(std::string v) { notbefore_ = std::move(v); }
    const std::string& notafter() const { return notafter_; }
    void setNotafter(std::string v) { notafter_ = std::move(v); }
    // Lower-case hexadecimal of the serial number's magnitude bytes.
    const std::string& serialNumber() const { return serialNumber_; }
    void setSerialNumber(std::string v) { serialNumber_ = std::move(v); }
    // Token handle of the matching private key; 0 until the engine pairs them.
    std::uint64_t keyHandle() const { return keyHandle_; }
    void setKeyHandle(std::uint64_t v) { keyHandle_ = v; }

    // Fields of a decoded certificate.
    static std::int32_t getCertSignAlg(const X509* cert);
    static std::int32_t getAlgFromX509(const X509* cert) { return getCertSignAlg(cert); }
    static std::string getDnFromX509(const X509* cert);
    static std::string getIssuerFromX509(const X509* cert);
    // The name text before trimming: at most kMaxNameText bytes, cut at a character boundary.
    static std::string getX509Name(const X509_NAME* name);
    static std::string getSerialNumberFromX509(const X509* cert);
    static std::string getNotBeforeFromX509(const X509* cert);
    static std::string getNotAfterFromX509(const X509* cert);
    static std::int64_t getKeyUsageFromX509(const X509* cert);
    // "yyyyMMddHHmmssZ" (UTC) to the local-time text; empty when the text is not such a time.
    static std::string convertBytesToDate(std::string_view utcText);

    // One record per certificate, certificate i paired with key record i. The certificates lie end to end
    // in `buffer`; one that would run past it gives an undecodable record.
    static std::vector<CertPtr> transformKeyCertList(std::span<const std::uint8_t> buffer, std::int32_t count,
                                                     std::span<const std::uint64_t> lengths,
                                                     std::span<const private_key> keys);
    // The same over raw arrays: `buffer` must hold the sum of lengths[0..count), `lengths` and `keys` count
    // entries each (keys may be null).
    static std::vector<CertPtr> transformKeyCertList(const std::uint8_t* buffer, std::int32_t count,
                                                     const std::uint64_t* lengths, const private_key* keys);
    // Certificate i is the first lengths[i] bytes of buffers[i] (never more than the buffer holds).
    // `buffers`, `lengths` and `keys` hold count entries each (keys may be null).
    static std::vector<CertPtr> transformCertList(const std::vector<std::uint8_t>* buffers,
                                                  std::int32_t count, const std::uint64_t* lengths,
                                                  const private_key* keys);

    // Name texts and name queries.
    static DnMap parseDN(std::string_view nameText);
    static std::vector<DnAlternative> parseSubjectWithSpliter(std::string_view query,
                                                              std::string_view spliter);
    static bool compareSubjectWithDnBySpliter(std::string_view query, std::string_view nameText,
                                              std::string_view spliter);
    bool compareWithSubjectBySpliter(std::string_view query, std::string_view spliter) const;
    bool compareWithIssuerBySpliter(std::string_view query, std::string_view spliter) const;

    // Upper-case hexadecimal of the value (extnValue content) of the extension with exactly this dotted OID,
    // from the first certificate of the list that has it with a non-empty value; empty when none has.
    static std::string getExtensionWithOIDAndCertList(std::string_view oid,
                                                      const std::vector<CertPtr>& certs);

private:
    std::array<std::uint8_t, kMaxKeyId> keyId_{};
    std::int32_t keyIdLen_ = 0;
    std::int32_t alg_ = 0;
    std::vector<std::uint8_t> derData_;
    std::int64_t keyUsage_ = 1;
    std::string dn_;
    std::string issuer_;
    std::string notbefore_;
    std::string notafter_;
    std::string serialNumber_;
    std::uint64_t keyHandle_ = 0;
};

} // namespace zav

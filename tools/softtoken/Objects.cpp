/*
 * Builds the PKCS#11 objects of a development token from certificate and private-key files.
 * addCertificate and addPrivateKey each read a file and parse it with OpenSSL, then call
 * newObject. newObject appends an Object to the token, takes its handle from nextHandle and sets
 * the attributes both kinds share; the caller then adds its own kind's attributes. A certificate's
 * value is stored as DER, and a parsed one also gets its subject, issuer and serial. A private key
 * keeps its parsed EVP_PKEY for later signing. On failure either function returns before
 * newObject, so the token and nextHandle stay unchanged and error holds a reason.
 */
#include "SoftToken.h"

#include <fstream>
#include <iterator>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace softtoken {
namespace {

// Copies the value's bytes in host byte order, which is the form PKCS#11 uses for CK_ULONG and
// CK_BBOOL attribute values; a CK_BBOOL gives one byte.
template <typename T> Bytes valueBytes(const T& value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    return Bytes(p, p + sizeof(T));
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

bool readFile(const std::string& file, Bytes& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    // Reads the whole file as bytes; an empty file gives an empty vector and still returns true.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

Bio memoryBio(const Bytes& data) {
    // The BIO reads data in place, so it must not outlive data.
    return Bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), &BIO_free);
}

// A certificate from a PEM or DER file.
X509Ptr parseCertificate(const Bytes& data) {
    // PEM is tried first; if the BIO or the PEM read fails, the same bytes are parsed as DER, and
    // a null result means neither format worked.
    if (auto bio = memoryBio(data)) {
        if (X509* pem = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
            return X509Ptr(pem, &X509_free);
    }
    const unsigned char* p = data.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(data.size())), &X509_free);
}

// encode is an OpenSSL i2d-style function that allocates the output itself when given a null
// pointer; a zero or negative length gives an empty vector.
template <typename T, typename Encode> Bytes derOf(const T* item, Encode encode) {
    unsigned char* out = nullptr;
    const int length = encode(item, &out);
    if (length <= 0)
        return {};
    Bytes bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

Object& newObject(Token& token, CK_OBJECT_CLASS cls, bool isPrivate, const Bytes& id,
                  const std::string& label, CK_OBJECT_HANDLE& nextHandle) {
    // The returned reference points into token.objects and is valid only until another object is
    // appended, so callers finish filling it before returning.
    Object& object = token.objects.emplace_back();
    // Handles count up from the caller's counter, one per created object.
    object.handle = nextHandle++;
    object.isPrivate = isPrivate;
    const CK_BBOOL yes = CK_TRUE;
    const CK_BBOOL no = CK_FALSE;
    object.attributes[CKA_CLASS] = valueBytes(cls);
    object.attributes[CKA_TOKEN] = valueBytes(yes);
    object.attributes[CKA_PRIVATE] = valueBytes(isPrivate ? yes : no);
    object.attributes[CKA_MODIFIABLE] = valueBytes(no);
    object.attributes[CKA_ID] = id;
    object.attributes[CKA_LABEL] = textBytes(label);
    return object;
}

// An SM2 key can be reported either as its own type or as an EC key on the SM2 group, so both
// forms are checked.
bool isSm2(EVP_PKEY* key) {
    if (EVP_PKEY_is_a(key, "SM2"))
        return true;
    char group[64] = {};
    std::size_t length = 0;
    return EVP_PKEY_is_a(key, "EC") && EVP_PKEY_get_group_name(key, group, sizeof(group), &length) == 1 &&
           std::string_view(group, length) == "SM2";
}

} // namespace

bool addCertificate(Token& token, const std::string& file, bool raw, const Bytes& id,
                    const std::string& label, CK_OBJECT_HANDLE& nextHandle, std::string& error) {
    Bytes data;
    if (!readFile(file, data)) {
        error = "cannot read " + file;
        return false;
    }
    // With raw set, the file bytes are stored unparsed, and cert stays null, so the subject,
    // issuer and serial attributes are left out.
    Bytes der = data;
    X509Ptr cert(nullptr, &X509_free);
    if (!raw) {
        cert = parseCertificate(data);
        if (!cert) {
            error = file + " holds no certificate";
            return false;
        }
        // Re-encoding makes a PEM file's value DER, the same as a DER file's.
        der = derOf(cert.get(), i2d_X509);
    }
    Object& object = newObject(token, CKO_CERTIFICATE, false, id, label, nextHandle);
    object.attributes[CKA_CERTIFICATE_TYPE] = valueBytes(CK_CERTIFICATE_TYPE{CKC_X_509});
    object.attributes[CKA_VALUE] = std::move(der);
    if (cert) {
        object.attributes[CKA_SUBJECT] = derOf(X509_get_subject_name(cert.get()), i2d_X509_NAME);
        object.attributes[CKA_ISSUER] = derOf(X509_get_issuer_name(cert.get()), i2d_X509_NAME);
        object.attributes[CKA_SERIAL_NUMBER] = derOf(X509_get0_serialNumber(cert.get()), i2d_ASN1_INTEGER);
    }
    return true;
}

bool addPrivateKey(Token& token, const std::string& file, const Bytes& id, const std::string& label,
                   CK_OBJECT_HANDLE& nextHandle, std::string& error) {
    Bytes data;
    if (!readFile(file, data)) {
        error = "cannot read " + file;
        return false;
    }
    auto bio = memoryBio(data);
    // Only PEM is tried here, not DER, and a failed BIO also leads to the error below.
    KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, KeyDeleter{});
    if (!key) {
        error = file + " holds no unencrypted PEM private key";
        return false;
    }
    KeyKind kind = KeyKind::None;
    if (EVP_PKEY_is_a(key.get(), "RSA"))
        kind = KeyKind::Rsa;
    else if (isSm2(key.get()))
        kind = KeyKind::Sm2;
    if (kind == KeyKind::None) {
        error = file + ": only RSA and SM2 keys are supported";
        return false;
    }
    Object& object = newObject(token, CKO_PRIVATE_KEY, true, id, label, nextHandle);
    const CK_BBOOL yes = CK_TRUE;
    const CK_BBOOL no = CK_FALSE;
    // SM2 keys are marked as EC keys, with their curve carried in CKA_EC_PARAMS below.
    object.attributes[CKA_KEY_TYPE] = valueBytes(CK_KEY_TYPE{kind == KeyKind::Rsa ? CKK_RSA : CKK_EC});
    object.attributes[CKA_SIGN] = valueBytes(yes);
    object.attributes[CKA_SENSITIVE] = valueBytes(yes);
    // The key can sign but is marked sensitive and non-extractable.
    object.attributes[CKA_EXTRACTABLE] = valueBytes(no);
    if (kind == KeyKind::Sm2) // OID 1.2.156.10197.1.301, the SM2 curve
        object.attributes[CKA_EC_PARAMS] = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};
    object.kind = kind;
    // kind and key are what sign and signatureLength later read.
    object.key = std::move(key);
    return true;
}

} // namespace softtoken

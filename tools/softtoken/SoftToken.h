#pragma once

// The development token's model: slots, tokens, objects and the configuration that fills them.
#include "token/Pkcs11.h"

#include <cstdint>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace softtoken {

using Bytes = std::vector<std::uint8_t>;

enum class KeyKind { None, Rsa, Sm2 };

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::shared_ptr<EVP_PKEY>;

struct Object {
    CK_OBJECT_HANDLE handle = 0;
    bool isPrivate = false; // seen only after login
    std::map<CK_ATTRIBUTE_TYPE, Bytes> attributes;
    KeyKind kind = KeyKind::None;
    KeyPtr key; // private keys only
};

struct Token {
    std::string serial; // 16 characters, blank-padded
    std::string label;  // 32 characters, blank-padded
    std::vector<Object> objects;
};

struct Slot {
    CK_SLOT_ID id = 0;
    std::optional<Token> token;
};

// What the simulated PIN window does when C_Login gets no PIN.
enum class LoginOutcome { Accept, WrongPin, Cancel, AlreadyLoggedIn };

struct Config {
    std::vector<Slot> slots;
    LoginOutcome login = LoginOutcome::Accept;
    std::string pin = "123456";
    std::map<std::string, CK_RV, std::less<>> faults; // function name -> forced result

    std::optional<CK_RV> fault(std::string_view function) const {
        const auto it = faults.find(function);
        return it == faults.end() ? std::nullopt : std::optional<CK_RV>(it->second);
    }
};

// The configuration of the module file `moduleFile` (see README.md); nothing, with a reason, when it
// cannot be read.
std::optional<Config> loadConfig(const std::string& moduleFile, std::string& error);

// Objects of one configuration entry; the handles are taken from `nextHandle`.
bool addCertificate(Token& token, const std::string& file, bool raw, const Bytes& id,
                    const std::string& label, CK_OBJECT_HANDLE& nextHandle, std::string& error);
bool addPrivateKey(Token& token, const std::string& file, const Bytes& id, const std::string& label,
                   CK_OBJECT_HANDLE& nextHandle, std::string& error);

// Signing with a token key. `input` is what C_Sign was given for `mechanism`.
bool mechanismSupported(CK_MECHANISM_TYPE mechanism);
bool mechanismFitsKey(CK_MECHANISM_TYPE mechanism, KeyKind kind);
std::size_t signatureLength(const Object& key);
// CKR_OK with the signature, CKR_DATA_LEN_RANGE for an input the mechanism refuses, else CKR_FUNCTION_FAILED.
CK_RV sign(const Object& key, CK_MECHANISM_TYPE mechanism, const Bytes& input, Bytes& signature);

} // namespace softtoken

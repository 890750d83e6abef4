/*
 * Builds the development token's Config from a JSON file chosen by SOFTTOKEN_CONFIG, or gives a
 * single default slot when that variable is unset or empty. loadConfig reads and parses the file,
 * then parseConfig reads the login outcome and the faults before walking "slots". Each slot's
 * "token" goes through parseToken, and each of its "objects" goes through parseObject. parseObject
 * hands the certificate and key files, resolved against the config file's directory, to
 * addCertificate and addPrivateKey. One handle counter starts at 1 and is passed through every
 * slot, and the first error stops parsing with its message in error.
 */
#include "SoftToken.h"

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace softtoken {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Slot ids are 10 plus the slot's index in "slots", so the default slot is 10.
constexpr CK_SLOT_ID kFirstSlotId = 10;
constexpr std::string_view kDefaultSerial = "SOFTTOKEN0000001";

// Cuts the text or pads it with spaces to exactly width characters: padded("softtoken", 32) keeps
// 9 characters and adds 23 spaces.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

Token defaultToken() {
    Token token;
    token.serial = padded(kDefaultSerial, 16);
    token.label = padded("softtoken", 32);
    return token;
}

// Which file configures this module copy: SOFTTOKEN_CONFIG itself, or <dir>/<module file name>.json
// when it names a directory.
std::optional<fs::path> configFile(const std::string& moduleFile) {
    // An unset or empty variable means there is no file at all, which is not an error.
    const char* env = std::getenv("SOFTTOKEN_CONFIG");
    if (!env || !*env)
        return std::nullopt;
    const fs::path path(env);
    std::error_code ec;
    // With a directory /etc/st and the module /usr/lib/libsofttoken.so, the file is
    // /etc/st/libsofttoken.so.json, so copies of the module loaded under different names can read
    // different files. An error from is_directory is ignored and the path is then taken as a file.
    if (fs::is_directory(path, ec))
        return path / (fs::path(moduleFile).filename().string() + ".json");
    return path;
}

bool parseHex(std::string_view hex, Bytes& out) {
    // Odd lengths fail, while the empty string gives an empty result and succeeds. Each pair is
    // read high digit first, so "0A1b" gives the two bytes 0x0A and 0x1B.
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        for (const char c : hex.substr(i, 2)) {
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

// A missing key and a value that is not a string both give the fallback.
std::string stringOr(const json::object& o, std::string_view key, std::string fallback) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::move(fallback);
}

// A number, or a text such as "0x191".
std::optional<CK_RV> returnValue(const json::value& v) {
    // Negative integers and doubles give nothing. strtoul with base 0 accepts decimal, 0x-prefixed
    // hex and 0-prefixed octal, so "0x10" and "16" both give 16, and any trailing character
    // rejects the text.
    if (v.is_uint64())
        return static_cast<CK_RV>(v.get_uint64());
    if (v.is_int64() && v.get_int64() >= 0)
        return static_cast<CK_RV>(v.get_int64());
    if (v.is_string()) {
        const std::string text(v.get_string());
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str(), &end, 0);
        if (!text.empty() && end && *end == '\0')
            return static_cast<CK_RV>(value);
    }
    return std::nullopt;
}

bool parseObject(const json::value& v, const fs::path& base, Token& token, CK_OBJECT_HANDLE& nextHandle,
                 std::string& error) {
    if (!v.is_object()) {
        error = "each object must be a JSON object";
        return false;
    }
    const auto& o = v.get_object();
    Bytes id;
    // A missing "id" reads as "" and so yields an empty id.
    if (!parseHex(stringOr(o, "id", ""), id)) {
        error = "\"id\" must be hexadecimal";
        return false;
    }
    const std::string label = stringOr(o, "label", "");
    const auto* raw = o.if_contains("raw");
    // Only a JSON true turns "raw" on; any other value leaves it off.
    const bool isRaw = raw && raw->is_bool() && raw->get_bool();
    const std::string cert = stringOr(o, "cert", "");
    const std::string key = stringOr(o, "key", "");
    if (cert.empty() && key.empty()) {
        error = "an object needs \"cert\" or \"key\"";
        return false;
    }
    // A certificate and a key may both be given. They share id and label, the certificate is added
    // first, and both paths are taken relative to the config file's directory.
    if (!cert.empty() && !addCertificate(token, (base / cert).string(), isRaw, id, label, nextHandle, error))
        return false;
    if (!key.empty() && !addPrivateKey(token, (base / key).string(), id, label, nextHandle, error))
        return false;
    return true;
}

bool parseToken(const json::value& v, const fs::path& base, std::optional<Token>& out,
                CK_OBJECT_HANDLE& nextHandle, std::string& error) {
    // A null token leaves out untouched.
    if (v.is_null())
        return true; // an empty slot
    if (!v.is_object()) {
        error = "\"token\" must be an object or null";
        return false;
    }
    const auto& o = v.get_object();
    Token token;
    // Serial and label are forced to 16 and 32 columns.
    token.serial = padded(stringOr(o, "serial", std::string(kDefaultSerial)), 16);
    token.label = padded(stringOr(o, "label", "softtoken"), 32);
    if (const auto* objects = o.if_contains("objects")) {
        if (!objects->is_array()) {
            error = "\"objects\" must be an array";
            return false;
        }
        for (const auto& object : objects->get_array())
            if (!parseObject(object, base, token, nextHandle, error))
                return false;
    }
    out = std::move(token);
    return true;
}

bool parseLogin(const json::object& o, Config& config, std::string& error) {
    // The login outcome defaults to accept, and pin keeps its current value when the key is
    // absent.
    const std::string login = stringOr(o, "login", "accept");
    if (login == "accept")
        config.login = LoginOutcome::Accept;
    else if (login == "wrong")
        config.login = LoginOutcome::WrongPin;
    else if (login == "cancel")
        config.login = LoginOutcome::Cancel;
    else if (login == "already")
        config.login = LoginOutcome::AlreadyLoggedIn;
    else {
        error = "\"login\" is one of accept, wrong, cancel, already";
        return false;
    }
    config.pin = stringOr(o, "pin", config.pin);
    return true;
}

bool parseFaults(const json::object& o, Config& config, std::string& error) {
    const auto* faults = o.if_contains("faults");
    if (!faults)
        return true;
    if (!faults->is_object()) {
        error = "\"faults\" must be an object";
        return false;
    }
    for (const auto& entry : faults->get_object()) {
        const auto rv = returnValue(entry.value());
        if (!rv) {
            error = "fault of " + std::string(entry.key()) + " must be a CKR_ number";
            return false;
        }
        // Faults are keyed by the export's name as written in the file; the module looks them up
        // under names such as "C_Login".
        config.faults[std::string(entry.key())] = *rv;
    }
    return true;
}

bool parseConfig(const json::object& o, const fs::path& base, Config& config, std::string& error) {
    // Login and faults are read even when "slots" is absent, in which case the single default slot
    // is used.
    if (!parseLogin(o, config, error) || !parseFaults(o, config, error))
        return false;
    const auto* slots = o.if_contains("slots");
    if (!slots) {
        config.slots.push_back({kFirstSlotId, defaultToken()});
        return true;
    }
    if (!slots->is_array()) {
        error = "\"slots\" must be an array";
        return false;
    }
    // One counter serves all slots, so object handles do not restart for each token.
    CK_OBJECT_HANDLE nextHandle = 1;
    for (const auto& slot : slots->get_array()) {
        if (!slot.is_object()) {
            error = "each slot must be an object";
            return false;
        }
        Slot s;
        // Ids follow position: the third entry becomes slot 12.
        s.id = kFirstSlotId + config.slots.size();
        const auto* token = slot.get_object().if_contains("token");
        // A slot without a "token" key keeps the default of Slot's token member.
        if (token && !parseToken(*token, base, s.token, nextHandle, error))
            return false;
        config.slots.push_back(std::move(s));
    }
    return true;
}

} // namespace

std::optional<Config> loadConfig(const std::string& moduleFile, std::string& error) {
    Config config;
    const auto file = configFile(moduleFile);
    if (!file) {
        config.slots.push_back({kFirstSlotId, defaultToken()});
        return config;
    }
    // The file is read in binary into one string so that boost::json sees its exact bytes.
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file->string();
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    const auto value = json::parse(text.str(), ec);
    // A syntax error and a top level that is not an object give the same message.
    if (ec || !value.is_object()) {
        error = file->string() + " is not a JSON object";
        return std::nullopt;
    }
    // The parent directory of the file is the base for relative object paths, and every parse
    // error gets the file path as a prefix.
    if (!parseConfig(value.get_object(), file->parent_path(), config, error)) {
        error = file->string() + ": " + error;
        return std::nullopt;
    }
    return config;
}

} // namespace softtoken

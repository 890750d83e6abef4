/*
 * Reads the service's JSON settings file into a Settings value and checks the fields the running
 * service needs. settingsPath picks the file, and loadSettings parses it whole. Each reader leaves
 * its field unchanged when the key is absent and fails with a one-line message on a wrong type.
 * The chain stops at the first failure and prefixes the file name. checkServiceSettings is a
 * separate check of an already loaded value.
 */
#include "Settings.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zav {
namespace {

bool readString(const boost::json::object& o, const char* key, std::string& out, std::string& error) {
    const auto* v = o.if_contains(key);
    if (!v)
        return true;
    if (!v->is_string()) {
        error = std::string("\"") + key + "\" must be a string";
        return false;
    }
    out = std::string(v->get_string());
    return true;
}

// Appends to `out`, so on a failure partway through it keeps the strings read before the bad item.
bool readStrings(const boost::json::object& o, const char* key, std::vector<std::string>& out,
                 std::string& error) {
    const auto* v = o.if_contains(key);
    if (!v)
        return true;
    if (!v->is_array()) {
        error = std::string("\"") + key + "\" must be an array of strings";
        return false;
    }
    for (const auto& item : v->get_array()) {
        if (!item.is_string()) {
            error = std::string("\"") + key + "\" must be an array of strings";
            return false;
        }
        out.emplace_back(item.get_string());
    }
    return true;
}

bool readVendorModules(const boost::json::object& o, std::map<int, std::string>& out, std::string& error) {
    const auto* v = o.if_contains("vendorModules");
    if (!v)
        return true;
    if (!v->is_object()) {
        error = "\"vendorModules\" must be an object";
        return false;
    }
    for (const auto& entry : v->get_object()) {
        const std::string key(entry.key());
        // Each key must be a single digit from 0 to 4 with a string value, e.g. "3": "libx" sets
        // out[3] = "libx".
        if (key.size() != 1 || key[0] < '0' || key[0] > '4' || !entry.value().is_string()) {
            error = "\"vendorModules\" maps \"0\" to \"4\" to module file names";
            return false;
        }
        out[key[0] - '0'] = std::string(entry.value().get_string());
    }
    return true;
}

bool isLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// Example: "a.b.pelluxzav" passes. "a..pelluxzav" and ".a.pelluxzav" fail at a dot that starts a
// label. ".pelluxzav" fails the length test. Upper case fails isLabelChar. A hyphen may begin a
// label.
bool isValidServiceId(std::string_view id) {
    constexpr std::string_view last = ".pelluxzav";
    if (id.size() <= last.size() || !id.ends_with(last))
        return false;
    bool labelStart = true;
    for (const char c : id) {
        if (c == '.') {
            if (labelStart)
                return false;
            labelStart = true;
        } else if (isLabelChar(c)) {
            labelStart = false;
        } else {
            return false;
        }
    }
    return true;
}

bool checkServiceSettings(const Settings& settings, std::string& error) {
    const auto where = "settings file " + settings.file.string() + ": ";
    if (!isValidServiceId(settings.serviceId)) {
        error = where + "\"serviceId\" must be a dotted lower-case name ending in \".pelluxzav\"";
        return false;
    }
    if (settings.keyPassphrase.empty()) {
        error = where + "\"keyPassphrase\" is missing";
        return false;
    }
    const auto& digest = settings.keySha256;
    // isHexDigit accepts both upper- and lower-case digits.
    if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), isHexDigit)) {
        error = where + "\"keySha256\" must be 64 hexadecimal digits";
        return false;
    }
    return true;
}

std::filesystem::path defaultResourceDir() {
    std::error_code ec;
    // Example: /usr/bin/zav gives /usr/share/pelluxzav. If the link cannot be read, the relative
    // fallback is resolved against the current directory.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "share/pelluxzav";
    return (exe.parent_path() / ".." / "share" / "pelluxzav").lexically_normal();
}

std::filesystem::path settingsPath() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("PELLUXZAV_SETTINGS"); env && *env)
        return env;
    return defaultResourceDir() / "settings.json";
}

std::optional<Settings> loadSettings(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read the settings file " + file.string();
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    const auto json = boost::json::parse(text.str(), ec);
    if (ec || !json.is_object()) {
        error = "the settings file " + file.string() + " is not a JSON object";
        return std::nullopt;
    }
    const auto& o = json.get_object();
    Settings s;
    s.file = file;
    std::string resourceDir;
    std::vector<std::string> dirs;
    // Short-circuit order matters: `error` holds the first reader's message only.
    if (!readString(o, "serviceId", s.serviceId, error) ||
        !readString(o, "resourceDir", resourceDir, error) ||
        !readString(o, "keyPassphrase", s.keyPassphrase, error) ||
        !readString(o, "keySha256", s.keySha256, error) ||
        !readStrings(o, "allowedOrigins", s.allowedOrigins, error) ||
        !readStrings(o, "moduleSearchDirs", dirs, error) || !readVendorModules(o, s.vendorModules, error)) {
        error = "settings file " + file.string() + ": " + error;
        return std::nullopt;
    }
    // An absent key keeps moduleSearchDirs empty, while an empty array sets it to an empty list,
    // so applyTokenSettings treats the two differently.
    if (o.contains("moduleSearchDirs"))
        s.moduleSearchDirs = std::move(dirs);
    // An absent or empty resourceDir means the directory holding the settings file.
    s.resourceDir = resourceDir.empty() ? file.parent_path() : std::filesystem::path(resourceDir);
    return s;
}

} // namespace zav

#pragma once

// JSON pieces of a softtoken configuration (see tools/softtoken/README.md).
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zav::test {

inline std::string joined(std::initializer_list<std::string> items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

// An object under one CKA_ID with a certificate and/or a key file; an empty path leaves that part out.
inline std::string softtokenObject(std::string_view id, const std::filesystem::path& cert,
                                   const std::filesystem::path& key) {
    std::string o = "{\"id\":\"" + std::string(id) + "\"";
    if (!cert.empty())
        o += ",\"cert\":\"" + cert.string() + "\"";
    if (!key.empty())
        o += ",\"key\":\"" + key.string() + "\"";
    return o + "}";
}

inline std::string softtokenSlot(std::string_view serial, std::initializer_list<std::string> objects = {}) {
    return "{\"token\":{\"serial\":\"" + std::string(serial) + "\",\"objects\":[" + joined(objects) + "]}}";
}

// {"slots":[...], <extra>}
inline std::string softtokenConfig(std::initializer_list<std::string> slots, std::string_view extra = {}) {
    std::string c = "{\"slots\":[" + joined(slots) + "]";
    if (!extra.empty())
        c += "," + std::string(extra);
    return c + "}";
}

} // namespace zav::test

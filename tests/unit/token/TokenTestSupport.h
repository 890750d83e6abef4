#pragma once

// Shared pieces of the token tests: fixture paths, temporary directories and softtoken configurations.
#include "support/TempDir.h"
#include "token/P11Module.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zav::test {

namespace fs = std::filesystem;

// Names parameterised cases after their "name" field.
inline constexpr auto caseName = [](const auto& c) { return std::string(c.param.name); };

inline fs::path fixture(std::string_view name) {
    return fs::path(TOKEN_FIXTURE_DIR) / name;
}
inline const char* softtokenPath() {
    return SOFTTOKEN_PATH;
}

inline void writeFile(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// JSON pieces of a softtoken configuration (see tools/softtoken/README.md).
inline std::string certObject(std::string_view id, std::string_view cert, std::string_view key = {}) {
    std::string o = "{\"id\":\"" + std::string(id) + "\"";
    if (!cert.empty())
        o += ",\"cert\":\"" + fixture(cert).string() + "\"";
    if (!key.empty())
        o += ",\"key\":\"" + fixture(key).string() + "\"";
    return o + "}";
}
inline std::string keyObject(std::string_view id, std::string_view key) {
    return certObject(id, {}, key);
}

inline std::string tokenSlot(std::string_view serial, std::initializer_list<std::string> objects = {}) {
    std::string s = "{\"token\":{\"serial\":\"" + std::string(serial) + "\",\"objects\":[";
    bool first = true;
    for (const auto& o : objects) {
        s += (first ? "" : ",") + o;
        first = false;
    }
    return s + "]}}";
}
inline std::string emptySlot() {
    return "{\"token\":null}";
}

// {"slots":[...], <extra>}
inline std::string tokenConfig(std::initializer_list<std::string> slots, std::string_view extra = {}) {
    std::string c = "{\"slots\":[";
    bool first = true;
    for (const auto& s : slots) {
        c += (first ? "" : ",") + s;
        first = false;
    }
    c += "]";
    if (!extra.empty())
        c += "," + std::string(extra);
    return c + "}";
}

// Points softtoken at a configuration for the length of a test; the module is closed at the end.
class SoftTokenTest : public ::testing::Test {
protected:
    void useConfig(std::string_view json) {
        writeFile(dir_.path() / "softtoken.json", json);
        setenv("SOFTTOKEN_CONFIG", (dir_.path() / "softtoken.json").c_str(), 1);
    }
    // Opens softtoken; the serial number as text, or the failing status.
    std::int32_t open(std::string* serial = nullptr) {
        unsigned char buffer[32] = {};
        const auto rv = openP11Module(softtokenPath(), buffer, sizeof(buffer));
        if (serial)
            *serial = reinterpret_cast<const char*>(buffer);
        return rv;
    }
    void TearDown() override {
        closeP11Module();
        unsetenv("SOFTTOKEN_CONFIG");
    }
    static bool unloaded() {
        const auto& s = P11ModuleState();
        return !s.module && !s.functions && s.session == 0;
    }
    TempDir dir_;
};

} // namespace zav::test

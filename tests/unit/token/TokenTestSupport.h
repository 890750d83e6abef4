#pragma once

// Shared pieces of the token tests: fixture paths, temporary directories and softtoken configurations.
#include "support/SoftTokenConfig.h"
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

// softtoken objects over this suite's fixtures.
inline std::string certObject(std::string_view id, std::string_view cert, std::string_view key = {}) {
    return softtokenObject(id, cert.empty() ? fs::path() : fixture(cert),
                           key.empty() ? fs::path() : fixture(key));
}
inline std::string keyObject(std::string_view id, std::string_view key) {
    return certObject(id, {}, key);
}

inline std::string emptySlot() {
    return "{\"token\":null}";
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

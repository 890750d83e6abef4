#pragma once

// Fixture files, temporary folders and the openssl checks of the signing tests.
#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zav::test {

namespace fs = std::filesystem;

inline fs::path fixture(std::string_view name) {
    return fs::path(SIGNING_FIXTURE_DIR) / name;
}

inline std::vector<std::uint8_t> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command quietly; true when it exits 0.
inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

} // namespace zav::test

/*
 * Loads certificate fixtures from CERT_FIXTURE_DIR: each name in kNames has a .der file with the
 * certificate and a .expected file with its fields.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zav::fixtures {

inline const char* const kNames[] = {"rsa-sha256", "rsa-sha1", "bmp", "comma", "sm2"};

inline std::vector<std::uint8_t> der(const std::string& name) {
    std::ifstream in(std::string(CERT_FIXTURE_DIR) + "/" + name + ".der", std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the field tests catch with
    // ASSERT_FALSE.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What `openssl x509` says of the certificate, in the record's formats: key=value lines.
inline std::map<std::string, std::string> expected(const std::string& name) {
    std::ifstream in(std::string(CERT_FIXTURE_DIR) + "/" + name + ".expected");
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(in, line);) {
        // Split at the first '=', so values such as DN text keep their own '='; lines without one
        // are skipped and a repeated key keeps its last value.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

} // namespace zav::fixtures

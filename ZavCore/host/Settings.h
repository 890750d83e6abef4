#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

// The one settings file of the service (JSON).
struct Settings {
    std::filesystem::path file;        // where the settings were read from
    std::string serviceId;             // "<...>.pelluxzav": probe "<id>.sniffer", acknowledgement "<id>.ack"
    std::filesystem::path resourceDir; // holds pelluxzav.pem and pelluxzavkey.pem
    std::string keyPassphrase;         // never logged
    std::string keySha256;             // lower-case hex SHA-256 of the whole key file
    std::vector<std::string> allowedOrigins;
    std::optional<std::vector<std::string>> moduleSearchDirs;
    std::map<int, std::string> vendorModules; // vendor index 0..4 -> module file name prefix
};

// PELLUXZAV_SETTINGS when set, else settings.json in the resource directory beside the executable
// (<prefix>/bin/../share/pelluxzav/).
std::filesystem::path settingsPath();
std::filesystem::path defaultResourceDir();

// Reads and checks the file; on failure `error` says why in one line.
std::optional<Settings> loadSettings(const std::filesystem::path& file, std::string& error);

// Checks what the running service needs: a service identifier (dotted lower-case labels, the last one
// "pelluxzav"), a key pass phrase and a 64-digit hexadecimal key digest.
bool checkServiceSettings(const Settings& settings, std::string& error);
bool isValidServiceId(std::string_view id);

// Hands the token-related settings to the module search.
void applyTokenSettings(const Settings& settings);

} // namespace zav

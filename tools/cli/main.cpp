// pelluxzav-cli: a command-line companion of the signing service.
#include "LocalSession.h"

#include "engine/MorvathPellux.h"
#include "host/Settings.h"

#include <filesystem>
#include <iostream>
#include <string_view>

namespace {

constexpr std::string_view kUsage = "usage: pelluxzav-cli --local\n"
                                    "  --local   run an engine in this process: one request per input line,\n"
                                    "            one answer per output line\n";

// In --local mode the settings are optional: they only point the token search elsewhere.
bool applyLocalSettings() {
    const auto path = zav::settingsPath();
    if (!std::getenv("PELLUXZAV_SETTINGS") && !std::filesystem::exists(path))
        return true;
    std::string error;
    const auto settings = zav::loadSettings(path, error);
    if (!settings) {
        std::cerr << "pelluxzav-cli: " << error << '\n';
        return false;
    }
    zav::applyTokenSettings(*settings);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool local = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--local") {
            local = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "pelluxzav-cli: unknown option " << arg << '\n' << kUsage;
            return 2;
        }
    }
    if (!local) {
        std::cerr << kUsage;
        return 2;
    }
    if (!applyLocalSettings())
        return 1;
    zav::MorvathPellux engine;
    zav::runLocalSession(engine, std::cin, std::cout);
    return 0;
}

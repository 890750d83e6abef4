// pelluxzav-cli: a command-line companion of the signing service.
#include "LocalSession.h"
#include "RemoteSession.h"
#include "engine/MorvathPellux.h"
#include "host/Settings.h"
#include "host/ZavWebSocket.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "usage: pelluxzav-cli [--port N] [--origin ORIGIN] [--service-id ID] [--cafile FILE | --insecure] "
    "[--plain]\n"
    "       pelluxzav-cli --local\n"
    "  Without --local: finds the running service (probe on each port 31001-31009, first acknowledgement\n"
    "  wins), sends each input line as one request and prints each answer on one line.\n"
    "  --port N          try only this port\n"
    "  --origin ORIGIN   send this Origin header, as a page of that origin would\n"
    "  --service-id ID   service identifier (default: the settings', else com.zhlb.pelluxzav)\n"
    "  --cafile FILE     the certificate the service must present (default: the settings' pelluxzav.pem)\n"
    "  --insecure        do not check the service's certificate\n"
    "  --plain           ws:// instead of wss://\n"
    "  --local           run an engine in this process: one request per input line,\n"
    "                    one answer per output line\n";

constexpr const char* kDefaultServiceId = "com.zhlb.pelluxzav";

// The settings are optional for the cli: without PELLUXZAV_SETTINGS and without the default file, none.
bool loadOptionalSettings(std::optional<zav::Settings>& settings) {
    const auto path = zav::settingsPath();
    if (!std::getenv("PELLUXZAV_SETTINGS") && !std::filesystem::exists(path))
        return true;
    std::string error;
    settings = zav::loadSettings(path, error);
    if (!settings) {
        std::cerr << "pelluxzav-cli: " << error << '\n';
        return false;
    }
    return true;
}

std::optional<std::int32_t> parsePort(std::string_view text) {
    std::int32_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

int usageError(std::string_view message) {
    std::cerr << "pelluxzav-cli: " << message << '\n' << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool local = false;
    bool insecure = false;
    zav::RemoteOptions remote;
    std::optional<std::string> serviceId;
    std::optional<std::filesystem::path> caFile;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--local") {
            local = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--port" && hasValue) {
            const auto port = parsePort(argv[++i]);
            if (!port)
                return usageError("--port takes a number from 1 to 65535");
            remote.ports = {*port};
        } else if (arg == "--origin" && hasValue) {
            remote.origin = argv[++i];
        } else if (arg == "--service-id" && hasValue) {
            serviceId = argv[++i];
        } else if (arg == "--cafile" && hasValue) {
            caFile = argv[++i];
        } else if (arg == "--insecure") {
            insecure = true;
        } else if (arg == "--plain") {
            remote.plain = true;
        } else {
            return usageError("unknown option or missing value: " + std::string(arg));
        }
    }

    std::optional<zav::Settings> settings;
    if (!loadOptionalSettings(settings))
        return 1;
    if (local) {
        if (settings)
            zav::applyTokenSettings(*settings);
        zav::MorvathPellux engine;
        zav::runLocalSession(engine, std::cin, std::cout);
        return 0;
    }

    if (remote.ports.empty())
        remote.ports = zav::ZavWebSocket::portList();
    remote.serviceId = serviceId ? *serviceId : settings ? settings->serviceId : kDefaultServiceId;
    if (caFile)
        remote.caFile = *caFile;
    else if (settings && !insecure)
        remote.caFile = settings->resourceDir / "pelluxzav.pem";
    if (insecure)
        remote.caFile.clear();
    else if (remote.caFile.empty() && !remote.plain)
        return usageError("no certificate to check the service against: give --cafile or --insecure");
    return zav::runRemoteSession(remote, std::cin, std::cout, std::cerr);
}

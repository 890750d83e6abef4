// pelluxzav-cli: a command-line companion of the signing service.
#include "LocalSession.h"
#include "RemoteSession.h"
#include "ScriptedChooser.h"
#include "engine/MorvathPellux.h"
#include "host/Settings.h"
#include "host/ZavWebSocket.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

// Printed on standard output for --help, and on standard error after every usage error.
constexpr std::string_view kUsage =
    "usage: pelluxzav-cli [--port N] [--origin ORIGIN] [--service-id ID] [--cafile FILE | --insecure] "
    "[--plain]\n"
    "       pelluxzav-cli --local [--choose N|cancel]\n"
    "  Without --local: finds the running service (probe on each port 31001-31009, first acknowledgement\n"
    "  wins), sends each input line as one request and prints each answer on one line.\n"
    "  --port N          try only this port\n"
    "  --origin ORIGIN   send this Origin header, as a page of that origin would\n"
    "  --service-id ID   service identifier (default: the settings', else com.zhlb.pelluxzav)\n"
    "  --cafile FILE     the certificate the service must present (default: the settings' pelluxzav.pem)\n"
    "  --insecure        do not check the service's certificate\n"
    "  --plain           ws:// instead of wss://\n"
    "  --local           run an engine in this process: one request per input line,\n"
    "                    one answer per output line\n"
    "  --choose N        (--local) answer a certificate choice with row N (0 is the first)\n"
    "  --choose cancel   (--local) decline every certificate choice (the default)\n";

// The last choice for the service identifier, used only when neither --service-id nor the settings
// give one.
constexpr const char* kDefaultServiceId = "com.zhlb.pelluxzav";

// The settings are optional for the cli: without PELLUXZAV_SETTINGS and without the default file, none.
bool loadOptionalSettings(std::optional<zav::Settings>& settings) {
    // When PELLUXZAV_SETTINGS is set, loading is attempted whether or not the file exists, and a
    // load error then ends the cli with status 1.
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
    // from_chars must consume the whole text and the value must lie in 1..65535: "8080" passes,
    // while "8080x", "0" and "70000" give nothing.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// N, or -1 for "cancel"; nothing for anything else.
std::optional<std::int64_t> parseChoice(std::string_view text) {
    // "cancel" maps to -1, which ScriptedChooser returns as a declined choice. Digits give a row
    // from 0 up, and a written "-1" is rejected, so only "cancel" declines.
    if (text == "cancel")
        return -1;
    std::int64_t row = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), row);
    if (ec != std::errc() || end != text.data() + text.size() || row < 0)
        return std::nullopt;
    return row;
}

// The token layer reports progress on standard output; keep those lines apart from the answers by sending
// them to standard error and writing the answers to the original standard output.
std::FILE* separateAnswersFromDiagnostics() {
    // Flushing first makes text already buffered for standard output reach the real output before
    // descriptor 1 is redirected.
    std::fflush(stdout);
    // answers keeps a duplicate of the original output, and after dup2 everything written to
    // descriptor 1 goes to standard error. The returned stream owns the duplicate, and runLocal
    // closes it.
    const int answers = ::dup(STDOUT_FILENO);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return nullptr;
    return ::fdopen(answers, "w");
}

int runLocal(const std::optional<zav::Settings>& settings, std::int64_t choice) {
    // Token settings are applied before the engine is constructed.
    if (settings)
        zav::applyTokenSettings(*settings);
    std::FILE* answers = separateAnswersFromDiagnostics();
    if (!answers) {
        std::cerr << "pelluxzav-cli: cannot set up standard output\n";
        return 1;
    }
    zav::MorvathPellux engine;
    // The chooser answers with the row from --choose, or -1 by default, so a certificate choice
    // never waits for a person.
    engine.setChooser(std::make_shared<zav::ScriptedChooser>(choice));
    zav::runLocalSession(engine, std::cin, answers);
    std::fclose(answers);
    return 0;
}

int usageError(std::string_view message) {
    std::cerr << "pelluxzav-cli: " << message << '\n' << kUsage;
    return 2;
}

} // namespace

// Options are read in one pass, and an option whose value is missing falls through to the
// unknown-option error. The exit status is 0 for --help, 2 for usage errors and 1 when the
// settings fail to load.
int main(int argc, char** argv) {
    bool local = false;
    bool insecure = false;
    std::int64_t choice = -1;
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
        } else if (arg == "--choose" && hasValue) {
            const auto row = parseChoice(argv[++i]);
            if (!row)
                return usageError("--choose takes a row number or cancel");
            choice = *row;
        } else if (arg == "--port" && hasValue) {
            const auto port = parsePort(argv[++i]);
            if (!port)
                return usageError("--port takes a number from 1 to 65535");
            // --port replaces the whole port list with that one port; when it is given twice, the
            // last one wins.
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
    // --local ignores every remote option; only the settings and --choose matter there.
    if (local)
        return runLocal(settings, choice);

    // Without --port, every port from ZavWebSocket::portList is probed in order.
    if (remote.ports.empty())
        remote.ports = zav::ZavWebSocket::portList();
    // The service id comes from --service-id first, then the settings' serviceId, then
    // kDefaultServiceId.
    remote.serviceId = serviceId ? *serviceId : settings ? settings->serviceId : kDefaultServiceId;
    // --cafile takes precedence over the settings' pelluxzav.pem under resourceDir.
    if (caFile)
        remote.caFile = *caFile;
    else if (settings && !insecure)
        remote.caFile = settings->resourceDir / "pelluxzav.pem";
    // --insecure clears even an explicit --cafile. Without a certificate and without --insecure,
    // only --plain may go on.
    if (insecure)
        remote.caFile.clear();
    else if (remote.caFile.empty() && !remote.plain)
        return usageError("no certificate to check the service against: give --cafile or --insecure");
    return zav::runRemoteSession(remote, std::cin, std::cout, std::cerr);
}

// pelluxzav-cli: a command-line companion of the signing service.
#include "LocalSession.h"
#include "ScriptedChooser.h"
#include "engine/MorvathPellux.h"
#include "host/Settings.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view kUsage =
    "usage: pelluxzav-cli --local [--choose N|cancel]\n"
    "  --local          run an engine in this process: one request per input line,\n"
    "                   one answer per output line\n"
    "  --choose N       answer a certificate choice with row N (0 is the first)\n"
    "  --choose cancel  decline every certificate choice (the default)\n";

// The token layer reports progress on standard output; keep those lines apart from the answers by sending
// them to standard error and writing the answers to the original standard output.
std::FILE* separateAnswersFromDiagnostics() {
    std::fflush(stdout);
    const int answers = ::dup(STDOUT_FILENO);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return nullptr;
    return ::fdopen(answers, "w");
}

// N, or -1 for "cancel"; nothing for anything else.
std::optional<std::int64_t> parseChoice(std::string_view text) {
    if (text == "cancel")
        return -1;
    std::int64_t row = 0;
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        row = row * 10 + (c - '0');
    }
    return row;
}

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
    std::int64_t choice = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--local") {
            local = true;
        } else if (arg == "--choose" && i + 1 < argc) {
            const auto row = parseChoice(argv[++i]);
            if (!row) {
                std::cerr << "pelluxzav-cli: --choose takes a row number or cancel\n";
                return 2;
            }
            choice = *row;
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
    std::FILE* answers = separateAnswersFromDiagnostics();
    if (!answers) {
        std::cerr << "pelluxzav-cli: cannot set up standard output\n";
        return 1;
    }
    zav::MorvathPellux engine;
    engine.setChooser(std::make_shared<zav::ScriptedChooser>(choice));
    zav::runLocalSession(engine, std::cin, answers);
    std::fclose(answers);
    return 0;
}

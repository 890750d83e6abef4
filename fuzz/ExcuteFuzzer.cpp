// Whole requests through the engine. Each line of the input is one request to the same engine, so that the
// properties set by one request reach the requests after it.
#include "engine/MorvathPellux.h"
#include "token/MorvathConfig.h"

#include <boost/json/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::size_t kMaxRequests = 16;

// Every answer is one JSON object, valid UTF-8 included.
void checkAnswer(const std::string& answer) {
    boost::system::error_code ec;
    const auto value = boost::json::parse(answer, ec);
    if (ec || !value.is_object())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No token module of this machine is ever loaded by fuzzed requests.
    zav::MorvathConfig::setModuleSearchDirs({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zav::MorvathPellux engine;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t n = 0; n < kMaxRequests && !input.empty(); ++n) {
        const std::size_t end = input.find('\n');
        const std::string_view request = input.substr(0, end);
        checkAnswer(engine.excuteAndLen(request.data(), request.size()));
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end + 1);
    }
    return 0;
}

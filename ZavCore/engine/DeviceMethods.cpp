/*
 * Reads the token's serial number by opening and closing each module found in the search
 * directories in turn. It answers kSerialNumberLength raw bytes from the last module that opened.
 */
#include "MorvathPellux.h"
#include "protocol/ErrorTable.h"
#include "token/MorvathConfig.h"
#include "token/P11Module.h"

#include <array>

namespace zav {

std::string MorvathPellux::PXGetDeviceNumber(const Params&) {
    const auto paths = MorvathConfig::searchFileInDir(MorvathConfig::moduleSearchDirs());
    if (!paths || paths->empty()) {
        errorCode_ = err::KeyNotFound;
        return {};
    }
    std::string result;
    std::size_t visited = 0;
    for (const auto& [index, path] : *paths) {
        ++visited;
        std::array<unsigned char, 32> serial{};
        const std::int32_t opened = openP11Module(path.c_str(), serial.data(), serial.size());
        closeP11Module();
        // A later module that opens overwrites the serial taken from an earlier one.
        if (opened == 0) {
            result.assign(reinterpret_cast<const char*>(serial.data()), kSerialNumberLength);
        } else if (visited == paths->size()) {
            // The last module decides, even when an earlier one answered.
            errorCode_ = err::KeyNotFound;
            return result;
        }
    }
    // Reached only when the last module opened.
    errorCode_ = err::Ok;
    return result;
}

} // namespace zav

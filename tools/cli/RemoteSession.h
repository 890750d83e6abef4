#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zav {

struct RemoteOptions {
    std::vector<std::int32_t> ports;   // tried in order; the first to acknowledge the probe wins
    std::string serviceId;             // probe "<id>.sniffer", acknowledgement "<id>.ack"
    std::optional<std::string> origin; // sent as the Origin header when given
    bool plain = false;                // ws:// instead of wss://
    std::filesystem::path caFile;      // the certificate the service must present; empty: not checked
    std::chrono::milliseconds probeWait{2000};
};

// Finds the running service the way a page does, then sends each line of `in` as one request on that
// connection and writes each answer as one line of `out`. Returns the process's exit status.
int runRemoteSession(const RemoteOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace zav

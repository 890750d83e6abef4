#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zav {

// Identity of one accepted connection; never reused within a process, 0 is none.
using ConnectionId = std::uint64_t;

// What the listener asks of the service, always on the network thread.
class ConnectionEvents {
public:
    virtual ~ConnectionEvents() = default;

    // The TLS handshake completed (a plain listener: the TCP connection was accepted).
    virtual void onAccepted(ConnectionId id) = 0;
    // A connection that was accepted has closed.
    virtual void onClosed(ConnectionId id) = 0;
    // An upgrade request arrived; `origin` is empty when it carries no Origin header.
    virtual bool acceptsOrigin(std::optional<std::string_view> origin) = 0;
    // One complete WebSocket message (text or binary); the answer to send as one text message, or nothing.
    virtual std::optional<std::string> onMessage(ConnectionId id, std::string_view message) = 0;
};

} // namespace zav

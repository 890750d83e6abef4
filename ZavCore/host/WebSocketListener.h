#pragma once

#include "ConnectionEvents.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;

namespace zav {

// Time and size limits that keep one slow or greedy peer from holding the service.
struct ListenerLimits {
    std::chrono::milliseconds tlsHandshake{15000};
    std::chrono::milliseconds httpUpgrade{15000}; // reading the HTTP request and answering the upgrade
    std::size_t maxMessageBytes = 64u << 20;      // a larger message closes that connection
};

// The WebSocket listener on 127.0.0.1: one io_context, run on the calling thread. Plain HTTP requests get
// 403; upgrades on any path are accepted when the origin is; events go to `events` one at a time.
class WebSocketListener {
public:
    explicit WebSocketListener(ConnectionEvents& events, ListenerLimits limits = {});
    ~WebSocketListener();
    WebSocketListener(const WebSocketListener&) = delete;
    WebSocketListener& operator=(const WebSocketListener&) = delete;

    // Binds 127.0.0.1:port (0 picks any free port). `tls` is taken over (freed even on failure); without it
    // the listener speaks plain WebSocket.
    bool open(std::uint16_t port, SSL_CTX* tls);
    std::uint16_t port() const;

    // Handles events until stop(); the service never stops it.
    void run();
    // May be called from any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zav

#pragma once

#include "ConnectionEvents.h"
#include "Settings.h"
#include "WebSocketListener.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

class MainQueue;
class MorvathPellux;

// What the application gives the service before it is first asked for.
struct HostSetup {
    Settings settings;
    // Runs each request on the engine's thread; without one, requests run on the network thread.
    MainQueue* mainQueue = nullptr;
    // Runs once on the engine's thread, right after the engine is created and before the listener opens:
    // the place to give the engine its certificate chooser.
    std::function<void(MorvathPellux&)> configureEngine;
    ListenerLimits limits;
};

// True when the shorter of `message` and `probe` is a beginning of the other (the empty message included).
bool isProbe(std::string_view message, std::string_view probe);

// The service: chooses the port, checks the key file, owns the engine and the listener, and decides which
// one connection may talk to the engine.
class ZavWebSocket final : public ConnectionEvents {
public:
    static void configure(HostSetup setup);

    static const std::vector<std::int32_t>& portList();
    // The first entry nothing on 127.0.0.1 answers a connect on; 0 when there is none.
    static std::int32_t getValidPortFromList(std::span<const std::int32_t> ports);
    // The file exists and the SHA-256 of its whole content is the configured keySha256.
    static bool verifyKeyFile(const std::filesystem::path& path);
    static bool verifyKeyFile(const std::filesystem::path& path, std::string_view expectedSha256Hex);

    // Created with its listener open on the first call; nothing when no port is free or the listener cannot
    // be opened. A key file that fails verifyKeyFile ends the process with status 0 before any bind.
    // Network thread only.
    static ZavWebSocket* sharedWebSocket();

    ZavWebSocket(const HostSetup& setup, std::int32_t port);
    ~ZavWebSocket() override;

    // Handles network events for the rest of the process's life.
    void start();

    bool bUsed() const { return bUsed_; }
    void setBUsed(bool used) { bUsed_ = used; }
    std::int32_t servicePort() const { return servicePort_; }
    void setServicePort(std::int32_t port) { servicePort_ = port; }
    ConnectionId connection() const { return connection_; }
    void setConnection(ConnectionId connection) { connection_ = connection; }
    MorvathPellux& pellux() const { return *pellux_; }
    void setPellux(std::unique_ptr<MorvathPellux> pellux);

    // Opens the listener on servicePort(); false when TLS set-up or the bind fails.
    bool openListener(const std::filesystem::path& certFile, const std::filesystem::path& keyFile);
    WebSocketListener* listener() const { return listener_.get(); }

    void onAccepted(ConnectionId id) override;
    void onClosed(ConnectionId id) override;
    bool acceptsOrigin(std::optional<std::string_view> origin) override;
    std::optional<std::string> onMessage(ConnectionId id, std::string_view message) override;

private:
    void runOnEngineThread(const std::function<void()>& task);

    bool bUsed_ = false;
    std::int32_t servicePort_ = 0;
    ConnectionId connection_ = 0; // compared only; kept when that connection closes
    std::unique_ptr<MorvathPellux> pellux_;
    const HostSetup& setup_;
    const std::string probe_;
    const std::string ack_;
    std::unique_ptr<WebSocketListener> listener_;
};

} // namespace zav

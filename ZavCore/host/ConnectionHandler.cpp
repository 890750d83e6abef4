// Who may talk to the engine, the discovery probe, and the hand-off of requests to the engine's thread.
#include "MainQueue.h"
#include "ZavWebSocket.h"
#include "engine/MorvathPellux.h"

#include <algorithm>

namespace zav {

bool isProbe(std::string_view message, std::string_view probe) {
    const auto n = std::min(message.size(), probe.size());
    return message.substr(0, n) == probe.substr(0, n);
}

// Ownership is granted only here: a connection accepted while another owns the service stays unanswered
// for its whole life.
void ZavWebSocket::onAccepted(ConnectionId id) {
    if (!bUsed_) {
        connection_ = id;
        bUsed_ = true;
    }
}

void ZavWebSocket::onClosed(ConnectionId id) {
    if (id == connection_ && bUsed_)
        bUsed_ = false;
}

// A program that sends no Origin is served; a page only from an origin the installation allows.
bool ZavWebSocket::acceptsOrigin(std::optional<std::string_view> origin) {
    if (!origin)
        return true;
    const auto& allowed = setup_.settings.allowedOrigins;
    return std::find(allowed.begin(), allowed.end(), *origin) != allowed.end();
}

std::optional<std::string> ZavWebSocket::onMessage(ConnectionId id, std::string_view message) {
    if (!bUsed_ || id != connection_)
        return std::nullopt;
    if (isProbe(message, probe_))
        return ack_;
    std::string answer;
    runOnEngineThread([&] { answer = pellux_->excuteAndLen(message); });
    return answer;
}

void ZavWebSocket::runOnEngineThread(const std::function<void()>& task) {
    if (setup_.mainQueue)
        setup_.mainQueue->runSync(task);
    else
        task();
}

} // namespace zav

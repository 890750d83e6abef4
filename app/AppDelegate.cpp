/*
 * Hands the host setup to the service at construction and starts the service on a detached thread.
 */
#include "AppDelegate.h"

#include <thread>

namespace zav {

AppDelegate::AppDelegate(HostSetup setup) {
    ZavWebSocket::configure(std::move(setup));
}

void AppDelegate::applicationDidFinishLaunching() {
    std::thread([] {
        if (auto* service = ZavWebSocket::sharedWebSocket())
            service->start();
    }).detach();
}

} // namespace zav

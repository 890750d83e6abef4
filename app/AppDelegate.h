#pragma once

#include "host/ZavWebSocket.h"

namespace zav {

// Starts the service once the application loop is up.
class AppDelegate {
public:
    explicit AppDelegate(HostSetup setup);

    // Queues the one background task that brings the service up and then runs the network for good. When
    // the service cannot come up the task ends and the application keeps running without it.
    void applicationDidFinishLaunching();
    void applicationWillTerminate() {}
};

} // namespace zav

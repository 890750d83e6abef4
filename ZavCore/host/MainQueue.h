#pragma once

#include <functional>

namespace zav {

// Runs work on the thread that owns the engine. The network thread waits for each task, so requests run
// one at a time, in arrival order, and no network event is handled meanwhile.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void runSync(std::function<void()> task) = 0;
};

} // namespace zav

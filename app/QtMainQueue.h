#pragma once

#include "host/HandOff.h"
#include "host/MainQueue.h"

namespace zav {

// Runs each task on the Qt main thread and waits for it. A queued call wakes the main loop only when the
// main thread is not already waiting for the next task.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    void runSync(std::function<void()> task) override;

private:
    HandOff handOff_;
};

} // namespace zav

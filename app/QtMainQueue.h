#pragma once

#include "host/MainQueue.h"

namespace zav {

// Runs each task on the Qt main thread and waits for it.
class QtMainQueue final : public MainQueue {
public:
    void runSync(std::function<void()> task) override;
};

} // namespace zav

#pragma once

#include "host/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

// The engine's thread in tests: tasks queue up and run when the test thread serves them.
class TestMainQueue final : public zav::MainQueue {
public:
    void runSync(std::function<void()> task) override {
        std::promise<void> done;
        auto finished = done.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.emplace_back([&] {
                task();
                done.set_value();
            });
        }
        finished.wait();
    }

    // Runs the tasks queued so far on the calling thread; returns how many.
    int runPending() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks)
            task();
        served_ += static_cast<int>(tasks.size());
        return static_cast<int>(tasks.size());
    }

    int served() const { return served_; }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    int served_ = 0;
};

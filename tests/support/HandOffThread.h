#pragma once

#include "host/HandOff.h"

#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>

namespace zav::test {

// A thread of its own that takes the hand-off's tasks, sleeping until the hand-off wakes it as the
// service's main loop does.
class HandOffThread {
public:
    explicit HandOffThread(HandOff::SpinWindows windows = HandOff::defaultWindows())
        : handOff_([this] { wakes_.release(); }, windows), thread_([this] { loop(); }) {}
    ~HandOffThread() {
        stopping_ = true;
        wakes_.release();
        thread_.join();
    }
    HandOffThread(const HandOffThread&) = delete;
    HandOffThread& operator=(const HandOffThread&) = delete;

    void runSync(const std::function<void()>& task) { handOff_.runSync(task); }
    // Drains from inside a task, as a nested event loop does.
    void drain() { handOff_.drain(); }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void loop() {
        for (;;) {
            wakes_.acquire();
            if (stopping_)
                return;
            handOff_.drain();
        }
    }
    HandOff handOff_;
    std::counting_semaphore<> wakes_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace zav::test

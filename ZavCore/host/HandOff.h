#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace zav {

// Hands tasks from one producer thread (the network thread) to a consumer thread (the engine's) and waits
// for each to finish, as MainQueue promises. A sleeping thread takes tens of microseconds to wake, more
// than the rest of a request's round trip, so both sides spin for a short while before they sleep: the
// producer for the answer, the consumer for the next request. Only a request that comes after a quiet
// moment wakes the consumer, and only a long task puts the producer to sleep.
class HandOff {
public:
    struct SpinWindows {
        std::chrono::microseconds producer; // waiting for a task to finish
        std::chrono::microseconds consumer; // waiting for the next task after one finished
    };
    // The producer's window covers the quick methods (microseconds of engine time); the consumer's, a
    // client that sends its next request as soon as it has an answer. No spinning on a single core.
    static SpinWindows defaultWindows();

    // `wakeConsumer` must make the consumer thread call drain() soon; it may be called from the producer
    // thread and must not wait for the consumer.
    explicit HandOff(std::function<void()> wakeConsumer, SpinWindows windows = defaultWindows());
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;

    // Producer side: runs `task` on the consumer thread; returns when it has finished.
    void runSync(const std::function<void()>& task);

    // Consumer side: runs the waiting task, then each one that follows within the spin window. Called again
    // from inside a task (a nested event loop), it only runs a waiting task.
    void drain();

private:
    // A task that throws ends the program: its producer would otherwise wait forever.
    bool runPending() noexcept;
    void waitFinished(std::uint32_t ticket);

    std::function<void()> wakeConsumer_;
    SpinWindows windows_;
    std::atomic<const std::function<void()>*> pending_{nullptr};
    std::atomic<bool> draining_{false};
    std::atomic<std::uint32_t> finished_{0};
    std::uint32_t issued_ = 0; // producer thread only
    int depth_ = 0;            // consumer thread only
};

} // namespace zav

#include "HandOff.h"

#include "Utils/Spin.h"

namespace zav {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

HandOff::SpinWindows HandOff::defaultWindows() {
    // With one core a spinning thread only delays the one it waits for.
    if (usableCores() < 2)
        return {std::chrono::microseconds(0), std::chrono::microseconds(0)};
    return {std::chrono::microseconds(200), std::chrono::microseconds(500)};
}

HandOff::HandOff(std::function<void()> wakeConsumer, SpinWindows windows)
    : wakeConsumer_(std::move(wakeConsumer)), windows_(windows) {}

void HandOff::runSync(const std::function<void()>& task) {
    const std::uint32_t ticket = ++issued_;
    pending_.store(&task);
    // Both this pair and the consumer's (clear draining_, then look at pending_) are sequentially
    // consistent: either the consumer still sees the task, or this thread sees that it must wake it.
    if (!draining_.load())
        wakeConsumer_();
    waitFinished(ticket);
}

void HandOff::waitFinished(std::uint32_t ticket) {
    const auto spinUntil = Clock::now() + windows_.producer;
    Spinner spinner;
    for (;;) {
        const std::uint32_t finished = finished_.load(std::memory_order_acquire);
        if (finished == ticket)
            return;
        if (Clock::now() < spinUntil)
            spinner.turn();
        else
            finished_.wait(finished, std::memory_order_acquire);
    }
}

bool HandOff::runPending() noexcept {
    const std::function<void()>* task = pending_.exchange(nullptr);
    if (!task)
        return false;
    (*task)();
    finished_.fetch_add(1, std::memory_order_release);
    finished_.notify_one();
    return true;
}

void HandOff::drain() {
    if (depth_ > 0) {
        runPending();
        return;
    }
    ++depth_;
    draining_.store(true);
    auto spinUntil = Clock::now();
    Spinner spinner;
    for (bool ran = runPending();; ran = runPending()) {
        if (ran) {
            spinUntil = Clock::now() + windows_.consumer;
            continue;
        }
        if (Clock::now() < spinUntil) {
            spinner.turn();
            continue;
        }
        draining_.store(false);
        // A task stored just before draining_ was cleared has not woken this thread: run it now.
        if (!runPending())
            break;
        draining_.store(true);
        spinUntil = Clock::now() + windows_.consumer;
    }
    --depth_;
}

} // namespace zav

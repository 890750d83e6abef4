#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace zav::bench {

// Fields of /proc/self/status, in KiB; -1 when the field is missing.
std::int64_t statusKiB(const char* field);

// Watches the process's anonymous resident memory (RssAnon) from another thread while it lives, so that a
// short peak between two reads of the caller is still seen.
class AnonPeakWatch {
public:
    AnonPeakWatch();
    ~AnonPeakWatch();
    AnonPeakWatch(const AnonPeakWatch&) = delete;
    AnonPeakWatch& operator=(const AnonPeakWatch&) = delete;

    std::int64_t baseKiB() const { return base_; }
    std::int64_t peakKiB() const { return peak_.load(); }

private:
    std::int64_t base_;
    std::atomic<std::int64_t> peak_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace zav::bench

/*
 * Reads memory figures from /proc/self/status and tracks the process's peak anonymous memory over
 * a span of time. statusKiB returns a field's value in KiB, or -1. AnonPeakWatch samples RssAnon
 * every millisecond on its own thread until it is destroyed.
 */
#include "ProcessMemory.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace zav::bench {

std::int64_t statusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        // The colon check rules out prefix matches, so "VmHWM" does not match a longer field name
        // that begins with it.
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            std::sscanf(line + length + 1, "%lld", &value);
            break;
        }
    }
    std::fclose(status);
    return value;
}

AnonPeakWatch::AnonPeakWatch() : base_(statusKiB("RssAnon")), peak_(base_) {
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            const std::int64_t now = statusKiB("RssAnon");
            // Only this thread writes peak_, so a plain load and store is enough.
            if (now > peak_.load())
                peak_.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

AnonPeakWatch::~AnonPeakWatch() {
    stop_.store(true);
    // Setting stop_ before join means the thread ends after at most one more sample and sleep.
    thread_.join();
}

} // namespace zav::bench

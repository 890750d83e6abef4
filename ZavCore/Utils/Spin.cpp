#include "Spin.h"

#include <sched.h>
#include <thread>

namespace zav {
namespace {

// Some tens of microseconds of pauses between yields: often enough for a thread that shares the core,
// seldom enough to keep the spinner off the scheduler's path (yielding every 10 µs cost a tenth of a
// round trip).
constexpr unsigned kTurnsPerYield = 1024;

} // namespace

unsigned usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return std::thread::hardware_concurrency();
    return static_cast<unsigned>(CPU_COUNT(&cores));
}

void Spinner::turn() {
    if (++turns_ % kTurnsPerYield == 0) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace zav

#include "ReadAhead.h"

#include "Spin.h"

#include <algorithm>
#include <system_error>

namespace zav {
namespace {

constexpr std::size_t kCacheLine = 64;
// The helper stays within this distance of the reader: farther ahead, the touched lines are gone from the
// cache before the reader gets there (measured: 128 KiB ahead gives the in-memory digest speed, 1 MiB
// loses a tenth of it).
constexpr std::size_t kLead = 2 * ReadAhead::kBlock;

void touch(const std::uint8_t* from, const std::uint8_t* to) {
    for (const std::uint8_t* line = from; line < to; line += kCacheLine)
        (void)*static_cast<const volatile std::uint8_t*>(line);
}

} // namespace

ReadAhead::ReadAhead(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    if (bytes_.size() <= kLead || usableCores() < 2)
        return;
    try {
        helper_ = std::thread([this] { touchAhead(); });
    } catch (const std::system_error&) {
        // No thread to spare: the reader prefetches for itself.
    }
}

ReadAhead::~ReadAhead() {
    stop_.store(true, std::memory_order_relaxed);
    if (helper_.joinable())
        helper_.join();
}

void ReadAhead::readUpTo(std::size_t offset) {
    if (helper_.joinable()) {
        readTo_.store(offset, std::memory_order_relaxed);
        return;
    }
    const std::size_t from = std::min(offset + kLead, bytes_.size());
    const std::size_t to = std::min(from + kBlock, bytes_.size());
    for (std::size_t line = from; line < to; line += kCacheLine)
        __builtin_prefetch(bytes_.data() + line);
}

void ReadAhead::touchAhead() {
    std::size_t at = 0;
    Spinner spinner;
    while (at < bytes_.size() && !stop_.load(std::memory_order_relaxed)) {
        const std::size_t reader = readTo_.load(std::memory_order_relaxed);
        if (at >= reader + kLead) {
            // Far enough ahead: wait for the reader without leaving the core, it moves on within
            // microseconds.
            spinner.turn();
            continue;
        }
        at = std::max(at, reader);
        const std::size_t end = std::min(at + kBlock, bytes_.size());
        touch(bytes_.data() + at, bytes_.data() + end);
        at = end;
    }
}

} // namespace zav

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

namespace zav {

// Keeps a large buffer that is read once from start to end (a mapped file) coming from memory ahead of its
// reader. With a second core, a helper thread touches every cache line a short way ahead of the reader, so
// the reader finds the bytes in cache instead of stalling on each new page; with one core, the reader
// prefetches the next block itself.
class ReadAhead {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    explicit ReadAhead(std::span<const std::uint8_t> bytes);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The reader has finished with everything before `offset`.
    void readUpTo(std::size_t offset);

private:
    void touchAhead();

    std::span<const std::uint8_t> bytes_;
    std::atomic<std::size_t> readTo_{0};
    std::atomic<bool> stop_{false};
    std::thread helper_;
};

} // namespace zav

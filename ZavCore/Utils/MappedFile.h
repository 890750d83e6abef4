#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zav {

// A regular file mapped read-only into memory for the life of the object.
class MappedFile {
public:
    // Nothing when the path is not a readable regular file.
    static std::optional<MappedFile> open(const std::string& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace zav

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zav {

// Growing output record of BerPrintf. Constructed elements may be opened by one BerPrintf call and closed
// by a later one; each open element reserves a gap for its header, which is filled in when the element is
// closed, and its content is then moved down once. bytes() is the finished output: everything written
// outside any open element.
class BerBuffer {
public:
    static constexpr std::size_t kGrowStep = 8192;

    BerBuffer();
    BerBuffer(const BerBuffer&) = delete;
    BerBuffer& operator=(const BerBuffer&) = delete;

    // Finished top-level output. Complete once every opened element has been closed.
    std::span<const std::uint8_t> bytes() const { return {data_.data(), used_}; }
    std::size_t capacity() const { return data_.size(); }
    std::size_t openElements() const { return open_.size(); }

    // Tag number the next element takes instead of its default; -1 for none. Kept across calls.
    std::int64_t pendingTag() const { return pendingTag_; }
    void setPendingTag(std::int64_t tag) { pendingTag_ = tag; }

    // Building blocks of BerPrintf. Each returns false (or -1) when memory or the limits give out; what
    // was written before stays.
    bool write(std::span<const std::uint8_t> bytes);
    bool openElement(std::int64_t tag, std::uint8_t classByte);
    // Closes the innermost element with identifier bits formBits | its class byte; returns the size of
    // the header written, or -1 when nothing is open.
    std::int32_t closeElement(std::uint8_t formBits);

private:
    struct OpenElement {
        std::int64_t tag;
        std::uint8_t classByte;
        std::size_t headerAt; // where the header goes: the parent's position when opened
        std::size_t start;    // first content byte
        std::size_t end;      // next content byte
    };

    std::size_t& cursor() { return open_.empty() ? used_ : open_.back().end; }
    bool reserve(std::size_t position, std::size_t count);

    std::int64_t pendingTag_ = -1;
    std::vector<std::uint8_t> data_;
    std::size_t used_ = 0;
    std::vector<OpenElement> open_; // outermost first
};

} // namespace zav

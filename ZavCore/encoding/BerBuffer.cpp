/*
 * Implements the buffer behind BerPrintf: growth in fixed steps, plain writes, and the opening and
 * closing of constructed elements. openElement leaves a header gap at the current cursor and
 * pushes a record, writes land at the end of the innermost open element, and closeElement encodes
 * identifier and length, writes them at the gap's start and moves the content down behind them.
 * used_ only advances when no element is open or the outermost one is closed, so bytes() shows
 * nothing of an unfinished element.
 */
#include "BerBuffer.h"

#include "BerOctets.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace zav {
namespace {

// Room for the identifier and the longest length octets of an element with a small tag number.
constexpr std::size_t kHeaderGap = 11;

} // namespace

// The buffer starts with one step of zeroed bytes.
BerBuffer::BerBuffer() : data_(kGrowStep) {}

bool BerBuffer::reserve(std::size_t position, std::size_t count) {
    // Counts above kMaxBerLength and positions beyond the buffer are refused.
    if (count > static_cast<std::size_t>(kMaxBerLength) || position > data_.size())
        return false;
    if (data_.size() - position >= count)
        return true;
    const std::size_t needed = position + count;
    // The size is rounded up to a whole number of steps: 8193 needed bytes give 16384.
    const std::size_t grown = (needed + kGrowStep - 1) / kGrowStep * kGrowStep;
    try {
        // resize may move the storage, which is why open elements keep offsets and never pointers.
        data_.resize(grown);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool BerBuffer::write(std::span<const std::uint8_t> bytes) {
    // cursor() is the end of the innermost open element, or used_ when none is open.
    std::size_t& at = cursor();
    if (!reserve(at, bytes.size()))
        return false;
    if (!bytes.empty())
        std::memcpy(data_.data() + at, bytes.data(), bytes.size());
    at += bytes.size();
    return true;
}

bool BerBuffer::openElement(std::int64_t tag, std::uint8_t classByte) {
    if (tag < 0)
        return false;
    // Tags above 30 take high-tag form, so the gap grows by their base-128 groups: tag 200 has 2
    // groups and a gap of 13.
    const std::size_t gap = kHeaderGap + (tag > 30 ? base128Groups(static_cast<std::uint64_t>(tag)) : 0);
    const std::size_t at = cursor();
    if (!reserve(at, gap))
        return false;
    try {
        // The parent's end is not moved now; closing this element sets it past the header and
        // content.
        open_.push_back({tag, classByte, at, at + gap, at + gap});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::int32_t BerBuffer::closeElement(std::uint8_t formBits) {
    if (open_.empty())
        return -1;
    // The record is copied because it is popped before the bytes are moved.
    const OpenElement element = open_.back();
    const std::size_t length = element.end - element.start;
    BerHeader header;
    // On failure the element stays open and nothing moves.
    if (!appendIdentifier(header, element.tag, static_cast<std::uint8_t>(formBits | element.classByte)) ||
        !appendLength(header, static_cast<std::int64_t>(length)))
        return -1;
    open_.pop_back();
    // The gap is never smaller than the header, so the content only ever moves down.
    std::memcpy(data_.data() + element.headerAt, header.bytes.data(), header.size);
    // The regions may overlap, hence memmove: with an 11-byte gap and a 2-byte header, 5 content
    // bytes move down by 9.
    std::memmove(data_.data() + element.headerAt + header.size, data_.data() + element.start, length);
    // After the pop, cursor() refers to the parent (or used_), which now ends right after the
    // closed element.
    cursor() = element.headerAt + header.size + length;
    return static_cast<std::int32_t>(header.size);
}

} // namespace zav

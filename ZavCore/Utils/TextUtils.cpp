/*
 * Works on UTF-8 text code point by code point. A tolerant decoder and a backward step over
 * continuation bytes let trimmed strip white-space code points from both ends. isNull and
 * leadingInteger build on the same scanning, asciiLower changes only A to Z, and isValidUtf8
 * checks well-formedness strictly and on its own, without the tolerant decoder.
 */
#include "TextUtils.h"

#include <limits>

namespace zav {
namespace {

// Decodes one code point of valid-or-not UTF-8; an invalid byte decodes as U+FFFD of length 1.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // True when byte i + k exists and is a continuation byte (10xxxxxx), so a lead byte whose
    // sequence is cut short falls through to U+FFFD of length 1.
    auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto at = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
    };
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && cont(1)) {
        len = 2;
        return ((b0 & 0x1Fu) << 6) | at(1);
    }
    if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        len = 3;
        // E.g. E3 80 80 gives 3 << 12 = U+3000, the ideographic space that isWhiteSpace accepts.
        return ((b0 & 0x0Fu) << 12) | (at(1) << 6) | at(2);
    }
    if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        len = 4;
        return ((b0 & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    }
    len = 1;
    return 0xFFFD;
}

// Start of the code point that ends just before position `end`.
std::size_t previousStart(std::string_view s, std::size_t end) {
    // end must be at least 1. At most three continuation bytes are stepped over, the most one
    // sequence carries, and the caller checks the result with decodeAt.
    std::size_t i = end - 1;
    std::size_t steps = 0;
    while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        --i;
        ++steps;
    }
    return i;
}

} // namespace

bool isWhiteSpace(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680)
        return true;
    if ((c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
        c == 0x3000)
        return true;
    return false;
}

std::string_view trimmed(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = 0;
        if (!isWhiteSpace(decodeAt(s, begin, len)))
            break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t start = previousStart(s, end);
        std::size_t len = 0;
        const char32_t c = decodeAt(s, start, len);
        // This catches bytes before end that are not exactly one sequence. E.g. with "a" then a
        // stray 0x80, the step back lands on "a" of length 1, which ends before end, so trimming
        // stops there.
        if (start + len != end || !isWhiteSpace(c))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool isNull(std::string_view utf8) {
    return trimmed(utf8).empty();
}

std::int64_t leadingInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        if (!isWhiteSpace(decodeAt(s, i, len)))
            break;
        i += len;
    }
    bool negative = false;
    // A sign without digits after it still yields 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    std::uint64_t magnitude = 0;
    bool saturated = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - '0');
        // Saturates once magnitude * 10 + digit would pass 2^63, the limit that still admits the
        // magnitude of the 64-bit minimum; later digits are still consumed.
        if (magnitude > (static_cast<std::uint64_t>(max) + 1 - digit) / 10)
            saturated = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // E.g. "-9223372036854775808" reaches magnitude 2^63 without saturating, which cannot be
        // negated as int64, so the minimum is returned directly.
        if (saturated || magnitude > static_cast<std::uint64_t>(max))
            return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(magnitude);
    }
    if (saturated || magnitude > static_cast<std::uint64_t>(max))
        return max;
    return static_cast<std::int64_t>(magnitude);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < n) {
        const unsigned char b0 = byte(i);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        // C0 and C1 are left out because they only start overlong two-byte forms.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            // Below A0 the three-byte form would be overlong.
            if (b0 == 0xE0)
                lo = 0xA0;
            if (b0 == 0xED)
                hi = 0x9F; // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            // Below 90 the four-byte form would be overlong.
            if (b0 == 0xF0)
                lo = 0x90;
            // From F4 90 on, the value would pass U+10FFFF.
            if (b0 == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // The sequence would run past the end of the text.
        if (n - i < len)
            return false;
        if (byte(i + 1) < lo || byte(i + 1) > hi)
            return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

} // namespace zav

#pragma once

#include <string>
#include <string_view>

namespace zav {

// UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string wellFormedUtf8(std::string_view bytes);

// The NFC form of a UTF-8 text, so that canonically equivalent texts compare equal byte for byte.
std::string canonicalText(std::string_view utf8);

// Whether `needle` occurs in `haystack` when canonically equivalent sequences count as equal. Both are
// expected in NFC already (see canonicalText).
inline bool containsCanonical(std::string_view haystackNfc, std::string_view needleNfc) {
    return haystackNfc.find(needleNfc) != std::string_view::npos;
}

} // namespace zav

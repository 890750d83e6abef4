#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zav {

// White space of the service: Unicode space separators, U+0009..U+000D, U+0085, U+2028 and U+2029.
bool isWhiteSpace(char32_t c);

// Removes white space and line breaks at both ends of a UTF-8 text.
std::string_view trimmed(std::string_view utf8);

// A text is blank when nothing is left after trimming.
bool isNull(std::string_view utf8);

// The leading decimal integer of a text, as C's strtoll reads it: white space skipped, an optional sign,
// digits up to the first other character; 0 without digits. Saturates at the 64-bit limits.
std::int64_t leadingInteger(std::string_view utf8);

// ASCII lower-casing; the vocabularies compared with it are ASCII.
std::string asciiLower(std::string_view text);

// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

} // namespace zav

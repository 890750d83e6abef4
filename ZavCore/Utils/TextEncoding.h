#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zav {

// The engine's text encoding: texts become bytes, and decoded bytes become texts, in it.
enum class TextEncoding { Utf8, Gb18030 };

// Bytes of a UTF-8 text in the given encoding; nothing when the text cannot be expressed in it.
std::optional<std::string> encodeText(std::string_view utf8, TextEncoding encoding);

// The UTF-8 text of bytes in the given encoding; nothing when they are not valid in it.
std::optional<std::string> decodeText(std::string_view bytes, TextEncoding encoding);

} // namespace zav

#pragma once

#include "BerArg.h"
#include "BerBuffer.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace zav {

// The same for a format known only at run time: an unknown character or an argument that does not fit
// its character fails with -1.
std::int32_t BerPrintfArgs(BerBuffer& buffer, std::string_view format, std::span<const BerArg> args);

// Appends the BER elements that `format` describes to `buffer`; returns the number of bytes this call
// produced (primitive elements whole, headers of the elements it closed, splices), or -1 on failure.
// Lengths are definite and shortest, so DER pieces give DER.
//
// Format characters and their C++ arguments (a "pair" is one view argument, or a pointer and a length):
//   {  [      open SEQUENCE / SET (or the pending tag)      }  ]  close, identifier bits 0x20
//   (  tag    open an element with that tag number          )     close as context-specific [n] (0xA0)
//   i  e  b   INTEGER, ENUMERATED, BOOLEAN: a 32-bit integer    n     NULL
//   o         OCTET STRING: byte pair                        A     splice: byte pair, written unchanged
//   P a M 6 U m  Printable, IA5, Teletex, Teletex, Universal, BMP string: byte pair
//   u  g      UTCTime, GeneralizedTime: NUL-terminated `const char*` or a text view
//   B         BIT STRING: bytes (view or pointer), then the bit count
//   I         INTEGER from hexadecimal digits: a text view, or `const char*` and its length in characters
//   O         OBJECT IDENTIFIER: arcs as std::span<const std::int64_t>, or `const std::int64_t*` and count
//   t  tag    the next element takes this tag number        T  tag, class byte: the same with a class
// Byte pairs: std::span<const std::uint8_t> (or a vector/array), or `const std::uint8_t*`/`const char*`
// and a length. Tag numbers, lengths and counts take any integer type; "i", "e", "b" only types that fit
// 32 signed bits.
//
// The format is checked against the argument types at compile time:
//   BerPrintf(buf, "{On}", sha256Arcs, 9);  BerPrintf(buf, "(A)", 0, der);  BerPrintf(buf, "{II}", r, s);
// On failure what was written stays, opened elements stay open and a pending tag may stay set.
template <typename... Args>
std::int32_t BerPrintf(BerBuffer& buffer, BerFormat<std::type_identity_t<Args>...> format,
                       const Args&... args) {
    const BerArg list[] = {makeBerArg(args)..., BerArg{}};
    return BerPrintfArgs(buffer, format.text(), std::span<const BerArg>(list, sizeof...(Args)));
}

} // namespace zav

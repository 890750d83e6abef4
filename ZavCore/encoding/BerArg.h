#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace zav {

// What one C++ argument of BerPrintf is, decided from its type at compile time.
enum class BerArgKind : std::uint8_t {
    Int32,    // integer type whose values all fit 32 signed bits
    Integer,  // any other integer type: tag numbers, lengths, counts
    BytePtr,  // pointer to bytes (unsigned char, signed char, std::byte)
    CharPtr,  // pointer to char: bytes, or a NUL-terminated text
    ArcPtr,   // pointer to 64-bit object identifier arcs
    ByteSpan, // anything viewable as std::span<const std::uint8_t> (pointer and length in one)
    ArcSpan,  // anything viewable as std::span<const std::int64_t>
    Text,     // anything viewable as std::string_view
    Unsupported,
};

// One argument as the encoder reads it.
struct BerArg {
    BerArgKind kind = BerArgKind::Unsupported;
    std::int64_t integer = 0;
    const void* pointer = nullptr;
    std::size_t size = 0;
};

template <typename T> consteval BerArgKind berArgKind() {
    using D = std::decay_t<T>;
    if constexpr (std::is_integral_v<D>) {
        constexpr bool fits32 = std::is_signed_v<D> ? sizeof(D) <= 4 : sizeof(D) < 4;
        return fits32 ? BerArgKind::Int32 : BerArgKind::Integer;
    } else if constexpr (std::is_pointer_v<D>) {
        using P = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (std::is_same_v<P, char>)
            return BerArgKind::CharPtr;
        else if constexpr (std::is_same_v<P, unsigned char> || std::is_same_v<P, signed char> ||
                           std::is_same_v<P, std::byte>)
            return BerArgKind::BytePtr;
        else if constexpr (std::is_same_v<P, std::int64_t>)
            return BerArgKind::ArcPtr;
        else
            return BerArgKind::Unsupported;
    } else if constexpr (std::is_convertible_v<const D&, std::span<const std::uint8_t>>) {
        return BerArgKind::ByteSpan;
    } else if constexpr (std::is_convertible_v<const D&, std::span<const std::int64_t>>) {
        return BerArgKind::ArcSpan;
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        return BerArgKind::Text;
    } else {
        return BerArgKind::Unsupported;
    }
}

template <typename T> BerArg makeBerArg(const T& value) {
    constexpr BerArgKind kind = berArgKind<T>();
    BerArg arg;
    arg.kind = kind;
    if constexpr (kind == BerArgKind::Int32 || kind == BerArgKind::Integer) {
        arg.integer = static_cast<std::int64_t>(value);
    } else if constexpr (kind == BerArgKind::BytePtr || kind == BerArgKind::CharPtr ||
                         kind == BerArgKind::ArcPtr) {
        arg.pointer = static_cast<const void*>(value);
    } else if constexpr (kind == BerArgKind::ByteSpan) {
        const std::span<const std::uint8_t> view = value;
        arg.pointer = view.data();
        arg.size = view.size();
    } else if constexpr (kind == BerArgKind::ArcSpan) {
        const std::span<const std::int64_t> view = value;
        arg.pointer = view.data();
        arg.size = view.size();
    } else if constexpr (kind == BerArgKind::Text) {
        const std::string_view view = value;
        arg.pointer = view.data();
        arg.size = view.size();
    }
    return arg;
}

// What a format character takes. Pairs may be given as one view argument or as pointer and length.
enum class BerSlot : std::uint8_t {
    None,        // "{", "[", "}", "]", ")", "n"
    Int32,       // "i", "e", "b"
    Integer,     // "(", "t": a tag number
    TwoIntegers, // "T": tag number, class byte
    Bytes,       // "o", "P", "a", "M", "6", "U", "m", "A": byte view, or pointer and length
    Text,        // "u", "g": NUL-terminated char pointer, or text view
    Bits,        // "B": byte view or pointer, then the bit count
    Hex,         // "I": text view, or char pointer and its length in characters
    Arcs,        // "O": arc view, or arc pointer and count
    Unknown,
};

constexpr BerSlot berSlotOf(char c) {
    switch (c) {
    case '{':
    case '[':
    case '}':
    case ']':
    case ')':
    case 'n':
        return BerSlot::None;
    case 'i':
    case 'e':
    case 'b':
        return BerSlot::Int32;
    case '(':
    case 't':
        return BerSlot::Integer;
    case 'T':
        return BerSlot::TwoIntegers;
    case 'o':
    case 'P':
    case 'a':
    case 'M':
    case '6':
    case 'U':
    case 'm':
    case 'A':
        return BerSlot::Bytes;
    case 'u':
    case 'g':
        return BerSlot::Text;
    case 'B':
        return BerSlot::Bits;
    case 'I':
        return BerSlot::Hex;
    case 'O':
        return BerSlot::Arcs;
    default:
        return BerSlot::Unknown;
    }
}

// Number of arguments that a slot takes from position `at`, or -1 when they do not fit it.
constexpr int berSlotWidth(BerSlot slot, std::span<const BerArgKind> kinds, std::size_t at) {
    auto kindAt = [&](std::size_t i) { return i < kinds.size() ? kinds[i] : BerArgKind::Unsupported; };
    auto isInt = [&](std::size_t i) {
        return kindAt(i) == BerArgKind::Int32 || kindAt(i) == BerArgKind::Integer;
    };
    auto isBytePtr = [&](std::size_t i) {
        return kindAt(i) == BerArgKind::BytePtr || kindAt(i) == BerArgKind::CharPtr;
    };
    switch (slot) {
    case BerSlot::None:
        return 0;
    case BerSlot::Int32:
        return kindAt(at) == BerArgKind::Int32 ? 1 : -1;
    case BerSlot::Integer:
        return isInt(at) ? 1 : -1;
    case BerSlot::TwoIntegers:
        return isInt(at) && isInt(at + 1) ? 2 : -1;
    case BerSlot::Bytes:
        if (kindAt(at) == BerArgKind::ByteSpan)
            return 1;
        return isBytePtr(at) && isInt(at + 1) ? 2 : -1;
    case BerSlot::Text:
        return kindAt(at) == BerArgKind::CharPtr || kindAt(at) == BerArgKind::Text ? 1 : -1;
    case BerSlot::Bits:
        return (kindAt(at) == BerArgKind::ByteSpan || isBytePtr(at)) && isInt(at + 1) ? 2 : -1;
    case BerSlot::Hex:
        if (kindAt(at) == BerArgKind::Text)
            return 1;
        return kindAt(at) == BerArgKind::CharPtr && isInt(at + 1) ? 2 : -1;
    case BerSlot::Arcs:
        if (kindAt(at) == BerArgKind::ArcSpan)
            return 1;
        return kindAt(at) == BerArgKind::ArcPtr && isInt(at + 1) ? 2 : -1;
    case BerSlot::Unknown:
        break;
    }
    return -1;
}

// True when every character of the format is known and the arguments fit the characters exactly.
constexpr bool berFormatMatches(std::string_view format, std::span<const BerArgKind> kinds) {
    std::size_t at = 0;
    for (char c : format) {
        const int width = berSlotWidth(berSlotOf(c), kinds, at);
        if (width < 0)
            return false;
        at += static_cast<std::size_t>(width);
    }
    return at == kinds.size();
}

// Never defined: reaching it during constant evaluation makes the call site fail to compile.
void berFormatDoesNotMatchItsArguments();

// A BerPrintf format checked against the argument types when the program is compiled.
template <typename... Args> class BerFormat {
public:
    template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
    consteval BerFormat(const S& text) : text_(text) {
        constexpr BerArgKind kinds[] = {berArgKind<Args>()..., BerArgKind::Unsupported};
        if (!berFormatMatches(text_, std::span<const BerArgKind>(kinds, sizeof...(Args))))
            berFormatDoesNotMatchItsArguments();
    }

    std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

} // namespace zav

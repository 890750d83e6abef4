/*
 * Encodes BER elements from a format string. BerPrintfArgs runs a fresh Encoder that walks the
 * format one character at a time. For each character, ArgReader first checks the argument kinds
 * and then hands out the values in order, and the Encoder writes identifier, length and content
 * octets into the BerBuffer. Constructed elements are opened and closed through the buffer, which
 * reports the header size when an element closes. A tag from 't' or 'T' waits in the buffer as the
 * pending tag, and the Encoder sums the bytes it produced as the return value.
 */
#include "BerPrintf.h"

#include "BerOctets.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace zav {

void berFormatDoesNotMatchItsArguments() {}

namespace {

// Caps the content of an "I" integer: 256 hex digits give 128 bytes, while 257 digits round up to
// 129 and are refused.
constexpr std::size_t kMaxHexIntegerBytes = 128;
// Fewer than two arcs are refused by oidContent; more than kMaxOidArcs are refused in
// ArgReader::arcs.
constexpr std::int64_t kMinOidArcs = 2;
constexpr std::int64_t kMaxOidArcs = 50;

// Non-owning view of argument bytes; it is valid only while the caller's arguments are.
struct Bytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::span<const std::uint8_t> view() const { return {data, size}; }
};

// Reads the arguments of one format character after another.
class ArgReader {
public:
    // The kinds are copied out so that berSlotWidth can match the arguments from the read position
    // onward against a slot.
    explicit ArgReader(std::span<const BerArg> args) : args_(args) {
        kinds_.reserve(args.size());
        for (const BerArg& arg : args)
            kinds_.push_back(arg.kind);
    }

    // Checks that the next arguments fit the slot; afterwards the accessors read them in order.
    bool begin(BerSlot slot) { return berSlotWidth(slot, kinds_, next_) >= 0; }

    // Does no bounds check; begin has already confirmed that the slot's arguments are present.
    const BerArg& take() { return args_[next_++]; }

    std::int64_t integer() { return take().integer; }

    // A ByteSpan carries its own size; any other kind is a pointer whose length is the next
    // integer argument.
    std::optional<Bytes> bytes() {
        const BerArg& first = take();
        if (first.kind == BerArgKind::ByteSpan)
            return Bytes{static_cast<const std::uint8_t*>(first.pointer), first.size};
        const std::int64_t length = integer();
        return pointerAndLength(first.pointer, length);
    }

    // Bytes and an explicit count that follows them (the bit count of "B").
    std::optional<Bytes> bytesThenCount(std::int64_t& count) {
        const BerArg& first = take();
        count = integer();
        // The cap keeps the byte count at most kMaxBerLength - 1, so the leading unused-bits byte
        // still fits within kMaxBerLength.
        if (count < 0 || count > kMaxBerLength * 8 - 8)
            return std::nullopt;
        // Rounds up to whole bytes, so 12 bits need 2 bytes and 0 bits need none.
        const auto needed = static_cast<std::size_t>((count + 7) / 8);
        // A view with fewer bytes than needed is refused, and bytes beyond the needed count are
        // left out. A bare pointer has no size to check against.
        if (first.kind == BerArgKind::ByteSpan && first.size < needed)
            return std::nullopt;
        if (needed > 0 && first.pointer == nullptr)
            return std::nullopt;
        return Bytes{static_cast<const std::uint8_t*>(first.pointer), needed};
    }

    // A NUL-terminated pointer is read up to its NUL, and a null pointer is refused. A view is cut
    // at its first NUL, so "2301\0x" gives "2301"; a view without a NUL is kept whole.
    std::optional<std::string_view> text() {
        const BerArg& first = take();
        if (first.kind == BerArgKind::CharPtr) {
            if (first.pointer == nullptr)
                return std::nullopt;
            return std::string_view(static_cast<const char*>(first.pointer));
        }
        std::string_view view(static_cast<const char*>(first.pointer), first.size);
        return view.substr(0, view.find('\0'));
    }

    // The digits of "I": the given length must be the text's length.
    std::optional<std::string_view> hexText() {
        const BerArg& first = take();
        if (first.kind == BerArgKind::Text)
            return std::string_view(static_cast<const char*>(first.pointer), first.size);
        const std::int64_t length = integer();
        if (first.pointer == nullptr || length < 0 || length > kMaxBerLength)
            return std::nullopt;
        const auto* text = static_cast<const char*>(first.pointer);
        // Reads at most length + 1 characters, so the text must end exactly at the given length.
        // For example, "0A1" with length 2 finds 3 characters and is refused.
        const std::size_t actual = strnlen(text, static_cast<std::size_t>(length) + 1);
        if (actual != static_cast<std::size_t>(length))
            return std::nullopt;
        return std::string_view(text, actual);
    }

    // An ArcSpan gives the count from its own size; otherwise the count is the next integer
    // argument.
    std::optional<std::span<const std::int64_t>> arcs() {
        const BerArg& first = take();
        std::int64_t count = static_cast<std::int64_t>(first.size);
        if (first.kind != BerArgKind::ArcSpan)
            count = integer();
        if (count < 0 || count > kMaxOidArcs || (count > 0 && first.pointer == nullptr))
            return std::span<const std::int64_t>{}; // refused by the count check
        return std::span<const std::int64_t>(static_cast<const std::int64_t*>(first.pointer),
                                             static_cast<std::size_t>(count));
    }

private:
    // A zero length is accepted even with a null pointer and gives empty bytes.
    static std::optional<Bytes> pointerAndLength(const void* pointer, std::int64_t length) {
        if (length < 0 || length > kMaxBerLength || (length > 0 && pointer == nullptr))
            return std::nullopt;
        return Bytes{static_cast<const std::uint8_t*>(pointer), static_cast<std::size_t>(length)};
    }

    std::span<const BerArg> args_;
    std::vector<BerArgKind> kinds_;
    std::size_t next_ = 0;
};

// Two's complement in the fewest bytes that keep the sign.
std::vector<std::uint8_t> integerContent(std::int64_t value) {
    // Big-endian bytes of the two's-complement value.
    std::array<std::uint8_t, 8> be{};
    for (std::size_t i = 0; i < 8; ++i)
        be[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (7 - i)));
    std::size_t first = 0;
    // Drops a leading 00 while the next byte's top bit is clear, and a leading FF while it is set,
    // keeping at least one byte. For example, 127 gives 7F, 128 gives 00 80, -129 gives FF 7F and
    // 0 gives 00.
    while (first < 7 &&
           ((be[first] == 0x00 && !(be[first + 1] & 0x80)) || (be[first] == 0xFF && (be[first + 1] & 0x80))))
        ++first;
    return {be.begin() + static_cast<std::ptrdiff_t>(first), be.end()};
}

// Returns -1 for any non-hex character, which makes hexContent refuse the whole text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits paired from the left; an odd first digit stands alone. No sign byte is added or removed.
std::optional<std::vector<std::uint8_t>> hexContent(std::string_view digits) {
    if ((digits.size() + 1) / 2 > kMaxHexIntegerBytes)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    // For example, "ABC" gives 0A BC.
    if (digits.size() % 2 == 1) {
        const int d = hexDigit(digits[0]);
        if (d < 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(d));
        i = 1;
    }
    for (; i < digits.size(); i += 2) {
        const int hi = hexDigit(digits[i]);
        const int lo = hexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> bitStringContent(Bytes bytes, std::int64_t bits) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size + 1);
    // The first content byte is the count of unused bits. Because the byte count is rounded up, it
    // lies between 0 and 7; for example, 12 bits in 2 bytes give 4.
    out.push_back(static_cast<std::uint8_t>(static_cast<std::int64_t>(bytes.size) * 8 - bits));
    out.insert(out.end(), bytes.data, bytes.data + bytes.size);
    // Clears the unused low bits of the last byte, so with 4 unused bits it is masked with F0.
    if (bytes.size > 0)
        out.back() = static_cast<std::uint8_t>(out.back() & (0xFF << out.front()));
    return out;
}

std::optional<std::vector<std::uint8_t>> oidContent(std::span<const std::int64_t> arcs) {
    // Requiring the second arc to be 39 or less keeps 40 * first + second at 119 or below, a
    // single byte.
    if (static_cast<std::int64_t>(arcs.size()) < kMinOidArcs || arcs[0] < 0 || arcs[0] > 2 || arcs[1] < 0 ||
        arcs[1] > 39)
        return std::nullopt;
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(40 * arcs[0] + arcs[1])};
    std::array<std::uint8_t, 10> group{};
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        if (arcs[i] < 0)
            return std::nullopt;
        // A 64-bit arc needs at most 10 seven-bit groups, which is why the group array holds 10
        // bytes. For example, 840 becomes 86 48.
        const std::size_t n = writeBase128(static_cast<std::uint64_t>(arcs[i]), group.data());
        out.insert(out.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

// Runs one format over one record.
class Encoder {
public:
    Encoder(BerBuffer& buffer, std::span<const BerArg> args) : buffer_(buffer), reader_(args) {}

    // The count fits the int32 return because produced fails once it passes kMaxBerLength.
    std::int32_t run(std::string_view format) {
        for (char c : format) {
            if (!step(c))
                return -1;
            // Clearing the pending tag and class byte after every other character means 't' and
            // 'T' affect only the character that follows them.
            if (c != 't' && c != 'T') {
                buffer_.setPendingTag(-1);
                classByte_ = 0;
            }
        }
        return static_cast<std::int32_t>(count_);
    }

private:
    // A pending tag of -1 means none is set.
    std::int64_t tagOr(std::int64_t universal) const {
        return buffer_.pendingTag() != -1 ? buffer_.pendingTag() : universal;
    }

    // Keeps a running total of bytes written by this call, failing once it exceeds kMaxBerLength.
    bool produced(std::size_t bytes) {
        count_ += static_cast<std::int64_t>(bytes);
        return count_ <= kMaxBerLength;
    }

    bool primitive(std::int64_t universal, std::span<const std::uint8_t> content) {
        BerHeader header;
        if (!appendIdentifier(header, tagOr(universal), classByte_) ||
            !appendLength(header, static_cast<std::int64_t>(content.size())))
            return false;
        return buffer_.write(header.view()) && buffer_.write(content) &&
               produced(header.size + content.size());
    }

    // closeElement returns the size of the header it writes, or a negative value. Only that header
    // is added here, because the content inside was counted as it was written.
    bool close(std::uint8_t formBits) {
        const std::int32_t header = buffer_.closeElement(formBits);
        return header >= 0 && produced(static_cast<std::size_t>(header));
    }

    // The identifier goes out before the arcs are checked, so a refused OID leaves it behind.
    bool objectIdentifier(std::span<const std::int64_t> arcs) {
        BerHeader identifier;
        if (!appendIdentifier(identifier, tagOr(6), classByte_) || !buffer_.write(identifier.view()))
            return false;
        const auto content = oidContent(arcs);
        BerHeader length;
        if (!content || !appendLength(length, static_cast<std::int64_t>(content->size())))
            return false;
        return buffer_.write(length.view()) && buffer_.write(*content) &&
               produced(identifier.size + length.size + content->size());
    }

    bool step(char c) {
        const BerSlot slot = berSlotOf(c);
        // begin checks every argument for this character before the switch runs, so the reader
        // calls below cannot run past the list.
        if (slot == BerSlot::Unknown || !reader_.begin(slot))
            return false;
        switch (c) {
        case '{':
            return buffer_.openElement(tagOr(16), classByte_);
        case '[':
            return buffer_.openElement(tagOr(17), classByte_);
        case '(':
            // The tag number comes from the argument, so any pending tag is ignored here.
            return buffer_.openElement(reader_.integer(), classByte_);
        case '}':
        case ']':
            return close(0x20);
        case ')':
            return close(0xA0);
        case 'i':
            return primitive(2, integerContent(reader_.integer()));
        case 'e':
            return primitive(10, integerContent(reader_.integer()));
        case 'b': {
            // Any non-zero value encodes as FF.
            const std::uint8_t value = reader_.integer() != 0 ? 0xFF : 0x00;
            return primitive(1, std::span<const std::uint8_t>(&value, 1));
        }
        case 'n':
            return primitive(5, {});
        case 'u':
        case 'g': {
            const auto text = reader_.text();
            return text && primitive(c == 'u' ? 23 : 24,
                                     std::span<const std::uint8_t>(
                                         reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
        }
        case 'B': {
            std::int64_t bits = 0;
            const auto bytes = reader_.bytesThenCount(bits);
            const auto content = bytes ? bitStringContent(*bytes, bits) : std::nullopt;
            return content && primitive(3, *content);
        }
        case 'I': {
            const auto digits = reader_.hexText();
            const auto content = digits ? hexContent(*digits) : std::nullopt;
            return content && primitive(2, *content);
        }
        case 'O': {
            const auto arcs = reader_.arcs();
            return arcs && objectIdentifier(*arcs);
        }
        case 'A': {
            const auto bytes = reader_.bytes();
            // The bytes are written unchanged and take no tag, but the pending tag is still
            // cleared after this character.
            return bytes && buffer_.write(bytes->view()) && produced(bytes->size);
        }
        case 't':
            buffer_.setPendingTag(reader_.integer());
            return true;
        case 'T':
            buffer_.setPendingTag(reader_.integer());
            // The tag is read before the class byte, matching their order in the argument list.
            classByte_ = static_cast<std::uint8_t>(reader_.integer());
            return true;
        default:
            return stringType(c);
        }
    }

    // "o" and the character string types: the bytes as they are.
    bool stringType(char c) {
        std::int64_t universal = 0;
        switch (c) {
        case 'o':
            universal = 4;
            break;
        case 'P':
            universal = 19;
            break;
        case 'a':
            universal = 22;
            break;
        case 'M':
        // "M" and "6" produce the same universal tag.
        case '6':
            universal = 20;
            break;
        case 'U':
            universal = 28;
            break;
        case 'm':
            universal = 30;
            break;
        default:
            return false;
        }
        const auto bytes = reader_.bytes();
        return bytes && primitive(universal, bytes->view());
    }

    BerBuffer& buffer_;
    ArgReader reader_;
    std::uint8_t classByte_ = 0; // not carried from one call to the next
    // Bytes produced by this call alone; each BerPrintfArgs call builds a new Encoder, so the
    // count starts at zero.
    std::int64_t count_ = 0;
};

} // namespace

std::int32_t BerPrintfArgs(BerBuffer& buffer, std::string_view format, std::span<const BerArg> args) {
    try {
        return Encoder(buffer, args).run(format);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

} // namespace zav

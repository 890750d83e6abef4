// BerPrintf driven by fuzzed formats and arguments, in its run-time form BerPrintfArgs.
// Input: formats, one call per line, on one record; a NUL; then the bytes the arguments are drawn from.
// Every argument is well formed (pointers reach as far as their lengths say) unless it is deliberately
// of no usable kind, which the encoder must refuse.
#include "encoding/BerPrintf.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zav::BerArg;
using zav::BerArgKind;
using zav::BerSlot;

constexpr std::size_t kMaxCalls = 8;
// "O" takes at most 50 arcs, so a count up to that never reads past an arc array of this size.
constexpr std::size_t kArcRoom = 64;

class ArgMaker {
public:
    explicit ArgMaker(FuzzedDataProvider& in) : in_(in) {}

    void addFor(char c, std::vector<BerArg>& args) {
        const BerSlot slot = zav::berSlotOf(c);
        if (slot == BerSlot::None || slot == BerSlot::Unknown)
            return;
        if (in_.ConsumeIntegralInRange<int>(0, 31) == 0) {
            args.push_back(BerArg{}); // of no usable kind
            return;
        }
        const bool viewForm = in_.ConsumeBool();
        switch (slot) {
        case BerSlot::Int32:
            args.push_back(integer(BerArgKind::Int32, in_.ConsumeIntegral<std::int32_t>()));
            break;
        case BerSlot::Integer:
            args.push_back(integer(BerArgKind::Integer, tagOrCount()));
            break;
        case BerSlot::TwoIntegers:
            args.push_back(integer(BerArgKind::Integer, tagOrCount()));
            args.push_back(integer(BerArgKind::Integer, in_.ConsumeIntegral<std::uint8_t>()));
            break;
        case BerSlot::Bytes: {
            const auto& bytes = newBytes();
            if (viewForm) {
                args.push_back(pointer(BerArgKind::ByteSpan, bytes.data(), bytes.size()));
            } else {
                args.push_back(pointer(BerArgKind::BytePtr, bytes.data(), 0));
                args.push_back(integer(BerArgKind::Integer, lengthUpTo(bytes.size())));
            }
            break;
        }
        case BerSlot::Bits: {
            const auto& bytes = newBytes();
            if (viewForm) {
                args.push_back(pointer(BerArgKind::ByteSpan, bytes.data(), bytes.size()));
                args.push_back(integer(BerArgKind::Integer, tagOrCount())); // checked against the view
            } else {
                args.push_back(pointer(BerArgKind::BytePtr, bytes.data(), 0));
                args.push_back(integer(BerArgKind::Integer, lengthUpTo(bytes.size() * 8)));
            }
            break;
        }
        case BerSlot::Text:
        case BerSlot::Hex: {
            const std::string& text = newText();
            if (viewForm) {
                args.push_back(pointer(BerArgKind::Text, text.data(), text.size()));
            } else {
                args.push_back(pointer(BerArgKind::CharPtr, text.c_str(), 0));
                // NUL-terminated, so any stated length is safe to check.
                if (slot == BerSlot::Hex)
                    args.push_back(integer(BerArgKind::Integer, tagOrCount()));
            }
            break;
        }
        case BerSlot::Arcs: {
            auto& arcs = arcs_.emplace_back(kArcRoom, 0);
            const std::size_t count = in_.ConsumeIntegralInRange<std::size_t>(0, 52);
            for (std::size_t i = 0; i < count && i < kArcRoom; ++i)
                arcs[i] = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<std::int64_t>(0, 200)
                                            : in_.ConsumeIntegral<std::int64_t>();
            if (viewForm) {
                args.push_back(BerArg{BerArgKind::ArcSpan, 0, arcs.data(), count});
            } else {
                args.push_back(pointer(BerArgKind::ArcPtr, arcs.data(), 0));
                args.push_back(
                    integer(BerArgKind::Integer, in_.ConsumeBool() ? std::int64_t(count) : tagOrCount()));
            }
            break;
        }
        default:
            break;
        }
    }

private:
    static BerArg integer(BerArgKind kind, std::int64_t value) { return BerArg{kind, value, nullptr, 0}; }
    static BerArg pointer(BerArgKind kind, const void* p, std::size_t size) {
        return BerArg{kind, 0, p, size};
    }

    // Mostly small numbers, sometimes anything (negative and huge included).
    std::int64_t tagOrCount() {
        return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<std::int64_t>(-2, 300)
                                 : in_.ConsumeIntegral<std::int64_t>();
    }
    // A length the pointer can give, or a negative one.
    std::int64_t lengthUpTo(std::size_t limit) {
        return in_.ConsumeIntegralInRange<std::int64_t>(-1, static_cast<std::int64_t>(limit));
    }

    const std::vector<std::uint8_t>& newBytes() {
        // Now and then long enough for lengths of three octets.
        if (in_.ConsumeIntegralInRange<int>(0, 63) == 0)
            return bytes_.emplace_back(70000, std::uint8_t{0xA5});
        return bytes_.emplace_back(
            in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 300)));
    }
    const std::string& newText() { return texts_.emplace_back(in_.ConsumeRandomLengthString(300)); }

    FuzzedDataProvider& in_;
    std::deque<std::vector<std::uint8_t>> bytes_;
    std::deque<std::vector<std::int64_t>> arcs_;
    std::deque<std::string> texts_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    std::string_view formats = input.substr(0, nul);
    FuzzedDataProvider in(data + formats.size() + (nul == std::string_view::npos ? 0 : 1),
                          size - formats.size() - (nul == std::string_view::npos ? 0 : 1));
    ArgMaker maker(in);

    zav::BerBuffer buffer;
    bool allSucceeded = true;
    std::int64_t produced = 0;
    for (std::size_t call = 0; call < kMaxCalls && !formats.empty(); ++call) {
        const std::size_t end = formats.find('\n');
        const std::string_view format = formats.substr(0, end);
        formats.remove_prefix(end == std::string_view::npos ? formats.size() : end + 1);

        std::vector<BerArg> args;
        for (const char c : format)
            maker.addFor(c, args);
        const std::int32_t count = zav::BerPrintfArgs(buffer, format, args);
        if (count < -1)
            __builtin_trap();
        allSucceeded = allSucceeded && count >= 0;
        produced += count;
    }
    // Every byte of a finished output was counted by exactly one call.
    if (allSucceeded && buffer.openElements() == 0 &&
        static_cast<std::size_t>(produced) != buffer.bytes().size())
        __builtin_trap();
    return 0;
}

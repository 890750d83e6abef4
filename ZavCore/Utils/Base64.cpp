/*
 * Encodes bytes as standard Base64 with "=" padding and decodes such text leniently. Encoding
 * packs each three bytes into a 24-bit value cut into four 6-bit alphabet indexes, then pads a
 * one- or two-byte tail. Decoding maps each character through a compile-time reverse table,
 * collects four symbols at a time and rebuilds up to three bytes from them.
 */
#include "Base64.h"

#include <array>

namespace zav {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPad = 64;
constexpr int kSkip = -1;

// Every byte maps to kSkip except the 64 alphabet characters, which map to their index, and "=",
// which maps to kPad, a value outside 0..63.
constexpr std::array<int, 256> makeReverse() {
    std::array<int, 256> table{};
    for (int& v : table)
        v = kSkip;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    table['='] = kPad;
    return table;
}
constexpr std::array<int, 256> kReverse = makeReverse();

} // namespace

std::string base64Encode(std::span<const std::uint8_t> in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = in.size() - i;
    if (rest == 1) {
        // With one byte left, e.g. 0x41, both 0x41 >> 2 = 16 and (0x41 & 3) << 4 = 16 give "Q", so
        // the tail is "QQ==".
        out += kAlphabet[in[i] >> 2];
        out += kAlphabet[(in[i] & 3) << 4];
        out += "==";
    } else if (rest == 2) {
        out += kAlphabet[in[i] >> 2];
        out += kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        out += kAlphabet[(in[i + 1] & 15) << 2];
        out += '=';
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> base64Decode(std::string_view in) {
    std::string out;
    const std::size_t n = in.size();
    // Fewer than four characters decode to an empty string, not to nullopt.
    if (n < 4)
        return out;
    out.reserve(n / 4 * 3);
    std::size_t pos = 0;
    while (true) {
        std::array<int, 4> group{};
        int held = 0;
        while (held < 4 && pos < n) {
            const int v = kReverse[static_cast<unsigned char>(in[pos++])];
            if (v != kSkip)
                group[held++] = v;
        }
        if (held < 4)
            return std::nullopt;
        int pads = 0;
        for (int& v : group)
            if (v == kPad) {
                ++pads;
                v = 0; // a "=" standing before other symbols counts as zero bits
            }
        // The char casts keep only the low eight bits of each shifted value.
        const char b0 = static_cast<char>((group[0] << 2) | (group[1] >> 4));
        const char b1 = static_cast<char>((group[1] << 4) | (group[2] >> 2));
        const char b2 = static_cast<char>((group[2] << 6) | group[3]);
        if (pads == 0) {
            out += b0;
            out += b1;
            out += b2;
            // When fewer than four characters remain, they are ignored.
            if (pos + 4 > n)
                return out;
            continue;
        }
        if (pads == 1) {
            out += b0;
            out += b1;
        } else if (pads == 2) {
            // E.g. "QQ==" gives symbols 16, 16, 0, 0, and only b0 = 16 << 2 | 16 >> 4 = 65 is
            // kept.
            out += b0;
        }
        return out;
    }
}

} // namespace zav

/*
 * Checks the text helpers: isNull accepts text made only of the service's white-space set, trimmed
 * strips such white space from both ends only, leadingInteger parses like strtoll with clamping,
 * isValidUtf8 rejects malformed sequences, and the hex helpers print upper or lower case.
 */
#include "Utils/TextUtils.h"

#include "Utils/HexText.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(TextUtils, BlankTextUsesTheServiceWhiteSpaceSet) {
    struct Case {
        const char* text;
        bool blank;
    };
    const Case cases[] = {
        {"", true},
        {" \t\n\v\f\r", true},
        {"\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", true},
        {"\u200B", false}, // zero-width space is not a space separator
        {"\uFEFF", false},
        {" x ", false},
        {"\x1C", false}, // information separators are not white space here
    };
    // Only text made entirely of listed white space, or empty text, counts as blank.
    for (const auto& c : cases)
        EXPECT_EQ(isNull(c.text), c.blank) << c.text;
}

TEST(TextUtils, TrimsBothEndsOnly) {
    EXPECT_EQ(trimmed("\u3000 CN=张三 \u2028"), "CN=张三");
    EXPECT_EQ(trimmed("a b"), "a b");
    EXPECT_EQ(trimmed("\xff "), "\xff"); // invalid bytes are kept, not eaten
}

TEST(TextUtils, LeadingIntegerReadsLikeStrtoll) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    // Out-of-range values clamp to the int64 limits, as with strtoll; text with no leading digits
    // gives 0; parsing stops at the first non-digit, so " 3 4" gives 3.
    const Case cases[] = {
        {"3", 3},
        {"  3x", 3},
        {"\t-12", -12},
        {"+7", 7},
        {"x3", 0},
        {"", 0},
        {"-", 0},
        {" 3 4", 3},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leadingInteger(c.text), c.value) << c.text;
}

TEST(TextUtils, StrictUtf8) {
    EXPECT_TRUE(isValidUtf8("abc 中文 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xE4\xB8"));         // cut short
    // The embedded NUL counts as valid because the string_view is given length 3.
    EXPECT_TRUE(isValidUtf8(std::string_view("a\0b", 3)));
}

TEST(HexText, UpperAndLowerCase) {
    const std::uint8_t bytes[] = {0x03, 0x02, 0x06, 0xC0, 0xAF};
    // HexToAscii prints upper-case digits and hexLower prints lower case, two digits per byte.
    EXPECT_EQ(HexToAscii(bytes), "030206C0AF");
    EXPECT_EQ(hexLower(bytes), "030206c0af");
    EXPECT_EQ(HexToAscii({}), "");
}

} // namespace
} // namespace zav

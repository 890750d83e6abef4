/*
 * Checks encodeText and decodeText: GB18030 round trips of mixed text and of a four-byte sequence,
 * and that undecodable bytes give an empty optional while empty input decodes to an empty string.
 */
#include "Utils/TextEncoding.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(TextEncoding, Gb18030RoundTrip) {
    const auto gb = encodeText("中文abc", TextEncoding::Gb18030);
    ASSERT_TRUE(gb);
    EXPECT_EQ(*gb, "\xD6\xD0\xCE\xC4"
                   "abc");
    EXPECT_EQ(decodeText(*gb, TextEncoding::Gb18030), "中文abc");
    // Four-byte sequences cover code points outside the two-byte table.
    const auto emoji = encodeText("\xF0\x9F\x98\x80", TextEncoding::Gb18030);
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->size(), 4u);
    EXPECT_EQ(decodeText(*emoji, TextEncoding::Gb18030), "\xF0\x9F\x98\x80");
}

TEST(TextEncoding, InvalidBytesGiveNothing) {
    EXPECT_FALSE(decodeText("\xff\xff\xff", TextEncoding::Utf8));
    // A lone lead byte has no trail byte and cannot be decoded.
    EXPECT_FALSE(decodeText("\x81", TextEncoding::Gb18030)); // a lead byte alone
    EXPECT_EQ(decodeText("", TextEncoding::Gb18030), "");
    EXPECT_EQ(encodeText("abc", TextEncoding::Utf8), "abc");
}

} // namespace
} // namespace zav

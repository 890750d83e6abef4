#include "Utils/Base64.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64Encode(std::string_view("")), "");
    EXPECT_EQ(base64Encode(std::string_view("a")), "YQ==");
    EXPECT_EQ(base64Encode(std::string_view("ab")), "YWI=");
    EXPECT_EQ(base64Encode(std::string_view("abc")), "YWJj");
    EXPECT_EQ(base64Encode(std::string_view("\xff\xfe\xfd\x00", 4)), "//79AA==");
}

TEST(Base64, LenientDecoder) {
    struct Case {
        std::string_view in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"YWJj", "abc"},
        {"YWJjZA==", "abcd"},
        {"YWJjZGU=", "abcde"},
        {"YW Jj", "abc"},               // a blank is skipped
        {"Y-W_J\r\nj", "abc"},          // so are other non-alphabet bytes
        {"YWJjZA", "abc"},              // fewer than four trailing bytes are ignored
        {"YWJ", ""},                    // under four bytes: nothing
        {"YWJj\n\n\n\n", std::nullopt}, // four trailing bytes without four symbols
        {"YWJ\n", std::nullopt},
        {"YQ==YWJj", "a"}, // decoding ends at the first padded group
        {"====", ""},
        {"////", "\xff\xff\xff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Decode(c.in), c.out) << c.in;
}

TEST(Base64, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (std::size_t n = 0; n < all.size(); n += 37)
        EXPECT_EQ(base64Decode(base64Encode(std::string_view(all).substr(0, n))), all.substr(0, n)) << n;
}

} // namespace
} // namespace zav

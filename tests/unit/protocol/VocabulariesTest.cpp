/*
 * Tests MorvathFilter's property vocabulary and its conversions between names and numeric codes.
 */
#include "protocol/MorvathFilter.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(Vocabularies, PropertyAndValueChecks) {
    struct Case {
        std::string_view name, value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"dnSpliter", ",", 0},
        {"dnSpliter", " ", -4},
        {"DNSPLITER", ",", -3},
        {" ", "x", -3},
        {"signMode", " 3x", 0},
        {"signMode", "5", -4},
        {"signMode", "0", -4},
        {"signMode", "-1", -4},
        {"textEncoding", "UTF-8", 0},
        {"textEncoding", "GBK", 0},
        {"textEncoding", "gb18030", -4},
        {"digestArithmetic", "SM3", 0},
        {"digestArithmetic", "sha512", -4},
        {"certHashType", "SM3withSM2", 0},
        {"certHashType", "sha384withrsa", -4},
        {"symmetryArithmetic", "AES128", 0},
        {"symmetryArithmetic", "des", -4},
        {"copyRightInfo", "anything", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MorvathFilter::isValidPropertyAndValue(c.name, c.value), c.expected)
            << c.name << "=" << c.value;
}

TEST(Vocabularies, Conversions) {
    // Names match regardless of case, and an unknown name falls back to the same code as SHA1.
    EXPECT_EQ(MorvathFilter::hashAlgFromString("SHA1"), 1);
    EXPECT_EQ(MorvathFilter::hashAlgFromString("sm3"), 2);
    EXPECT_EQ(MorvathFilter::hashAlgFromString("Md5"), 3);
    EXPECT_EQ(MorvathFilter::hashAlgFromString("sha256"), 4);
    EXPECT_EQ(MorvathFilter::hashAlgFromString("other"), 1);
    EXPECT_EQ(MorvathFilter::symmetryArithmeticFromString("AES128"), 1);
    EXPECT_EQ(MorvathFilter::symmetryArithmeticFromString("aes196"), 2);
    // An unknown symmetric name gives 4, and code 5 has no name at all.
    EXPECT_EQ(MorvathFilter::symmetryArithmeticFromString("x"), 4);
    EXPECT_EQ(MorvathFilter::symmetryArithmeticStringWithAlg(1), "aes");
    EXPECT_EQ(MorvathFilter::symmetryArithmeticStringWithAlg(5), std::nullopt);
    EXPECT_EQ(MorvathFilter::methodSet().size(), 18u);
    EXPECT_EQ(MorvathFilter::propertySet().size(), 8u);
}

} // namespace
} // namespace zav

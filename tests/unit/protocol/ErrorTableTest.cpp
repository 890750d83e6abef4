/*
 * Checks the size, uniqueness and order of the error table and the message lookup by code.
 */
#include "protocol/ErrorTable.h"

#include <gtest/gtest.h>
#include <set>

namespace zav {
namespace {

TEST(ErrorTable, SixtyOneDistinctCodes) {
    const auto table = errorMsgDictionary();
    ASSERT_EQ(table.size(), 61u);
    // A set of the codes that still has 61 members shows that no code repeats.
    std::set<std::int32_t> codes;
    for (const auto& e : table)
        codes.insert(e.code);
    EXPECT_EQ(codes.size(), 61u);
    EXPECT_EQ(table.front().code, 0);
    EXPECT_EQ(table.back().code, -10074);
}

TEST(ErrorTable, MessagesByCode) {
    // Code 0 and codes without a row both give an empty message.
    EXPECT_EQ(errorMessageFor(0), "");
    EXPECT_EQ(errorMessageFor(-10070), "无效的设置参数");
    EXPECT_EQ(errorMessageFor(-10002), "Base64解码失败");
    EXPECT_EQ(errorMessageFor(-10062), "获取证书类型失败");
    EXPECT_EQ(errorMessageFor(-10076), ""); // reported, but has no row
    EXPECT_EQ(errorMessageFor(-10019), "");
}

} // namespace
} // namespace zav

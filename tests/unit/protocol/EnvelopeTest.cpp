/*
 * Tests how MorvathFilter parses request text, rates its method and params, replaces nulls, and
 * formats answers as JSON.
 */
#include "protocol/MorvathFilter.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(Envelope, ValidityOfRequests) {
    struct Case {
        std::string_view text;
        std::int32_t expected;
    };
    // 0 means a known method, whatever its params and extra members. -1 means a wrongly cased,
    // non-string or missing method, or the PXVerifyRaw request with empty params. -2 means the
    // text is not a JSON object.
    const Case cases[] = {
        {R"({"method":"PXGetVersion"})", 0},
        {R"({"method":"PXGetVersion","params":5,"other":1})", 0},
        {R"({"method":"pxgetversion"})", -1},
        {R"({"method":"PXVerifyRaw","params":[]})", -1},
        {R"({"method":1})", -1},
        {R"({"params":[]})", -1},
        {"42", -2},
        {R"("PXGetVersion")", -2},
        {"[1,2]", -2},
        {"{", -2},
        {"", -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MorvathFilter::isValidMethodAndParams(MorvathFilter::convertRequest(c.text)), c.expected)
            << c.text;
}

TEST(Envelope, DeepNestingIsRefusedNotCrashed) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Two hundred thousand nested brackets give an empty result instead of a crash.
    EXPECT_FALSE(MorvathFilter::convertRequest(deep));
}

TEST(Envelope, CleaningTurnsNullIntoEmptyTextRecursively) {
    const auto value = MorvathFilter::convertRequest(R"([null,"a",1,true,[null],{"k":null}])");
    ASSERT_TRUE(value);
    EXPECT_EQ(boost::json::serialize(MorvathFilter::changeType(*value)), R"(["","a",1,true,[""],{"k":""}])");
}

TEST(Envelope, AnswerForm) {
    EXPECT_EQ(MorvathFilter::convertResponse(std::nullopt), "{}");
    AnswerMap answer{"a/b\"c\\d\n\x01中", -10070, "无效的设置参数"};
    EXPECT_EQ(MorvathFilter::convertResponse(answer),
              R"({"result":"a\/b\"c\\d\n\u0001中","errorcode":-10070,"errormsg":"无效的设置参数"})");
}

} // namespace
} // namespace zav

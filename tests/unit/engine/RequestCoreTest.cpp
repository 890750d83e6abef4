/*
 * Checks how the engine treats a request as a whole: anything that is not a valid request object
 * gets the bare {} answer and leaves the stored error code, while a valid one gets the result,
 * errorcode and errormsg object. Further tests cover ignored extra members and parameters,
 * escaping in the answer, parameters that are not text, an answer that carries the previous code,
 * and a large answer kept on one line.
 */
#include "EngineSteps.h"

namespace zav::test {
namespace {

const std::string kVersion = "Version : ZHLB PelluxZav 2.0.0.0 Build 20201013";
const std::string kBadParams = "无效的设置参数";

TEST(RequestCore, InvalidRequestsAreAnsweredWithTheEmptyObject) {
    MorvathPellux engine;
    // These cover non-objects, empty and truncated text, method names in the wrong case or not
    // answered, a method that is not a string, no method at all, a stray byte or a second object
    // after the first, and arrays nested 5000 deep.
    const std::string invalid[] = {
        "42",
        R"("PXGetVersion")",
        "[1,2]",
        "",
        "{",
        R"({"method":"pxgetversion"})",
        R"({"method":"PXVerifyRaw","params":["a"]})",
        R"({"method":"PXSetPlainText"})",
        R"({"method":["PXGetVersion"]})",
        R"({"params":[]})",
        std::string("{\"method\":\"PXGetVersion\"}\xff"),
        "{\"method\":\"PXGetVersion\"}{}",
        std::string(5000, '[') + std::string(5000, ']'),
    };
    // Setting a code first lets the last check see that no invalid request reset it to 0.
    engine.setErrorCode(-10070);
    for (const auto& request : invalid)
        EXPECT_EQ(engine.excuteAndLen(request), "{}") << request;
    EXPECT_EQ(engine.errorCode(), -10070); // an invalid request leaves the code alone
}

TEST(RequestCore, ValidRequestsAndTheAnswerForm) {
    // PXGetVersion ignores parameters of any kind and extra members, even numbers too large for a
    // double or a 64-bit integer.
    runSteps({
        {R"({"method":"PXGetVersion"})", answerOf(kVersion, 0, "")},
        {R"({"method":"PXGetVersion","params":["x",1,null],"extra":true})", answerOf(kVersion, 0, "")},
        {R"({"method":"PXGetVersion","params":{"not":"an array"}})", answerOf(kVersion, 0, "")},
        {R"({"method":"PXGetVersion","params":[1e999999,-1e999999,123456789012345678901234567890]})",
         answerOf(kVersion, 0, "")},
        // Null parameters arrive as empty texts.
        {R"({"method":"PXSetProperty","params":[null,"x"]})", answerOf("", -10001, "输入参数为空")},
        // "/" is written escaped; a line break inside the result stays an escape.
        {R"({"method":"PXSetProperty","params":["plainText","a/b\nc"]})", answerOf("", 0, "")},
        {R"({"method":"PXGetProperty","params":["plainText"]})", answerOf(R"(a\/b\nc)", 0, "")},
    });
}

TEST(RequestCore, ParametersThatAreNotTextAreAParameterError) {
    // A parameter that is not text is refused with -10070 even where the same method accepts a
    // text in that place.
    runSteps({
        {R"({"method":"PXSetProperty","params":["signMode",3]})", answerOf("", -10070, kBadParams)},
        {R"({"method":"PXGetProperty","params":[["signMode"]]})", answerOf("", -10070, kBadParams)},
        {R"({"method":"PXBase64Encode","params":[{"a":1}]})", answerOf("", -10070, kBadParams)},
        {R"({"method":"PXHashAndBase64Encode","params":[true]})", answerOf("", -10070, kBadParams)},
        {R"({"method":"PXBase64Decode","params":[12345678901234567890123]})",
         answerOf("", -10070, kBadParams)},
    });
}

TEST(RequestCore, ReciptCertInfoCarriesThePreviousCode) {
    // The fresh engine reports 0; after the failing set every read carries -10070, and the
    // non-JSON line between them gets {} and leaves that code in place.
    runSteps({
        {R"({"method":"PXGetReciptCertInfo"})", answerOf("", 0, "")},
        {R"({"method":"PXSetProperty","params":["a","b","c"]})", answerOf("", -10070, kBadParams)},
        {R"({"method":"PXGetReciptCertInfo","params":[1]})", answerOf("", -10070, kBadParams)},
        {"not json", "{}"},
        {R"({"method":"PXGetReciptCertInfo"})", answerOf("", -10070, kBadParams)},
    });
}

TEST(RequestCore, EveryRequestGetsOneAnswerLine) {
    MorvathPellux engine;
    // A 1 MiB input gives well over a megabyte of Base64, and the answer must still hold no line
    // break; its start is the encoding of the leading x characters.
    const std::string huge(1 << 20, 'x');
    const std::string answer =
        engine.excuteAndLen(R"({"method":"PXBase64Encode","params":[")" + huge + "\"]}");
    EXPECT_EQ(answer.find('\n'), std::string::npos);
    EXPECT_TRUE(answer.starts_with(R"({"result":"eHh4)"));
    EXPECT_TRUE(answer.ends_with(R"(","errorcode":0,"errormsg":""})"));
    // The two-argument form passes an explicit length, so the embedded NUL reaches the parser and
    // the request is refused with {}.
    const char binary[] = {'{', '\0', '}'};
    EXPECT_EQ(engine.excuteAndLen(binary, sizeof binary), "{}");
}

} // namespace
} // namespace zav::test

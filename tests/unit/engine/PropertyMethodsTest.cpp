/*
 * Drives PXSetProperty and PXGetProperty through the engine's JSON entry point and compares each
 * answer text. One test reads the defaults of a fresh engine, one writes values and reads them
 * back to show how each property parses, normalises or refuses its input, and one checks that a
 * wrong parameter count is refused without changing anything.
 */
#include "EngineSteps.h"

namespace zav::test {
namespace {

// The name and value are spliced into the JSON unescaped, so they must not hold quotes,
// backslashes or control characters.
std::string set(std::string_view name, std::string_view value) {
    return std::string(R"({"method":"PXSetProperty","params":[")") + std::string(name) + "\",\"" +
           std::string(value) + "\"]}";
}
std::string get(std::string_view name) {
    return std::string(R"({"method":"PXGetProperty","params":[")") + std::string(name) + "\"]}";
}
const std::string kOk = answerOf("", 0, "");
const std::string kBadValue = answerOf("", -4, "无效的属性值");
const std::string kBadName = answerOf("", -3, "无效的属性名");
const std::string kEmpty = answerOf("", -10001, "输入参数为空");
const std::string kBadParams = answerOf("", -10070, "无效的设置参数");

TEST(Properties, DefaultsOfAFreshEngine) {
    runSteps({
        {get("dnSpliter"), answerOf("|", 0, "")},
        {get("signMode"), answerOf("4", 0, "")},
        {get("plainText"), answerOf("", 0, "")},
        {get("digestArithmetic"), answerOf("1", 0, "")},
        {get("symmetryArithmetic"), answerOf("3des", 0, "")},
        {get("textEncoding"), answerOf("utf-8", 0, "")},
        {get("copyRightInfo"), answerOf("", 0, "")},
        {get("certHashType"), answerOf("", 0, "")},
    });
}

// signMode takes only 1 to 4; leading spaces are skipped and trailing text is dropped, so "2x"
// stores 2. textEncoding is stored lower-case, digest names become their numbers (SM3 2, sha256
// 4), and AES128 is stored as aes.
TEST(Properties, SettingAndReadingBack) {
    // A value of only spaces, or an empty one, counts as empty and keeps the old value;
    // certHashType accepts sm3withsm2 yet reads back empty; an unknown name is a bad value when
    // set but a bad name when read.
    runSteps({
        {set("signMode", "5"), kBadValue},
        {set("signMode", "0"), kBadValue},
        {set("signMode", "  3"), kOk},
        {get("signMode"), answerOf("3", 0, "")},
        {set("signMode", "2x"), kOk},
        {get("signMode"), answerOf("2", 0, "")},
        {set("textEncoding", "GBK"), kOk},
        {get("textEncoding"), answerOf("gbk", 0, "")},
        {set("textEncoding", "UTF-8"), kOk},
        {get("textEncoding"), answerOf("utf-8", 0, "")},
        {set("textEncoding", "latin1"), kBadValue},
        {set("digestArithmetic", "SM3"), kOk},
        {get("digestArithmetic"), answerOf("2", 0, "")},
        {set("digestArithmetic", "sha256"), kOk},
        {get("digestArithmetic"), answerOf("4", 0, "")},
        {set("symmetryArithmetic", "AES128"), kOk},
        {get("symmetryArithmetic"), answerOf("aes", 0, "")},
        {set("symmetryArithmetic", "aes196"), kOk},
        {get("symmetryArithmetic"), answerOf("aes196", 0, "")},
        {set("dnSpliter", " "), kEmpty},
        {set("dnSpliter", ","), kOk},
        {get("dnSpliter"), answerOf(",", 0, "")},
        {set("plainText", "  spaced  "), kOk},
        {get("plainText"), answerOf("  spaced  ", 0, "")},
        {set("plainText", ""), kEmpty},
        {get("plainText"), answerOf("  spaced  ", 0, "")},
        {set("certHashType", "sm3withsm2"), kOk},
        {get("certHashType"), answerOf("", 0, "")},
        {set("certHashType", "sha384withrsa"), kBadValue},
        {set("copyRightInfo", "PelluxZav 中文"), kOk},
        {get("copyRightInfo"), answerOf("PelluxZav 中文", 0, "")},
        {set("unknown", "x"), kBadValue},
        {get("unknown"), kBadName},
        {get(" "), kBadName},
    });
}

TEST(Properties, ParameterCounts) {
    // Set needs exactly two parameters and get exactly one, and a missing params member counts as
    // none; the last read shows no refused call changed signMode from its default 4.
    runSteps({
        {R"({"method":"PXSetProperty","params":["signMode"]})", kBadParams},
        {R"({"method":"PXSetProperty","params":["signMode","3","4"]})", kBadParams},
        {R"({"method":"PXSetProperty"})", kBadParams},
        {R"({"method":"PXGetProperty","params":[]})", kBadParams},
        {R"({"method":"PXGetProperty","params":["signMode","x"]})", kBadParams},
        {get("signMode"), answerOf("4", 0, "")}, // nothing changed
    });
}

} // namespace
} // namespace zav::test

/*
 * Exercises the engine's utility methods: Base64 encoding and decoding, hashing followed by
 * Base64, and the listing of hardware addresses. The textEncoding property decides which bytes a
 * text stands for before it is encoded or hashed, and digestArithmetic picks the hash.
 * formatHardwareAddresses is tested on a hand-built ifaddrs chain from FakeList, so its result
 * does not depend on the machine; only the last test asks the real machine.
 */
#include "EngineSteps.h"
#include "engine/HostAddresses.h"

#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

namespace zav::test {
namespace {

// The parameter goes in unescaped, so a \n written in a raw string reaches the engine as a JSON
// escape, that is a line break.
std::string call(std::string_view method, std::string_view param) {
    return std::string(R"({"method":")") + std::string(method) + R"(","params":[")" + std::string(param) +
           "\"]}";
}
const std::string kBadParams = answerOf("", -10070, "无效的设置参数");
const std::string kEmpty = answerOf("", -10001, "输入参数为空");
const std::string kBadBase64 = answerOf("", -10002, "Base64解码失败");

TEST(Utilities, Base64EncodeAndDecode) {
    // Decoding skips a space inside the text and drops an unpadded trailing pair, so YWJjZA gives
    // abc, while three leftover characters (YWJ) or line breaks make it fail.
    runSteps({
        {call("PXBase64Encode", "abc"), answerOf("YWJj", 0, "")},
        {call("PXBase64Encode", " "), answerOf("IA==", 0, "")},
        {call("PXBase64Encode", ""), kEmpty},
        {R"({"method":"PXBase64Encode"})", kBadParams},
        {R"({"method":"PXBase64Encode","params":["a","b"]})", kBadParams},
        {call("PXBase64Decode", "YWJj"), answerOf("abc", 0, "")},
        {call("PXBase64Decode", "YWJjZA=="), answerOf("abcd", 0, "")},
        {call("PXBase64Decode", "YW Jj"), answerOf("abc", 0, "")},
        {call("PXBase64Decode", "YWJjZA"), answerOf("abc", 0, "")},
        {call("PXBase64Decode", "YWJ"), kBadBase64},
        {call("PXBase64Decode", R"(YWJj\n\n\n\n)"), kBadBase64},
        {call("PXBase64Decode", "////"), answerOf("", 0, "")}, // FF FF FF is not UTF-8 text
        {call("PXBase64Decode", ""), kEmpty},
        {call("PXBase64Encode", "中"), answerOf("5Lit", 0, "")},
    });
}

TEST(Utilities, TextEncodingDecidesTheBytes) {
    // Under gbk 中 is two bytes (1tA=, four characters with one pad) and under utf-8 three (5Lit),
    // so its hash differs as well.
    MorvathPellux engine;
    runSteps(engine,
             {
                 {R"({"method":"PXSetProperty","params":["textEncoding","gbk"]})", answerOf("", 0, "")},
                 {call("PXBase64Encode", "中"), answerOf("1tA=", 0, "")},
                 {call("PXBase64Decode", "1tA="), answerOf("中", 0, "")},
                 {call("PXHashAndBase64Encode", "中"), answerOf("ZssWdaBsEDEfmRq51vtiQHFG9lM=", 0, "")},
                 {R"({"method":"PXSetProperty","params":["textEncoding","utf-8"]})", answerOf("", 0, "")},
                 {call("PXHashAndBase64Encode", "中"), answerOf("CGkHHJLAwRFwrIcDa+vttS6gyZM=", 0, "")},
             });
}

TEST(Utilities, DigestFollowsTheDigestProperty) {
    auto setDigest = [](std::string_view name) {
        return std::string(R"({"method":"PXSetProperty","params":["digestArithmetic",")") +
               std::string(name) + "\"]}";
    };
    // The default digest gives 28 Base64 characters, 20 bytes; sm3 and sha256 give 32 bytes and
    // md5 16. A / in the Base64 is written as \/ by the answer's escaping.
    runSteps({
        {call("PXHashAndBase64Encode", "abc"), answerOf("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", 0, "")},
        {setDigest("sm3"), answerOf("", 0, "")},
        {call("PXHashAndBase64Encode", "abc"),
         answerOf("Zsfw9GLu7dnR8tRr3BDk4kFnxIdc8veiKX2gK49LqOA=", 0, "")},
        {setDigest("md5"), answerOf("", 0, "")},
        {call("PXHashAndBase64Encode", "abc"), answerOf(R"(kAFQmDzST7DWlj99KOF\/cg==)", 0, "")},
        {setDigest("sha256"), answerOf("", 0, "")},
        {call("PXHashAndBase64Encode", "abc"),
         answerOf(R"(ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD\/YfIAFa0=)", 0, "")},
        {call("PXHashAndBase64Encode", ""), kEmpty},
        {R"({"method":"PXHashAndBase64Encode","params":[]})", kBadParams},
    });
}

// A hand-built interface list: name, family, flags and hardware address.
struct FakeInterface {
    std::string name;
    int family;
    unsigned flags;
    std::vector<unsigned char> address;
};

// Owns the three arrays an ifaddrs chain points into: each entry's name points into names, its
// address into addresses and its next into the following entry. The vectors are sized once in the
// constructor and never grow, so those pointers stay valid; a copy of a FakeList would still point
// into the original.
struct FakeList {
    std::vector<sockaddr_ll> addresses;
    std::vector<ifaddrs> entries;
    std::vector<std::string> names;

    explicit FakeList(const std::vector<FakeInterface>& interfaces)
        : addresses(interfaces.size()), entries(interfaces.size()), names(interfaces.size()) {
        for (std::size_t i = 0; i < interfaces.size(); ++i) {
            names[i] = interfaces[i].name;
            addresses[i] = {};
            addresses[i].sll_family = static_cast<unsigned short>(interfaces[i].family);
            // sll_halen keeps the full given length, while at most 8 bytes, the size of sll_addr,
            // are copied.
            addresses[i].sll_halen = static_cast<unsigned char>(interfaces[i].address.size());
            std::copy_n(interfaces[i].address.begin(), std::min<std::size_t>(8, interfaces[i].address.size()),
                        addresses[i].sll_addr);
            entries[i] = {};
            entries[i].ifa_name = names[i].data();
            entries[i].ifa_flags = interfaces[i].flags;
            entries[i].ifa_addr = reinterpret_cast<sockaddr*>(&addresses[i]);
            // The last entry ends the chain with a null next.
            entries[i].ifa_next = i + 1 < interfaces.size() ? &entries[i + 1] : nullptr;
        }
    }
    // An empty list gives a null head, as an empty chain would.
    const ifaddrs* head() const { return entries.empty() ? nullptr : &entries[0]; }
};

TEST(Utilities, HardwareAddressSelection) {
    // lo carries the loopback flag, the AF_INET entry is not a packet address and tun0 has no
    // address bytes, so all three are left out; the 2-byte address is padded with zeros to six and
    // the 8-byte one cut to six.
    const FakeList list({
        {"lo", AF_PACKET, IFF_LOOPBACK, {0, 0, 0, 0, 0, 0}},
        {"en0", AF_PACKET, IFF_UP, {0x00, 0x1c, 0x42, 0xab, 0xcd, 0xef}},
        {"en0", AF_INET, IFF_UP, {1, 2, 3, 4}},
        {"tun0", AF_PACKET, IFF_UP, {}},
        {"short", AF_PACKET, IFF_UP, {0xaa, 0xbb}},
        {"en1", AF_PACKET, IFF_UP, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
    });
    bool found = false;
    EXPECT_EQ(formatHardwareAddresses(list.head(), "|", found),
              "en0=00:1c:42:ab:cd:ef|short=aa:bb:00:00:00:00|en1=11:22:33:44:55:66");
    EXPECT_TRUE(found);
    // The separator goes only between entries and may be longer than one character.
    EXPECT_EQ(formatHardwareAddresses(list.head(), ";;", found),
              "en0=00:1c:42:ab:cd:ef;;short=aa:bb:00:00:00:00;;en1=11:22:33:44:55:66");

    // found is reset to false when nothing is listed, even after an earlier call set it.
    const FakeList loopbackOnly({{"lo", AF_PACKET, IFF_LOOPBACK, {1, 2, 3, 4, 5, 6}}});
    EXPECT_EQ(formatHardwareAddresses(loopbackOnly.head(), "|", found), "");
    EXPECT_FALSE(found);
}

TEST(Utilities, HostMacOfThisMachineHasNoLoopback) {
    MorvathPellux engine;
    const std::string answer = engine.excuteAndLen(R"({"method":"PXGetHostMAC","params":[]})");
    EXPECT_EQ(answer.find("\"lo="), std::string::npos);
    // This machine's interfaces are not known in advance, so either code is accepted; the check is
    // only that loopback is never named.
    EXPECT_TRUE(engine.errorCode() == 0 || engine.errorCode() == -10074);
}

} // namespace
} // namespace zav::test

// Each way a token can fail that a signing reaches: the documented code, and the module gone from the
// process afterwards, also when the failure came halfway through the token's conversation.
#include "EngineOnToken.h"
#include "Verifiers.h"

#include <fstream>

namespace zav::test {
namespace {

using SigningFaults = EngineOnToken;

// True when no file of `dir` is mapped into this process.
bool nothingMappedFrom(const fs::path& dir) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(dir.string()) != std::string::npos)
            return false;
    return true;
}

TEST_F(SigningFaults, EveryInjectableFaultOnTheSigningPath) {
    struct Case {
        const char* function;
        const char* rv;
        std::int64_t code;
    };
    const Case cases[] = {
        // Opening the module: any failure means no usable key.
        {"C_GetFunctionList", "5", -10061},
        {"C_GetFunctionList", "0", -10061}, // CKR_OK without a list
        {"C_Initialize", "0x30", -10061},
        {"C_Initialize", "0x191", 0}, // already initialised is fine
        {"C_GetSlotList", "0x32", -10061},
        {"C_OpenSession", "0xE0", -10061},
        {"C_GetTokenInfo", "0x30", -10061},
        // Reading the certificates.
        {"C_FindObjectsInit", "0x30", -10005},
        {"C_GetAttributeValue", "0x30", -10005},
        // The certificates were read, but the token keeps that search open, so the key search cannot start.
        {"C_FindObjectsFinal", "0x30", -10015},
        // Logging in and signing.
        {"C_Login", "0x30", -10004},
        {"C_Login", "0xA0", -10004},
        {"C_SignInit", "0x5", -10020},
        // Closing: the signature was made, so it is delivered.
        {"C_CloseSession", "0x30", 0},
        {"C_Finalize", "0x30", 0},
    };
    const TempDir work;
    for (const auto& c : cases) {
        const std::string name = std::string(c.function) + "=" + c.rv;
        install(kVendor1Module, token("FAULT00000000001", {object("01", "rsa-sign", "rsa-sign")},
                                      "\"faults\":{\"" + std::string(c.function) + "\":\"" + c.rv + "\"}"));
        set("plainText", "fault");
        const Answer a = call("PXDetachedSign", {""});
        EXPECT_EQ(a.code, c.code) << name << " " << a.message;
        if (c.code == 0)
            EXPECT_TRUE(cmsVerify(work, fromBase64(a.result), "fault")) << name;
        else
            EXPECT_EQ(a.result, "") << name;
        EXPECT_TRUE(nothingMappedFrom(modules())) << name << " left the module mapped";
    }
}

} // namespace
} // namespace zav::test

/*
 * Runs the engine against SoftHSM2 copied under the vendor-1 module name, so the queries and the
 * login path meet a real PKCS#11 module rather than the emulated token.
 */
#include "EngineOnToken.h"

namespace zav::test {
namespace {

// SoftHSM2, a module nobody here wrote, installed under a vendor's module name.
class OnSoftHsm : public EngineOnToken {
protected:
    void SetUp() override {
        EngineOnToken::SetUp();
        // The configuration variable is set before any call loads the module and is cleared only
        // after the base TearDown.
        setenv("SOFTHSM2_CONF", SOFTHSM_SIGNER_DIR "/softhsm2.conf", 1);
        fs::copy_file(SOFTHSM2_MODULE, modules() / kVendor1Module);
    }
    void TearDown() override {
        EngineOnToken::TearDown();
        unsetenv("SOFTHSM2_CONF");
    }
};

TEST_F(OnSoftHsm, QueriesReadItsCertificatesWithoutLogin) {
    EXPECT_EQ(call("PXIsCertExists", {"CN=张三 RSA"}).result, "1");
    EXPECT_EQ(call("PXEnumCertsDNByIssers", {"CN=ZHLB Test RSA CA"}).result, dnOf("rsa-sign"));
    EXPECT_EQ(call("PXGetCertExtension", {"", "2.5.29.15"}).result, "030206C0");
    EXPECT_EQ(call("PXGetDeviceNumber").code, 0);
}

TEST_F(OnSoftHsm, ItsRefusalOfTheEmptyPinIsALoginFailure) {
    set("plainText", "softhsm");
    const Answer a = call("PXDetachedSign", {""});
    EXPECT_EQ(a.code, -10004);
    EXPECT_EQ(a.message, "用户取消交易或登录失败");
    EXPECT_EQ(call("PXGetSignerCertInfo", {"1"}).result, dnOf("rsa-sign")); // chosen before the login
}

} // namespace
} // namespace zav::test

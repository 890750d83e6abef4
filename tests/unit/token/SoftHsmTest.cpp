// The token functions against SoftHSM2, a module nobody here wrote. The CTest fixture made its token.
#include "TokenTestSupport.h"
#include "token/ObjectSearch.h"

#include <iterator>

namespace zav::test {
namespace {

// Only the first line is read, matching the single-line serial file.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

class SoftHsm : public ::testing::Test {
protected:
    void SetUp() override {
        // SoftHSM locates its token store through SOFTHSM2_CONF, so the variable must be set
        // before the module is opened.
        setenv("SOFTHSM2_CONF", (fs::path(SOFTHSM_DIR) / "softhsm2.conf").c_str(), 1);
        unsigned char serial[32] = {};
        ASSERT_EQ(openP11Module(SOFTHSM_MODULE, serial, sizeof(serial)), 0);
        serial_.assign(reinterpret_cast<const char*>(serial));
    }
    void TearDown() override { closeP11Module(); }
    std::string serial_;
};

// SoftHSM also lists a slot with an uninitialised token, after the initialised one: the first-slot rule
// lands on the initialised token.
TEST_F(SoftHsm, SerialNumberIsThatOfTheInitialisedToken) {
    EXPECT_EQ(serial_, readText(fs::path(SOFTHSM_DIR) / "serial"));
    CK_ULONG count = 0;
    ASSERT_EQ(P11ModuleState().functions->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    // With tokenPresent set, two slots are listed: the initialised token and the uninitialised
    // one.
    EXPECT_EQ(count, 2u);
}

TEST_F(SoftHsm, FindsTheCertificateWithoutLogin) {
    CertBuffers certs;
    std::array<std::uint64_t, 10> lengths{};
    std::array<private_key, 10> records{};
    // Certificates are public objects, so the search finds them before any login.
    ASSERT_EQ(findCertsSeparate(&certs, lengths.data(), records.data()), 1);
    std::ifstream der(fixture("rsa.der"), std::ios::binary);
    const std::vector<std::uint8_t> expected(std::istreambuf_iterator<char>(der), {});
    EXPECT_EQ(certs[0], expected);
    EXPECT_EQ(lengths[0], expected.size());
    ASSERT_EQ(records[0].idLen, 1u);
    EXPECT_EQ(records[0].id[0], 0x01);
}

TEST_F(SoftHsm, RefusesTheEmptyPinAsLoginFailure) {
    std::int32_t keyCount = 0;
    std::array<private_key, 4> keys{};
    // SoftHSM does not accept the empty PIN, and the login failure comes back as -10004 with no
    // keys.
    EXPECT_EQ(loginAndFindKeys("", &keyCount, keys.data(), keys.size()), -10004);
    EXPECT_EQ(keyCount, 0);
}

TEST_F(SoftHsm, WithItsPinTheKeyPairsWithTheCertificate) {
    std::vector<private_key> keys;
    ::testing::internal::CaptureStdout();
    // 1234 is the PIN the token was created with, and it gives the success line.
    ASSERT_EQ(loginAndFindKeys("1234", keys), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "login success!\n");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].idLen, 1u);
    EXPECT_EQ(keys[0].id[0], 0x01);
}

} // namespace
} // namespace zav::test

/*
 * Tests openP11Module and closeP11Module against softtoken and checks P11ModuleState for the
 * module handle, function list and session. A successful open finds the slot holding a token,
 * opens a read-write serial session and returns the token serial padded with blanks to 16
 * characters. Most failures return a status and leave everything unloaded; a short serial buffer
 * instead keeps the library loaded for the next call. A second open reuses the loaded module and
 * session whatever path it is given. The login table checks what loginAndFindKeys prints and
 * returns for each softtoken login outcome.
 */
#include "TokenTestSupport.h"
#include "token/ObjectSearch.h"

namespace zav::test {
namespace {

class P11Module : public SoftTokenTest {};

// Builds n slots whose tokens have the serials T0, T1 and so on, to probe the limit on token
// count.
std::string slotsWithTokens(int n) {
    std::string slots;
    for (int i = 0; i < n; ++i)
        slots += (i ? "," : "") + softtokenSlot("T" + std::to_string(i));
    return "{\"slots\":[" + slots + "]}";
}

TEST_F(P11Module, OpensTheOnlySlotAndReturnsTheBlankPaddedSerial) {
    useConfig(softtokenConfig({softtokenSlot("SER42")}));
    std::string serial;
    ASSERT_EQ(open(&serial), 0);
    // "SER42" has five characters and is padded with eleven blanks to 16.
    EXPECT_EQ(serial, "SER42           ");
    const auto& state = P11ModuleState();
    ASSERT_NE(state.session, 0u);
    CK_SESSION_INFO info{};
    ASSERT_EQ(state.functions->C_GetSessionInfo(state.session, &info), CKR_OK);
    // The first slot is numbered 10 in this configuration; the next test finds the second slot at
    // 11.
    EXPECT_EQ(info.slotID, 10u);
    EXPECT_EQ(info.flags, CKF_RW_SESSION | CKF_SERIAL_SESSION);
}

TEST_F(P11Module, UsesTheSecondSlotWhenOnlyItHoldsAToken) {
    // The empty first slot is skipped, and the slot that holds a token is opened.
    useConfig(softtokenConfig({emptySlot(), softtokenSlot("SECOND0000000002")}));
    std::string serial;
    ASSERT_EQ(open(&serial), 0);
    EXPECT_EQ(serial, "SECOND0000000002");
    CK_SESSION_INFO info{};
    ASSERT_EQ(P11ModuleState().functions->C_GetSessionInfo(P11ModuleState().session, &info), CKR_OK);
    EXPECT_EQ(info.slotID, 11u);
}

struct OpenCase {
    const char* name;
    std::string config;
    std::int32_t status;
};

class P11ModuleStatus : public SoftTokenTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(P11ModuleStatus, AnswersTheStatusAndClosesOnFailure) {
    useConfig(GetParam().config);
    EXPECT_EQ(open(), GetParam().status);
    // Every failing status must also leave the module, function list and session cleared.
    if (GetParam().status != 0) {
        EXPECT_TRUE(unloaded());
    }
}

// Sixteen tokens is the most accepted; seventeen fails with 6, like having no token. An "already
// initialized" code from C_Initialize counts as success. Other PKCS#11 failures pass their code
// through, and an unparseable configuration gives 5.
INSTANTIATE_TEST_SUITE_P(
    Table, P11ModuleStatus,
    ::testing::Values(
        OpenCase{"NoTokenInAnySlot", softtokenConfig({emptySlot(), emptySlot()}), 6},
        OpenCase{"NoSlots", "{\"slots\":[]}", 6}, OpenCase{"MoreThanSixteenTokens", slotsWithTokens(17), 6},
        OpenCase{"SixteenTokens", slotsWithTokens(16), 0},
        OpenCase{"GetFunctionListFails",
                 softtokenConfig({softtokenSlot("A")}, R"("faults":{"C_GetFunctionList":5})"), 6},
        OpenCase{"GetFunctionListGivesNoList",
                 softtokenConfig({softtokenSlot("A")}, R"("faults":{"C_GetFunctionList":0})"), 6},
        OpenCase{"InitializeFails",
                 softtokenConfig({softtokenSlot("A")}, R"("faults":{"C_Initialize":"0x30"})"), 0x30},
        OpenCase{"AlreadyInitialized",
                 softtokenConfig({softtokenSlot("A")}, R"("faults":{"C_Initialize":"0x191"})"), 0},
        OpenCase{"SlotCountFails",
                 softtokenConfig({softtokenSlot("A")}, R"("faults":{"C_GetSlotList":"0x32"})"), 0x32},
        OpenCase{"OpenSessionFails",
                 softtokenConfig({softtokenSlot("A")}, R"("faults":{"C_OpenSession":"0xE0"})"), 0xE0},
        OpenCase{"TokenInfoFails",
                 softtokenConfig({softtokenSlot("A")}, R"("faults":{"C_GetTokenInfo":"0x30"})"), 0x30},
        OpenCase{"UnreadableConfiguration", "{\"slots\":", 5}),
    caseName);

TEST_F(P11Module, LoadFailureLeavesNothingLoaded) {
    unsigned char serial[32] = {};
    // A missing path and a file that is not a shared library both fail to load with status 1.
    EXPECT_EQ(openP11Module("/nonexistent/module.so", serial, sizeof(serial)), 1);
    EXPECT_EQ(openP11Module(fixture("rsa.pem").c_str(), serial, sizeof(serial)), 1);
    EXPECT_TRUE(unloaded());
}

TEST_F(P11Module, LibraryWithoutFunctionListIsClosedWith2) {
    unsigned char serial[32] = {};
    // libm loads but exports no C_GetFunctionList, so the open returns 2 and unloads the library.
    EXPECT_EQ(openP11Module("libm.so.6", serial, sizeof(serial)), 2);
    EXPECT_TRUE(unloaded());
}

TEST_F(P11Module, ShortSerialBufferKeepsTheModuleLoadedForTheNextOpen) {
    useConfig(softtokenConfig({softtokenSlot("SHORT")}));
    unsigned char serial[32] = {0x55};
    // A 15-byte buffer cannot hold the 16-character serial, so the open reports 0x150. A null
    // buffer is refused the same way on the second call.
    EXPECT_EQ(openP11Module(softtokenPath(), serial, 15), 0x150);
    EXPECT_EQ(openP11Module(softtokenPath(), nullptr, 32), 0x150);
    EXPECT_EQ(serial[0], 0x55); // written only on success
    // The library stays loaded while the function list is cleared, so the next open can start
    // again from the loaded module.
    EXPECT_NE(P11ModuleState().module, nullptr);
    EXPECT_EQ(P11ModuleState().functions, nullptr);
    // The other path is ignored because a module is already loaded, and this time the serial fits.
    EXPECT_EQ(openP11Module("/any/other/path.so", serial, 16), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 16), "SHORT           ");
}

TEST_F(P11Module, SecondOpenReusesModuleAndSessionWhateverThePath) {
    useConfig(softtokenConfig({softtokenSlot("REUSED")}));
    ASSERT_EQ(open(), 0);
    const auto state = P11ModuleState();
    unsigned char serial[32] = {};
    // A loaded module wins over the path argument, so even a missing file opens successfully.
    ASSERT_EQ(openP11Module("/nonexistent/module.so", serial, sizeof(serial)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial)), "REUSED          ");
    EXPECT_EQ(P11ModuleState().module, state.module);
    EXPECT_EQ(P11ModuleState().session, state.session);
}

TEST_F(P11Module, CloseEmptiesTheStateAndIsHarmlessTwice) {
    useConfig(softtokenConfig({softtokenSlot("A")}));
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(closeP11Module(), 0);
    EXPECT_TRUE(unloaded());
    // Closing an already closed module still returns 0 and leaves the state empty.
    EXPECT_EQ(closeP11Module(), 0);
    EXPECT_TRUE(unloaded());
}

struct LoginCase {
    const char* name;
    const char* outcome;
    std::int32_t result;
    const char* printed;
};

class P11Login : public SoftTokenTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(P11Login, EmptyPinLetsTheTokenAsk) {
    useConfig(softtokenConfig({softtokenSlot("A", {certObject("01", "rsa.pem", "rsa.key")})},
                              std::string("\"login\":\"") + GetParam().outcome + "\""));
    ASSERT_EQ(open(), 0);
    std::int32_t keyCount = 0;
    // Room for four keys, though the slot holds only one.
    private_key keys[4];
    ::testing::internal::CaptureStdout();
    const auto rv = loginAndFindKeys("", &keyCount, keys, 4);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(rv, GetParam().result);
    // The single key is listed only when the login succeeded.
    EXPECT_EQ(keyCount, rv == 0 ? 1 : 0);
}

// Only an accepted login prints the success line. An earlier login is silent, and a wrong PIN and
// a cancel both give -10004.
INSTANTIATE_TEST_SUITE_P(Outcomes, P11Login,
                         ::testing::Values(LoginCase{"Accepted", "accept", 0, "login success!\n"},
                                           LoginCase{"AlreadyLoggedIn", "already", 0, ""},
                                           LoginCase{"WrongPin", "wrong", -10004, ""},
                                           LoginCase{"Cancelled", "cancel", -10004, ""}),
                         caseName);

} // namespace
} // namespace zav::test

// Runs under umockdev-run: each suite expects the fake USB devices its CTest entry attaches.
#include "TokenTestSupport.h"
#include "engine/MorvathPellux.h"
#include "protocol/ErrorTable.h"
#include "token/MorvathConfig.h"

namespace zav::test {
namespace {

constexpr const char* kFeitian = "InterPass3000P11_ZHLB.so";
constexpr const char* kHdzb = "libHDZBP11_ZHLB.so";
constexpr const char* kD4 = "libD4P11_ZHLB.so";

// Builds the exact JSON reply the engine is expected to give, taking errormsg from errorMessageFor
// so a test names only the result and the code; answer("", -10061) yields
// {"result":"","errorcode":-10061,"errormsg":"…"} with the table's message for -10061.
std::string answer(std::string_view result, std::int32_t code) {
    return "{\"result\":\"" + std::string(result) + "\",\"errorcode\":" + std::to_string(code) +
           ",\"errormsg\":\"" + std::string(errorMessageFor(code)) + "\"}";
}

// Module directories, softtoken copies under vendor module names and their configurations.
class UsbTest : public ::testing::Test {
protected:
    // Points SOFTTOKEN_CONFIG at configs_, the directory where installModule writes one <module
    // name>.json per installed copy.
    void SetUp() override { setenv("SOFTTOKEN_CONFIG", configs_.path().c_str(), 1); }
    // Restores the built-in search directories and vendor module names so settings made in one
    // test do not leak into the next, then unloads any PKCS#11 module still open.
    void TearDown() override {
        MorvathConfig::resetToBuiltIn();
        unsetenv("SOFTTOKEN_CONFIG");
        closeP11Module();
    }
    // A copy, not a link: the loader treats one file under two names as one module.
    void installModule(const TempDir& dir, const std::string& name, std::string_view config) {
        fs::copy_file(softtokenPath(), dir.path() / name);
        writeFile(configs_.path() / (name + ".json"), config);
    }
    static void touch(const TempDir& dir, const std::string& name) { writeFile(dir.path() / name, ""); }
    // Sends PXGetDeviceNumber through a fresh engine and also checks that no module, function list
    // or session is left behind afterwards; returns the raw answer text for comparison with
    // answer().
    std::string deviceNumber() {
        MorvathPellux engine;
        const auto text = engine.excuteAndLen(R"({"method":"PXGetDeviceNumber","params":[]})");
        const auto& state = P11ModuleState();
        EXPECT_TRUE(!state.module && !state.functions && state.session == 0) << "a module stayed loaded";
        return text;
    }

    // Holds the JSON configurations; modulesA_ and modulesB_ are two separate search directories,
    // so tests can check directory order.
    TempDir configs_;
    TempDir modulesA_;
    TempDir modulesB_;
};

// --- no key attached -------------------------------------------------------------------------------
class UsbNone : public UsbTest {};

// With no device attached, every row of the vendor dictionary counts zero keys.
TEST_F(UsbNone, CountsNoDeviceOfAnyRow) {
    for (const auto& [index, row] : MorvathConfig::vendorDictionary())
        EXPECT_EQ(MorvathConfig::EnumUSBKey(row), 0) << index;
}

// An all-empty row is refused with -2, and a row with only one of its two USB identifiers set is
// refused with -1.
TEST_F(UsbNone, RowsWithoutIdentifiersAreRefused) {
    EXPECT_EQ(MorvathConfig::EnumUSBKey(VendorRow{}), -2);
    EXPECT_EQ(MorvathConfig::EnumUSBKey(VendorRow{"x", "lib.so", 0x096E, 0}), -1);
    EXPECT_EQ(MorvathConfig::EnumUSBKey(VendorRow{"x", "lib.so", 0, 0x0713}), -1);
}

// A matching module file alone is not enough: with no key attached there is no map, and the device
// number is an empty result with -10061.
TEST_F(UsbNone, NoMapAndNoDeviceNumberEvenWithModulesInstalled) {
    installModule(modulesA_, kHdzb, softtokenConfig({softtokenSlot("UNUSED")}));
    MorvathConfig::setModuleSearchDirs({modulesA_.dir()});
    EXPECT_FALSE(MorvathConfig::searchFileInDir(MorvathConfig::moduleSearchDirs()));
    EXPECT_EQ(deviceNumber(), answer("", -10061));
}

// --- one key of vendor 1 ---------------------------------------------------------------------------
class UsbOneKey : public UsbTest {};

// Only row 1 counts the attached key; every other row counts zero.
TEST_F(UsbOneKey, CountsTheKeyOfItsRowOnly) {
    const auto table = MorvathConfig::vendorDictionary();
    for (const auto& [index, row] : table)
        EXPECT_EQ(MorvathConfig::EnumUSBKey(row), index == 1 ? 1 : 0) << index;
}

// A file whose name starts with the module's name matches, so the ".bak" copy maps to row 1, while
// "libHDZB.so" is shorter than the module name and is not taken.
TEST_F(UsbOneKey, PrefixMatchTakesABackupCopy) {
    touch(modulesA_, std::string(kHdzb) + ".bak");
    touch(modulesA_, "libHDZB.so"); // shorter than the name: no match
    const auto map = MorvathConfig::searchFileInDir({modulesA_.dir()});
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (ModulePathMap{{1, modulesA_.dir() + kHdzb + ".bak"}}));
}

// Directories are searched in the order given and a later hit overwrites an earlier one, so
// modulesB_ wins; nonexistent and empty entries are skipped without failing the search.
TEST_F(UsbOneKey, LaterDirectoryWinsAndMissingOnesAreSkipped) {
    touch(modulesA_, kHdzb);
    touch(modulesB_, kHdzb);
    const auto map = MorvathConfig::searchFileInDir(
        {modulesA_.dir(), "/nonexistent/zav/", modulesB_.dir(), "", "/also/missing/"});
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (ModulePathMap{{1, modulesB_.dir() + kHdzb}}));
}

// A module file exists only for a row whose key is absent, so the attached key finds no module and
// no map is built.
TEST_F(UsbOneKey, NoModuleFileMeansNoMap) {
    touch(modulesA_, kFeitian);
    EXPECT_FALSE(MorvathConfig::searchFileInDir({modulesA_.dir()}));
}

// Passing a path without a trailing separator stores it with one, as dir() returns it; after
// setVendorModule(1, "vendor-one"), prefix matching maps row 1 to "vendor-one-pkcs11.so";
// resetToBuiltIn brings back kHdzb and the five built-in directories.
TEST_F(UsbOneKey, SettingsReplaceDirectoriesAndModuleNames) {
    touch(modulesA_, "vendor-one-pkcs11.so");
    MorvathConfig::setModuleSearchDirs({modulesA_.path().string()}); // separator added
    MorvathConfig::setVendorModule(1, "vendor-one");
    EXPECT_EQ(MorvathConfig::moduleSearchDirs(), std::vector<std::string>{modulesA_.dir()});
    const auto map = MorvathConfig::searchFileInDir(MorvathConfig::moduleSearchDirs());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at(1), modulesA_.dir() + "vendor-one-pkcs11.so");
    MorvathConfig::resetToBuiltIn();
    EXPECT_EQ(MorvathConfig::vendorDictionary().at(1).lib, kHdzb);
    EXPECT_EQ(MorvathConfig::moduleSearchDirs().size(), 5u);
}

// The result is the serial of the token in the module's only slot.
TEST_F(UsbOneKey, DeviceNumberIsTheTokensSerial) {
    installModule(modulesA_, kHdzb, softtokenConfig({softtokenSlot("HDZB000000000001")}));
    MorvathConfig::setModuleSearchDirs({modulesA_.dir()});
    EXPECT_EQ(deviceNumber(), answer("HDZB000000000001", 0));
}

// The module loads but its slot holds no token, which gives the key-not-found code -10061 with an
// empty result.
TEST_F(UsbOneKey, ModuleWithoutTokenGivesKeyNotFound) {
    installModule(modulesA_, kHdzb, softtokenConfig({emptySlot()}));
    MorvathConfig::setModuleSearchDirs({modulesA_.dir()});
    EXPECT_EQ(deviceNumber(), answer("", -10061));
}

// --- two keys of vendor 0, an interface of vendor 0 and one key of vendor 1 -------------------------
class UsbTwoVendors : public UsbTest {};

// The two keys of vendor 0 count 2 even though an extra interface of the same vendor is attached;
// with both module files present, the map has one entry for each vendor row.
TEST_F(UsbTwoVendors, CountsDevicesNotInterfacesAndMapsBothVendors) {
    const auto table = MorvathConfig::vendorDictionary();
    EXPECT_EQ(MorvathConfig::EnumUSBKey(table.at(0)), 2);
    EXPECT_EQ(MorvathConfig::EnumUSBKey(table.at(1)), 1);
    touch(modulesA_, kFeitian);
    touch(modulesA_, kHdzb);
    const auto map = MorvathConfig::searchFileInDir({modulesA_.dir()});
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (ModulePathMap{{0, modulesA_.dir() + kFeitian}, {1, modulesA_.dir() + kHdzb}}));
}

// One case of the two-module test: name feeds caseName for the test name, the two flags say
// whether each module's slot holds a token, and result and code are the expected answer.
struct TwoModuleCase {
    const char* name;
    bool firstHasToken;
    bool lastHasToken;
    std::string result;
    std::int32_t code;
};

class UsbTwoVendorsDevice : public UsbTwoVendors, public ::testing::WithParamInterface<TwoModuleCase> {};

// The row 0 module is searched first and the row 1 module last; each gets either a token serial or
// an empty slot.
TEST_P(UsbTwoVendorsDevice, TheLastModuleDecides) {
    const auto& c = GetParam();
    installModule(modulesA_, kFeitian,
                  softtokenConfig({c.firstHasToken ? softtokenSlot("FEITIAN000000000") : emptySlot()}));
    installModule(modulesA_, kHdzb,
                  softtokenConfig({c.lastHasToken ? softtokenSlot("HDZB000000000001") : emptySlot()}));
    MorvathConfig::setModuleSearchDirs({modulesA_.dir()});
    EXPECT_EQ(deviceNumber(), answer(c.result, c.code));
}

// LastFails shows the answer keeps the serial read from the earlier module while the code comes
// from the last module tried: here it is the first serial together with -10061.
INSTANTIATE_TEST_SUITE_P(Cases, UsbTwoVendorsDevice,
                         ::testing::Values(TwoModuleCase{"BothOpen", true, true, "HDZB000000000001", 0},
                                           TwoModuleCase{"LastFails", true, false, "FEITIAN000000000",
                                                         -10061},
                                           TwoModuleCase{"FirstFails", false, true, "HDZB000000000001", 0},
                                           TwoModuleCase{"BothFail", false, false, "", -10061}),
                         caseName);

// --- keys of rows 3 and 4, one module file ----------------------------------------------------------
class UsbSharedModule : public UsbTest {};

// Rows 3 and 4 both name kD4, so one file maps to two rows, and the device number is still that
// file's single token serial.
TEST_F(UsbSharedModule, BothRowsMapToTheSharedModule) {
    installModule(modulesA_, kD4, softtokenConfig({softtokenSlot("D4P1100000000004")}));
    MorvathConfig::setModuleSearchDirs({modulesA_.dir()});
    const auto map = MorvathConfig::searchFileInDir(MorvathConfig::moduleSearchDirs());
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (ModulePathMap{{3, modulesA_.dir() + kD4}, {4, modulesA_.dir() + kD4}}));
    EXPECT_EQ(deviceNumber(), answer("D4P1100000000004", 0));
}

} // namespace
} // namespace zav::test

/*
 * Checks that applyTokenSettings carries values loaded from settings.json into the global
 * MorvathConfig tables. Search directories gain a trailing slash where they lack one. A
 * vendorModules entry replaces the library of one numbered row, and the other rows keep their
 * built-in values. Empty Settings leave the built-in directories and five-row table in place;
 * resetToBuiltIn restores the defaults for later tests.
 */
#include "TokenTestSupport.h"
#include "host/Settings.h"
#include "token/MorvathConfig.h"

namespace zav::test {
namespace {

TEST(TokenSettings, DirectoriesAndModuleNamesReachTheModuleSearch) {
    TempDir dir;
    writeFile(
        dir.path() / "settings.json",
        R"({"moduleSearchDirs":["/opt/zav/modules","/usr/lib/zav/"],"vendorModules":{"3":"libD4-dev.so"}})");
    std::string error;
    const auto settings = loadSettings(dir.path() / "settings.json", error);
    ASSERT_TRUE(settings) << error;
    applyTokenSettings(*settings);
    // "/opt/zav/modules" gains a slash; "/usr/lib/zav/" already has one and is unchanged.
    EXPECT_EQ(MorvathConfig::moduleSearchDirs(),
              (std::vector<std::string>{"/opt/zav/modules/", "/usr/lib/zav/"}));
    const auto table = MorvathConfig::vendorDictionary();
    EXPECT_EQ(table.at(3).lib, "libD4-dev.so");
    // Row 4 was not named in vendorModules, so it keeps its built-in library.
    EXPECT_EQ(table.at(4).lib, "libD4P11_ZHLB.so");
    MorvathConfig::resetToBuiltIn();
}

TEST(TokenSettings, WithoutTokenSettingsTheBuiltInTableHolds) {
    applyTokenSettings(Settings{});
    EXPECT_EQ(
        MorvathConfig::moduleSearchDirs(),
        (std::vector<std::string>{"/usr/local/lib/", "/opt/Tendyron/ZHLB_UKey_Tendyron/",
                                  "/opt/ZHLB_HDZB_UKEY/", "/usr/local/lib/WatchData_V5_UDK/ZHLB/lib/", ""}));
    const auto table = MorvathConfig::vendorDictionary();
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table.at(0).type, "飞天诚信");
    EXPECT_EQ(table.at(2).lib, "libwdpkcs#Watchdata ZHLB CSP.so");
    EXPECT_EQ(table.at(2).vid, 0x163C);
    EXPECT_EQ(table.at(4).pid, 0x0410);
}

} // namespace
} // namespace zav::test

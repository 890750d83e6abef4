/*
 * Builds a real installation for tests by running the setup script into a temporary folder and
 * loading the settings it wrote. InstallationSet keeps that folder together with the loaded
 * settings and names its certificate and key files.
 */
#pragma once

#include "host/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// Installation sets made by pelluxzav-setup in a temporary folder, as an installation would have them.
struct InstallationSet {
    std::filesystem::path dir;
    zav::Settings settings;
    std::filesystem::path cert() const { return dir / "pelluxzav.pem"; }
    std::filesystem::path key() const { return dir / "pelluxzavkey.pem"; }
};

inline InstallationSet makeInstallationSet(const std::string& name) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zav-host-" + std::to_string(::getpid())) / name;
    // Clearing the folder first means no file from an earlier run is left behind.
    std::filesystem::remove_all(dir);
    const std::string command =
        std::string("'") + PELLUXZAV_SETUP_SCRIPT + "' --force --dir '" + dir.string() + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    auto settings = zav::loadSettings(dir / "settings.json", error);
    // If loading fails, the test is marked failed and default settings are returned, so callers
    // still get a value.
    EXPECT_TRUE(settings) << error;
    return {dir, settings ? *settings : zav::Settings{}};
}

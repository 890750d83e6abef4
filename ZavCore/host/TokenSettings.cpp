/*
 * Passes the module search directories, when given, and each vendor module entry to MorvathConfig;
 * absent directories leave its setting untouched.
 */
#include "Settings.h"
#include "token/MorvathConfig.h"

namespace zav {

void applyTokenSettings(const Settings& settings) {
    if (settings.moduleSearchDirs)
        MorvathConfig::setModuleSearchDirs(*settings.moduleSearchDirs);
    for (const auto& [index, lib] : settings.vendorModules)
        MorvathConfig::setVendorModule(index, lib);
}

} // namespace zav

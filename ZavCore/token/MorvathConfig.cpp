/*
 * Supplies the vendor table and finds module files for vendors whose USB key is attached. Settings
 * overrides replace the directory list or single module names, and vendorDictionary and
 * moduleSearchDirs apply them on every call. searchFileInDir walks the table, skipping rows whose
 * key count is 0 or -2 or whose module name is empty. It then takes the first prefix match in each
 * directory.
 */
#include "MorvathConfig.h"

#include <dirent.h>
#include <memory>

namespace zav {
namespace {

// An unset dirs means the built-in list; libs maps a vendor index to a replacement module name.
struct Overrides {
    std::optional<std::vector<std::string>> dirs;
    std::map<int, std::string> libs;
};

// Set once from the settings at start-up, read by the engine on the main thread.
Overrides& overrides() {
    static Overrides o;
    return o;
}

// searchFileInDir skips the trailing empty entry.
const std::vector<std::string>& builtInDirs() {
    static const std::vector<std::string> dirs{
        "/usr/local/lib/",
        "/opt/Tendyron/ZHLB_UKey_Tendyron/",
        "/opt/ZHLB_HDZB_UKEY/",
        "/usr/local/lib/WatchData_V5_UDK/ZHLB/lib/",
        "",
    };
    return dirs;
}

bool startsWith(const std::string& name, const std::string& prefix) {
    return name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

// The first entry of `dir`, in listing order, whose name begins with `lib`.
std::optional<std::string> firstMatch(const std::string& dir, const std::string& lib) {
    struct Closer {
        void operator()(DIR* d) const { closedir(d); }
    };
    // The unique_ptr closes the directory on every return. Entries come in readdir's order, which
    // depends on the filesystem.
    const std::unique_ptr<DIR, Closer> d(opendir(dir.c_str()));
    if (!d)
        return std::nullopt;
    while (const dirent* entry = readdir(d.get())) {
        const std::string name = entry->d_name;
        if (startsWith(name, lib))
            return dir + name;
    }
    return std::nullopt;
}

} // namespace

VendorTable MorvathConfig::vendorDictionary() {
    VendorTable table{
        {0, {"飞天诚信", "InterPass3000P11_ZHLB.so", 0x096E, 0x0713}},
        {1, {"华大智宝", "libHDZBP11_ZHLB.so", 0x1677, 0x6004}},
        {2, {"握奇", "libwdpkcs#Watchdata ZHLB CSP.so", 0x163C, 0x54A3}},
        {3, {"天地融", "libD4P11_ZHLB.so", 0x1780, 0x0401}},
        {4, {"天地融", "libD4P11_ZHLB.so", 0x1780, 0x0410}},
    };
    // An override for an index the table lacks is ignored.
    for (const auto& [index, lib] : overrides().libs)
        if (auto it = table.find(index); it != table.end())
            it->second.lib = lib;
    return table;
}

std::vector<std::string> MorvathConfig::moduleSearchDirs() {
    return overrides().dirs ? *overrides().dirs : builtInDirs();
}

std::optional<ModulePathMap> MorvathConfig::searchFileInDir(const std::vector<std::string>& dirs) {
    ModulePathMap paths;
    for (const auto& [index, row] : vendorDictionary()) {
        // A count of -1 (a zero vid or pid) is not skipped, so such a row is still searched.
        const auto count = EnumUSBKey(row);
        // A row without a module name would match every entry.
        if (count == 0 || count == -2 || row.lib.empty())
            continue;
        for (const auto& dir : dirs) {
            if (dir.empty())
                continue;
            // A match in a later directory overwrites an earlier one for the same vendor.
            if (auto path = firstMatch(dir, row.lib))
                paths[index] = std::move(*path);
        }
    }
    if (paths.empty())
        return std::nullopt;
    return paths;
}

// Example: "/opt/x" becomes "/opt/x/". Empty entries stay and are skipped during the search.
void MorvathConfig::setModuleSearchDirs(std::vector<std::string> dirs) {
    // Entry names are appended directly, so every directory needs its separator.
    for (auto& dir : dirs)
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
    overrides().dirs = std::move(dirs);
}

void MorvathConfig::setVendorModule(int index, std::string lib) {
    overrides().libs[index] = std::move(lib);
}

void MorvathConfig::resetToBuiltIn() {
    overrides() = {};
}

} // namespace zav

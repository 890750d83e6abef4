#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zav {

// One supported token product: who makes it, its module file name prefix and its USB identifiers.
struct VendorRow {
    std::string type; // the vendor's name; nothing reads it
    std::string lib;  // module file name, matched as a prefix of directory entries
    std::int32_t vid = 0;
    std::int32_t pid = 0;

    bool empty() const { return type.empty() && lib.empty() && vid == 0 && pid == 0; }
};

using VendorTable = std::map<int, VendorRow>;
// Vendor index -> full path of its module file, visited in ascending index order.
using ModulePathMap = std::map<int, std::string>;

// The vendor table, USB key detection and the module file search. Static operations only.
class MorvathConfig {
public:
    MorvathConfig() = delete;

    // The five supported products, built afresh on each call (module names as set for this platform).
    static VendorTable vendorDictionary();

    // Number of attached USB devices with the row's vid and pid; -1 when either is 0, -2 for an empty
    // row or when the USB device list cannot be read.
    static std::int32_t EnumUSBKey(const VendorRow& row);

    // The directories searched for module files, in order; each non-empty entry ends with '/'.
    static std::vector<std::string> moduleSearchDirs();

    // Module paths of the vendors with an attached key; nothing when no such vendor has a module file.
    // Every directory is searched and the last one holding a match wins.
    static std::optional<ModulePathMap> searchFileInDir(const std::vector<std::string>& dirs);

    // Settings: replace the directory list or a vendor's module file name; reset goes back to the built-in
    // values.
    static void setModuleSearchDirs(std::vector<std::string> dirs);
    static void setVendorModule(int index, std::string lib);
    static void resetToBuiltIn();
};

} // namespace zav

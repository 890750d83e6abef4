/*
 * Counts the USB devices that match a vendor row's vendor and product identifiers by enumerating
 * udev's usb subsystem. Each udev object is held in a unique_ptr with its unref function, so every
 * early return releases the context, the enumeration and each device. Only whole devices (devtype
 * usb_device) are compared, not their interfaces. Their identifiers are read from sysfs attributes
 * and parsed as hexadecimal.
 */
#include "MorvathConfig.h"

#include <charconv>
#include <cstring>
#include <libudev.h>
#include <memory>
#include <optional>
#include <string_view>

namespace zav {
namespace {

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using Enumerate = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;
using Device = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;

// sysfs writes the identifiers as four hexadecimal digits ("096e").
std::optional<std::int32_t> hexAttribute(udev_device* device, const char* name) {
    // A device without the attribute gives nullopt, which never equals the row's value.
    const char* text = udev_device_get_sysattr_value(device, name);
    if (!text)
        return std::nullopt;
    const std::string_view s(text, std::strlen(text));
    std::int32_t value = 0;
    // Base 16 without a prefix turns "096e" into 0x096e, which is 2414. Text that starts with no
    // hexadecimal digit fails and gives nullopt.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (ec != std::errc{} || end == s.data())
        return std::nullopt;
    return value;
}

} // namespace

std::int32_t MorvathConfig::EnumUSBKey(const VendorRow& row) {
    // Returns -2 for an empty row or any udev failure and -1 for a row with a zero identifier.
    // Otherwise it returns the count, which is 0 when nothing matches.
    if (row.empty())
        return -2;
    if (row.vid == 0 || row.pid == 0)
        return -1;
    const Udev context(udev_new(), &udev_unref);
    if (!context)
        return -2;
    const Enumerate enumerate(udev_enumerate_new(context.get()), &udev_enumerate_unref);
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "usb") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return -2;

    std::int32_t count = 0;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const Device device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)),
                            &udev_device_unref);
        if (!device)
            continue;
        const char* type = udev_device_get_devtype(device.get());
        if (!type || std::string_view(type) != "usb_device")
            continue;
        // Comparing an empty optional with the row's value is false, so devices with missing or
        // unreadable identifiers are skipped.
        if (hexAttribute(device.get(), "idVendor") == row.vid &&
            hexAttribute(device.get(), "idProduct") == row.pid)
            ++count;
    }
    return count;
}

} // namespace zav

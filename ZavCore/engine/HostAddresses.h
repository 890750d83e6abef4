#pragma once

#include <string>
#include <string_view>

struct ifaddrs;

namespace zav {

// "name=xx:xx:xx:xx:xx:xx" for every non-loopback link-layer address of the list, joined by the separator.
// `found` tells whether any entry was taken.
std::string formatHardwareAddresses(const ifaddrs* list, std::string_view spliter, bool& found);

} // namespace zav

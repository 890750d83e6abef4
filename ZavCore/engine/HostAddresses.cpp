/*
 * Builds the text of the host's link-layer addresses from an ifaddrs list, skipping entries
 * without an address, loopback interfaces and zero-length addresses. With "|" as the separator it
 * gives, for example, "eth0=aa:bb:cc:dd:ee:ff|wlan0=...".
 */
#include "HostAddresses.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace zav {

std::string formatHardwareAddresses(const ifaddrs* list, std::string_view spliter, bool& found) {
    found = false;
    std::string text;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen == 0)
            continue;
        // The address is copied into a zero-filled 8-byte area and only its first six bytes are
        // printed, so a 4-byte address ends in ":00:00".
        unsigned char area[8] = {};
        std::memcpy(area, link->sll_addr, std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr));
        char formatted[32];
        std::snprintf(formatted, sizeof formatted, "=%02x:%02x:%02x:%02x:%02x:%02x", area[0], area[1],
                      area[2], area[3], area[4], area[5]);
        text += entry->ifa_name ? entry->ifa_name : "";
        text += formatted;
        text += spliter;
        found = true;
    }
    // Drops the one separator added after the last entry; with an empty separator nothing was
    // added.
    if (!spliter.empty() && text.ends_with(spliter))
        text.resize(text.size() - spliter.size());
    return text;
}

} // namespace zav

/*
 * Encodes OID arcs as DER content octets, combining the first two arcs into one base-128 value and
 * appending each later arc in base 128, with a size cap.
 */
#include "OidArcs.h"

#include "BerOctets.h"

#include <array>
#include <limits>

namespace zav {

std::optional<std::vector<std::uint8_t>> encodeOidArcs(std::span<const std::int64_t> arcs) {
    const std::int64_t first = arcs.size() > 0 ? arcs[0] : 0;
    const std::int64_t second = arcs.size() > 1 ? arcs[1] : 0;
    // Guards 40 * first + second against int64 overflow. For example, 2.999 gives 1079, which is
    // written as 88 37.
    if (first < 0 || second < 0 || first > (std::numeric_limits<std::int64_t>::max() - second) / 40)
        return std::nullopt;

    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 10> groups{};
    // The first group is one byte for every usual OID; larger ones (2.48 and up) take base 128 as DER does.
    const std::size_t n = writeBase128(static_cast<std::uint64_t>(40 * first + second), groups.data());
    out.insert(out.end(), groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        if (arcs[i] < 0)
            return std::nullopt;
        const std::size_t m = writeBase128(static_cast<std::uint64_t>(arcs[i]), groups.data());
        out.insert(out.end(), groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(m));
        // Checking inside the loop stops a long arc list early. The check after the loop covers
        // lists with no arcs past the second.
        if (out.size() > kMaxOidContent)
            return std::nullopt;
    }
    if (out.size() > kMaxOidContent)
        return std::nullopt;
    return out;
}

} // namespace zav

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zav {

inline constexpr std::size_t kMaxOidContent = 32;

// DER content octets (no tag, no length) of an object identifier given as arcs. A missing second arc counts
// as 0, so a single arc gives one byte. Nothing for a negative arc or more than kMaxOidContent bytes.
std::optional<std::vector<std::uint8_t>> encodeOidArcs(std::span<const std::int64_t> arcs);

} // namespace zav

#pragma once

#include <boost/json/array.hpp>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zav {

using Params = boost::json::array;

// The parameters as texts when there are exactly `count` of them and each is a string; nothing otherwise
// (both are the operation's parameter error). The views live as long as the params.
std::optional<std::vector<std::string_view>> textParams(const Params& params, std::size_t count);

} // namespace zav

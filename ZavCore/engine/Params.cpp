/*
 * Checks the number and type of a method's parameters and returns them as views into the JSON
 * strings, stopping at the first non-string.
 */
#include "Params.h"

namespace zav {

std::optional<std::vector<std::string_view>> textParams(const Params& params, std::size_t count) {
    if (params.size() != count)
        return std::nullopt;
    std::vector<std::string_view> texts;
    texts.reserve(count);
    for (const auto& p : params) {
        if (!p.is_string())
            return std::nullopt;
        texts.emplace_back(p.get_string());
    }
    return texts;
}

} // namespace zav

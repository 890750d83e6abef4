// Name queries against name texts. Input: query, NUL, name text, NUL, separator ("|" when absent).
#include "cert/Cert.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::string_view takeUntilNul(std::string_view& input) {
    const std::size_t end = input.find('\0');
    const std::string_view piece = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return piece;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view query = takeUntilNul(input);
    const std::string_view nameText = takeUntilNul(input);
    const std::string_view spliter = input.empty() ? std::string_view("|") : input;
    (void)zav::Cert::compareSubjectWithDnBySpliter(query, nameText, spliter);

    // A name text with attributes, asked as one alternative, always fits itself.
    if (nameText.find(spliter) == std::string_view::npos && nameText.find('=') != std::string_view::npos &&
        !zav::Cert::parseDN(nameText).empty() &&
        !zav::Cert::compareSubjectWithDnBySpliter(nameText, nameText, spliter))
        __builtin_trap();
    return 0;
}

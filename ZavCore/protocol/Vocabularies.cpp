/*
 * Holds the fixed property names and each property's allowed values, and checks or maps values
 * against them. isValidPropertyAndValue checks the name first, then picks a rule by name. signMode
 * uses the value's leading integer, four properties need case-insensitive membership in their
 * list, and the rest are free text. The hash and symmetric mappings turn names into numeric codes,
 * with a fallback code for unknown names.
 */
#include "MorvathFilter.h"
#include "Utils/TextUtils.h"

#include <algorithm>
#include <array>

namespace zav {
namespace {

constexpr std::array<std::string_view, 8> kProperties{"dnSpliter",          "signMode",     "plainText",
                                                      "digestArithmetic",   "textEncoding", "certHashType",
                                                      "symmetryArithmetic", "copyRightInfo"};
constexpr std::array<std::string_view, 2> kEncodings{"utf-8", "gbk"};
// Compared with the result of leadingInteger on the value text, not with the text itself.
constexpr std::array<std::int64_t, 4> kSignModes{1, 2, 3, 4};
constexpr std::array<std::string_view, 4> kDigests{"sha1", "md5", "sha256", "sm3"};
constexpr std::array<std::string_view, 5> kCertHashTypes{"sha1withrsa", "sha256withrsa", "sha512withrsa",
                                                         "md5withrsa", "sm3withsm2"};
constexpr std::array<std::string_view, 6> kSymmetric{"3des", "aes", "aes128", "aes196", "aes256", "sm4"};

// Linear search with ==; the same template serves the string_view sets and the integer set.
template <typename Set, typename T> bool contains(const Set& set, const T& item) {
    return std::find(set.begin(), set.end(), item) != set.end();
}

// The vocabulary of a property whose value is checked lower-cased; none for the others.
std::span<const std::string_view> vocabularyOf(std::string_view name) {
    if (name == "digestArithmetic")
        return kDigests;
    if (name == "textEncoding")
        return kEncodings;
    if (name == "certHashType")
        return kCertHashTypes;
    if (name == "symmetryArithmetic")
        return kSymmetric;
    return {};
}

} // namespace

std::span<const std::string_view> MorvathFilter::propertySet() {
    return kProperties;
}
std::span<const std::string_view> MorvathFilter::encodingSet() {
    return kEncodings;
}
std::span<const std::int64_t> MorvathFilter::signModeSet() {
    return kSignModes;
}
std::span<const std::string_view> MorvathFilter::digestArithmeticSet() {
    return kDigests;
}
std::span<const std::string_view> MorvathFilter::certHashTypeSet() {
    return kCertHashTypes;
}
std::span<const std::string_view> MorvathFilter::symmetryArithmeticSet() {
    return kSymmetric;
}

// isNull is tested first, then exact, case-sensitive membership, so "SignMode" is rejected.
// Returns -3 (err::InvalidProperty) or 0.
std::int32_t MorvathFilter::isValidProperty(std::string_view name) {
    return isNull(name) || !contains(kProperties, name) ? -3 : 0;
}

// Order matters. A bad name gives -3 even when the value is empty, and a null value for a good
// name gives -4. Example: ("digestArithmetic","SHA256") lowers to "sha256" and passes, while
// ("textEncoding","latin1") gives -4.
std::int32_t MorvathFilter::isValidPropertyAndValue(std::string_view name, std::string_view value) {
    if (isValidProperty(name) != 0)
        return -3;
    if (isNull(value))
        return -4;
    if (name == "signMode")
        return contains(kSignModes, leadingInteger(value)) ? 0 : -4;
    const auto vocabulary = vocabularyOf(name);
    if (vocabulary.empty())
        return 0; // free text: dnSpliter, plainText, copyRightInfo
    // The lowered string lives until the end of the full expression, so the view made from it
    // stays valid inside contains.
    return contains(vocabulary, std::string_view(asciiLower(value))) ? 0 : -4;
}

// Case-insensitive. Unknown text falls back to 1, the same code as sha1, so "sha512" yields 1.
std::int32_t MorvathFilter::hashAlgFromString(std::string_view text) {
    const std::string lower = asciiLower(text);
    if (lower == "sha1")
        return 1;
    if (lower == "md5")
        return 3;
    if (lower == "sha256")
        return 4;
    if (lower == "sm3")
        return 2;
    return 1;
}

// "aes" and "aes128" share code 1. Anything unrecognised falls to 4, the code "sm4" also gets.
std::int32_t MorvathFilter::symmetryArithmeticFromString(std::string_view text) {
    const std::string lower = asciiLower(text);
    if (lower == "3des")
        return 0;
    if (lower == "aes128" || lower == "aes")
        return 1;
    if (lower == "aes196")
        return 2;
    if (lower == "aes256")
        return 3;
    return 4;
}

// The reverse of symmetryArithmeticFromString. Code 1 gives "aes", not "aes128"; codes below 0 or
// above 4 give nullopt. Example: "SM4" maps to 4, which maps back to "sm4".
std::optional<std::string_view> MorvathFilter::symmetryArithmeticStringWithAlg(std::int32_t code) {
    static constexpr std::array<std::string_view, 5> names{"3des", "aes", "aes196", "aes256", "sm4"};
    if (code < 0 || code >= static_cast<std::int32_t>(names.size()))
        return std::nullopt;
    return names[static_cast<std::size_t>(code)];
}

} // namespace zav

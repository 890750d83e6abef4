/*
 * Rebuilds UTF-8 text through ICU's UTF-16 strings. wellFormedUtf8 converts there and back, so
 * ill-formed sequences come out as U+FFFD. canonicalText normalizes to NFC on the way, and returns
 * its input unchanged when the NFC normalizer cannot be had or normalization fails.
 */
#include "CanonicalText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace zav {

std::string wellFormedUtf8(std::string_view bytes) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
        .toUTF8String(out);
    return out;
}

std::string canonicalText(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    if (U_FAILURE(status))
        return std::string(utf8);
    const icu::UnicodeString normal = nfc->normalize(text, status);
    if (U_FAILURE(status))
        return std::string(utf8);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

} // namespace zav

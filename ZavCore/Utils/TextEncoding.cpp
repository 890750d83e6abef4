/*
 * Converts text between UTF-8 and GB 18030 with ICU. UTF-8 passes through unchanged, after
 * validation when decoding. GB 18030 goes through convert, which opens a fresh pair of converters
 * on each call, both set to stop on any unmappable or invalid sequence, and returns nullopt on any
 * ICU failure.
 */
#include "TextEncoding.h"

#include "TextUtils.h"

#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace zav {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A GB 18030 converter that fails on anything it cannot map instead of substituting.
Converter strictGb18030() {
    UErrorCode status = U_ZERO_ERROR;
    Converter conv(ucnv_open("gb18030", &status));
    if (U_FAILURE(status))
        return nullptr;
    // With the STOP callbacks ICU reports an error instead of substituting, and the callers turn
    // that into nullopt.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return conv;
}

// Converts between UTF-8 and GB 18030 through ICU's pivot, strictly in both directions.
std::optional<std::string> convert(std::string_view in, bool toGb) {
    Converter gb = strictGb18030();
    UErrorCode status = U_ZERO_ERROR;
    Converter utf8(ucnv_open("utf-8", &status));
    if (!gb || U_FAILURE(status))
        return std::nullopt;
    // If status has already failed, these calls and ucnv_convertEx do nothing, and the failure
    // reaches the check below.
    ucnv_setToUCallBack(utf8.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(utf8.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UConverter* source = toGb ? utf8.get() : gb.get();
    UConverter* target = toGb ? gb.get() : utf8.get();

    // Each input character takes at least one byte and no output character more than four, so four
    // bytes per input byte suffice; e.g. 3 input bytes get 28.
    std::string out(in.size() * 4 + 16, '\0');
    char* dst = out.data();
    const char* src = in.data();
    // Null pivot arguments make ICU use an internal pivot buffer, and reset and flush set to true
    // convert the whole input in this one call.
    ucnv_convertEx(target, source, &dst, out.data() + out.size(), &src, in.data() + in.size(), nullptr,
                   nullptr, nullptr, nullptr, true, true, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

} // namespace

std::optional<std::string> encodeText(std::string_view utf8, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8)
        return std::string(utf8);
    return convert(utf8, true);
}

std::optional<std::string> decodeText(std::string_view bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) {
        if (!isValidUtf8(bytes))
            return std::nullopt;
        return std::string(bytes);
    }
    return convert(bytes, false);
}

} // namespace zav

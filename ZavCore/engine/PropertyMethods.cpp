/*
 * Sets and reads the engine's properties through two web methods. PXSetProperty validates a name
 * and value with MorvathFilter and stores the value in the matching member, while PXGetProperty
 * validates a name and renders that member back as text. Several values are converted on the way,
 * so a value does not always read back as it was written.
 */
#include "MorvathPellux.h"
#include "Utils/TextUtils.h"
#include "protocol/ErrorTable.h"
#include "protocol/MorvathFilter.h"

namespace zav {

std::string MorvathPellux::PXSetProperty(const Params& params) {
    const auto p = textParams(params, 2);
    if (!p) {
        errorCode_ = err::InvalidParameters;
        return {};
    }
    const std::string_view name = (*p)[0];
    const std::string_view value = (*p)[1];
    // Checked before the filter, so an empty name or value reports EmptyParameter rather than
    // InvalidPropertyValue.
    if (isNull(name) || isNull(value)) {
        errorCode_ = err::EmptyParameter;
        return {};
    }
    if (MorvathFilter::isValidPropertyAndValue(name, value) != 0) {
        errorCode_ = err::InvalidPropertyValue;
        return {};
    }
    // textEncoding takes UTF-8 for a case-insensitive "utf-8" and GB18030 for every other accepted
    // value. An accepted name with no branch still ends with Ok.
    if (name == "dnSpliter")
        dnSpliter_ = value;
    else if (name == "signMode")
        signMode_ = leadingInteger(value);
    else if (name == "plainText")
        plainText_ = value;
    else if (name == "digestArithmetic")
        hashAlg_ = MorvathFilter::hashAlgFromString(value);
    else if (name == "textEncoding")
        textEncoding_ = asciiLower(value) == "utf-8" ? TextEncoding::Utf8 : TextEncoding::Gb18030;
    else if (name == "copyRightInfo")
        cpyRightInfo_ = std::string(value);
    else if (name == "symmetryArithmetic")
        symmetryAlg_ = MorvathFilter::symmetryArithmeticFromString(value);
    // "certHashType" is accepted and stored nowhere.
    errorCode_ = err::Ok;
    return {};
}

std::string MorvathPellux::PXGetProperty(const Params& params) {
    const auto p = textParams(params, 1);
    if (!p) {
        errorCode_ = err::InvalidParameters;
        return {};
    }
    const std::string_view name = (*p)[0];
    // The filter's code becomes the answer's errorCode, so a valid name leaves 0.
    errorCode_ = MorvathFilter::isValidProperty(name);
    if (errorCode_ != 0)
        return {};
    if (name == "dnSpliter")
        return dnSpliter_;
    if (name == "signMode")
        return std::to_string(signMode_);
    if (name == "plainText")
        return plainText_;
    // digestArithmetic reads back as the number from hashAlgFromString, not as the text that was
    // set.
    if (name == "digestArithmetic")
        return std::to_string(hashAlg_);
    if (name == "copyRightInfo")
        return cpyRightInfo_.value_or("");
    if (name == "symmetryArithmetic")
        return std::string(MorvathFilter::symmetryArithmeticStringWithAlg(symmetryAlg_).value_or(""));
    // GB18030 is reported as "gbk", so any non-UTF-8 value that was set reads back as "gbk".
    if (name == "textEncoding")
        return textEncoding_ == TextEncoding::Utf8 ? "utf-8" : "gbk";
    // Reached only for a valid name without a branch above, which answers "".
    return {}; // certHashType
}

} // namespace zav

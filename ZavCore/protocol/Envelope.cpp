/*
 * Converts request text to JSON and answers back to text. convertRequest parses with a depth cap.
 * isValidMethodAndParams requires an object whose "method" string is one of the fixed names.
 * changeType and its two helpers copy the parameters, turning every null into an empty string.
 * convertResponse writes an AnswerMap by hand as a fixed three-key object. The parse depth cap
 * bounds how deep the cleaning functions recurse.
 */
#include "MorvathFilter.h"
#include "Utils/TextUtils.h"

#include <algorithm>
#include <array>
#include <boost/json/parse.hpp>
#include <charconv>

namespace zav {
namespace {

// Exact, case-sensitive names; isMethod searches these 18 entries linearly.
constexpr std::array<std::string_view, 18> kMethods{
    "PXGetVersion",           "PXBase64Encode",        "PXBase64Decode",      "PXHashAndBase64Encode",
    "PXSignDetachedWithText", "PXDetachedSign",        "PXAttachedSign",      "PXRawSign",
    "PXDetachedSignBigFile",  "PXGetSignerCertInfo",   "PXGetReciptCertInfo", "PXGetCertExtension",
    "PXIsCertExists",         "PXEnumCertsDNByIssers", "PXSetProperty",       "PXGetProperty",
    "PXGetHostMAC",           "PXGetDeviceNumber"};

// Deep enough for any real request, shallow enough that cleaning can recurse safely.
constexpr std::size_t kMaxJsonDepth = 256;

void appendEscaped(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

} // namespace

std::span<const std::string_view> MorvathFilter::methodSet() {
    return kMethods;
}

bool MorvathFilter::isMethod(std::string_view name) {
    return std::find(kMethods.begin(), kMethods.end(), name) != kMethods.end();
}

// Any parse error, including nesting deeper than 256, yields nullopt.
std::optional<boost::json::value> MorvathFilter::convertRequest(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(text, ec, {}, options);
    if (ec)
        return std::nullopt;
    return value;
}

// Returns -2 for no value or a non-object such as "[1]". Returns -1 for an object lacking a string
// "method" that names a known method. Returns 0 otherwise; params are not examined here.
std::int32_t MorvathFilter::isValidMethodAndParams(const std::optional<boost::json::value>& request) {
    if (!request || !request->is_object())
        return -2;
    const auto* method = request->as_object().if_contains("method");
    if (!method || !method->is_string() || !isMethod(method->get_string()))
        return -1;
    return 0;
}

// No answer gives "{}". Non-UTF-8 text gives the empty string, which callers can tell apart from
// "{}". Example: {"result":"a\/b","errorcode":-10005,"errormsg":""}.
std::string MorvathFilter::convertResponse(const std::optional<AnswerMap>& answer) {
    if (!answer)
        return "{}";
    // Texts from the engine are UTF-8; anything else cannot be written as JSON.
    if (!isValidUtf8(answer->result) || !isValidUtf8(answer->errormsg))
        return {};
    std::string out;
    // 48 covers the keys, punctuation and digits; if escaping grows the text further, the string
    // simply reallocates.
    out.reserve(answer->result.size() + answer->errormsg.size() + 48);
    out += "{\"result\":";
    appendEscaped(out, answer->result);
    out += ",\"errorcode\":";
    // Any int32 with its sign takes at most 11 characters, so to_chars into 16 cannot fail and ec
    // is left unchecked.
    char digits[16];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), answer->errorcode);
    out.append(digits, end);
    out += ",\"errormsg\":";
    appendEscaped(out, answer->errormsg);
    out += '}';
    return out;
}

// Objects and arrays are rebuilt element by element, null becomes "" and other scalars are copied.
// Example: {"a":null,"b":[null,1]} becomes {"a":"","b":["",1]}. Recursion depth follows the input
// nesting, which the parse cap limits.
boost::json::value MorvathFilter::changeType(const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::object:
        return nullDic(value.get_object());
    case boost::json::kind::array:
        return nullArr(value.get_array());
    case boost::json::kind::null:
        return boost::json::string();
    default:
        return value;
    }
}

boost::json::object MorvathFilter::nullDic(const boost::json::object& object) {
    boost::json::object out;
    out.reserve(object.size());
    for (const auto& entry : object)
        out.emplace(entry.key(), changeType(entry.value()));
    return out;
}

boost::json::array MorvathFilter::nullArr(const boost::json::array& array) {
    boost::json::array out;
    out.reserve(array.size());
    for (const auto& element : array)
        out.push_back(changeType(element));
    return out;
}

} // namespace zav

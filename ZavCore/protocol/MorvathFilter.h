#pragma once

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zav {

// The answer of a valid request; an invalid request has none and is answered "{}".
struct AnswerMap {
    std::string result;
    std::int32_t errorcode = 0;
    std::string errormsg;
};

// Static tables and conversions of the request protocol.
class MorvathFilter {
public:
    // Request envelope.
    static std::span<const std::string_view> methodSet();
    static bool isMethod(std::string_view name);
    static std::optional<boost::json::value> convertRequest(std::string_view text);
    static std::int32_t isValidMethodAndParams(const std::optional<boost::json::value>& request);
    static std::string convertResponse(const std::optional<AnswerMap>& answer);

    // Parameter cleaning: null becomes the empty string, recursively.
    static boost::json::value changeType(const boost::json::value& value);
    static boost::json::object nullDic(const boost::json::object& object);
    static boost::json::array nullArr(const boost::json::array& array);

    // Property vocabularies.
    static std::span<const std::string_view> propertySet();
    static std::span<const std::string_view> encodingSet();
    static std::span<const std::int64_t> signModeSet();
    static std::span<const std::string_view> digestArithmeticSet();
    static std::span<const std::string_view> certHashTypeSet();
    static std::span<const std::string_view> symmetryArithmeticSet();

    static std::int32_t isValidPropertyAndValue(std::string_view name, std::string_view value);
    static std::int32_t isValidProperty(std::string_view name);
    static std::int32_t hashAlgFromString(std::string_view text);
    static std::int32_t symmetryArithmeticFromString(std::string_view text);
    static std::optional<std::string_view> symmetryArithmeticStringWithAlg(std::int32_t code);
};

} // namespace zav

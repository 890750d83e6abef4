#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zav {

// Codes the operations report; the table holds their messages.
namespace err {
inline constexpr std::int32_t Ok = 0;
inline constexpr std::int32_t InvalidProperty = -3;
inline constexpr std::int32_t InvalidPropertyValue = -4;
inline constexpr std::int32_t EmptyParameter = -10001;
inline constexpr std::int32_t Base64DecodeFailed = -10002;
inline constexpr std::int32_t LoginFailed = -10004;
inline constexpr std::int32_t CertNotFound = -10005;
inline constexpr std::int32_t NoMatchingPrivateKey = -10015;
inline constexpr std::int32_t SignFailed = -10020;
inline constexpr std::int32_t HashCreateFailed = -10029;
inline constexpr std::int32_t NoCertAttribute = -10053;
inline constexpr std::int32_t KeyNotFound = -10061;
inline constexpr std::int32_t NoKeyDriver = -10063;
inline constexpr std::int32_t InvalidParameters = -10070;
inline constexpr std::int32_t NoMatchingExtension = -10072;
inline constexpr std::int32_t NoCertOfIssuer = -10073;
inline constexpr std::int32_t MacAddressFailed = -10074;
inline constexpr std::int32_t FileUnreadable = -10076; // deliberately without a message
} // namespace err

struct ErrorEntry {
    std::int32_t code;
    std::string_view message;
};

// The constant table of codes and messages, in its source order.
std::span<const ErrorEntry> errorMsgDictionary();

// The message of a code; the empty text when the table has no row for it.
std::string_view errorMessageFor(std::int32_t code);

} // namespace zav

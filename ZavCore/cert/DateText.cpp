/*
 * Renders certificate validity times and 15-character UTC texts as local-time strings in the 年/月/日
 * format. asn1TimeText and convertBytesToDate each reduce their input to UTC calendar fields,
 * timegm turns those into an instant, and localTimeText formats it in the process's time zone. Any
 * input that cannot be read gives an empty string.
 */
#include "Cert.h"

#include <cstdio>
#include <ctime>
#include <openssl/asn1.h>
#include <openssl/x509.h>

namespace zav {
namespace {

// "yyyy年MM月dd日 HH时mm分ss秒" of an instant in the process's local time zone (TZ honoured).
std::string localTimeText(std::time_t instant) {
    // localtime_r is not required to read TZ itself, so tzset makes a changed TZ take effect.
    tzset();
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr)
        return {};
    // With a four-digit year the UTF-8 text takes 33 bytes, well inside the buffer.
    char text[96];
    std::snprintf(text, sizeof text, "%04d年%02d月%02d日 %02d时%02d分%02d秒", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// UTCTime (years 50-99 are 19xx) and GeneralizedTime alike.
std::string asn1TimeText(const ASN1_TIME* time) {
    std::tm utc{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &utc) != 1)
        return {};
    // ASN1_TIME_to_tm fills UTC fields, so timegm and not mktime converts them.
    return localTimeText(timegm(&utc));
}

// Returns -1 on any non-digit; callers keep at + count within the text.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::string Cert::convertBytesToDate(std::string_view utcText) {
    // Anything from the first NUL on is ignored, so a fixed-size NUL-padded field can be passed as
    // is.
    utcText = utcText.substr(0, utcText.find('\0'));
    // Only the exact form yyyyMMddHHmmssZ is accepted: no offset and no fractional seconds.
    if (utcText.size() != 15 || utcText[14] != 'Z')
        return {};
    const int year = digits(utcText, 0, 4), month = digits(utcText, 4, 2), day = digits(utcText, 6, 2);
    const int hour = digits(utcText, 8, 2), minute = digits(utcText, 10, 2), second = digits(utcText, 12, 2);
    // No upper bound on day is checked here; day 32 or 31 April is caught after normalisation
    // below.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return {};
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm also normalises utc in place, which the check below relies on.
    const std::time_t instant = timegm(&utc);
    if (utc.tm_mday != day) // 31 April and the like roll over
        return {};
    return localTimeText(instant);
}

std::string Cert::getNotBeforeFromX509(const X509* cert) {
    return asn1TimeText(X509_get0_notBefore(cert));
}

std::string Cert::getNotAfterFromX509(const X509* cert) {
    return asn1TimeText(X509_get0_notAfter(cert));
}

} // namespace zav

/*
 * Tests the service id rule and the check that a service configuration holds every value the
 * service needs, including the form of the error message it gives back.
 */
#include "host/Settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceIdTest, IsDottedLowerCaseEndingInPelluxzav) {
    // An id is lower-case dotted labels of letters, digits and hyphens, with at least one label
    // before a final pelluxzav. Empty labels, capitals, a quote, or anything after pelluxzav are
    // refused.
    struct Case {
        const char* id;
        bool valid;
    } cases[] = {
        {"com.zhlb.pelluxzav", true},    {"a.pelluxzav", true},
        {"com.zhlb-2.pelluxzav", true},  {"pelluxzav", false},
        {".pelluxzav", false},           {"com..pelluxzav", false},
        {"Com.pelluxzav", false},        {"com.pelluxzav.x", false},
        {"com.zhlb\".pelluxzav", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zav::isValidServiceId(c.id), c.valid) << c.id;
}

TEST(ServiceSettingsTest, NamesWhatTheServiceLacks) {
    zav::Settings good;
    good.file = "/etc/pelluxzav/settings.json";
    good.serviceId = "com.zhlb.pelluxzav";
    good.keyPassphrase = "com.zhlb.pelluxzav.00112233445566778899aabbccddeeff";
    // Sixty-four hex digits; the pop_back case shows that one fewer fails.
    good.keySha256 = std::string(64, 'a');
    std::string error;
    EXPECT_TRUE(zav::checkServiceSettings(good, error)) << error;

    struct Case {
        void (*spoil)(zav::Settings&);
        const char* mentions;
    } cases[] = {
        {[](zav::Settings& s) { s.serviceId.clear(); }, "serviceId"},
        {[](zav::Settings& s) { s.keyPassphrase.clear(); }, "keyPassphrase"},
        {[](zav::Settings& s) { s.keySha256.pop_back(); }, "keySha256"},
        {[](zav::Settings& s) { s.keySha256[3] = 'g'; }, "keySha256"},
    };
    for (const auto& c : cases) {
        // Each case spoils its own copy, so only one value is wrong at a time.
        auto s = good;
        c.spoil(s);
        error.clear();
        EXPECT_FALSE(zav::checkServiceSettings(s, error));
        // The message must name the spoiled field and the settings file, stay on one line and
        // never contain the pass phrase.
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_NE(error.find(good.file.string()), std::string::npos) << error;
        EXPECT_EQ(error.find(good.keyPassphrase), std::string::npos) << "the pass phrase is never shown";
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
}

} // namespace

/*
 * EngineOnToken drives a MorvathPellux engine through JSON requests while token modules load from
 * a private folder. SetUp points SOFTTOKEN_CONFIG and the module search path at that folder, and
 * install places a module copy with its configuration there. call sends one request, checks that
 * no module stays loaded and returns the answer's three fields. TearDown checks the same state,
 * closes any module, and restores the built-in configuration and the environment.
 */
#pragma once

// The engine against softtoken copies installed under vendors' module names in a private folder; the fake
// USB keys of vendors 0 and 1 come from umockdev.
#include "SigningTestSupport.h"
#include "cert/Cert.h"
#include "engine/MorvathPellux.h"
#include "support/SoftTokenConfig.h"
#include "token/MorvathConfig.h"
#include "token/P11Module.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>

namespace zav::test {

inline constexpr const char* kVendor0Module = "InterPass3000P11_ZHLB.so";
inline constexpr const char* kVendor1Module = "libHDZBP11_ZHLB.so";

struct Answer {
    std::string result;
    std::int64_t code = 0;
    std::string message;
};

// Counts prompts and answers each with a preset row, -1 unless a test sets another.
struct ScriptedChooser : CertificateChooser {
    std::int64_t answer = -1;
    int asked = 0;
    std::int64_t chooseRow(const std::vector<std::string>&, const std::vector<Row>&) override {
        ++asked;
        return answer;
    }
};

// A softtoken object: certificate and/or key fixture under one CKA_ID.
inline std::string object(std::string_view id, std::string_view cert, std::string_view key) {
    // An empty fixture name leaves that part out, so an object can hold just a certificate or just
    // a key.
    return softtokenObject(id, cert.empty() ? fs::path() : fixture(std::string(cert) + ".der"),
                           key.empty() ? fs::path() : fixture(std::string(key) + ".key"));
}

// A softtoken configuration with one token holding the objects; `extra` adds top-level members.
inline std::string token(std::string_view serial, std::initializer_list<std::string> objects,
                         std::string_view extra = {}) {
    return softtokenConfig({softtokenSlot(serial, objects)}, extra);
}

class EngineOnToken : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(modules());
        fs::create_directories(configs());
        setenv("SOFTTOKEN_CONFIG", configs().c_str(), 1);
        MorvathConfig::setModuleSearchDirs({modules().string() + "/"});
        engine.setChooser(chooser);
    }
    void TearDown() override {
        // This is checked before closeP11Module, so a module a test left loaded is reported
        // instead of silently closed.
        EXPECT_TRUE(unloaded());
        closeP11Module();
        MorvathConfig::resetToBuiltIn();
        unsetenv("SOFTTOKEN_CONFIG");
    }

    // Installs softtoken under a vendor's module name with its own configuration.
    void install(const char* moduleName, const std::string& config) {
        // Overwriting lets a test reinstall a vendor's module with a new configuration.
        fs::copy_file(SOFTTOKEN_PATH, modules() / moduleName, fs::copy_options::overwrite_existing);
        writeBytes(configs() / (std::string(moduleName) + ".json"), config);
    }

    Answer call(std::string_view method, std::initializer_list<std::string_view> params = {}) {
        // Every param is sent as a JSON string.
        boost::json::array list;
        for (auto p : params)
            list.emplace_back(p);
        boost::json::object request{{"method", method}, {"params", list}};
        const std::string text = engine.excuteAndLen(boost::json::serialize(request));
        EXPECT_TRUE(unloaded()) << method << " left a module loaded";
        // A reply that is not a JSON object with these members throws, which fails the test.
        const auto answer = boost::json::parse(text).as_object();
        return {std::string(answer.at("result").as_string()), answer.at("errorcode").as_int64(),
                std::string(answer.at("errormsg").as_string())};
    }
    void set(std::string_view property, std::string_view value) {
        // ASSERT_EQ here returns only from set, so the calling test keeps running after a failed
        // property.
        ASSERT_EQ(call("PXSetProperty", {property, value}).code, 0) << property;
    }

    static bool unloaded() {
        const auto& s = P11ModuleState();
        // Unloaded means no module handle, no function list and no open session.
        return !s.module && !s.functions && s.session == 0;
    }
    static std::string dnOf(const char* fixtureName) {
        return Cert(readBytes(fixture(std::string(fixtureName) + ".der"))).dn();
    }

    fs::path modules() const { return dir.path() / "modules"; }
    fs::path configs() const { return dir.path() / "configs"; }

    TempDir dir;
    MorvathPellux engine;
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
};

} // namespace zav::test

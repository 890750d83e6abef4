/*
 * Tests how the engine picks a signing certificate by sign mode, DN query and key usage, when it
 * asks a chooser, how it lists certificates by issuer, and how it pairs private keys with a
 * certificate. Certificates come from DER fixtures through a cache, so one fixture yields one
 * pointer and choices are compared by pointer. A RecordingChooser set on the engine answers any
 * prompt with a preset row.
 */
#include "SigningTestSupport.h"
#include "cert/Cert.h"
#include "engine/MorvathPellux.h"
#include "token/PrivateKey.h"

#include <gtest/gtest.h>
#include <map>

namespace zav::test {
namespace {

// Answers a fixed row and remembers what it was shown.
struct RecordingChooser : CertificateChooser {
    std::int64_t answer = -1;
    int asked = 0;
    std::vector<std::string> columns;
    std::vector<Row> rows;
    std::int64_t chooseRow(const std::vector<std::string>& c, const std::vector<Row>& r) override {
        ++asked;
        columns = c;
        rows = r;
        return answer;
    }
};

// The static cache keeps one Cert per fixture name for the whole run. Without it, each load would
// make a new object and the pointer comparisons would fail.
CertPtr load(const std::string& name) {
    static std::map<std::string, CertPtr> cache;
    auto& cert = cache[name];
    if (!cert)
        cert = std::make_shared<Cert>(readBytes(fixture(name + ".der")));
    return cert;
}

std::vector<CertPtr> certs(std::initializer_list<const char*> names) {
    std::vector<CertPtr> list;
    for (const char* n : names)
        list.push_back(load(n));
    return list;
}

class CertChoice : public ::testing::Test {
protected:
    void SetUp() override { engine.setChooser(chooser); }
    MorvathPellux engine;
    std::shared_ptr<RecordingChooser> chooser = std::make_shared<RecordingChooser>();
};

TEST_F(CertChoice, FixtureCodes) {
    // alg is 0 for RSA and 1 for SM2 fixtures; keyUsage is 0 for signing and 1 for encryption
    // certificates.
    EXPECT_EQ(load("rsa-sign")->alg(), 0);
    EXPECT_EQ(load("sm2-sign")->alg(), 1);
    EXPECT_EQ(load("rsa-sign")->keyUsage(), 0);
    EXPECT_EQ(load("rsa-enc")->keyUsage(), 1);
    EXPECT_EQ(load("sm2-enc")->keyUsage(), 1);
}

TEST_F(CertChoice, ModesQueriesAndKeyUsage) {
    struct Case {
        const char* name;
        std::vector<CertPtr> list;
        std::optional<std::string_view> query;
        std::int64_t mode;
        const char* expected; // fixture name, or nullptr for none
    };
    // In these cases, mode 4 prefers the SM2 list and moves to RSA when SM2 has no match, 3
    // prefers RSA, 1 takes only RSA and 2 only SM2. Encryption certificates are never chosen.
    const Case cases[] = {
        {"sm2 first by default", certs({"rsa-sign", "sm2-sign"}), std::nullopt, 4, "sm2-sign"},
        {"rsa first in mode 3", certs({"sm2-sign", "rsa-sign"}), "", 3, "rsa-sign"},
        {"second list when the first has no match", certs({"sm2-sign", "rsa-other"}), "CN=Li Si", 4,
         "rsa-other"},
        {"key usage filtered after the list choice", certs({"sm2-enc", "rsa-sign"}), "CN=张三", 4, nullptr},
        {"rsa only on an sm2 key", certs({"sm2-sign"}), std::nullopt, 1, nullptr},
        {"sm2 only", certs({"rsa-sign", "sm2-sign"}), std::nullopt, 2, "sm2-sign"},
        {"encryption certificates never sign", certs({"rsa-enc", "sm2-enc"}), std::nullopt, 3, nullptr},
        {"query matches one", certs({"rsa-sign", "rsa-other"}), "OU=Staff", 1, "rsa-other"},
        {"query matches none", certs({"rsa-sign", "rsa-other"}), "CN=Nobody", 3, nullptr},
    };
    for (const auto& c : cases) {
        const CertPtr chosen = engine.filterCertWithDnAndSignMode(c.list, c.query, c.mode);
        EXPECT_EQ(chosen, c.expected ? load(c.expected) : nullptr) << c.name;
    }
    // No case here leaves two candidates, so the chooser is never consulted.
    EXPECT_EQ(chooser->asked, 0);
}

TEST_F(CertChoice, TwoCandidatesAskTheUser) {
    const auto list = certs({"rsa-sign", "rsa-enc", "rsa-other"});
    for (const std::int64_t answer : {1, 0, -1, 2, 7}) {
        chooser->answer = answer;
        const CertPtr chosen = engine.filterCertWithDnAndSignMode(list, "  ", 3); // blanks: a present query
        // rsa-enc drops out for key usage, so the answer indexes the two signing certificates; any
        // index other than 0 or 1 gives no certificate.
        const CertPtr expected = answer == 0 ? load("rsa-sign") : answer == 1 ? load("rsa-other") : nullptr;
        EXPECT_EQ(chosen, expected) << answer;
    }
    // The prompt shows one DN column and one row per candidate, in list order.
    EXPECT_EQ(chooser->columns, std::vector<std::string>{"证书DN"});
    ASSERT_EQ(chooser->rows.size(), 2u);
    EXPECT_EQ(chooser->rows[0].at("证书DN"), load("rsa-sign")->dn());
    EXPECT_EQ(chooser->rows[1].at("证书DN"), load("rsa-other")->dn());
}

TEST_F(CertChoice, IssuerListing) {
    const auto list = certs({"rsa-sign", "sm2-sign", "rsa-other"});
    // Only the two certificates matching this issuer are listed, joined by the default separator
    // |; sm2-sign does not match.
    const std::string both = load("rsa-sign")->dn() + "|" + load("rsa-other")->dn();
    EXPECT_EQ(engine.filterCertWithIssuer(list, "CN=ZHLB Test RSA CA"), both);
    engine.setDnSpliter(",,");
    EXPECT_EQ(engine.filterCertWithIssuer(list, "CN=ZHLB Test RSA CA"),
              load("rsa-sign")->dn() + ",," + load("rsa-other")->dn());
    EXPECT_EQ(engine.filterCertWithIssuer(list, "CN=Other CA"), "");
}

TEST_F(CertChoice, KeyPairingByIdentifier) {
    auto keyWith = [](std::vector<std::uint8_t> id, std::uint64_t handle) {
        private_key k;
        k.handle = handle;
        // The id bytes are copied into k.id, so a test id must fit its storage.
        std::copy(id.begin(), id.end(), k.id);
        k.idLen = id.size();
        return k;
    };
    const std::uint8_t certId[] = {0x01, 0x02};
    struct Case {
        std::vector<private_key> keys;
        bool found;
        std::uint64_t handle;
    };
    const Case cases[] = {
        {{keyWith({0x09}, 5), keyWith({0x01, 0x02}, 7)}, true, 7},
        {{keyWith({0x01}, 3), keyWith({0x01, 0x02}, 7)}, true, 3}, // a leading part pairs, first match wins
        {{keyWith({}, 4)}, true, 4},                               // an empty identifier pairs with anything
        {{keyWith({0x01, 0x03}, 5)}, false, 0},
        {{}, false, 0},
    };
    for (const auto& c : cases) {
        // A fresh Cert per case starts with key handle 0, which is what remains when no key pairs.
        Cert cert(readBytes(fixture("rsa-sign.der")));
        cert.setKeyIdAndlen(certId, 2);
        EXPECT_EQ(MorvathPellux::privateKeyMatchKeyCountWithCert(
                      c.keys.data(), static_cast<std::int32_t>(c.keys.size()), &cert),
                  c.found);
        EXPECT_EQ(cert.keyHandle(), c.handle);
    }
    // A null key array gives false even with a positive count.
    EXPECT_FALSE(MorvathPellux::privateKeyMatchKeyCountWithCert(nullptr, 1, nullptr));
}

} // namespace
} // namespace zav::test

/*
 * Drives the engine's certificate queries through JSON against a token of three certificates that
 * SetUp installs under the vendor-1 module name before every test. Each test sends a method and a
 * params array, then reads result, errorcode and sometimes message from the answer. A test that
 * removes or replaces the module affects only itself.
 */
#include "EngineOnToken.h"

namespace zav::test {
namespace {

// Three certificates in token order: an RSA signer, an SM2 signer, and an RSA signer with a private
// extension.
const std::string kThreeCerts =
    token("QUERY00000000001", {object("01", "rsa-sign", "rsa-sign"), object("02", "sm2-sign", "sm2-sign"),
                               object("03", "rsa-other", "rsa-other")});

class Queries : public EngineOnToken {
protected:
    void SetUp() override {
        EngineOnToken::SetUp();
        install(kVendor1Module, kThreeCerts);
    }
};

TEST_F(Queries, CertificateExists) {
    struct Case {
        std::vector<std::string_view> params;
        std::string result;
        std::int64_t code;
    };
    // Results are the strings "1" or "0", even on error: a blank query answers "0" with -10001,
    // and an empty list or an extra parameter answers "0" with -10070. The CN=Nobody|O=ZHLB case
    // expects a match.
    const Case cases[] = {
        {{"CN=张三"}, "1", 0},           {{"OU=Staff,CN=Li"}, "1", 0}, {{"CN=Nobody|CN=李"}, "0", 0},
        {{"CN=Nobody|O=ZHLB"}, "1", 0},  {{" "}, "0", -10001},         {{}, "0", -10070},
        {{"CN=张三", "x"}, "0", -10070},
    };
    for (const auto& c : cases) {
        boost::json::array list;
        for (auto p : c.params)
            list.emplace_back(p);
        const auto text = engine.excuteAndLen(
            boost::json::serialize(boost::json::object{{"method", "PXIsCertExists"}, {"params", list}}));
        // Failure messages carry the whole answer text, so a wrong case shows what the engine
        // returned.
        const auto answer = boost::json::parse(text).as_object();
        EXPECT_EQ(answer.at("result").as_string(), c.result) << text;
        EXPECT_EQ(answer.at("errorcode").as_int64(), c.code) << text;
    }
}

TEST_F(Queries, SubjectsOfAnIssuer) {
    const std::string both = dnOf("rsa-sign") + "|" + dnOf("rsa-other");
    // Subjects come back joined by | by default, and setting dnSpliter changes the separator for
    // later calls.
    EXPECT_EQ(call("PXEnumCertsDNByIssers", {"CN=ZHLB Test RSA CA"}).result, both);
    set("dnSpliter", ",");
    EXPECT_EQ(call("PXEnumCertsDNByIssers", {"CN=ZHLB Test RSA CA"}).result,
              dnOf("rsa-sign") + "," + dnOf("rsa-other"));
    // No match is an error rather than an empty list: empty result, -10073 and a fixed message.
    const Answer none = call("PXEnumCertsDNByIssers", {"CN=Other CA"});
    EXPECT_EQ(none.result, "");
    EXPECT_EQ(none.code, -10073);
    EXPECT_EQ(none.message, "未找到颁发者颁发的证书");
}

TEST_F(Queries, Extensions) {
    struct Case {
        std::string_view query, oid;
        std::string result;
        std::int64_t code;
    };
    // A blank query of any width does not narrow the search, so the first certificate with the
    // identifier answers with its value in hex, while a name narrows the candidates first. A
    // missing extension, a prefix identifier or an unmatched name all give an empty result with
    // -10072.
    const Case cases[] = {
        {"", "1.2.3.4.5.6.7", "0C037A6176", 0},   // only the third certificate has it
        {"  ", "2.5.29.15", "030206C0", 0},       // the first certificate's key usage
        {"CN=Li Si", "2.5.29.15", "03020780", 0}, // narrowed by name: digitalSignature alone
        {"", "2.5.29", "", -10072},               // only an exact identifier matches
        {"", "1.2.3.4.5.6.7.8", "", -10072},
        {"CN=Nobody", "2.5.29.15", "", -10072},
        {"", " ", "", -10001},
    };
    for (const auto& c : cases) {
        const Answer a = call("PXGetCertExtension", {c.query, c.oid});
        EXPECT_EQ(a.result, c.result) << c.oid;
        EXPECT_EQ(a.code, c.code) << c.oid;
    }
    EXPECT_EQ(call("PXGetCertExtension", {"2.5.29.15"}).code, -10070);
}

TEST_F(Queries, SignerCertificateFields) {
    EXPECT_EQ(call("PXGetSignerCertInfo", {""}).code, -10053); // before any signing, whatever the params
    set("plainText", "fields");
    set("signMode", "1");
    // Answer 0 picks the first candidate, the RSA signer whose fixture is read below.
    chooser->answer = 0;
    ASSERT_EQ(call("PXDetachedSign", {"CN=张三"}).code, 0);
    const Cert cert(readBytes(fixture("rsa-sign.der")));
    struct Case {
        std::string_view item;
        std::string result;
        std::int64_t code;
    };
    // " 3" and "4x" still answer items 3 and 4. Items 6 and 0 and a non-number answer empty with
    // code 0, and only an empty item is an error.
    const Case cases[] = {
        {"1", cert.dn(), 0},
        {"2", cert.issuer(), 0},
        {" 3", cert.notbefore(), 0},
        {"4x", cert.notafter(), 0},
        {"5", "8a0102030405060708090a0b0c0d0e0f", 0},
        {"6", "", 0},
        {"0", "", 0},
        {"item", "", 0},
        {"", "", -10070},
    };
    for (const auto& c : cases) {
        const Answer a = call("PXGetSignerCertInfo", {c.item});
        EXPECT_EQ(a.result, c.result) << c.item;
        EXPECT_EQ(a.code, c.code) << c.item;
    }
    EXPECT_EQ(call("PXGetSignerCertInfo", {"1", "2"}).code, -10070);
    EXPECT_FALSE(cert.notbefore().empty());
}

TEST_F(Queries, WithoutAKeyOrCertificate) {
    std::error_code ec;
    // With the module gone, the query answers "0" with -10061 instead of reporting a plain miss.
    fs::remove(modules() / kVendor1Module, ec);
    const Answer noKey = call("PXIsCertExists", {"CN=张三"});
    EXPECT_EQ(noKey.result, "0");
    EXPECT_EQ(noKey.code, -10061);
    EXPECT_EQ(call("PXGetReciptCertInfo").code, -10061); // carries the previous code

    // A token that can be reached but holds nothing reports -10005 to the queries.
    install(kVendor1Module, token("EMPTY00000000001", {}));
    EXPECT_EQ(call("PXEnumCertsDNByIssers", {"CN=ZHLB Test RSA CA"}).code, -10005);
    EXPECT_EQ(call("PXGetCertExtension", {"", "2.5.29.15"}).code, -10005);
}

} // namespace
} // namespace zav::test

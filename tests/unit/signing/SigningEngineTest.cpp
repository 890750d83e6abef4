/*
 * Signs through the engine's JSON methods on emulated tokens and checks each answer with an
 * outside verifier: openssl for RSA raw signatures and CMS packets, and OpenSSL's SM2 code with Z
 * for SM2 signatures. Tests set engine properties such as plainText, digestArithmetic, signMode
 * and textEncoding, and these hold for every later call in the test. The chooser stub answers when
 * the engine asks which certificate to use, and counts how often it was asked. The later tests pin
 * down the order of checks and the error code of each failure.
 */
#include "EngineOnToken.h"
#include "Verifiers.h"

namespace zav::test {
namespace {

const std::string kRsaToken = token("RSA0000000000001", {object("01", "rsa-sign", "rsa-sign")});
const std::string kSm2Token = token("SM20000000000001", {object("02", "sm2-sign", "sm2-sign")});

using SigningOnToken = EngineOnToken;

TEST_F(SigningOnToken, RsaPacketsVerifyForEveryDigest) {
    install(kVendor1Module, kRsaToken);
    const TempDir work;
    const std::string text = "转账 100.00 元 to account 6222/0001";
    set("plainText", text);
    struct Case {
        const char* property;
        const char* digest;
    };
    for (const auto& c : {Case{"md5", "md5"}, Case{"sha1", "sha1"}, Case{"sha256", "sha256"}}) {
        set("digestArithmetic", c.property);
        const Answer raw = call("PXRawSign", {""});
        ASSERT_EQ(raw.code, 0) << raw.message;
        // 256 bytes matches a 2048-bit RSA modulus, and openssl dgst then checks the raw signature
        // with the matching digest name.
        EXPECT_EQ(fromBase64(raw.result).size(), 256u);
        EXPECT_TRUE(rsaRawVerify(work, c.digest, fixture("rsa-sign.pem"), fromBase64(raw.result), text))
            << c.digest;

        const Answer attached = call("PXAttachedSign", {"CN=张三"});
        ASSERT_EQ(attached.code, 0);
        // In the attached form, verification must hand back the signed text itself.
        EXPECT_EQ(cmsVerify(work, fromBase64(attached.result), std::nullopt),
                  Bytes(text.begin(), text.end()));

        const Answer detached = call("PXDetachedSign", {"CN=张三"});
        ASSERT_EQ(detached.code, 0);
        EXPECT_TRUE(cmsVerify(work, fromBase64(detached.result), text)) << c.digest;

        // The same bytes given as text and as a file sign identically.
        EXPECT_EQ(call("PXSignDetachedWithText", {"CN=张三", text}).result, detached.result);
        writeBytes(work.path() / "to-sign", text);
        // The file path goes in as the second parameter, and signing its bytes must give, byte for
        // byte, the packet made from plainText.
        const Answer file = call("PXDetachedSignBigFile", {"CN=张三", (work.path() / "to-sign").string()});
        EXPECT_EQ(file.code, 0);
        EXPECT_EQ(file.result, detached.result) << c.digest;
    }
    // An RSA certificate never signs with SM3: it falls back to SHA-1.
    set("digestArithmetic", "sha1");
    const std::string sha1 = call("PXDetachedSign", {""}).result;
    set("digestArithmetic", "sm3");
    // Identical packets show that the sm3 setting was replaced by sha1 for this RSA certificate.
    EXPECT_EQ(call("PXDetachedSign", {""}).result, sha1);
}

TEST_F(SigningOnToken, Sm2SignaturesVerify) {
    install(kVendor1Module, kSm2Token);
    const TempDir work;
    const Bytes cert = readBytes(fixture("sm2-sign.der"));
    const std::string text = "SM2 签名原文";
    set("plainText", text);
    set("digestArithmetic", "md5"); // ignored for an SM2 certificate

    const Answer raw = call("PXRawSign", {""});
    ASSERT_EQ(raw.code, 0) << raw.message;
    // The raw SM2 answer is a DER signature, verified over the text with SM3 and Z.
    EXPECT_TRUE(sm2VerifyWithZ(cert, fromBase64(raw.result), text));

    for (const char* method : {"PXAttachedSign", "PXDetachedSign"}) {
        const Answer packet = call(method, {"CN=张三 SM2"});
        ASSERT_EQ(packet.code, 0) << method;
        // The signature value is pulled out of each packet and checked the same way, since openssl
        // cms does not compute Z.
        EXPECT_TRUE(sm2VerifyWithZ(cert, signerSignature(fromBase64(packet.result)), text)) << method;
    }

    // A file is signed over its plain SM3 digest, which openssl's CMS code checks.
    const std::string content(300000, 'z');
    writeBytes(work.path() / "big", content);
    const Answer file = call("PXDetachedSignBigFile", {"", (work.path() / "big").string()});
    ASSERT_EQ(file.code, 0) << file.message;
    EXPECT_TRUE(cmsVerify(work, fromBase64(file.result), content));
}

TEST_F(SigningOnToken, TextEncodingDecidesTheSignedBytes) {
    install(kVendor1Module, kRsaToken);
    const TempDir work;
    set("textEncoding", "gbk");
    const Answer gbk = call("PXSignDetachedWithText", {"", "中文"});
    ASSERT_EQ(gbk.code, 0);
    // The detached content passed in is the GBK bytes of the text, so verification succeeds only
    // if those exact bytes were signed.
    EXPECT_TRUE(cmsVerify(work, fromBase64(gbk.result), "\xD6\xD0\xCE\xC4"));
    set("textEncoding", "utf-8");
    // UTF-8 gives different bytes for the same text, so the packet must change.
    EXPECT_NE(call("PXSignDetachedWithText", {"", "中文"}).result, gbk.result);
}

TEST_F(SigningOnToken, ChoiceBetweenTwoCertificates) {
    install(kVendor1Module, token("TWO0000000000001", {object("01", "rsa-sign", "rsa-sign"),
                                                       object("03", "rsa-other", "rsa-other")}));
    const TempDir work;
    set("plainText", "choose");
    set("signMode", "1");
    // Answer 1 takes the second of the two candidates, which item 1 of the signer info then
    // confirms.
    chooser->answer = 1;
    const Answer second = call("PXDetachedSign", {""});
    ASSERT_EQ(second.code, 0);
    EXPECT_EQ(chooser->asked, 1);
    EXPECT_EQ(call("PXGetSignerCertInfo", {"1"}).result, dnOf("rsa-other"));
    EXPECT_TRUE(cmsVerify(work, fromBase64(second.result), "choose"));

    chooser->answer = -1; // Escape
    const Answer declined = call("PXDetachedSign", {""});
    // Declining counts as no certificate and also clears the signer kept from the earlier signing,
    // so info queries answer -10053.
    EXPECT_EQ(declined.code, -10005);
    EXPECT_EQ(declined.message, "找不到证书");
    EXPECT_EQ(call("PXGetSignerCertInfo", {"1"}).code, -10053);

    // A query that leaves one candidate signs without asking.
    EXPECT_EQ(call("PXDetachedSign", {"CN=Li Si"}).code, 0);
    // The count is still 2: one ask for the first signing, one for the declined one, and none for
    // the single candidate.
    EXPECT_EQ(chooser->asked, 2);
}

TEST_F(SigningOnToken, FailuresAndTheirCodes) {
    struct Case {
        const char* name;
        std::string config; // empty: no module installed
        std::int64_t code;
    };
    const std::string rsa = object("01", "rsa-sign", "rsa-sign");
    // Each setup is checked for both detached and raw signing, and the result must be empty
    // exactly when the code is non-zero. An empty slot, an empty token or a token holding only
    // rsa-enc all fail before login. A cancelled or wrong PIN gives -10004 either way, while an
    // already logged-in session signs.
    const Case cases[] = {
        {"no module for the attached keys", "", -10063},
        {"no token in the slot", R"({"slots":[{"token":null}]})", -10061},
        {"no certificate", token("EMPTY00000000001", {}), -10005},
        {"no signing certificate", token("ENC0000000000001", {object("04", "rsa-enc", "rsa-enc")}), -10005},
        {"PIN window cancelled", token("CANCEL0000000001", {rsa}, R"("login":"cancel")"), -10004},
        {"wrong PIN", token("WRONG00000000001", {rsa}, R"("login":"wrong")"), -10004},
        {"already logged in", token("ALREADY000000001", {rsa}, R"("login":"already")"), 0},
        {"no private key", token("NOKEY00000000001", {object("01", "rsa-sign", "")}), -10015},
        {"key of another certificate",
         token("OTHER00000000001", {object("01", "rsa-sign", ""), object("09", "", "rsa-other")}), -10015},
        {"token refuses C_SignInit", token("FAULT00000000001", {rsa}, R"("faults":{"C_SignInit":"0x68"})"),
         -10020},
        {"token refuses C_Sign", token("FAULT00000000002", {rsa}, R"("faults":{"C_Sign":"0x30"})"), -10020},
        {"certificate search fails", token("FAULT00000000003", {rsa}, R"("faults":{"C_FindObjects":"0x5"})"),
         -10005},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Removing the module first makes the no-module case real; otherwise the previous case's
        // module would still be installed.
        fs::remove(modules() / kVendor1Module, ec);
        if (!c.config.empty())
            install(kVendor1Module, c.config);
        for (const char* method : {"PXDetachedSign", "PXRawSign"}) {
            set("plainText", "x");
            const Answer a = call(method, {""});
            EXPECT_EQ(a.code, c.code) << c.name << " " << method;
            EXPECT_EQ(a.result.empty(), c.code != 0) << c.name;
        }
    }
}

TEST_F(SigningOnToken, ChecksBeforeTheToken) {
    install(kVendor1Module,
            token("RSA0000000000001", {object("01", "rsa-sign", "rsa-sign")}, R"("login":"cancel")"));
    struct Case {
        const char* method;
        std::vector<std::string_view> params;
        std::int64_t code;
    };
    // Login is cancelled, so any case that reached the token would answer -10004. The other codes
    // show that their check ran first, including the parameter count for the missing file.
    const Case cases[] = {
        {"PXDetachedSign", {""}, -10001}, // no plain text yet
        {"PXRawSign", {"", ""}, -10070},
        {"PXAttachedSign", {}, -10070},
        {"PXSignDetachedWithText", {""}, -10070},
        {"PXSignDetachedWithText", {"", " \n"}, -10001},
        {"PXDetachedSignBigFile", {"", "  "}, -10001},
        {"PXDetachedSignBigFile", {"", "/no/such/file", "x"}, -10070},
        // The file is read after the login: a cancelled login wins over a missing file.
        {"PXDetachedSignBigFile", {"", "/no/such/file"}, -10004},
    };
    for (const auto& c : cases) {
        boost::json::array list;
        for (auto p : c.params)
            list.emplace_back(p);
        const std::string text = engine.excuteAndLen(
            boost::json::serialize(boost::json::object{{"method", c.method}, {"params", list}}));
        // Only the errorcode is compared, found as text in the raw answer.
        EXPECT_NE(text.find("\"errorcode\":" + std::to_string(c.code)), std::string::npos)
            << c.method << " " << text;
    }
}

TEST_F(SigningOnToken, UnreadableFileAfterTheLogin) {
    install(kVendor1Module, kRsaToken);
    // A missing path and a directory both fail to read after login, with -10076 and no message.
    for (const auto& path : {std::string("/no/such/file"), dir.path().string()}) {
        const Answer a = call("PXDetachedSignBigFile", {"", path});
        EXPECT_EQ(a.code, -10076) << path;
        EXPECT_EQ(a.message, "");
    }
    // The signer chosen before the failed read stays recorded, so item 5 still gives its serial.
    EXPECT_EQ(call("PXGetSignerCertInfo", {"5"}).result, "8a0102030405060708090a0b0c0d0e0f");
}

TEST_F(SigningOnToken, TwoVendorsSignWithTheLowerIndex) {
    install(kVendor0Module, token("VENDOR0000000000", {object("01", "rsa-sign", "rsa-sign")}));
    install(kVendor1Module, token("VENDOR1000000000", {object("03", "rsa-other", "rsa-other")}));
    set("plainText", "two keys");
    ASSERT_EQ(call("PXDetachedSign", {""}).code, 0);
    // Both modules hold a signer, and the lower index, vendor 0, is the one used.
    EXPECT_EQ(call("PXGetSignerCertInfo", {"1"}).result, dnOf("rsa-sign"));
    // Discovery reads every module and ends with the higher index.
    EXPECT_EQ(call("PXEnumCertsDNByIssers", {"CN=ZHLB Test RSA CA"}).result, dnOf("rsa-other"));

    // The lower module fails to open: signing moves on to the next one.
    install(kVendor0Module, R"({"slots":[{"token":null}]})");
    ASSERT_EQ(call("PXDetachedSign", {""}).code, 0);
    // Now the signing certificate comes from vendor 1's module.
    EXPECT_EQ(call("PXGetSignerCertInfo", {"1"}).result, dnOf("rsa-other"));
}

} // namespace
} // namespace zav::test

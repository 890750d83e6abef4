/*
 * Checks makeServerTlsContext against certificates and keys made by the setup script, comparing
 * both the returned context and the exact text it prints to standard output. Two installation sets
 * are built once for the whole suite, so a key from one can be tried against the other's
 * certificate.
 */
#include "host/TlsContext.h"

#include "SetupFixture.h"

#include <fstream>
#include <openssl/ssl.h>

namespace {

class TlsContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The sets must outlive each single test, so they live on the heap until
        // TearDownTestSuite.
        one_ = new InstallationSet(makeInstallationSet("tls-one"));
        two_ = new InstallationSet(makeInstallationSet("tls-two"));
    }
    static void TearDownTestSuite() {
        // Both sets sit in the same per-process parent folder, so removing it clears both.
        std::filesystem::remove_all(one_->dir.parent_path());
        delete one_;
        delete two_;
    }

    // The context, and what was written on standard output meanwhile.
    static std::pair<zav::SslCtxPtr, std::string>
    make(const std::filesystem::path& cert, const std::filesystem::path& key, const std::string& pass) {
        ::testing::internal::CaptureStdout();
        // Capture starts just before the call and ends just after it, so only what
        // makeServerTlsContext prints is returned.
        auto ctx = zav::makeServerTlsContext(cert, key, pass);
        return {std::move(ctx), ::testing::internal::GetCapturedStdout()};
    }

    static InstallationSet* one_;
    static InstallationSet* two_;
};
InstallationSet* TlsContextTest::one_ = nullptr;
InstallationSet* TlsContextTest::two_ = nullptr;

TEST_F(TlsContextTest, TheInstallationsOwnSetOpensQuietlyWithTls12AsTheLowestVersion) {
    const auto [ctx, said] = make(one_->cert(), one_->key(), one_->settings.keyPassphrase);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(said, "");
    EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx.get()), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_verify_mode(ctx.get()), SSL_VERIFY_NONE) << "no client certificates are asked for";
}

TEST_F(TlsContextTest, KeyFailuresAreReportedWithTheirLines) {
    struct Case {
        std::filesystem::path key;
        std::string pass;
        std::string said;
    } cases[] = {
        {one_->key(), "wrong", "PEM_read_bio_PrivateKey err"},
        {one_->key(), "", "PEM_read_bio_PrivateKey err"},
        {one_->dir / "absent.pem", one_->settings.keyPassphrase, "PEM_read_bio_PrivateKey err"},
        {two_->key(), two_->settings.keyPassphrase,
         "SSL_CTX_use_PrivateKey err\n"}, // not this certificate's key
    };
    for (const auto& c : cases) {
        const auto [ctx, said] = make(one_->cert(), c.key, c.pass);
        EXPECT_FALSE(ctx) << c.key;
        // The printed text is compared byte for byte; only the mismatched-key case ends in a
        // newline.
        EXPECT_EQ(said, c.said) << c.key;
    }
}

TEST_F(TlsContextTest, AnUnreadableCertificateFailsWithoutAMessage) {
    const auto garbage = one_->dir / "garbage.pem";
    std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
    const auto [ctx, said] = make(garbage, one_->key(), one_->settings.keyPassphrase);
    EXPECT_FALSE(ctx);
    EXPECT_EQ(said, "");
}

} // namespace

/*
 * Builds the listener's OpenSSL server context from a certificate chain file, an encrypted private
 * key and DH parameters. Small deleter types give each BIO, key and key context a single owner
 * that frees it on every path. makeServerTlsContext moves the context into its result only when
 * every step succeeds; otherwise the context is freed on return. Once a context exists, the error
 * queue is cleared whatever the outcome.
 */
#include "TlsContext.h"

#include <cstdio>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace zav {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Flushes so the message shows at once even when stdout is buffered.
void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

PkeyPtr readEncryptedKey(const std::filesystem::path& keyFile, const std::string& passphrase) {
    BioPtr bio(BIO_new_file(keyFile.c_str(), "r"));
    if (!bio)
        return nullptr;
    // With no callback, OpenSSL takes the last argument as the pass phrase itself: no prompt.
    return PkeyPtr(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(passphrase.c_str())));
}

PkeyPtr dhParametersFrom(const std::filesystem::path& certFile) {
    BioPtr bio(BIO_new_file(certFile.c_str(), "r"));
    if (!bio)
        return nullptr;
    // Takes the first parameters block found in the certificate file; parameters of another kind
    // are discarded.
    PkeyPtr params(PEM_read_bio_Parameters(bio.get(), nullptr));
    if (params && !EVP_PKEY_is_a(params.get(), "DH"))
        params.reset();
    return params;
}

PkeyPtr builtInDhGroup() {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    if (!ctx || EVP_PKEY_paramgen_init(ctx.get()) != 1)
        return nullptr;
    // A writable array because the OpenSSL builder takes a non-const pointer; the size 0 lets
    // OpenSSL take the string's length.
    char group[] = "ffdhe2048";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                                 OSSL_PARAM_construct_end()};
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1 || EVP_PKEY_paramgen(ctx.get(), &key) != 1)
        return nullptr;
    return PkeyPtr(key);
}

bool useDhParameters(SSL_CTX* ctx, const std::filesystem::path& certFile) {
    auto params = dhParametersFrom(certFile);
    if (!params)
        params = builtInDhGroup();
    // set0 takes ownership only on success; on failure `params` still owns the key and frees it.
    if (!params || SSL_CTX_set0_tmp_dh_pkey(ctx, params.get()) != 1)
        return false;
    params.release(); // the context owns it now
    return true;
}

} // namespace

void SslCtxFree::operator()(SSL_CTX* ctx) const {
    SSL_CTX_free(ctx);
}

SslCtxPtr makeServerTlsContext(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
                               const std::string& passphrase) {
    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(ctx.get(), SSL_OP_SINGLE_DH_USE);
    // No client certificate is requested or checked.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);

    SslCtxPtr result;
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) == 1) {
        if (const auto key = readEncryptedKey(keyFile, passphrase); !key) {
            say("PEM_read_bio_PrivateKey err");
        } else if (SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 ||
                   SSL_CTX_check_private_key(ctx.get()) != 1) {
            say("SSL_CTX_use_PrivateKey err\n");
        } else if (useDhParameters(ctx.get(), certFile)) {
            result = std::move(ctx);
        }
    }
    // Leave no failed reads (such as the absent DH block) behind for the next caller of OpenSSL.
    ERR_clear_error();
    return result;
}

} // namespace zav

#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace zav {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const;
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// The listener's TLS server context: TLS 1.2 or later, the certificate and its chain from `certFile`, the
// encrypted key of `keyFile` opened with `passphrase`, DH parameters from `certFile` or a built-in 2048-bit
// group, no client certificates. Nothing when any of it fails; an unreadable key and a key that does not
// fit are reported on standard output.
SslCtxPtr makeServerTlsContext(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
                               const std::string& passphrase);

} // namespace zav

/*
 * Declares a one-use hash over OpenSSL's EVP interface: construct it with a kind, feed bytes with
 * update as often as needed, then call finish once; of does all three.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_md_st EVP_MD;

namespace zav {

enum class DigestKind { Md5, Sha1, Sha256, Sm3 };

// An incremental digest over OpenSSL's EVP interface.
class Digest {
public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    bool update(std::span<const std::uint8_t> bytes);
    std::optional<std::vector<std::uint8_t>> finish();

    static std::optional<std::vector<std::uint8_t>> of(DigestKind kind, std::span<const std::uint8_t> bytes);

private:
    EVP_MD_CTX* ctx_ = nullptr;
    // Cleared by a failed update and by a successful finish.
    bool ok_ = false;
};

} // namespace zav

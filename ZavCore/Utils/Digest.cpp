#include "Digest.h"

#include <algorithm>
#include <openssl/evp.h>

namespace zav {
namespace {

// Large inputs (a mapped file) go in page-sized blocks, each with a prefetch of the block a few pages
// ahead: fed in one call, the digest stalls on every new page of a cold mapping (about 20% of its speed
// here), while the prefetch lets memory catch up during the blocks before it.
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kPrefetchAhead = 8 * kBlock;
constexpr std::size_t kCacheLine = 64;

const EVP_MD* mdFor(DigestKind kind) {
    switch (kind) {
    case DigestKind::Md5:
        return EVP_md5();
    case DigestKind::Sha1:
        return EVP_sha1();
    case DigestKind::Sha256:
        return EVP_sha256();
    case DigestKind::Sm3:
        return EVP_sm3();
    }
    return nullptr;
}

} // namespace

Digest::Digest(DigestKind kind) : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_, mdFor(kind), nullptr) == 1;
}

Digest::~Digest() {
    EVP_MD_CTX_free(ctx_);
}

bool Digest::update(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= kPrefetchAhead) {
        ok_ = ok_ && EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) == 1;
        return ok_;
    }
    for (std::size_t at = 0; ok_ && at < bytes.size(); at += kBlock) {
        const std::size_t ahead = at + kPrefetchAhead;
        for (std::size_t line = ahead; line < std::min(ahead + kBlock, bytes.size()); line += kCacheLine)
            __builtin_prefetch(bytes.data() + line);
        ok_ = EVP_DigestUpdate(ctx_, bytes.data() + at, std::min(kBlock, bytes.size() - at)) == 1;
    }
    return ok_;
}

std::optional<std::vector<std::uint8_t>> Digest::finish() {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, out.data(), &length) != 1)
        return std::nullopt;
    ok_ = false;
    out.resize(length);
    return out;
}

std::optional<std::vector<std::uint8_t>> Digest::of(DigestKind kind, std::span<const std::uint8_t> bytes) {
    Digest digest(kind);
    digest.update(bytes);
    return digest.finish();
}

} // namespace zav

#include "Digest.h"

#include "ReadAhead.h"

#include <algorithm>
#include <openssl/evp.h>

namespace zav {
namespace {

// Large inputs (a mapped file) go in blocks with the bytes read ahead of the digest: fed in one call, the
// digest stalls on every new page of the mapping and runs at about two thirds of its in-memory speed.
constexpr std::size_t kLargeInput = 4 * ReadAhead::kBlock;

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
    if (bytes.size() < kLargeInput) {
        ok_ = ok_ && EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) == 1;
        return ok_;
    }
    ReadAhead ahead(bytes);
    for (std::size_t at = 0; ok_ && at < bytes.size(); at += ReadAhead::kBlock) {
        ahead.readUpTo(at);
        ok_ = EVP_DigestUpdate(ctx_, bytes.data() + at, std::min(ReadAhead::kBlock, bytes.size() - at)) == 1;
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

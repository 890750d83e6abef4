#include "Utils/Digest.h"

#include "Utils/Base64.h"
#include "Utils/HexText.h"
#include "Utils/ReadAhead.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(Digest, KnownAnswersOfAbc) {
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    struct Case {
        DigestKind kind;
        const char* base64;
    };
    const Case cases[] = {
        {DigestKind::Sha1, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},
        {DigestKind::Sm3, "Zsfw9GLu7dnR8tRr3BDk4kFnxIdc8veiKX2gK49LqOA="},
        {DigestKind::Md5, "kAFQmDzST7DWlj99KOF/cg=="},
        {DigestKind::Sha256, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
    };
    for (const auto& c : cases) {
        const auto digest = Digest::of(c.kind, abc);
        ASSERT_TRUE(digest);
        EXPECT_EQ(base64Encode(*digest), c.base64);
    }
}

TEST(Digest, IncrementalEqualsWhole) {
    std::vector<std::uint8_t> data(5000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    Digest d(DigestKind::Sm3);
    for (std::size_t i = 0; i < data.size(); i += 1024)
        d.update(std::span(data).subspan(i, std::min<std::size_t>(1024, data.size() - i)));
    EXPECT_EQ(d.finish(), Digest::of(DigestKind::Sm3, data));
}

// A large input is fed to OpenSSL in blocks; the FIPS 180-2 vector of one million "a" checks the seams.
TEST(Digest, MillionAKnownAnswer) {
    const std::vector<std::uint8_t> data(1000000, 'a');
    const auto digest = Digest::of(DigestKind::Sha256, data);
    ASSERT_TRUE(digest);
    EXPECT_EQ(hexLower(*digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// A reader that stops early (a failed digest) must not leave the helper running or waiting.
TEST(ReadAhead, StopsWhenTheReaderStopsEarly) {
    const std::vector<std::uint8_t> data(8 << 20, 1);
    ReadAhead ahead(data);
    ahead.readUpTo(ReadAhead::kBlock);
}

} // namespace
} // namespace zav

/*
 * Checks encodeOidArcs against known content octets, and its refusal of negative arcs in any
 * position and of content longer than 32 bytes.
 */
#include "encoding/OidArcs.h"

#include <gtest/gtest.h>
#include <vector>

namespace zav {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(EncodeOidArcs, ContentOctets) {
    struct Case {
        std::vector<std::int64_t> arcs;
        Bytes expected;
    };
    // The first two arcs share one group worth 40 × first + second, e.g. 2 × 40 + 5 = 85 = 0x55;
    // later arcs use base-128 groups with the high bit set on all but the last, so 840 = 6 × 128 +
    // 72 gives 0x86 0x48.
    const Case cases[] = {
        {{2, 5, 29, 15}, {0x55, 0x1D, 0x0F}},
        {{1, 2, 840, 113549}, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D}},
        {{1, 2, 156, 10197, 1, 501}, {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75}},
        {{1, 3, 0}, {0x2B, 0x00}},
        {{0}, {0x00}},           // a single arc: the second counts as 0
        {{2, 48}, {0x81, 0x00}}, // first group past one byte
    };
    for (const Case& c : cases) {
        const auto out = encodeOidArcs(c.arcs);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, c.expected);
    }
}

TEST(EncodeOidArcs, RefusesNegativeArcsAndLongContent) {
    EXPECT_FALSE(encodeOidArcs(std::vector<std::int64_t>{1, 2, -5}));
    EXPECT_FALSE(encodeOidArcs(std::vector<std::int64_t>{-1, 2}));
    std::vector<std::int64_t> longOid{1, 2};
    longOid.insert(longOid.end(), 31, 1); // 32 bytes: the limit
    EXPECT_TRUE(encodeOidArcs(longOid));
    // One more single-byte arc makes 33 content bytes, one past the limit.
    longOid.push_back(1);
    EXPECT_FALSE(encodeOidArcs(longOid));
}

} // namespace
} // namespace zav

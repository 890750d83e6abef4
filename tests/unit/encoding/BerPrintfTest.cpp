/*
 * BerPrintf appends DER elements to a BerBuffer as a format string directs, taking arguments in
 * order, and returns the bytes produced by that call or -1. A BerBuffer keeps open elements and a
 * pending tag between calls, so one element can be built over several calls, and bytes() stays
 * empty while an element is open. The tests walk the format letters, cross-call nesting, long
 * lengths and growth, pending tags, failures, the runtime BerPrintfArgs path and the compile-time
 * format check.
 */
#include "encoding/BerPrintf.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zav {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const BerBuffer& buffer) {
    return {buffer.bytes().begin(), buffer.bytes().end()};
}

// Encodes as 06 09 2A 86 48 86 F7 0D 01 01 01: the arcs 1 and 2 share the byte 40*1+2, and 840 and
// 113549 need base-128 continuation bytes.
constexpr std::int64_t kRsaEncryption[] = {1, 2, 840, 113549, 1, 1, 1};

TEST(BerPrintf, PrimitiveElements) {
    struct Case {
        const char* name;
        std::int32_t (*encode)(BerBuffer&);
        Bytes expected;
    };
    static const std::uint8_t abcd[] = {0xAB, 0xCD};
    // Integers take the fewest two's-complement bytes, so 128 needs a leading 00 and -129 becomes
    // FF 7F; b writes FF for any nonzero value. P, a, M, 6, U and m pick the string tags 0x13,
    // 0x16, 0x14, 0x14, 0x1C and 0x1E.
    const Case cases[] = {
        {"i 1", [](BerBuffer& b) { return BerPrintf(b, "i", 1); }, {0x02, 0x01, 0x01}},
        {"i 0", [](BerBuffer& b) { return BerPrintf(b, "i", 0); }, {0x02, 0x01, 0x00}},
        {"i 127", [](BerBuffer& b) { return BerPrintf(b, "i", 127); }, {0x02, 0x01, 0x7F}},
        {"i 128", [](BerBuffer& b) { return BerPrintf(b, "i", 128); }, {0x02, 0x02, 0x00, 0x80}},
        {"i -1", [](BerBuffer& b) { return BerPrintf(b, "i", -1); }, {0x02, 0x01, 0xFF}},
        {"i -128", [](BerBuffer& b) { return BerPrintf(b, "i", -128); }, {0x02, 0x01, 0x80}},
        {"i -129", [](BerBuffer& b) { return BerPrintf(b, "i", -129); }, {0x02, 0x02, 0xFF, 0x7F}},
        {"e 3", [](BerBuffer& b) { return BerPrintf(b, "e", 3); }, {0x0A, 0x01, 0x03}},
        {"b 5", [](BerBuffer& b) { return BerPrintf(b, "b", 5); }, {0x01, 0x01, 0xFF}},
        {"b 0", [](BerBuffer& b) { return BerPrintf(b, "b", 0); }, {0x01, 0x01, 0x00}},
        {"n", [](BerBuffer& b) { return BerPrintf(b, "n"); }, {0x05, 0x00}},
        {"o", [](BerBuffer& b) { return BerPrintf(b, "o", "xyz", 3); }, {0x04, 0x03, 'x', 'y', 'z'}},
        {"P a M 6 U m",
         [](BerBuffer& b) { return BerPrintf(b, "PaM6Um", "A", 1, "B", 1, "C", 1, "D", 1, "E", 1, "F", 1); },
         {0x13, 1, 'A', 0x16, 1, 'B', 0x14, 1, 'C', 0x14, 1, 'D', 0x1C, 1, 'E', 0x1E, 1, 'F'}},
        {"u g",
         [](BerBuffer& b) { return BerPrintf(b, "ug", "9912Z", std::string("20500Z")); },
         {0x17, 5, '9', '9', '1', '2', 'Z', 0x18, 6, '2', '0', '5', '0', '0', 'Z'}},
        {"B 12 bits",
         [](BerBuffer& b) { return BerPrintf(b, "B", abcd, 12); },
         {0x03, 0x03, 0x04, 0xAB, 0xC0}},
        {"B 0 bits", [](BerBuffer& b) { return BerPrintf(b, "B", abcd, 0); }, {0x03, 0x01, 0x00}},
        {"I 00FF", [](BerBuffer& b) { return BerPrintf(b, "I", "00FF", 4); }, {0x02, 0x02, 0x00, 0xFF}},
        {"I FF", [](BerBuffer& b) { return BerPrintf(b, "I", "FF", 2); }, {0x02, 0x01, 0xFF}},
        {"I ABC", [](BerBuffer& b) { return BerPrintf(b, "I", "ABC", 3); }, {0x02, 0x02, 0x0A, 0xBC}},
        {"I lower",
         [](BerBuffer& b) { return BerPrintf(b, "I", std::string("0abc")); },
         {0x02, 0x02, 0x0A, 0xBC}},
        {"I empty", [](BerBuffer& b) { return BerPrintf(b, "I", "", 0); }, {0x02, 0x00}},
        {"A", [](BerBuffer& b) { return BerPrintf(b, "A", abcd, 2); }, {0xAB, 0xCD}},
        {"{On}",
         [](BerBuffer& b) { return BerPrintf(b, "{On}", kRsaEncryption, 7); },
         {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00}},
        {"t 5 then i",
         [](BerBuffer& b) { return BerPrintf(b, "tii", 5, 1, 1); },
         {0x05, 0x01, 0x01, 0x02, 0x01, 0x01}},
        {"T 0 0x80 then o",
         [](BerBuffer& b) { return BerPrintf(b, "To", 0, 0x80, "abc", 3); },
         {0x80, 0x03, 'a', 'b', 'c'}},
        {"tag 31", [](BerBuffer& b) { return BerPrintf(b, "tn", 31); }, {0x1F, 0x1F, 0x00}},
        {"tag 200", [](BerBuffer& b) { return BerPrintf(b, "tn", 200); }, {0x1F, 0x81, 0x48, 0x00}},
        {"T [3] constructed by )",
         [](BerBuffer& b) { return BerPrintf(b, "T{n)", 3, 0x80); },
         {0xA3, 0x02, 0x05, 0x00}},
        {"( keeps its tag",
         [](BerBuffer& b) { return BerPrintf(b, "t(n}", 9, 2); },
         {0x22, 0x02, 0x05, 0x00}},
    };
    for (const Case& c : cases) {
        BerBuffer buffer;
        // t gives only the next element a new tag number and T also a class byte, so in tii the
        // second INTEGER keeps 02; numbers from 31 up take the high-tag form, 200 = 1*128 + 72
        // giving 1F 81 48.
        const std::int32_t count = c.encode(buffer);
        // T{n) gives A3, context-specific and constructed with the number 3, while ( with 2 closed
        // by } gives 22, so the pending 9 from t reaches neither the ( nor the NULL.
        EXPECT_EQ(bytesOf(buffer), c.expected) << c.name;
        EXPECT_EQ(count, static_cast<std::int32_t>(c.expected.size())) << c.name;
    }
}

TEST(BerPrintf, ElementsOpenedInOneCallCloseInAnother) {
    BerBuffer buffer;
    // 3 counts only the INTEGER; the SET and SEQUENCE headers are written when they close, which
    // is why the buffer still looks empty and the next call returns 4 for the two headers.
    EXPECT_EQ(BerPrintf(buffer, "[{i", 1), 3);
    EXPECT_TRUE(buffer.bytes().empty());
    EXPECT_EQ(BerPrintf(buffer, "}]"), 4);
    EXPECT_EQ(bytesOf(buffer), (Bytes{0x31, 0x05, 0x30, 0x03, 0x02, 0x01, 0x01}));
}

TEST(BerPrintf, SplicesUnderContextTag) {
    Bytes cert(300);
    cert[0] = 0x30;
    cert[299] = 0x7E;
    BerBuffer buffer;
    // ( with 0 opens a [0] constructed element; 300 content bytes need the length 82 01 2C, so
    // header and content total 304.
    EXPECT_EQ(BerPrintf(buffer, "(A)", 0, cert), 304);
    const Bytes out = bytesOf(buffer);
    ASSERT_EQ(out.size(), 304u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0xA0, 0x82, 0x01, 0x2C}));
    EXPECT_EQ(Bytes(out.begin() + 4, out.end()), cert);
}

TEST(BerPrintf, LongLengthsAndGrowth) {
    for (const std::size_t size : {std::size_t{200}, std::size_t{70000}}) {
        const Bytes content(size, 0x5A);
        BerBuffer buffer;
        // 200 fits one length byte after 81, while 70000 = 0x011170 needs three after 83; capacity
        // grows in whole kGrowStep steps.
        ASSERT_EQ(BerPrintf(buffer, "{A}", content), static_cast<std::int32_t>(size) + (size < 256 ? 3 : 5));
        const Bytes out = bytesOf(buffer);
        const Bytes header = size == 200 ? Bytes{0x30, 0x81, 0xC8} : Bytes{0x30, 0x83, 0x01, 0x11, 0x70};
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
        EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(header.size()), out.end()), content);
        EXPECT_EQ(buffer.capacity() % BerBuffer::kGrowStep, 0u);
    }
}

TEST(BerPrintf, NestedElementsMoveTheirContentDown) {
    // Three levels with a large middle: every header lands where its gap was.
    const Bytes big(1000, 0x11);
    BerBuffer buffer;
    // The NULL under [4] is 4 bytes, so the middle SEQUENCE holds 1004 = 0x3EC and is 1008 long;
    // the outer holds 3 + 1008 + 3 = 1014 = 0x3F6. Each header is sized only when its element
    // closes, so content already written is moved to make room.
    ASSERT_GT(BerPrintf(buffer, "{i{A(n)}b}", 7, big, 4, 1), 0);
    const Bytes out = bytesOf(buffer);
    Bytes expected{0x30, 0x82, 0x03, 0xF6, 0x02, 0x01, 0x07, 0x30, 0x82, 0x03, 0xEC};
    expected.insert(expected.end(), big.begin(), big.end());
    expected.insert(expected.end(), {0xA4, 0x02, 0x05, 0x00, 0x01, 0x01, 0xFF});
    EXPECT_EQ(out, expected);
}

TEST(BerPrintf, PendingTagLastsUntilTheNextElementAcrossCalls) {
    BerBuffer buffer;
    // T alone writes nothing and returns 0; its tag waits in the buffer.
    EXPECT_EQ(BerPrintf(buffer, "T", 1, 0x80), 0);
    EXPECT_EQ(buffer.pendingTag(), 1);
    // The class byte is not carried over, the tag number is.
    EXPECT_EQ(BerPrintf(buffer, "ii", 1, 1), 6);
    EXPECT_EQ(bytesOf(buffer), (Bytes{0x01, 0x01, 0x01, 0x02, 0x01, 0x01}));
    // Only the first INTEGER took tag 1; the pending tag is then cleared to -1.
    EXPECT_EQ(buffer.pendingTag(), -1);
}

TEST(BerPrintf, SignedDataFormatsTakeTheirNaturalArguments) {
    static const std::int64_t sha256[] = {2, 16, 840, 1, 101, 3, 4, 2, 1};
    const std::array<std::int64_t, 7> idData{1, 2, 840, 113549, 1, 7, 1};
    const Bytes issuer{0x31, 0x00};
    const Bytes serial{0x02, 0x01, 0x05};
    const Bytes signature{0xAA, 0xBB};

    BerBuffer digests;
    EXPECT_EQ(BerPrintf(digests, "[{On}]", sha256, 9), 17);
    EXPECT_EQ(bytesOf(digests), (Bytes{0x31, 0x0F, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                                       0x04, 0x02, 0x01, 0x05, 0x00}));

    BerBuffer signer;
    EXPECT_EQ(BerPrintf(signer, "[{i", 1), 3);
    // 2 + 2 + 2 + 3: outer and inner SEQUENCE headers, the two-byte issuer inside the inner one,
    // and the three-byte serial after it.
    EXPECT_EQ(BerPrintf(signer, "{{A}A}", issuer, serial), 2 + 2 + 2 + 3);
    EXPECT_EQ(BerPrintf(signer, "{On}", sha256, 9), 15);
    // 4 for the OCTET STRING, then 2 each as the SEQUENCE and SET opened in the first call close.
    EXPECT_EQ(BerPrintf(signer, "o}]", signature.data(), signature.size()), 4 + 2 + 2);
    EXPECT_EQ(signer.openElements(), 0u);
    EXPECT_EQ(bytesOf(signer).size(), 2u + 2 + 3 + 9 + 15 + 4);

    BerBuffer content;
    // A std::array of arcs and the spans from bytes() go in as whole arguments, with no separate
    // length.
    EXPECT_GT(BerPrintf(content, "{O(o)}", idData, 0, "hi", 2), 0);
    BerBuffer info;
    EXPECT_GT(BerPrintf(info, "{O({AAAAA})}", idData, 0, digests.bytes(), content.bytes(), issuer, serial,
                        signer.bytes()),
              0);
    EXPECT_EQ(info.bytes()[0], 0x30);

    BerBuffer sm2;
    const std::string r = "009A", s = "0012";
    EXPECT_EQ(BerPrintf(sm2, "{II}", r, s.c_str(), s.size()), 10);
    EXPECT_EQ(bytesOf(sm2), (Bytes{0x30, 0x08, 0x02, 0x02, 0x00, 0x9A, 0x02, 0x02, 0x00, 0x12}));
}

TEST(BerPrintf, EmptyFormatProducesNothing) {
    BerBuffer buffer;
    EXPECT_EQ(BerPrintf(buffer, ""), 0);
    EXPECT_TRUE(buffer.bytes().empty());
}

TEST(BerPrintf, Failures) {
    std::vector<std::int64_t> arcs(51, 1);
    arcs[0] = 1;
    static const std::int64_t threeFirst[] = {3, 1, 1};
    static const std::int64_t fortySecond[] = {1, 40, 1};
    static const std::int64_t negativeLater[] = {1, 2, -3};
    struct Case {
        const char* name;
        std::int32_t (*encode)(BerBuffer&, const std::vector<std::int64_t>&);
    };
    const Case cases[] = {
        {"I 0G", [](BerBuffer& b, const auto&) { return BerPrintf(b, "I", "0G", 2); }},
        {"I length differs", [](BerBuffer& b, const auto&) { return BerPrintf(b, "I", "00FF", 3); }},
        {"I over 128 bytes",
         [](BerBuffer& b, const auto&) { return BerPrintf(b, "I", std::string(258, 'A')); }},
        {"O one arc", [](BerBuffer& b, const auto& a) { return BerPrintf(b, "O", a.data(), 1); }},
        {"O 51 arcs", [](BerBuffer& b, const auto& a) { return BerPrintf(b, "O", std::span(a)); }},
        {"O first arc 3", [](BerBuffer& b, const auto&) { return BerPrintf(b, "O", threeFirst, 3); }},
        {"O second arc 40", [](BerBuffer& b, const auto&) { return BerPrintf(b, "O", fortySecond, 3); }},
        {"O negative arc", [](BerBuffer& b, const auto&) { return BerPrintf(b, "O", negativeLater, 3); }},
        {"close with nothing open", [](BerBuffer& b, const auto&) { return BerPrintf(b, "}"); }},
        {"( with -1", [](BerBuffer& b, const auto&) { return BerPrintf(b, "(", -1); }},
        {"negative pending tag", [](BerBuffer& b, const auto&) { return BerPrintf(b, "tn", -5); }},
        {"negative length", [](BerBuffer& b, const auto&) { return BerPrintf(b, "o", "ab", -1); }},
        {"negative bit count", [](BerBuffer& b, const auto&) { return BerPrintf(b, "B", "ab", -1); }},
        {"null bytes",
         [](BerBuffer& b, const auto&) {
             const std::uint8_t* none = nullptr;
             return BerPrintf(b, "o", none, 4);
         }},
    };
    for (const Case& c : cases) {
        BerBuffer buffer;
        EXPECT_EQ(c.encode(buffer, arcs), -1) << c.name;
    }
}

TEST(BerPrintf, FailureKeepsWhatWasWritten) {
    BerBuffer buffer;
    // The INTEGER written before the unmatched } stays in the buffer.
    EXPECT_EQ(BerPrintf(buffer, "i}", 1), -1);
    EXPECT_EQ(bytesOf(buffer), (Bytes{0x02, 0x01, 0x01}));
    // An element opened before the failure stays open for the caller.
    EXPECT_EQ(BerPrintf(buffer, "{I", "0X", 2), -1);
    EXPECT_EQ(buffer.openElements(), 1u);
}

TEST(BerPrintfArgs, RuntimeFormatsAreChecked) {
    BerBuffer buffer;
    const BerArg one = makeBerArg(1);
    // An unknown letter is caught at run time on this path rather than at compile time.
    EXPECT_EQ(BerPrintfArgs(buffer, "x", {}), -1);
    EXPECT_EQ(BerPrintfArgs(buffer, "o", std::span(&one, 1)), -1); // an integer is no byte pair
    EXPECT_EQ(BerPrintfArgs(buffer, "i", {}), -1);                 // missing argument
    EXPECT_EQ(BerPrintfArgs(buffer, "i", std::span(&one, 1)), 3);
}

// The compile-time check, seen from outside: these formats and arguments must not fit.
static_assert(!berFormatMatches("i", std::array{BerArgKind::Integer}));
static_assert(!berFormatMatches("o", std::array{BerArgKind::BytePtr}));
static_assert(!berFormatMatches("n", std::array{BerArgKind::Int32}));
static_assert(!berFormatMatches("q", std::array<BerArgKind, 0>{}));
static_assert(berFormatMatches("{II}",
                               std::array{BerArgKind::CharPtr, BerArgKind::Integer, BerArgKind::Text}));
// Argument kinds follow the type: these integer types are Integer, a byte vector is ByteSpan and a
// fixed array of int64_t is ArcSpan.
static_assert(berArgKind<std::int64_t>() == BerArgKind::Integer);
static_assert(berArgKind<std::uint32_t>() == BerArgKind::Integer);
static_assert(berArgKind<std::vector<std::uint8_t>>() == BerArgKind::ByteSpan);
static_assert(berArgKind<std::array<std::int64_t, 7>>() == BerArgKind::ArcSpan);

} // namespace
} // namespace zav

/*
 * Exercises the two list builders of Cert: transformKeyCertList cuts one packed buffer by
 * consecutive lengths, transformCertList reads one buffer per entry, and both pair entry i with
 * key record i. keysWithIds makes key records whose ids are the given strings, and idOf reads a
 * record's key id back as text.
 */
#include "Fixtures.h"
#include "cert/Cert.h"

#include <cstring>
#include <gtest/gtest.h>

namespace zav {
namespace {

// The id is copied without a terminator and must fit the record's id array; handles run 100, 101
// and so on.
std::vector<private_key> keysWithIds(std::initializer_list<const char*> ids) {
    std::vector<private_key> keys(ids.size());
    std::size_t i = 0;
    for (const char* id : ids) {
        std::memcpy(keys[i].id, id, std::strlen(id));
        keys[i].idLen = std::strlen(id);
        keys[i].handle = 100 + i;
        ++i;
    }
    return keys;
}

std::string idOf(const Cert& cert) {
    return {reinterpret_cast<const char*>(cert.keyId()), static_cast<std::size_t>(cert.keyIdLen())};
}

TEST(CertList, PackedCertificatesPairWithKeyRecordsInOrder) {
    const auto a = fixtures::der("rsa-sha256");
    const auto b = fixtures::der("sm2");
    std::vector<std::uint8_t> packed = a;
    const std::vector<std::uint8_t> garbage{0x04, 0x02, 0xAA, 0xBB};
    packed.insert(packed.end(), garbage.begin(), garbage.end());
    packed.insert(packed.end(), b.begin(), b.end());
    // The lengths cut the packed buffer in order: the first a.size() bytes are entry 0, the four
    // garbage bytes entry 1, the rest entry 2.
    const std::uint64_t lengths[] = {a.size(), garbage.size(), b.size()};
    const auto keys = keysWithIds({"K0", "K1", "K2"});

    const auto list = Cert::transformKeyCertList(packed.data(), 3, lengths, keys.data());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->dn(), "CN=Zhang San,OU=Individual,O=Bank,C=CN");
    EXPECT_EQ(idOf(*list[0]), "K0");
    // The undecodable one keeps its place, so the next still pairs with its own key.
    EXPECT_TRUE(list[1]->dn().empty());
    EXPECT_EQ(list[1]->keyUsage(), 1);
    EXPECT_EQ(idOf(*list[1]), "K1");
    EXPECT_EQ(list[2]->dn(), "CN=张三,O=银行,C=CN");
    EXPECT_EQ(idOf(*list[2]), "K2");
    // Key K2 carried handle 102, yet the record's handle stays 0: only the id comes across from
    // the key record.
    EXPECT_EQ(list[2]->keyHandle(), 0u);
}

TEST(CertList, NoCertificates) {
    const std::uint64_t lengths[] = {0};
    EXPECT_TRUE(Cert::transformKeyCertList(nullptr, 0, lengths, nullptr).empty());
    // A negative count, like a zero one, yields an empty list.
    EXPECT_TRUE(Cert::transformKeyCertList(std::span<const std::uint8_t>(), -1, {}, {}).empty());
    EXPECT_TRUE(Cert::transformCertList(nullptr, 0, nullptr, nullptr).empty());
}

TEST(CertList, LengthsPastTheBufferNeverReadOutside) {
    const auto a = fixtures::der("rsa-sha1");
    // Once the second length runs past the end, the third entry starts outside the buffer too, and
    // both come back with empty DER rather than partial bytes.
    const std::uint64_t lengths[] = {a.size(), 5000, a.size()};
    const auto list = Cert::transformKeyCertList(std::span<const std::uint8_t>(a), 3, lengths, {});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[0]->dn().empty());
    EXPECT_TRUE(list[1]->derData().empty());
    EXPECT_TRUE(list[2]->derData().empty());
}

TEST(CertList, SeparateBuffersUseTheirLengths) {
    auto a = fixtures::der("comma");
    const std::size_t realSize = a.size();
    a.resize(8192, 0); // a fixed working area, filled in part
    const std::vector<std::vector<std::uint8_t>> buffers{a, fixtures::der("bmp")};
    // Each entry's own length decides how much of its buffer is used, so the first ignores its
    // zero padding, and the second still decodes although its length claims more than its buffer
    // holds.
    const std::uint64_t lengths[] = {realSize, 1u << 20}; // the second claims more than it holds
    auto keys = keysWithIds({"one", "two"});
    keys[1].idLen = (std::uint64_t{1} << 32) | 3; // only the low 32 bits count

    const auto list = Cert::transformCertList(buffers.data(), 2, lengths, keys.data());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->derData().size(), realSize);
    EXPECT_EQ(list[0]->dn(), "CN=Zhao Liu,O=Bank, Ltd.,C=CN");
    EXPECT_EQ(idOf(*list[0]), "one");
    EXPECT_EQ(list[1]->dn(), "CN=王五,C=CN");
    EXPECT_EQ(idOf(*list[1]), "two");

    // An id length beyond the record's id array is clamped to 128.
    keys[0].idLen = 4096; // more than the record holds
    const auto clamped = Cert::transformCertList(buffers.data(), 1, lengths, keys.data());
    EXPECT_EQ(clamped[0]->keyIdLen(), 128);
}

} // namespace
} // namespace zav

/*
 * Tests the certificate and key searches against softtoken, a PKCS#11 module driven by a JSON
 * configuration. Each test writes a slot through openWith or useConfig and opens the module. It
 * then calls findCertsPacked, findCertsSeparate, loginAndFindKeys or countPrivateKeys and checks
 * the DER bytes, lengths and identifiers that come back. A "faults" entry in the configuration
 * makes a named PKCS#11 call fail with a given code, and captured stdout checks what the searches
 * print. Two tables cover slots with no certificates or eleven of them, and values or areas beyond
 * the searches' limits.
 */
#include "token/ObjectSearch.h"

#include "TokenTestSupport.h"

#include <array>
#include <cstring>
#include <iterator>
#include <openssl/pem.h>
#include <vector>

namespace zav::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
Bytes readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Re-encodes a PEM certificate fixture as DER, the form the searches copy out. i2d_X509 allocates
// its output, which is copied and then released with OPENSSL_free.
Bytes derOf(std::string_view pem) {
    std::unique_ptr<FILE, decltype(&fclose)> f(fopen(fixture(pem).c_str(), "r"), &fclose);
    X509* cert = PEM_read_X509(f.get(), nullptr, nullptr, nullptr);
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    Bytes der(out, out + n);
    OPENSSL_free(out);
    X509_free(cert);
    return der;
}

// Takes only the first idLen bytes of the fixed identifier array, so unused trailing bytes never
// enter a comparison.
Bytes idOf(const private_key& record) {
    return Bytes(record.id, record.id + record.idLen);
}

// Builds the hex text of an identifier of length bytes, each equal to fill. For example, hexId(2,
// 0xAB) gives "ABAB" and hexId(1, 7) gives "07".
std::string hexId(std::size_t length, std::uint8_t fill) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < length; ++i)
        s += std::string{digits[fill >> 4], digits[fill & 15]};
    return s;
}

// Adds a one-slot setup and output arrays with room for ten results. The records start zeroed, so
// a test can see which fields a search writes.
class ObjectSearch : public SoftTokenTest {
protected:
    // The slot's serial is OBJECTS; extra is spliced into the configuration for fault and login
    // settings.
    void openWith(std::initializer_list<std::string> objects, std::string_view extra = {}) {
        useConfig(softtokenConfig({softtokenSlot("OBJECTS", objects)}, extra));
        ASSERT_EQ(open(), 0);
    }
    std::array<std::uint64_t, 10> lengths{};
    std::array<private_key, 10> records{};
};

TEST_F(ObjectSearch, PackedPutsCertificatesEndToEndWithTheirIdentifiers) {
    openWith({certObject("01", "rsa.pem", "rsa.key"), certObject("0203", "sm2.pem")});
    // Handles are preset to 77 so the last check can show that the certificate search leaves them
    // unwritten.
    records[0].handle = records[1].handle = 77;
    std::vector<unsigned char> area(40960);
    // The packed variant writes every certificate into one area and returns how many it found.
    ASSERT_EQ(findCertsPacked(area.data(), area.size(), lengths.data(), records.data()), 2);
    const Bytes rsa = readBytes(fixture("rsa.der"));
    const Bytes sm2 = derOf("sm2.pem");
    ASSERT_EQ(lengths[0], rsa.size());
    ASSERT_EQ(lengths[1], sm2.size());
    EXPECT_TRUE(std::equal(rsa.begin(), rsa.end(), area.begin()));
    // The second certificate starts exactly where the first ends, so packed offsets are the
    // running sum of the lengths, with no padding.
    EXPECT_TRUE(std::equal(sm2.begin(), sm2.end(), area.begin() + static_cast<std::ptrdiff_t>(rsa.size())));
    EXPECT_EQ(idOf(records[0]), Bytes{0x01});
    EXPECT_EQ(idOf(records[1]), (Bytes{0x02, 0x03}));
    EXPECT_EQ(records[0].handle, 77u); // certificate searches leave handles alone
}

TEST_F(ObjectSearch, SeparateGivesOneExactBufferPerCertificate) {
    // The second object has an empty identifier; it is still found and recorded with idLen 0.
    openWith({certObject("01", "rsa.pem"), certObject("", "rsa2.pem")});
    CertBuffers certs;
    ASSERT_EQ(findCertsSeparate(&certs, lengths.data(), records.data()), 2);
    EXPECT_EQ(certs[0], readBytes(fixture("rsa.der")));
    EXPECT_EQ(certs[1], derOf("rsa2.pem"));
    EXPECT_EQ(lengths[1], certs[1].size());
    EXPECT_EQ(records[1].idLen, 0u); // an empty CKA_ID
    // Only indices 0 and 1 were filled, so index 2 stays empty.
    EXPECT_TRUE(certs[2].empty());
}

TEST_F(ObjectSearch, NullOutputOnlyCounts) {
    openWith({certObject("01", "rsa.pem"), certObject("02", "sm2.pem"), keyObject("01", "rsa.key")});
    // With no output area the search only counts. The key object is not counted, and lengths stays
    // untouched, as the last check shows.
    EXPECT_EQ(findCertsPacked(nullptr, 0, lengths.data(), records.data()), 2);
    // The separate variant also just counts when every output pointer is null.
    EXPECT_EQ(findCertsSeparate(nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(lengths[0], 0u);
}

TEST_F(ObjectSearch, TenCertificatesAreReadInTheModulesOrder) {
    // Ten copies of rsa.pem with identifiers 00 to 09, so only the identifiers reveal the order.
    useConfig([] {
        std::string slot = "{\"token\":{\"serial\":\"TEN\",\"objects\":[";
        for (int i = 0; i < 10; ++i)
            slot += (i ? "," : "") + certObject(hexId(1, static_cast<std::uint8_t>(i)), "rsa.pem");
        return "{\"slots\":[" + slot + "]}}]}";
    }());
    ASSERT_EQ(open(), 0);
    CertBuffers certs;
    ASSERT_EQ(findCertsSeparate(&certs, lengths.data(), records.data()), 10);
    // Record i carries identifier i, so results follow the order in which the module returns
    // objects.
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(idOf(records[i]), Bytes{static_cast<std::uint8_t>(i)});
}

// One row per slot contents: the number of certificates, and the exact line the search prints when
// that number is out of range.
struct EmptyCase {
    const char* name;
    int certificates;
    std::string printed;
};

class ObjectSearchCount : public ObjectSearch, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(ObjectSearchCount, NoneOrTooManyReadsNothing) {
    std::string slot = "{\"token\":{\"serial\":\"MANY\",\"objects\":[";
    for (int i = 0; i < GetParam().certificates; ++i)
        slot += (i ? "," : "") + certObject("01", "rsa.pem");
    // A key object always follows the certificates. With zero certificates the list would start
    // with a comma, so it is rebuilt to hold the key alone.
    slot += "," + keyObject("01", "rsa.key");
    if (GetParam().certificates == 0)
        slot = "{\"token\":{\"serial\":\"MANY\",\"objects\":[" + keyObject("01", "rsa.key");
    useConfig("{\"slots\":[" + slot + "]}}]}");
    ASSERT_EQ(open(), 0);
    std::vector<unsigned char> area(40960);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(findCertsPacked(area.data(), area.size(), lengths.data(), records.data()), 0);
    // The printed line carries the count the module reported, 0 or 11.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(lengths[0], 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ObjectSearchCount,
    ::testing::Values(EmptyCase{"None", 0, "C_FindObjects,1 != ulRetCount,ulRetCount = 0"},
                      EmptyCase{"Eleven", 11, "C_FindObjects,1 != ulRetCount,ulRetCount = 11"}),
    caseName);

TEST_F(ObjectSearch, FailingFindIsReportedAndReadsNothing) {
    // C_FindObjects fails with 0x30; the search prints that code as eight hex digits and returns
    // no certificates.
    openWith({certObject("01", "rsa.pem")}, R"("faults":{"C_FindObjects":"0x30"})");
    std::vector<unsigned char> area(40960);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(findCertsPacked(area.data(), area.size(), lengths.data(), records.data()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "call C_FindObjects failed,error code:00000030");
}

TEST_F(ObjectSearch, FailingAttributeReadGivesZeroAndEndsTheSearch) {
    openWith({certObject("01", "rsa.pem")}, R"("faults":{"C_GetAttributeValue":"0x30"})");
    CertBuffers certs;
    // A failed read of the certificate's value makes the whole search return zero, not the one
    // object it found.
    EXPECT_EQ(findCertsSeparate(&certs, lengths.data(), records.data()), 0);
    // The search was ended, so a new one can start on the session.
    EXPECT_EQ(findCertsSeparate(nullptr, nullptr, nullptr), 1);
}

// Values the working areas cannot hold are never copied: the search reports none.
struct OversizeCase {
    // object is the second softtoken object, after rsa.pem; area is the size declared to the
    // packed search.
    const char* name;
    std::string object;
    std::size_t area;
};

class ObjectSearchLimits : public ObjectSearch, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(ObjectSearchLimits, OversizedValuesReadNothing) {
    openWith({certObject("01", "rsa.pem"), GetParam().object});
    // Guard bytes filled with 0xEE sit past the declared area and catch any write beyond the size
    // passed in.
    constexpr std::size_t kGuard = 64;
    std::vector<unsigned char> area(GetParam().area + kGuard, 0xEE);
    EXPECT_EQ(findCertsPacked(area.data(), GetParam().area, lengths.data(), records.data()), 0);
    EXPECT_TRUE(std::all_of(area.end() - kGuard, area.end(), [](unsigned char c) { return c == 0xEE; }));
    CertBuffers certs;
    // The separate variant has its own buffers. So only the 1200-byte row still finds both
    // certificates, while the oversized value and the oversized identifier stop either variant.
    EXPECT_EQ(findCertsSeparate(&certs, lengths.data(), records.data()), GetParam().area < 40960 ? 2 : 0);
}

// The rows are a raw value file larger than 8192 bytes, a 200-byte identifier against the 128-byte
// limit, and a 1200-byte area for rsa.pem followed by rsa2.pem.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectSearchLimits,
    ::testing::Values(
        OversizeCase{"ValueAbove8192",
                     "{\"id\":\"02\",\"raw\":true,\"cert\":\"" + fixture("big.bin").string() + "\"}", 40960},
        OversizeCase{"IdentifierAbove128", certObject(hexId(200, 0xAB), "rsa2.pem"), 40960},
        OversizeCase{"PackedAreaTooSmall", certObject("02", "rsa2.pem"), 1200}),
    caseName);

// 128 bytes is the boundary: an identifier of exactly that length is accepted in full.
TEST_F(ObjectSearch, IdentifierOf128BytesFits) {
    openWith({certObject(hexId(128, 0x5A), "rsa.pem")});
    CertBuffers certs;
    ASSERT_EQ(findCertsSeparate(&certs, lengths.data(), records.data()), 1);
    EXPECT_EQ(records[0].idLen, 128u);
    EXPECT_EQ(records[0].id[127], 0x5A);
}

TEST_F(ObjectSearch, KeyListingPairsOnlyTheCertificateWithTheKeysIdentifier) {
    openWith({certObject("01", "rsa.pem"), certObject("02", "sm2.pem"), keyObject("02", "sm2.key")});
    CertBuffers certs;
    ASSERT_EQ(findCertsSeparate(&certs, lengths.data(), records.data()), 2);
    std::int32_t keyCount = 0;
    std::array<private_key, 4> keys{};
    ::testing::internal::CaptureStdout();
    // The empty PIN leaves the login decision to softtoken. Its success message is captured and
    // dropped, and there is room for four keys.
    ASSERT_EQ(loginAndFindKeys("", &keyCount, keys.data(), keys.size()), 0);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(keyCount, 1);
    EXPECT_NE(keys[0].handle, 0u);
    EXPECT_EQ(idOf(keys[0]), idOf(records[1]));
    // The certificate with identifier 01 has no key, so it gets no pairing.
    EXPECT_NE(idOf(keys[0]), idOf(records[0]));
}

TEST_F(ObjectSearch, KeysShowOnlyAfterLoginAndTheListingKeepsToItsRoom) {
    openWith(
        {certObject("01", "rsa.pem", "rsa.key"), keyObject("02", "sm2.key"), keyObject("03", "rsa2.key")});
    // softtoken hides private keys before login, so the count is zero.
    EXPECT_EQ(countPrivateKeys(), 0);
    std::int32_t keyCount = 0;
    std::array<private_key, 3> keys{};
    ::testing::internal::CaptureStdout();
    // Room is given for two of the three keys. The listing stops at two and leaves keys[2] with
    // handle 0.
    ASSERT_EQ(loginAndFindKeys("", &keyCount, keys.data(), 2), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(keyCount, 2);
    EXPECT_EQ(keys[2].handle, 0u);
    EXPECT_EQ(countPrivateKeys(), 3);

    std::vector<private_key> all;
    // The vector overload takes every key, so all three come back in configured order.
    ASSERT_EQ(loginAndFindKeys("", all), 0); // already logged in: silent
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(idOf(all[2]), Bytes{0x03});
}

TEST_F(ObjectSearch, CancelledLoginListsNothing) {
    openWith({certObject("01", "rsa.pem", "rsa.key")}, R"("login":"cancel")");
    std::vector<private_key> keys;
    // A cancelled login gives -10004, the same as a wrong PIN in the login table.
    EXPECT_EQ(loginAndFindKeys("", keys), -10004);
    EXPECT_TRUE(keys.empty());
}

TEST_F(ObjectSearch, FailingKeySearchIsNotReportedAsSuccess) {
    openWith({certObject("01", "rsa.pem", "rsa.key")}, R"("faults":{"C_FindObjects":"0x30"})");
    std::int32_t keyCount = 0;
    std::array<private_key, 2> keys{};
    ::testing::internal::CaptureStdout();
    // The failing find's own code is returned, so the caller cannot take it for an empty listing.
    EXPECT_EQ(loginAndFindKeys("", &keyCount, keys.data(), keys.size()), 0x30);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(keyCount, 0);
}

TEST_F(ObjectSearch, KeyIdentifierAbove128StopsTheListingBeforeIt) {
    openWith({keyObject("01", "rsa.key"), keyObject(hexId(200, 1), "sm2.key")});
    std::int32_t keyCount = 0;
    std::array<private_key, 2> keys{};
    ::testing::internal::CaptureStdout();
    // Keys are copied in order until one whose identifier exceeds 128 bytes. The call then returns
    // CKR_BUFFER_TOO_SMALL but keeps the key found before it.
    EXPECT_EQ(loginAndFindKeys("", &keyCount, keys.data(), keys.size()),
              static_cast<std::int32_t>(CKR_BUFFER_TOO_SMALL));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(keyCount, 1);
    EXPECT_EQ(idOf(keys[0]), Bytes{0x01});
}

} // namespace
} // namespace zav::test

#include "Fixtures.h"
#include "cert/Cert.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

CertPtr load(const char* name) {
    return std::make_shared<Cert>(fixtures::der(name));
}

TEST(CertExtension, Table) {
    const CertPtr signing = load("rsa-sha256"); // key usage digitalSignature + nonRepudiation, private "abc"
    const CertPtr sha1 = load("rsa-sha1");      // key usage keyEncipherment, private "xyz"
    const CertPtr bare = load("comma");         // no extensions
    const CertPtr junk = std::make_shared<Cert>(std::vector<std::uint8_t>{0x30, 0x00});
    constexpr const char* kPrivate = "1.3.6.1.4.1.55555.1";
    struct Case {
        const char* oid;
        std::vector<CertPtr> certs;
        const char* value;
    };
    const Case cases[] = {
        {"2.5.29.15", {signing}, "030206C0"},
        {"2.5.29.15", {sha1}, "03020520"},
        {kPrivate, {bare, sha1}, "0C0378797A"},             // only the second has it
        {kPrivate, {signing, sha1}, "0C03616263"},          // the first wins
        {kPrivate, {nullptr, junk, signing}, "0C03616263"}, // records that do not decode are passed over
        {"1.2.3.4", {signing, sha1, bare}, ""},
        {"2.5.29", {signing}, ""},      // a prefix of key usage is another OID
        {"2.5.29.15.1", {signing}, ""}, // so is an extension of it
        {"1.3.6.1.4.1.55555", {signing}, ""},
        {"", {signing}, ""},
        {"abc", {signing}, ""},
        {" 2. 5.29.15", {signing}, "030206C0"}, // pieces read as leading integers
        {"2.5.29.-15", {signing}, ""},
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17", {signing}, ""},
        {"2.5.29.15", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cert::getExtensionWithOIDAndCertList(c.oid, c.certs), c.value) << c.oid;
}

} // namespace
} // namespace zav

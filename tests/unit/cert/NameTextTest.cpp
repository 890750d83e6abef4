/*
 * Builds X509_NAME objects entry by entry through OpenSSL and checks the text Cert::getX509Name
 * makes of them, then checks that the subject and issuer helpers trim that text. The table covers
 * order, which attribute labels appear, lack of escaping, conversion of several ASN.1 string types
 * to UTF-8 and the length cap.
 */
#include "cert/Cert.h"

#include <gtest/gtest.h>
#include <memory>
#include <openssl/x509.h>

namespace zav {
namespace {

struct NameFree {
    void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};
using NamePtr = std::unique_ptr<X509_NAME, NameFree>;

struct Entry {
    const char* field; // short name or dotted OID
    int type;
    std::string value; // bytes as stored
};

// Location -1 and set 0 append each entry as its own RDN, so entries stay in the order listed; a
// failure is reported with its field.
NamePtr nameOf(const std::vector<Entry>& entries) {
    NamePtr name(X509_NAME_new());
    for (const Entry& e : entries) {
        EXPECT_EQ(X509_NAME_add_entry_by_txt(name.get(), e.field, e.type,
                                             reinterpret_cast<const unsigned char*>(e.value.data()),
                                             static_cast<int>(e.value.size()), -1, 0),
                  1)
            << e.field;
    }
    return name;
}

constexpr int kUtf8 = V_ASN1_UTF8STRING;
constexpr int kPrintable = V_ASN1_PRINTABLESTRING;

TEST(NameText, Table) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::string text;
    };
    // Text runs from the last entry to the first and values go in without escaping commas or '='.
    // BMPString is read as two bytes a character and UniversalString as four, both big-endian,
    // TeletexString bytes as Latin-1, and an ill-formed UTF-8 byte becomes U+FFFD.
    const Case cases[] = {
        {"last to first",
         {{"C", kPrintable, "CN"},
          {"O", kUtf8, "Bank"},
          {"OU", kUtf8, "Individual"},
          {"CN", kUtf8, "Zhang San"}},
         "CN=Zhang San,OU=Individual,O=Bank,C=CN"},
        {"all seven labels",
         {{"C", kPrintable, "CN"},
          {"ST", kUtf8, "S"},
          {"L", kUtf8, "L"},
          {"O", kUtf8, "O"},
          {"OU", kUtf8, "U"},
          {"CN", kUtf8, "N"},
          {"emailAddress", V_ASN1_IA5STRING, "a@b"}},
         "emailAddress=a@b,CN=N,OU=U,O=O,L=L,ST=S,C=CN"},
        {"other types left out",
         {{"C", kPrintable, "CN"},
          {"serialNumber", kPrintable, "42"},
          {"title", kUtf8, "Boss"},
          {"DC", V_ASN1_IA5STRING, "example"},
          {"2.5.4.97", kUtf8, "x"},
          {"CN", kUtf8, "A"}},
         "CN=A,C=CN"},
        {"repeated attribute", {{"OU", kUtf8, "A"}, {"OU", kUtf8, "B"}}, "OU=B,OU=A"},
        {"no escaping", {{"O", kUtf8, "Bank, Ltd."}, {"CN", kUtf8, "a=b"}}, "CN=a=b,O=Bank, Ltd."},
        {"empty name", {}, ""},
        {"only other types", {{"title", kUtf8, "Boss"}}, ""},
        {"BMPString", {{"CN", V_ASN1_BMPSTRING, std::string("\x73\x8B\x4E\x94", 4)}}, "CN=王五"},
        {"UniversalString", {{"CN", V_ASN1_UNIVERSALSTRING, std::string("\0\0\x5F\x20", 4)}}, "CN=张"},
        {"UTF8String", {{"CN", kUtf8, "张三"}}, "CN=张三"},
        {"stops at a NUL", {{"CN", kUtf8, std::string("ab\0cd", 5)}}, "CN=ab"},
        {"TeletexString as Latin-1", {{"CN", V_ASN1_T61STRING, "caf\xE9"}}, "CN=caf\xC3\xA9"},
        {"ill-formed UTF8String",
         {{"CN", kUtf8,
           "a\xFF"
           "b"}},
         "CN=a\xEF\xBF\xBD"
         "b"},
    };
    for (const Case& c : cases) {
        const NamePtr name = nameOf(c.entries);
        EXPECT_EQ(Cert::getX509Name(name.get()), c.text) << c.what;
    }
}

// Each 中 is three UTF-8 bytes. Because text runs last to first, the O entry comes first, and once
// it is cut nothing after it, not even CN=x, is appended.
TEST(NameText, LimitedTo1023BytesAtACharacterBoundary) {
    std::string longValue;
    for (int i = 0; i < 600; ++i)
        longValue += "中";
    const NamePtr name = nameOf({{"CN", kUtf8, "x"}, {"O", kUtf8, longValue}});
    const std::string text = Cert::getX509Name(name.get());
    // "O=" and 340 three-byte characters fill 1022 bytes; the next would pass 1023.
    EXPECT_EQ(text.size(), 1022u);
    EXPECT_EQ(text, "O=" + longValue.substr(0, 1020));
}

// Trimming applies to the whole text, so only the newline and space after CA go; the U+3000 after
// CN= is inside the text and stays.
TEST(NameText, SubjectAndIssuerAreTrimmed) {
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    const NamePtr subject = nameOf({{"O", kUtf8, "Bank"}, {"CN", kUtf8, "\xE3\x80\x80 Zhang San"}});
    const NamePtr issuer = nameOf({{"CN", kUtf8, "CA\n "}});
    ASSERT_EQ(X509_set_subject_name(cert.get(), subject.get()), 1);
    ASSERT_EQ(X509_set_issuer_name(cert.get(), issuer.get()), 1);
    EXPECT_EQ(Cert::getDnFromX509(cert.get()), "CN=\xE3\x80\x80 Zhang San,O=Bank"); // inner space stays
    EXPECT_EQ(Cert::getIssuerFromX509(cert.get()), "CN=CA");
}

} // namespace
} // namespace zav

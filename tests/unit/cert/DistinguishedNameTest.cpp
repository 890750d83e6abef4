/*
 * Covers the text-level name helpers of Cert: parseDN turns comma-separated name=value text into a
 * map of value lists, parseSubjectWithSpliter splits a query into alternatives, and
 * compareSubjectWithDnBySpliter decides whether any alternative fits a name. The record methods
 * apply the same comparison to the stored subject or issuer.
 */
#include "cert/Cert.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

constexpr const char* kName = "CN=Zhang San,OU=Individual,OU=Staff,O=Bank,C=CN";

TEST(DistinguishedName, ParseDN) {
    // Names and values are trimmed, repeated names keep their values in order, an empty name or
    // value is kept, and pieces with no '=' or with two are dropped.
    const DnMap map = Cert::parseDN(" CN = a ,OU=x,OU=y,=Bank,CN=,junk,a=b=c");
    const DnMap expected{{"CN", {"a", ""}}, {"OU", {"x", "y"}}, {"", {"Bank"}}};
    EXPECT_EQ(map, expected);
    EXPECT_TRUE(Cert::parseDN("").empty());
}

TEST(DistinguishedName, ParseSubjectWithSpliter) {
    // Five pieces give four alternatives: x=1=2 holds an '=' but yields no pair, so it is left out
    // rather than kept as text.
    const auto alternatives = Cert::parseSubjectWithSpliter("CN=a|| plain |x=1=2|OU=b,O=c", "|");
    ASSERT_EQ(alternatives.size(), 4u);
    EXPECT_EQ(std::get<DnMap>(alternatives[0]), (DnMap{{"CN", {"a"}}}));
    EXPECT_EQ(std::get<std::string>(alternatives[1]), ""); // empty pieces stay, as plain text
    EXPECT_EQ(std::get<std::string>(alternatives[2]), "plain");
    EXPECT_EQ(std::get<DnMap>(alternatives[3]), (DnMap{{"OU", {"b"}}, {"O", {"c"}}}));
    EXPECT_TRUE(Cert::parseSubjectWithSpliter("CN=a", "").empty());
    // A separator of several characters is matched whole.
    EXPECT_EQ(Cert::parseSubjectWithSpliter("CN=a||CN=b|c", "||").size(), 2u);
}

TEST(DistinguishedName, CompareTable) {
    struct Case {
        const char* query;
        const char* separator;
        bool fits;
        const char* name = kName;
    };
    // A query value is met by a certificate value of the same name that begins with it, as
    // CN=Zhang by Zhang San, and matching is case-sensitive; plain-text alternatives are looked
    // for in the values, not the names, so OU fails.
    const Case cases[] = {
        {"CN=Zhang San", "|", true},
        {"CN=Zhang", "|", true},
        {"cn=Zhang San", "|", false},
        {"CN=Li Si|CN=Zhang San", "|", true},
        {"CN=Zhang San,O=Other", "|", false},
        {"Zhang", "|", true},
        {"Bank", "|", true},
        {"OU", "|", false},
        {"OU=Ind,OU=Sta", "|", true},
        {"OU=Ind,OU=Ind", "|", true}, // one certificate value serves both
        {"OU=Ind,OU=Sta,OU=Sta", "|", false},
        {"=Bank", "|", true},
        {"=Nowhere", "|", false},
        {" = ,CN=Zhang", "|", true}, // blank name, blank value
        {"CN=Zhang San|", "|", true},
        {"", "|", true},
        {" \t", "|", true},
        {"  CN = Zhang San  ", "|", true},
        {"CN=a=b", "|", false},
        {"CN=a=b|O=x=y", "|", false},
        {"CN=Zhang,OU=Ind,O=Bank,C=CN,L=Somewhere", "|", false}, // five names, the certificate has four
        {"CN=Zhang San,O=Other", ",", true},
        {"CN=Zhang San", "", false},
        {"CN=Li Si|CN=Zhang San", ";", false},
        {"", "|", false, ""},
        {"Zhang", "|", false, "no attributes here"},
        {"O=Bank", "|", true, "CN=Zhao Liu,O=Bank, Ltd.,C=CN"},
        {"Ltd.", "|", false, "CN=Zhao Liu,O=Bank, Ltd.,C=CN"},
        {"Zhang San", "|", true, "  CN=Zhang San  "},
        // Canonically equivalent forms are equal; nothing else is folded.
        {"CN=Zo\xC3\xA9", "|", true, "CN=Zoe\xCC\x81"},
        {"Zoe\xCC\x81", "|", true, "CN=Zo\xC3\xA9,O=x"},
        {"CN=Zoe", "|", false, "CN=Zo\xC3\xA9"},
        {"CN=zhang san", "|", false},
        {"CN=Ｚhang", "|", false},
    };
    // OU=Ind,OU=Sta,OU=Sta fails against a name with two OU values even though each query value
    // would match alone.
    for (const Case& c : cases)
        EXPECT_EQ(Cert::compareSubjectWithDnBySpliter(c.query, c.name, c.separator), c.fits)
            << "query '" << c.query << "' separator '" << c.separator << "' name '" << c.name << "'";
}

// setDn and setIssuer fill the record directly, so no DER is needed; each compare method looks
// only at its own field.
TEST(DistinguishedName, RecordComparesSubjectOrIssuer) {
    Cert cert;
    cert.setDn("CN=Zhang San,O=Bank,C=CN");
    cert.setIssuer("CN=Bank CA,O=Bank,C=CN");
    EXPECT_TRUE(cert.compareWithSubjectBySpliter("CN=Zhang", "|"));
    EXPECT_FALSE(cert.compareWithSubjectBySpliter("CN=Bank CA", "|"));
    EXPECT_TRUE(cert.compareWithIssuerBySpliter("CN=Li|CN=Bank CA", "|"));
    EXPECT_FALSE(cert.compareWithIssuerBySpliter("CN=Zhang", "|"));
}

} // namespace
} // namespace zav

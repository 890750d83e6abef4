/*
 * Parses distinguished-name texts into maps from label to values and tests query texts against a
 * certificate's subject or issuer. A query is split by a separator into alternatives, each either
 * plain text or an attribute map, and the name matches when any alternative fits. Both sides go
 * through canonicalText and containsCanonical, so every value test is a substring test on
 * canonical text. Blank query parts, as judged by isNull, act as wildcards.
 */
#include "CanonicalText.h"
#include "Cert.h"
#include "Utils/TextUtils.h"

#include <algorithm>

namespace zav {
namespace {

// Every piece between separators, empty ones included; no quoting.
std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The certificate side of a comparison, in NFC once.
struct CanonicalName {
    std::string text;
    DnMap map;
};

CanonicalName canonicalName(std::string_view nameText) {
    // The whole text and each value are made canonical, but labels are not, so "cn" does not match
    // "CN".
    CanonicalName name{canonicalText(nameText), Cert::parseDN(nameText)};
    for (auto& [label, values] : name.map)
        for (auto& value : values)
            value = canonicalText(value);
    return name;
}

bool inAnyValue(const std::vector<std::string>& values, const std::string& needle) {
    return std::any_of(values.begin(), values.end(),
                       [&](const std::string& value) { return containsCanonical(value, needle); });
}

bool plainTextFits(const std::string& text, const CanonicalName& name) {
    // A blank plain text fits every name that has at least one attribute.
    if (isNull(text))
        return true;
    const std::string needle = canonicalText(text);
    // Plain text fits when it occurs inside any value under any label: "Test" fits "CN=My Test
    // CA".
    return std::any_of(name.map.begin(), name.map.end(),
                       [&](const auto& entry) { return inAnyValue(entry.second, needle); });
}

bool attributesFit(const DnMap& query, const CanonicalName& name) {
    // A query with more distinct labels than the name has cannot fit.
    if (query.size() > name.map.size())
        return false;
    for (const auto& [label, wanted] : query) {
        const bool anywhere = isNull(label); // a blank name is searched in the whole name text
        const auto found = name.map.find(label);
        // A named label must exist and have at least as many values as wanted, so "OU=a,OU=b"
        // fails against a name with one OU.
        if (!anywhere && (found == name.map.end() || wanted.size() > found->second.size()))
            return false;
        for (const std::string& value : wanted) {
            // A blank value only requires the label to exist, so "CN=" fits any name with a CN.
            if (isNull(value))
                continue;
            const std::string needle = canonicalText(value);
            // Each wanted value is tested on its own, so two wanted values may both match the same
            // value in the name.
            if (anywhere ? !containsCanonical(name.text, needle) : !inAnyValue(found->second, needle))
                return false;
        }
    }
    return true;
}

} // namespace

// Pieces that do not split into exactly two parts at "=" are dropped, so "CN=a=b" and "CN" add
// nothing; repeated labels collect their values in text order.
DnMap Cert::parseDN(std::string_view nameText) {
    DnMap map;
    for (std::string_view piece : splitAll(nameText, ",")) {
        const auto parts = splitAll(piece, "=");
        if (parts.size() != 2)
            continue;
        map[std::string(trimmed(parts[0]))].emplace_back(trimmed(parts[1]));
    }
    return map;
}

std::vector<DnAlternative> Cert::parseSubjectWithSpliter(std::string_view query, std::string_view spliter) {
    std::vector<DnAlternative> alternatives;
    // An empty separator yields no alternatives, and the comparison then fails.
    if (spliter.empty())
        return alternatives;
    for (std::string_view piece : splitAll(query, spliter)) {
        // A piece without "=" becomes a plain-text alternative, even when it is empty; a piece
        // with "=" but no usable pair is dropped.
        if (piece.find('=') == std::string_view::npos) {
            alternatives.emplace_back(std::string(trimmed(piece)));
            continue;
        }
        DnMap map = parseDN(piece);
        if (!map.empty())
            alternatives.emplace_back(std::move(map));
    }
    return alternatives;
}

bool Cert::compareSubjectWithDnBySpliter(std::string_view query, std::string_view nameText,
                                         std::string_view spliter) {
    const auto alternatives = parseSubjectWithSpliter(trimmed(query), spliter);
    const CanonicalName name = canonicalName(trimmed(nameText));
    // A name with no parsable pair never matches, not even a blank query.
    if (name.map.empty() || alternatives.empty())
        return false;
    return std::any_of(alternatives.begin(), alternatives.end(), [&](const DnAlternative& alternative) {
        if (const auto* text = std::get_if<std::string>(&alternative))
            return plainTextFits(*text, name);
        return attributesFit(std::get<DnMap>(alternative), name);
    });
}

bool Cert::compareWithSubjectBySpliter(std::string_view query, std::string_view spliter) const {
    return compareSubjectWithDnBySpliter(query, dn_, spliter);
}

bool Cert::compareWithIssuerBySpliter(std::string_view query, std::string_view spliter) const {
    return compareSubjectWithDnBySpliter(query, issuer_, spliter);
}

} // namespace zav
